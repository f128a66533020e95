#include "client/body.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <utility>

namespace client {
namespace {

constexpr size_t kPage = size_t{4} << 10;
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kFirstCapacity = size_t{64} << 10;
// Pages are faulted in this far ahead of the bytes written, in one call
// each time: where huge pages are refused, that saves a fault per 4 KiB.
constexpr size_t kFaultAhead = size_t{4} << 20;
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif

// n rounded up to a multiple of unit (a power of two); 0 when that overflows.
size_t roundUp(size_t n, size_t unit) {
  if (n > SIZE_MAX - (unit - 1)) return 0;
  return (n + unit - 1) & ~(unit - 1);
}

size_t alignmentFor(size_t bytes) {
  return bytes >= kHugePage ? kHugePage : kPage;
}

// A fresh block of bytes (whole pages), aligned to huge pages when it can
// hold one, with huge pages asked for; nullptr when refused. Its end is not
// rounded up to a huge page: a last huge page would be faulted in whole for
// the few bytes that reach into it.
char* mapBlock(size_t bytes) {
  size_t align = alignmentFor(bytes);
  size_t span = bytes + (align - kPage);
  if (span < bytes) return nullptr;
  void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<uintptr_t>(mapped);
  uintptr_t aligned = (start + align - 1) & ~(uintptr_t{align} - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  size_t tail = (start + span) - (aligned + bytes);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + bytes), tail);
  if (align == kHugePage) madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<char*>(aligned);
}

}  // namespace

Body::Body(std::string_view text) {
  append(text);
}

Body::~Body() {
  clear();
}

Body::Body(Body&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      faulted_(std::exchange(other.faulted_, 0)) {}

Body& Body::operator=(Body&& other) noexcept {
  if (this != &other) {
    clear();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    faulted_ = std::exchange(other.faulted_, 0);
  }
  return *this;
}

void Body::clear() noexcept {
  if (data_) munmap(data_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = faulted_ = 0;
}

bool Body::reserve(size_t total) noexcept {
  return total <= capacity_ || growTo(total);
}

// Grows the block to at least capacity bytes. It is extended where it stands
// when the addresses after it are free, and otherwise its pages are moved
// (not copied) to the head of a new block: either way the bytes are never
// held twice.
bool Body::growTo(size_t capacity) noexcept {
  size_t align = alignmentFor(capacity);
  capacity = roundUp(capacity, kPage);
  if (capacity == 0) return false;
  if (!data_) {
    data_ = mapBlock(capacity);
    if (!data_) return false;
    capacity_ = capacity;
    return true;
  }
  bool keepsAlignment = reinterpret_cast<uintptr_t>(data_) % align == 0;
  if (keepsAlignment && mremap(data_, capacity_, capacity, 0) != MAP_FAILED) {
    if (align == kHugePage) madvise(data_, capacity, MADV_HUGEPAGE);
    capacity_ = capacity;
    return true;
  }
  char* fresh = mapBlock(capacity);
  if (!fresh) return false;
  void* moved = mremap(data_, capacity_, capacity_, MREMAP_MAYMOVE | MREMAP_FIXED, fresh);
  if (moved == MAP_FAILED) {  // not expected; a copy still keeps the body whole
    std::memcpy(fresh, data_, size_);
    munmap(data_, capacity_);
  }
  data_ = fresh;
  capacity_ = capacity;
  return true;
}

char* Body::room(size_t bytes) noexcept {
  if (bytes > SIZE_MAX - size_) return nullptr;
  size_t needed = size_ + bytes;
  if (needed > capacity_) {
    size_t doubled = capacity_ > SIZE_MAX / 2 ? SIZE_MAX : capacity_ * 2;
    size_t wanted = std::max({needed, doubled, kFirstCapacity});
    // When doubling cannot be had, a quarter more is tried once, and then
    // the body is out of memory. Growing by only what each read needs
    // would move the whole block on every read.
    size_t quarter = std::max(needed, capacity_ + capacity_ / 4);
    if (!growTo(wanted) && (quarter >= wanted || !growTo(quarter))) return nullptr;
  }
  if (needed > faulted_) prefault();
  return data_ + size_;
}

// Faults in the pages from faulted_ to kFaultAhead past the end of the
// bytes in one call. Where the kernel cannot, the pages fault as they are
// written, which is only slower.
void Body::prefault() noexcept {
  size_t end = std::min(capacity_, roundUp(size_ + kFaultAhead, alignmentFor(capacity_)));
  if (end <= faulted_) return;
  if (madvise(data_ + faulted_, end - faulted_, MADV_POPULATE_WRITE) != 0) {
    faulted_ = capacity_;  // not again for this block
    return;
  }
  faulted_ = end;
}

void Body::commit(size_t bytes) noexcept {
  size_ += std::min(bytes, capacity_ - size_);
}

bool Body::append(std::string_view bytes) noexcept {
  if (bytes.empty()) return true;
  char* at = room(bytes.size());
  if (!at) return false;
  std::memcpy(at, bytes.data(), bytes.size());
  commit(bytes.size());
  return true;
}

std::ostream& operator<<(std::ostream& out, const Body& body) {
  return out << body.view();
}

}  // namespace client
