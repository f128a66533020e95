#include "cmd/klv/environment.h"

#include <cstdlib>
#include <string>

namespace klv {
namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

client::Client clientFromEnvironment() {
  std::string base = env("KLV_HOST");
  if (base.empty()) base = KLV_DEFAULT_BASE_URL;
  return client::Client::New(std::move(base), env("KLV_TOKEN"));
}

}  // namespace klv
