#include "lib/shared_text.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>

namespace pellark {

SharedText::SharedText(std::string_view text) {
  if (text.empty()) return;
  void* memory = std::malloc(sizeof(Block) + text.size());
  if (memory == nullptr) throw std::bad_alloc();
  block_ = new (memory) Block{1, text.size()};
  std::memcpy(block_ + 1, text.data(), text.size());
}

void SharedText::release() noexcept {
  if (block_ && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    block_->~Block();
    std::free(block_);
  }
  block_ = nullptr;
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.view(); }

bool operator==(const std::vector<SharedText>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

SharedText TextInterner::intern(std::string_view text) {
  if (text.empty()) return {};
  // The shard from the text's last and middle bytes and its length: cheap,
  // and spread enough for addresses that share a long prefix.
  const std::size_t mix = static_cast<unsigned char>(text.back()) * 31u + text.size() * 7u +
                          static_cast<unsigned char>(text[text.size() / 2]);
  Shard& shard = shards_[mix % SHARDS];
  std::lock_guard lock(shard.mutex);
  auto found = shard.texts.find(text);
  if (found == shard.texts.end()) {
    SharedText stored(text);
    const std::string_view key = stored.view();
    found = shard.texts.emplace(key, std::move(stored)).first;
  }
  return found->second;
}

std::size_t TextInterner::size() const {
  std::size_t total = 0;
  for (const Shard& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    total += shard.texts.size();
  }
  return total;
}

}  // namespace pellark
