#include "cmd/klv/must.h"

#include <cstdio>
#include <string_view>

#include "client/json.h"

namespace klv {
namespace {

const cli::FlagDef* textSwitch = nullptr;

// Writes text and one line feed; the line feed is added even when the text
// already ends in one.
void writeLine(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace

void setTextSwitch(const cli::FlagDef& textFlag) {
  textSwitch = &textFlag;
}

cli::Status must(const client::Result& outcome) {
  if (outcome.error) {
    writeLine(stderr, *outcome.error);
    return cli::Status::reported();
  }
  // Re-indented text goes out in pieces as it is produced, so a large body is
  // not held twice.
  auto writeOut = [](std::string_view piece) {
    std::fwrite(piece.data(), 1, piece.size(), stdout);
  };
  if (textSwitch != nullptr && textSwitch->boolValue() &&
      client::writeIndentedJson(outcome.body, writeOut)) {
    writeLine(stdout, "");
    return cli::Status::ok();
  }
  writeLine(stdout, outcome.body);
  return cli::Status::ok();
}

}  // namespace klv
