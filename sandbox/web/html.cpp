#include "sandbox/web/html.h"

#include "text/hex.h"
#include "text/utf8.h"

namespace web {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Code points that change what a reader sees without being seen themselves:
// the C0 and C1 controls, DEL, and the bidirectional marks, embeddings,
// overrides and isolates, which can reorder the text around them.
bool actsUnseen(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0x061c || cp == 0x200e || cp == 0x200f ||
         (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

// Whether the ASCII byte C is written as it stands in the context.
bool plainAscii(unsigned char c, bool inAttribute) {
  if (c < 0x20 || c >= 0x7f || c == '&' || c == '<' || c == '>') return false;
  return !inAttribute || (c != '"' && c != '\'');
}

// Writes TEXT escaped for element content (LABELS: visible labels as
// elements) or for an attribute value.
void escape(std::string& out, std::string_view text, bool inAttribute) {
  out.reserve(out.size() + text.size() + text.size() / 8);
  size_t i = 0;
  while (i < text.size()) {
    size_t run = i;
    while (run < text.size() && plainAscii(static_cast<unsigned char>(text[run]), inAttribute)) {
      ++run;
    }
    out.append(text.substr(i, run - i));
    if (run == text.size()) return;
    i = run;
    char c = text[i];
    switch (c) {
      case '&':
        out += "&amp;";
        ++i;
        continue;
      case '<':
        out += "&lt;";
        ++i;
        continue;
      case '>':
        out += "&gt;";
        ++i;
        continue;
      case '"':
        out += "&quot;";
        ++i;
        continue;
      case '\'':
        out += "&#39;";
        ++i;
        continue;
      case '\t':
      case '\n':
        out += c;
        ++i;
        continue;
      case '\r':
        // CR LF and a lone CR both end one line.
        out += '\n';
        i += i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
        continue;
      default:
        break;
    }
    text::Utf8Char next = text::decodeUtf8(text.substr(i));
    if (!next.valid) {
      out += kReplacement;
    } else if (actsUnseen(next.codePoint)) {
      if (!inAttribute) out += "<span class=\"cc\">";
      out += invisibleLabel(next.codePoint);
      if (!inAttribute) out += "</span>";
    } else {
      out.append(text.substr(i, next.length));
    }
    i += next.length;
  }
}

}  // namespace

Html& Html::text(std::string_view text) {
  escape(out_, text, false);
  return *this;
}

Html& Html::attribute(std::string_view text) {
  escape(out_, text, true);
  return *this;
}

Html& Html::number(int64_t value) {
  out_ += std::to_string(value);
  return *this;
}

std::string urlComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                      (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      text::appendHexByte(out, byte, text::HexCase::Upper);
    }
  }
  return out;
}

std::string invisibleLabel(char32_t cp) {
  if (!actsUnseen(cp)) return {};
  std::string label = "[U+";
  for (int shift = 12; shift >= 0; shift -= 4) label += text::kUpperHexDigits[(cp >> shift) & 15];
  return label + "]";
}

}  // namespace web
