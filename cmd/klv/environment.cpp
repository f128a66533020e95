/*
 * Builds the API client from two variables, replacing an empty host with the built-in base URL but
 * handing on an empty token unchanged.
 */
#include "cmd/klv/environment.h"

#include <string>

#include "text/environment.h"

namespace klv {

client::Client clientFromEnvironment() {
  std::string base = text::getEnv("KLV_HOST");
  if (base.empty()) base = KLV_DEFAULT_BASE_URL;
  return client::Client::New(std::move(base), text::getEnv("KLV_TOKEN"));
}

}  // namespace klv
