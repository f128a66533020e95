#include "client/client.h"

#include <cstdlib>

namespace client {

class Session {};

Client::Client() = default;
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

Client Client::New() {
  Client c;
  const char* host = std::getenv("KLV_HOST");
  c.Base = host && *host ? host : KLV_DEFAULT_BASE_URL;
  const char* token = std::getenv("KLV_TOKEN");
  c.Token = token ? token : "";
  return c;
}

Result Client::Do(std::string_view, std::string_view, const Value*) {
  return {"", "not implemented yet"};
}

}  // namespace client
