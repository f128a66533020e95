#include "cmd/klv/environment.h"

#include <chrono>
#include <string>

#include "text/environment.h"

namespace klv {
namespace {

// Every call of the API has 30 seconds in all, of which a TLS handshake may
// take 10.
constexpr client::TimeLimits kTimeLimits{std::chrono::seconds(30), std::chrono::seconds(10)};

}  // namespace

client::Client clientFromEnvironment() {
  std::string base = text::getEnv("KLV_HOST");
  if (base.empty()) base = KLV_DEFAULT_BASE_URL;
  return client::Client::New(std::move(base), text::getEnv("KLV_TOKEN"), kTimeLimits);
}

}  // namespace klv
