// The libFuzzer program of one target; the build names it in
// KLV_FUZZ_TARGET.
#include <cstdio>
#include <cstdlib>

#include "fuzz/targets.h"

namespace {

const fuzz::Target& builtTarget() {
  for (const fuzz::Target& target : fuzz::kTargets) {
    if (target.name == KLV_FUZZ_TARGET) return target;
  }
  std::fprintf(stderr, "no fuzz target named %s\n", KLV_FUZZ_TARGET);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::Target& target = builtTarget();
  target.run(data, size);
  return 0;
}
