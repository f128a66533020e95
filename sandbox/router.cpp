/*
 * Turns a method and a path into a row of the route table and the ids in the path, or into the
 * error to answer. The constructor splits the patterns once; find() then splits and decodes each
 * sent path, compares it with the rows segment by segment, and parses the ids last. Rows do not
 * change after construction.
 */
#include "sandbox/router.h"

#include "text/percent.h"

namespace sandbox {
namespace {

// Asked of patterns only, never of sent segments. "{}" has no name inside and counts as literal
// text.
bool isIdentifier(const std::string& segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

// "thread" of "{thread}".
std::string identifierKind(const std::string& segment) {
  return segment.substr(1, segment.size() - 2);
}

bool shapeMatches(const std::vector<std::string>& pattern,
                  const std::vector<std::string>& segments) {
  if (pattern.size() != segments.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // An identifier fits any segment that is not empty, number or not; readIds() judges it later,
    // so its 404 can name the kind of thing asked for.
    if (isIdentifier(pattern[i]) ? segments[i].empty() : segments[i] != pattern[i]) return false;
  }
  return true;
}

// The identifiers of the path, or the 404 answer for the first that is not one.
std::optional<ApiResponse> readIds(const std::vector<std::string>& pattern,
                                   const std::vector<std::string>& segments,
                                   std::vector<int64_t>& ids) {
  for (size_t i = 0; i < segments.size(); ++i) {
    if (!isIdentifier(pattern[i])) continue;
    auto id = parseId(segments[i]);
    if (!id) return failure(404, identifierKind(pattern[i]) + " " + segments[i] + " not found");
    ids.push_back(*id);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> splitPath(std::string_view path) {
  std::vector<std::string> segments;
  size_t start = path.starts_with('/') ? 1 : 0;
  // "<=" keeps an empty last segment: "/threads/" gives "threads" and "", and so does not match
  // "/threads".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    auto segment = text::percentDecode(path.substr(start, end - start), false);
    if (!segment) return std::nullopt;
    segments.push_back(std::move(*segment));
    start = end + 1;
  }
  return segments;
}

Router::Router(std::vector<const Endpoint*> endpoints) {
  for (const Endpoint* endpoint : endpoints) {
    // Patterns are written by us: split, never decoded.
    std::vector<std::string> pattern;
    std::string_view path = endpoint->path;
    // Skips the leading "/", which every pattern must have.
    size_t start = 1;
    while (start <= path.size()) {
      size_t end = path.find('/', start);
      if (end == std::string_view::npos) end = path.size();
      pattern.emplace_back(path.substr(start, end - start));
      start = end + 1;
    }
    rows_.push_back({endpoint, std::move(pattern)});
  }
}

std::variant<Router::Match, ApiResponse> Router::find(
    std::string_view method, std::string_view path,
    const std::function<bool(const Endpoint&)>& visible) const {
  auto segments = splitPath(path);
  if (!segments) return failure(400, "the path has a malformed percent escape");
  std::string_view asked = method == "HEAD" ? "GET" : method;
  const Row* shaped = nullptr;
  std::optional<size_t> found;
  std::vector<std::string> allowed;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const Row& row = rows_[i];
    // A hidden row adds nothing to Allow either, so a path with only hidden rows is a 404.
    if (!visible(*row.endpoint) || !shapeMatches(row.pattern, *segments)) continue;
    allowed.push_back(row.endpoint->method);
    if (!shaped) shaped = &row;
    if (asked == row.endpoint->method && !found) found = i;
  }
  if (allowed.empty()) return failure(404, "no such endpoint: " + std::string(path));
  // Index 0 is a filler when no method fits; the 405 below returns before it is used.
  Match match{found.value_or(0), {}};
  // A segment that is no identifier names nothing, whatever the method.
  const Row& named = found ? rows_[*found] : *shaped;
  if (auto problem = readIds(named.pattern, *segments, match.ids)) return *problem;
  if (!found) {
    ApiResponse response =
        failure(405, std::string(method) + " is not allowed on " + std::string(path));
    response.allow = allowed;
    return response;
  }
  return match;
}

}  // namespace sandbox
