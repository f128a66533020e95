#include "cmd/klv/must.h"

#include <cstdio>
#include <new>
#include <string_view>

#include "json/reindent.h"

namespace klv {
namespace {

// Every byte must prints goes through here. A large body goes out in one
// call: stdio hands a piece larger than its buffer straight to write(2).
void write(std::FILE* stream, std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);  // an empty body has no data
}

// Writes text and one line feed; the line feed is added even when the text
// already ends in one.
void writeLine(std::FILE* stream, std::string_view text) {
  write(stream, text);
  std::fputc('\n', stream);
  std::fflush(stream);
}

// Writes body re-indented and a line feed; false, with nothing written, when
// it is not one JSON value.
bool writeIndented(std::string_view body) {
  auto writeOut = [](std::string_view piece) { write(stdout, piece); };
  if (!json::writeIndentedJson(body, writeOut)) return false;
  writeLine(stdout, "");
  return true;
}

}  // namespace

cli::Status must(const client::Result& outcome, bool asText) {
  if (outcome.failure) {
    writeLine(stderr, *outcome.failure);
    return cli::Status::reported();
  }
  std::string_view body = outcome.body.view();
  if (outcome.failed()) {  // an HTTP status: the body follows the head where it stands
    write(stderr, client::httpErrorHead(outcome.status));
    writeLine(stderr, body);
    return cli::Status::reported();
  }
  // Re-indented text goes out in pieces as it is produced, straight from the
  // received bytes, so a large body is not held twice.
  if (asText) {
    try {
      if (writeIndented(body)) return cli::Status::ok();
    } catch (const std::bad_alloc&) {
      writeLine(stderr, "out of memory while re-indenting the body");
      return cli::Status::reported();
    }
  }
  writeLine(stdout, body);
  return cli::Status::ok();
}

}  // namespace klv
