// A growable array for the JSON reader's nodes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>

namespace json {

// A growable array of trivial elements whose room is not filled in until
// written, so that reserving generously costs no page faults, and adding an
// element is a compare and a store.
template <class T>
class RawArray {
 public:
  void reserve(size_t n) {
    if (n > capacity_) reallocate(n);
  }
  void push(const T& value) {
    if (size_ == capacity_) reallocate(2 * capacity_ + 16);
    data_[size_++] = value;
  }
  void clear() { size_ = 0; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  T* data() { return data_.get(); }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

 private:
  void reallocate(size_t capacity) {
    std::unique_ptr<T[]> grown(new T[capacity]);
    std::copy_n(data_.get(), size_, grown.get());
    data_ = std::move(grown);
    capacity_ = capacity;
  }
  std::unique_ptr<T[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace json
