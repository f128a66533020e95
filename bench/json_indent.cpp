// Re-indents one JSON file to standard output the way `klv --text` prints a
// body, so that whole-process timings can set it beside jq and Python.
#include <cstdio>
#include <string>

#include "client/json.h"

namespace {

bool readWhole(const char* path, std::string& out) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  std::fseek(file, 0, SEEK_END);
  out.resize(static_cast<size_t>(std::ftell(file)));
  std::fseek(file, 0, SEEK_SET);
  bool ok = std::fread(out.data(), 1, out.size(), file) == out.size();
  std::fclose(file);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string body;
  if (argc != 2 || !readWhole(argv[1], body)) {
    std::fprintf(stderr, "usage: json_indent FILE\n");
    return 1;
  }
  auto writeOut = [](std::string_view piece) {
    std::fwrite(piece.data(), 1, piece.size(), stdout);
  };
  if (!client::writeIndentedJson(body, writeOut)) {
    std::fprintf(stderr, "json_indent: not one JSON value\n");
    return 1;
  }
  std::fputc('\n', stdout);
  return 0;
}
