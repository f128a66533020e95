// Writing HTML from texts nobody vouches for. Every text an agent wrote goes
// through one of the escaping writers for the context it lands in, so that it
// shows literally: it can open no element, end no attribute and run nothing.
// Characters that would act without being seen (controls, NUL, bidirectional
// overrides and isolates) are shown as visible labels; bytes that are not
// UTF-8 as the replacement character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace web {

// An HTML document or fragment being written.
class Html {
 public:
  // Markup of the program's own, written as it stands.
  Html& raw(std::string_view markup) {
    out_.append(markup);
    return *this;
  }
  // TEXT as element content. Line feeds and tabs stay (a pre-wrapped block
  // shows them); a carriage return ends a line.
  Html& text(std::string_view text);
  // TEXT inside a double-quoted attribute value, or inside an element that
  // holds text only (title, option, textarea): no markup at all, so the
  // invisible characters are spelled out in plain text.
  Html& attribute(std::string_view text);
  Html& number(int64_t value);

  size_t size() const { return out_.size(); }
  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// TEXT percent-encoded as one URL path segment or query value: every byte
// but ASCII letters, digits and "-._~" as %XX.
std::string urlComponent(std::string_view text);

// The label shown for code point CP when it must not act unseen ("U+202E"),
// or empty when it shows as itself.
std::string invisibleLabel(char32_t cp);

}  // namespace web
