#include "client/response_head.h"

#include <cctype>
#include <cstdlib>

#include "text/ascii.h"
#include "text/quote.h"

namespace client {
namespace {

// The comma-separated elements of a header value, trimmed, empty ones kept.
std::vector<std::string_view> elements(std::string_view value) {
  std::vector<std::string_view> out;
  for (;;) {
    size_t comma = value.find(',');
    out.push_back(text::trim(value.substr(0, comma)));
    if (comma == std::string_view::npos) return out;
    value.remove_prefix(comma + 1);
  }
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : ", ") + word;
  return out;
}

// How one announced length reads.
enum class Length { Valid, Invalid, TooLarge };

// Digits only, and no more than a signed 64-bit count of bytes can hold.
Length readLength(std::string_view text, uint64_t& value) {
  constexpr uint64_t kMost = uint64_t{INT64_MAX};
  if (text.empty()) return Length::Invalid;
  value = 0;
  bool tooLarge = false;
  for (char c : text) {
    if (c < '0' || c > '9') return Length::Invalid;
    unsigned digit = static_cast<unsigned>(c - '0');
    if (value > (kMost - digit) / 10) tooLarge = true;
    if (!tooLarge) value = value * 10 + digit;
  }
  return tooLarge ? Length::TooLarge : Length::Valid;
}

}  // namespace

bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool ResponseHead::bodyIsUsed() const {
  return status != 304 && !(isFollowedRedirect(status) && location);
}

void ResponseHead::line(std::string_view text) {
  if (text.starts_with("HTTP/")) return startBlock(text);
  if (ended_) return;  // trailers after a chunked body
  std::string_view content = text::trim(text);
  if (content.empty()) return end();
  size_t colon = content.find(':');
  if (colon == std::string_view::npos) return;
  header(content.substr(0, colon), text::trim(content.substr(colon + 1)));
}

void ResponseHead::startBlock(std::string_view statusLine) {
  *this = ResponseHead();
  size_t space = statusLine.find(' ');
  if (space != std::string_view::npos) {
    status = std::atol(std::string(statusLine.substr(space + 1, 3)).c_str());
  }
}

void ResponseHead::header(std::string_view name, std::string_view value) {
  if (text::equalsIgnoringAsciiCase(name, "ETag")) {
    if (etag.empty() && !value.empty()) etag = value;
  } else if (text::equalsIgnoringAsciiCase(name, "Last-Modified")) {
    if (lastModified.empty() && !value.empty()) lastModified = value;
  } else if (text::equalsIgnoringAsciiCase(name, "Location")) {
    // An empty Location names nowhere to go: the response is the answer.
    if (!location && !value.empty()) location = std::string(value);
  } else if (text::equalsIgnoringAsciiCase(name, "Content-Length")) {
    for (std::string_view length : elements(value)) lengths_.emplace_back(length);
  } else if (text::equalsIgnoringAsciiCase(name, "Transfer-Encoding")) {
    for (std::string_view coding : elements(value))
      transfer_.push_back(text::asciiLowerCase(coding));
  } else if (text::equalsIgnoringAsciiCase(name, "Content-Encoding")) {
    for (std::string_view coding : elements(value))
      encodings_.push_back(text::asciiLowerCase(coding));
  }
}

// The blank line: for a final response, decides how the body is framed and
// whether the block can be trusted at all.
void ResponseHead::end() {
  if (status < 200) return;  // an interim response: the final one follows
  ended_ = true;
  gzip = encodings_.size() == 1 && encodings_[0] == "gzip";
  if (!transfer_.empty()) {
    if (transfer_.size() != 1 || transfer_[0] != "chunked") {
      fault = "unsupported transfer encoding " + text::quote(joined(transfer_));
      return;
    }
    chunked = true;
  }
  // Lengths that disagree leave the body's end in doubt, whatever frames it.
  for (const std::string& length : lengths_) {
    if (length != lengths_.front()) {
      fault = "conflicting Content-Length values " + text::quote(lengths_.front()) + " and " +
              text::quote(length);
      return;
    }
  }
  if (chunked || lengths_.empty()) return;  // chunked framing wins over an announced length
  uint64_t value = 0;
  switch (readLength(lengths_.front(), value)) {
    case Length::Valid:
      contentLength = value;
      break;
    case Length::Invalid:
      fault = "invalid Content-Length " + text::quote(lengths_.front());
      break;
    case Length::TooLarge:
      fault = "Content-Length " + text::quote(lengths_.front()) + " is too large";
      break;
  }
}

}  // namespace client
