/*
 * Splits a request target into decoded path segments and a decoded query. The query is cut off
 * first, so a slash inside it never splits the path.
 */
#include "sandbox/web/web_request.h"

#include "text/percent.h"

namespace web {

std::string queryValue(const Query& query, const std::string& key) {
  auto found = query.find(key);
  return found == query.end() ? std::string() : found->second;
}

std::optional<Target> parseTarget(std::string_view target) {
  size_t question = target.find('?');
  std::string_view path = target.substr(0, question);
  Target out;
  if (question != std::string_view::npos) {
    auto query = text::decodeForm(target.substr(question + 1));
    if (!query) return std::nullopt;
    out.query = std::move(*query);
  }
  if (!path.starts_with('/')) return std::nullopt;
  path.remove_prefix(1);
  // Stores a segment before testing for the end, so "/web/" gives "web" and "", but "/web" just
  // "web".
  while (true) {
    size_t slash = path.find('/');
    auto segment = text::percentDecode(path.substr(0, slash), false);
    if (!segment) return std::nullopt;
    out.segments.push_back(std::move(*segment));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

}  // namespace web
