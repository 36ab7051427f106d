// SharedText: an immutable UTF-8 (or any byte) text whose copies share one
// buffer, and TextInterner, which hands out one SharedText per distinct text.
//
// A crawl row lists every link of its page, and most of a site's links are
// the same on every page (menus, footers): as SharedText the rows hold a
// pointer each and the crawl one buffer per distinct address.
//
// Thread-safety: a SharedText is a value: copies may be made, read and
// destroyed on any threads at once (the count is atomic); one object is not
// assigned while another thread reads it. A TextInterner may be used from any
// number of threads at once.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellark {

class SharedText {
 public:
  SharedText() noexcept = default;  // empty, holds nothing
  SharedText(std::string_view text);
  SharedText(const std::string& text) : SharedText(std::string_view(text)) {}
  SharedText(const char* text) : SharedText(std::string_view(text)) {}
  SharedText(const SharedText& other) noexcept : block_(other.block_) { retain(); }
  SharedText(SharedText&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SharedText& operator=(const SharedText& other) noexcept {
    SharedText copy(other);
    std::swap(block_, copy.block_);
    return *this;
  }
  SharedText& operator=(SharedText&& other) noexcept {
    SharedText taken(std::move(other));
    std::swap(block_, taken.block_);
    return *this;
  }
  ~SharedText() { release(); }

  std::string_view view() const noexcept {
    return block_ ? std::string_view(chars(), block_->size) : std::string_view();
  }
  operator std::string_view() const noexcept { return view(); }
  std::string str() const { return std::string(view()); }
  const char* data() const noexcept { return block_ ? chars() : ""; }
  std::size_t size() const noexcept { return block_ ? block_->size : 0; }
  bool empty() const noexcept { return block_ == nullptr; }
  // Whether both share one buffer (then they are equal).
  bool same_buffer(const SharedText& other) const noexcept { return block_ == other.block_; }

  friend bool operator==(const SharedText& a, const SharedText& b) noexcept {
    return a.block_ == b.block_ || a.view() == b.view();
  }
  friend bool operator==(const SharedText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const SharedText& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const SharedText& a, const char* b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const SharedText& a, const SharedText& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const SharedText& a, std::string_view b) noexcept { return a.view() <=> b; }

 private:
  struct Block {
    std::atomic<std::uint32_t> refs;
    std::size_t size;
  };
  const char* chars() const noexcept { return reinterpret_cast<const char*>(block_ + 1); }
  void retain() const noexcept {
    if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept;

  Block* block_ = nullptr;
};

std::ostream& operator<<(std::ostream& out, const SharedText& text);

// Lists of shared texts compare with lists of texts element by element.
bool operator==(const std::vector<SharedText>& a, const std::vector<std::string>& b);

// A text with its hash, taken once: tables whose hasher hands back `hash`
// look the text up without hashing it again.
struct HashedText {
  std::string_view text;
  std::size_t hash;
};
// The hash those tables use.
std::size_t view_hash(std::string_view text);

// One SharedText per distinct text for as long as the interner lives: every
// intern() of equal texts gives copies of the same buffer. The texts live on
// in the copies handed out when the interner is gone.
// Each thread remembers the texts it interned last (a few hundred, copies
// that live until the thread interns for another interner or ends): a
// site's menu links, met on every page by every thread, are found there
// without taking a shard's lock, which the threads otherwise queued for.
class TextInterner {
 public:
  TextInterner();
  TextInterner(const TextInterner&) = delete;
  TextInterner& operator=(const TextInterner&) = delete;
  ~TextInterner();

  SharedText intern(std::string_view text);
  std::size_t size() const;

 private:
  // Each shard a lock and a flat table of its texts; a text's shard and its
  // place in the table come from one hash.
  struct Shard;
  static constexpr std::size_t SHARD_BITS = 5;
  std::unique_ptr<Shard[]> shards_;
  std::uint64_t id_;  // tells this interner's texts in a thread's memory of recent ones
};

}  // namespace pellark
