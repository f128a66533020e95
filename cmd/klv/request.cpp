#include "cmd/klv/request.h"

#include <cstdio>

#include "cmd/klv/api_path.h"
#include "cmd/klv/must.h"

namespace klv {

client::Client& apiClient() {
  static client::Client shared = client::Client::New();
  return shared;
}

cli::Status request(std::string_view method, const std::string& path, const client::Value* body) {
  return must(apiClient().Do(method, path, body));
}

cli::Status requestAt(std::string_view method, std::string_view prefix, std::string_view id,
                      std::string_view suffix, const client::Value* body) {
  if (id.empty()) {
    std::fputs("the identifier is empty\n", stderr);
    return cli::Status::reported();
  }
  std::string path(prefix);
  path += pathSegment(id);
  path += suffix;
  return request(method, path, body);
}

}  // namespace klv
