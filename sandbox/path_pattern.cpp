#include "sandbox/path_pattern.h"

#include <vector>

namespace sandbox {

std::optional<std::string> pathPatternProblem(std::string_view pattern) {
  if (!pattern.starts_with('/')) return "a path pattern starts with \"/\"";
  if (pattern.size() > 1000) return "a path pattern is at most 1000 characters long";
  if (pattern.find("***") != std::string_view::npos) {
    return "a path pattern has \"*\" (within a segment) or \"**\" (across segments), not more";
  }
  return std::nullopt;
}

bool pathMatches(std::string_view pattern, std::string_view path) {
  // Each pattern position records whether it is reachable after each path
  // prefix: time proportional to their product, however the stars fall.
  size_t n = pattern.size();
  std::vector<char> reach(n + 1, 0), next(n + 1, 0);
  auto closeOverStars = [&](std::vector<char>& state) {
    for (size_t i = 0; i < n; ++i) {
      if (state[i] && pattern[i] == '*') {
        size_t skip = i + 1 < n && pattern[i + 1] == '*' ? 2 : 1;
        state[i + skip] = 1;
      }
    }
  };
  reach[0] = 1;
  closeOverStars(reach);
  for (char c : path) {
    std::fill(next.begin(), next.end(), 0);
    for (size_t i = 0; i < n; ++i) {
      if (!reach[i]) continue;
      if (pattern[i] == '*') {
        bool across = i + 1 < n && pattern[i + 1] == '*';
        if (across || c != '/') next[i] = 1;  // the star takes C and may take more
      } else if (pattern[i] == c) {
        next[i + 1] = 1;
      }
    }
    closeOverStars(next);
    reach.swap(next);
  }
  return reach[n] != 0;
}

}  // namespace sandbox
