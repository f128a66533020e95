// klv-sandbox-manual: writes, at build time, what the build derives from
// klv-sandbox's option and route tables.
//
// Usage: klv-sandbox-manual TEMPLATE VERSION DATE OUTPUT
//        klv-sandbox-manual completion bash|zsh|fish OUTPUT
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "sandbox/manual/completion.h"
#include "sandbox/manual/page.h"

namespace {

int usage() {
  std::fputs(
      "usage: klv-sandbox-manual TEMPLATE VERSION DATE OUTPUT\n"
      "       klv-sandbox-manual completion bash|zsh|fish OUTPUT\n",
      stderr);
  return 1;
}

int write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Closed before the test because buffered text may fail only when flushed. A file that could not
  // be opened is caught by the same test.
  out.close();
  if (!out) {
    std::fprintf(stderr, "klv-sandbox-manual: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // With no arguments kind is empty and the call ends in usage(). The word "completion" always
  // selects the second form, so a template of exactly that name must be given as ./completion.
  std::string kind = argc > 1 ? argv[1] : "";
  if (kind != "completion" && argc == 5) {
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream templateText;
    templateText << in.rdbuf();
    // A failed open shows here too. An empty template sets the fail bit on templateText, not on
    // in, and so goes on to sandboxManualPage.
    if (!in) {
      std::fprintf(stderr, "klv-sandbox-manual: cannot read %s\n", argv[1]);
      return 1;
    }
    auto page = sandbox::sandboxManualPage(templateText.str(), argv[2], argv[3]);
    if (!page.ok()) {
      std::fprintf(stderr, "klv-sandbox-manual: %s\n", page.failure().message.c_str());
      return 1;
    }
    // Reached only with a complete page, so a refused template leaves an existing output file
    // untouched.
    return write(argv[4], *page);
  }
  if (kind == "completion" && argc == 4) {
    auto script = sandbox::completionScript(argv[2]);
    if (!script.ok()) {
      std::fprintf(stderr, "klv-sandbox-manual: %s\n", script.failure().message.c_str());
      return 1;
    }
    return write(argv[3], *script);
  }
  return usage();
}
