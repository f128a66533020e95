// Re-indents one JSON file to standard output the way `klv --text` prints a
// body, so that whole-process timings can set it beside jq and Python.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "client/json.h"

namespace {

// The whole file, read into memory that is not zero-filled first.
std::unique_ptr<char[]> readWhole(const char* path, size_t& size) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return nullptr;
  std::fseek(file, 0, SEEK_END);
  size = static_cast<size_t>(std::ftell(file));
  std::fseek(file, 0, SEEK_SET);
  std::unique_ptr<char[]> data(new char[size]);
  bool ok = std::fread(data.get(), 1, size, file) == size;
  std::fclose(file);
  return ok ? std::move(data) : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  size_t size = 0;
  std::unique_ptr<char[]> data = argc == 2 ? readWhole(argv[1], size) : nullptr;
  if (!data) {
    std::fprintf(stderr, "usage: json_indent FILE\n");
    return 1;
  }
  auto writeOut = [](std::string_view piece) {
    std::fwrite(piece.data(), 1, piece.size(), stdout);
  };
  if (!client::writeIndentedJson(std::string_view(data.get(), size), writeOut)) {
    std::fprintf(stderr, "json_indent: not one JSON value\n");
    return 1;
  }
  std::fputc('\n', stdout);
  return 0;
}
