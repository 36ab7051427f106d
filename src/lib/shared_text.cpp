/*
 * Implements the reference-counted text buffer and the sharded interner behind it. A SharedText
 * makes one allocation that holds a Block header (count and length) with the bytes right after it;
 * a copy raises the count and the last release frees the allocation. intern() hashes the text once
 * and checks the calling thread's 512-slot cache of recent results for this interner. On a miss it
 * locks one of 32 shards, finds or inserts the text in that shard's flat hash set, and stores the
 * result back in the thread's slot. size() locks the shards one after another, so under concurrent
 * interning its total is only a snapshot.
 */
#include "lib/shared_text.hpp"

#include <absl/container/flat_hash_set.h>
#include <absl/hash/hash.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <ostream>

namespace pellark {

SharedText::SharedText(std::string_view text) {
  // Empty text allocates nothing and block_ stays null, which is what empty() tests, so every
  // empty SharedText compares equal and costs no memory.
  if (text.empty()) return;
  // A single malloc holds the header and the bytes; chars() reads them just past the Block, and no
  // zero byte is stored after them.
  void* memory = std::malloc(sizeof(Block) + text.size());
  if (memory == nullptr) throw std::bad_alloc();
  // Placement new starts the count at 1 for this object; release() ends the Block's life with an
  // explicit ~Block() before it frees the memory.
  block_ = new (memory) Block{1, text.size()};
  std::memcpy(static_cast<char*>(memory) + sizeof(Block), text.data(), text.size());
}

void SharedText::release() noexcept {
  // fetch_sub returns the old count, so 1 means this object was the last holder; acq_rel orders
  // the other holders' earlier reads before the free.
  if (block_ && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    block_->~Block();
    std::free(block_);
  }
  // Cleared on every path, so a released object reads as empty afterwards.
  block_ = nullptr;
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.view(); }

bool operator==(const std::vector<SharedText>& a, const std::vector<std::string>& b) {
  // Size is checked first, so {"a"} against {"a","b"} fails without comparing any text; the
  // elements then compare through SharedText's == with std::string.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

std::size_t view_hash(std::string_view text) { return absl::Hash<std::string_view>{}(text); }

namespace {

// A text's hash is taken once per intern(), for the shard and the table.
struct TextHash {
  using is_transparent = void;
  // Must give the same value as view_hash on the same bytes, or a HashedText probe would miss an
  // entry that was hashed from its SharedText.
  std::size_t operator()(const SharedText& text) const { return view_hash(text.view()); }
  std::size_t operator()(const HashedText& text) const { return text.hash; }
};

struct TextEqual {
  using is_transparent = void;
  bool operator()(const SharedText& a, const SharedText& b) const { return a == b; }
  // These mixed overloads let find() take a HashedText, so a lookup builds no SharedText and
  // allocates nothing on a hit.
  bool operator()(const HashedText& a, const SharedText& b) const { return a.text == b.view(); }
  bool operator()(const SharedText& a, const HashedText& b) const { return a.view() == b.text; }
};

}  // namespace

struct TextInterner::Shard {
  mutable std::mutex mutex;
  absl::flat_hash_set<SharedText, TextHash, TextEqual> texts;
};

namespace {

// Starts at 1 so that no interner gets id 0, the value a thread's fresh RecentTexts holds.
std::atomic<std::uint64_t> next_interner_id{1};

// The texts this thread interned last, by their hash's lower bits, for one
// interner at a time.
struct RecentTexts {
  // A power of two, so a mask picks the slot.
  static constexpr std::size_t SLOTS = 512;
  std::uint64_t interner = 0;
  std::array<std::pair<std::size_t, SharedText>, SLOTS> slots;  // hash, text
};
thread_local RecentTexts recent_texts;

}  // namespace

TextInterner::TextInterner()
    : shards_(std::make_unique<Shard[]>(std::size_t{1} << SHARD_BITS)),
      id_(next_interner_id.fetch_add(1, std::memory_order_relaxed)) {}

TextInterner::~TextInterner() = default;

SharedText TextInterner::intern(std::string_view text) {
  if (text.empty()) return {};
  // The shard from the hash's top bits: the table places a text by its
  // lower ones.
  const HashedText key{text, view_hash(text)};
  RecentTexts& recent = recent_texts;
  // A thread's slots belong to one interner at a time. Switching interners drops every cached copy
  // and releases those references, so a text interned by another interner is not handed out.
  if (recent.interner != id_) {
    recent.slots = {};
    recent.interner = id_;
  }
  // The low 9 bits of the hash pick the slot: a hash ending in 0x1203 goes to slot 0x003.
  auto& [recent_hash, recent_text] = recent.slots[key.hash & (RecentTexts::SLOTS - 1)];
  // The hash comparison is a cheap filter; the view comparison still runs because two texts can
  // share a hash.
  if (recent_hash == key.hash && recent_text.view() == text) return recent_text;
  // The top SHARD_BITS bits pick one of 32 shards (a shift of 59 on 64-bit), which leaves the
  // table's placement bits independent of the shard.
  Shard& shard = shards_[key.hash >> (std::numeric_limits<std::size_t>::digits - SHARD_BITS)];
  SharedText interned;
  {
    std::lock_guard lock(shard.mutex);
    auto found = shard.texts.find(key);
    // A new buffer is made only on a miss; insert's iterator points at the stored element.
    if (found == shard.texts.end()) found = shard.texts.insert(SharedText(text)).first;
    // Copied while the lock is held, so the count is raised before another thread can change the
    // set.
    interned = *found;
  }
  // The slot is updated after the lock is released; it is thread-local, so it needs no lock.
  recent_hash = key.hash;
  recent_text = interned;
  return interned;
}

std::size_t TextInterner::size() const {
  std::size_t total = 0;
  // Locks one shard at a time, never all of them, so texts added meanwhile to shards already
  // counted are missed.
  for (std::size_t s = 0; s < (std::size_t{1} << SHARD_BITS); ++s) {
    std::lock_guard lock(shards_[s].mutex);
    total += shards_[s].texts.size();
  }
  return total;
}

}  // namespace pellark
