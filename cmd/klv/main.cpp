#include <cstdio>

namespace klv {
extern const char kVersion[];
}

int main() {
  std::printf("%s\n", klv::kVersion);
  return 0;
}
