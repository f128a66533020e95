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
bool writeIndented(std::FILE* out, std::string_view body) {
  auto writeOut = [out](std::string_view piece) { write(out, piece); };
  if (!json::writeIndentedJson(body, writeOut)) return false;
  writeLine(out, "");
  return true;
}

// Prints failure's message as the error line.
text::Failure failed(text::Failure failure, std::FILE* err) {
  writeLine(err, failure.message);
  return failure;
}

}  // namespace

text::Result<void> must(const client::Result& outcome, bool asText, const cli::Streams& out) {
  if (!outcome.ok()) return failed(outcome.failure(), out.err);
  std::string_view body = outcome->body.view();
  if (outcome->failed()) {  // an HTTP status: the body follows the head where it stands
    const std::string head = client::httpErrorHead(outcome->status);
    write(out.err, head);
    writeLine(out.err, body);
    return text::Failure{head.substr(0, head.size() - 2)};  // "HTTP 404", the body printed
  }
  // Re-indented text goes out in pieces as it is produced, straight from the
  // received bytes, so a large body is not held twice.
  if (asText) {
    try {
      if (writeIndented(out.out, body)) return {};
    } catch (const std::bad_alloc&) {
      return failed(text::Failure{"out of memory while re-indenting the body"}, out.err);
    }
  }
  writeLine(out.out, body);
  return {};
}

}  // namespace klv
