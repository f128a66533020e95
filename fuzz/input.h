// Reading the decisions of a fuzz input from its bytes, front to back. Past
// the end every read gives zeros and empty texts, so any input is usable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(reinterpret_cast<const char*>(data), size) {}
  explicit Input(std::string_view data) : data_(data) {}

  bool empty() const { return data_.empty(); }
  size_t left() const { return data_.size(); }

  uint8_t byte() {
    if (data_.empty()) return 0;
    auto b = static_cast<uint8_t>(data_[0]);
    data_.remove_prefix(1);
    return b;
  }
  // A number from the next bytes, little end first.
  uint64_t number(size_t bytes) {
    uint64_t n = 0;
    for (size_t i = 0; i < bytes; ++i) n |= uint64_t{byte()} << (8 * i);
    return n;
  }
  // The next n bytes (fewer at the end).
  std::string_view take(size_t n) {
    std::string_view part = data_.substr(0, n);
    data_.remove_prefix(part.size());
    return part;
  }
  // A text whose length comes first, in one byte.
  std::string_view text() { return take(byte()); }
  // Bytes up to the next separator (which is dropped), or all that is left.
  std::string_view upTo(char separator) {
    size_t at = data_.find(separator);
    std::string_view part = data_.substr(0, at);
    data_.remove_prefix(at == std::string_view::npos ? data_.size() : at + 1);
    return part;
  }
  std::string_view rest() { return take(data_.size()); }

 private:
  std::string_view data_;
};

// The words of text separated by NUL bytes, as a process receives them, at
// most `most` of them (the rest is dropped); an empty text is no word at
// all, a NUL at the end leaves an empty last word.
inline std::vector<std::string> wordsOf(std::string_view text, size_t most) {
  std::vector<std::string> words;
  if (text.empty()) return words;
  while (words.size() < most) {
    size_t at = text.find('\0');
    words.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return words;
}

}  // namespace fuzz
