// The bytes of a response body, in memory of their own.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string_view>

namespace client {

// A response body, received once into one block of memory: sized from the
// announced length when there is one, grown by doubling otherwise. The block
// is mapped from the kernel, so it is never zero-filled by the program, it is
// moved rather than copied when it grows, and large blocks get huge pages
// where the kernel gives them (one fault per 2 MiB instead of per 4 KiB).
// Running out of memory is a returned value, never an exception.
class Body {
 public:
  Body() = default;
  explicit Body(std::string_view text);  // a copy of text (empty when memory is short)
  ~Body();
  Body(Body&& other) noexcept;
  Body& operator=(Body&& other) noexcept;
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;

  // Makes room for a body of total bytes; false when the memory cannot be had.
  bool reserve(size_t total) noexcept;
  // Room for at least bytes more at the end, filled by the caller and then
  // counted with commit; nullptr when the memory cannot be had.
  char* room(size_t bytes) noexcept;
  // The free room at the end, after a successful room().
  size_t roomLeft() const noexcept { return capacity_ - size_; }
  void commit(size_t bytes) noexcept;
  // Appends bytes; false, with nothing appended, when memory is short.
  bool append(std::string_view bytes) noexcept;
  // Drops the bytes and gives the memory back.
  void clear() noexcept;

  std::string_view view() const noexcept { return {data_, size_}; }
  operator std::string_view() const noexcept { return view(); }
  const char* data() const noexcept { return data_; }
  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  friend bool operator==(const Body& body, std::string_view text) { return body.view() == text; }

 private:
  bool growTo(size_t capacity) noexcept;
  void prefault() noexcept;

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t faulted_ = 0;  // bytes from the start that have been faulted in ahead of use
};

std::ostream& operator<<(std::ostream& out, const Body& body);

}  // namespace client
