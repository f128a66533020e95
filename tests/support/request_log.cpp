/*
 * Turns a log with one JSON object per line into LoggedRequest values that tests can inspect.
 * readRequestLog splits the text and parses each line, and fromEntry copies the members out and
 * decodes the body from base64. A line that is no JSON object is reported as a test failure and
 * skipped, so the remaining requests are still returned.
 */
#include "tests/support/request_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "json/read_json.h"
#include "tests/support/process.h"

namespace testsupport {
namespace {

// The bytes of a standard base64 text; "=" padding is skipped.
std::string base64Decode(std::string_view text) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    size_t digit = kAlphabet.find(c);
    if (digit == std::string_view::npos) continue;
    bits = (bits << 6) | static_cast<unsigned>(digit);
    count += 6;
    // Each digit adds 6 bits, and a byte leaves as soon as 8 are there. For "TWE=" the digits 19,
    // 22 and 4 give "Ma", and the 2 bits left over are dropped.
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  // Passing both ends makes texts of different length unequal. The casts matter because tolower is
  // undefined for negative char values.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

LoggedRequest fromEntry(const json::Value& entry) {
  auto text = [&](std::string_view key) {
    const json::Value* member = entry.find(key);
    // A missing member reads as an empty string, so tests see no difference between absent and
    // empty.
    return member ? member->asString() : std::string();
  };
  LoggedRequest request;
  request.method = text("method");
  request.target = text("target");
  request.version = text("version");
  request.body = base64Decode(text("body_b64"));
  if (const json::Value* headers = entry.find("headers")) {
    for (const json::Value& pair : headers->items()) {
      if (pair.items().size() == 2) {
        request.headers.emplace_back(pair.items()[0].asString(), pair.items()[1].asString());
      }
    }
  }
  return request;
}

}  // namespace

// Gives the first match in logged order when a header is repeated, and nullopt, not an empty text,
// when it is absent.
std::optional<std::string> LoggedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (sameIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

std::vector<LoggedRequest> readRequestLog(const std::string& path) {
  std::vector<LoggedRequest> requests;
  const std::string log = readFile(path);
  // Only text that ends in a newline counts as a line, so an entry still being written at the end
  // is left out. A missing file gives no requests and no failure.
  for (size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string_view line = std::string_view(log).substr(start, end - start);
    std::optional<json::Value> entry = json::readJson(line);
    if (!entry || entry->kind() != json::Value::Kind::Object) {
      ADD_FAILURE() << "not a request log line in " << path << ": " << line;
      continue;
    }
    requests.push_back(fromEntry(*entry));
  }
  return requests;
}

}  // namespace testsupport
