// The host names of one directory in chunks of 64 KiB that never move: an
// entry finds its name by a 32-bit offset, and a directory's names cost their
// own bytes and two more each (the last chunk is cut to what it holds). Each
// name is preceded by its length and followed by a NUL, so it is both a view
// and a C string.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

class NameStore {
 public:
  static constexpr uint32_t ChunkBits = 16;
  static constexpr size_t ChunkBytes = size_t(1) << ChunkBits;
  static constexpr size_t LongestName = 255;

  // The NUL-terminated name at `offset`.
  const char* At(uint32_t offset) const { return chunks_[offset >> ChunkBits].get() + (offset & (ChunkBytes - 1)); }
  std::string_view ViewAt(uint32_t offset) const {
    const char* name = At(offset);
    return {name, uint8_t(name[-1])};
  }
  size_t Count() const { return count_; }
  // The bytes the names take.
  size_t Bytes() const {
    size_t bytes = 0;
    for (uint32_t used : used_) bytes += used;
    return bytes;
  }

  // Adds a name (at most 255 bytes, no NUL); false when it is longer, or when
  // the store would pass what 32-bit offsets reach (4 GiB of names).
  bool Add(std::string_view name, uint32_t& offset) {
    const size_t needed = name.size() + 2;
    if (name.size() > LongestName) return false;
    if (chunks_.empty() || ChunkBytes - used_.back() < needed) {
      if (chunks_.size() == size_t(1) << (32 - ChunkBits)) return false;
      chunks_.push_back(std::unique_ptr<char[]>(new char[ChunkBytes]));  // not zeroed: only what is added is read
      used_.push_back(0);
    }
    char* at = chunks_.back().get() + used_.back();
    at[0] = char(uint8_t(name.size()));
    std::memcpy(at + 1, name.data(), name.size());
    at[1 + name.size()] = 0;
    offset = uint32_t(((chunks_.size() - 1) << ChunkBits) | (used_.back() + 1));
    used_.back() += uint32_t(needed);
    ++count_;
    return true;
  }

  // Ends the filling: the last chunk keeps only what it holds.
  void Finish() {
    if (chunks_.empty() || used_.back() == ChunkBytes) return;
    std::unique_ptr<char[]> exact(new char[used_.back()]);
    std::memcpy(exact.get(), chunks_.back().get(), used_.back());
    chunks_.back() = std::move(exact);
  }

  // Calls `visit` with the offset of each name, in the order they were added.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (size_t c = 0; c < chunks_.size(); ++c) {
      for (uint32_t at = 0; at < used_[c];) {
        visit(uint32_t((c << ChunkBits) | (at + 1)));
        at += uint32_t(uint8_t(chunks_[c][at])) + 2;
      }
    }
  }

 private:
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::vector<uint32_t> used_;  // bytes used in each chunk
  size_t count_ = 0;
};
