#include "retrieval/retriever/postings.h"

#include <algorithm>
#include <cstring>

namespace retrieval::retriever {
namespace {

// A slice is a link to the next slice followed by postings; slices double
// from 32 bytes to 1 KiB, so a rare token costs little and a common one
// follows few links.
constexpr size_t kLink = sizeof(char*);

size_t SliceSize(uint32_t level) { return size_t{32} << std::min<uint32_t>(level, 5); }

size_t VarintSize(uint64_t v) {
  size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

char* PutVarint(char* out, uint64_t v) {
  while (v >= 0x80) {
    *out++ = static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  *out++ = static_cast<char>(v);
  return out;
}

uint64_t GetVarint(const char*& at) {
  uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*at++);
    v |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (byte < 0x80) return v;
  }
}

}  // namespace

Postings::Postings(size_t first_block) : arena_(first_block) {}

void Postings::AddText(std::span<const std::string_view> tokens) {
  const uint32_t text = texts_++;
  for (std::string_view token : tokens) {
    const uint32_t id = ids_.Intern(token, arena_);
    if (id == lists_.size()) lists_.emplace_back();
    List& list = lists_[id];
    if (list.pending++ == 0) seen_.push_back(id);
  }
  for (uint32_t id : seen_) {
    List& list = lists_[id];
    Append(list, text, list.pending);
    list.pending = 0;
  }
  seen_.clear();
}

void Postings::Append(List& list, uint32_t text, uint32_t count) {
  // The gap is at least 1, and with the low bit set for a count of 1 the
  // first byte of a posting is never 0: a 0 marks the unused end of a slice.
  const uint64_t gap = uint64_t{text} + 1 - list.next_text;
  const uint64_t head = (gap << 1) | (count == 1 ? 1 : 0);
  const size_t n = VarintSize(head) + (count == 1 ? 0 : VarintSize(count));
  list.next_text = text + 1;

  if (list.head == nullptr || static_cast<size_t>(list.end - list.write) < n) {
    const uint32_t level = list.head == nullptr ? 0 : list.level + 1;
    char* slice = arena_.AllocateArray<char>(SliceSize(level));
    std::memset(slice, 0, kLink);
    if (list.head == nullptr) {
      list.head = slice;
    } else {
      std::memset(list.write, 0, static_cast<size_t>(list.end - list.write));
      std::memcpy(list.slice, &slice, kLink);
    }
    list.slice = slice;
    list.write = slice + kLink;
    list.end = slice + SliceSize(level);
    list.level = level;
  }
  list.write = PutVarint(list.write, head);
  if (count != 1) list.write = PutVarint(list.write, count);
  ++list.size;
}

Postings::Reader Postings::Find(std::string_view token) const {
  Reader reader;
  const uint32_t id = ids_.Find(token);
  if (id == TokenIds::kNone) return reader;
  const List& list = lists_[id];
  reader.slice_ = list.head;
  reader.at_ = list.head + kLink;
  reader.end_ = list.head + SliceSize(0);
  reader.size_ = reader.left_ = list.size;
  return reader;
}

bool Postings::Reader::Next(uint32_t& text, uint32_t& count) {
  if (left_ == 0) return false;
  if (at_ == end_ || *at_ == 0) {
    std::memcpy(&slice_, slice_, kLink);
    ++level_;
    at_ = slice_ + kLink;
    end_ = slice_ + SliceSize(level_);
  }
  const uint64_t v = GetVarint(at_);
  next_text_ += static_cast<uint32_t>(v >> 1);
  text = next_text_ - 1;
  count = (v & 1) != 0 ? 1 : static_cast<uint32_t>(GetVarint(at_));
  --left_;
  return true;
}

}  // namespace retrieval::retriever
