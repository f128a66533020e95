// klv-manual: writes klv(1) at build time, from the program's own command
// tree and the page's prose.
//
// Usage: klv-manual TEMPLATE VERSION DATE OUTPUT
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/dispatch.h"
#include "cmd/klv/manual/page.h"
#include "cmd/klv/program.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: klv-manual TEMPLATE VERSION DATE OUTPUT\n", stderr);
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream templateText;
  templateText << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "klv-manual: cannot read %s\n", argv[1]);
    return 1;
  }
  // The tree as a run has it; the page sends nothing.
  klv::Program program(
      [](const klv::Request&) { return client::Result(text::Failure{"no requests here"}); });
  cli::prepareTree(program.root(), {});
  text::Result<std::string> page =
      klv::manualPage(templateText.str(), program.root(), argv[2], argv[3]);
  if (!page.ok()) {
    std::fprintf(stderr, "klv-manual: %s\n", page.failure().message.c_str());
    return 1;
  }
  std::ofstream out(argv[4], std::ios::binary);
  out << *page;
  out.close();
  if (!out) {
    std::fprintf(stderr, "klv-manual: cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}
