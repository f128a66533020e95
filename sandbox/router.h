// Finds the endpoint a request addresses among the rows of a route table,
// by the path each row's description gives: the description is the route,
// so what is documented is exactly what is answered.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sandbox/api.h"
#include "sandbox/contract.h"

namespace sandbox {

// The segments of a path as sent, each decoded only once split off, so that
// an escaped "/" stays inside its segment; nullopt when an escape is malformed.
std::optional<std::vector<std::string>> splitPath(std::string_view path);

class Router {
 public:
  // Routes to ENDPOINTS, which outlive the router; a row's place in the
  // list is its index in what find() returns. Earlier rows win where two
  // paths fit one request ("read-by-thread" before "{notification}").
  explicit Router(std::vector<const Endpoint*> endpoints);

  // The row a request reaches, with the identifiers its path names.
  struct Match {
    size_t index;
    std::vector<int64_t> ids;
  };
  // The row for METHOD (HEAD is GET) and PATH among the rows VISIBLE lets this
  // request see; otherwise the answer: 400 for a malformed escape, 404 for a
  // path no row has or an identifier that is none, 405 (with Allow) for a
  // method the path does not take.
  std::variant<Match, ApiResponse> find(std::string_view method, std::string_view path,
                                        const std::function<bool(const Endpoint&)>& visible) const;

 private:
  struct Row {
    const Endpoint* endpoint;
    std::vector<std::string> pattern;  // "{name}" for an identifier
  };
  std::vector<Row> rows_;
};

}  // namespace sandbox
