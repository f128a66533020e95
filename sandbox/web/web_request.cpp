#include "sandbox/web/web_request.h"

#include "text/hex.h"

namespace web {

std::string queryValue(const Query& query, const std::string& key) {
  auto found = query.find(key);
  return found == query.end() ? std::string() : found->second;
}

std::optional<std::string> percentDecode(std::string_view text, bool form) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && form) {
      out += ' ';
    } else if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      int high = text::hexDigitValue(text[i + 1]), low = text::hexDigitValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<Query> parseForm(std::string_view text) {
  Query query;
  while (!text.empty()) {
    size_t end = text.find('&');
    std::string_view pair = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (pair.empty()) continue;
    size_t equals = pair.find('=');
    auto key = percentDecode(pair.substr(0, equals), true);
    auto value = percentDecode(
        equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1), true);
    if (!key || !value) return std::nullopt;
    query.emplace(std::move(*key), std::move(*value));
  }
  return query;
}

std::optional<Target> parseTarget(std::string_view target) {
  size_t question = target.find('?');
  std::string_view path = target.substr(0, question);
  Target out;
  if (question != std::string_view::npos) {
    auto query = parseForm(target.substr(question + 1));
    if (!query) return std::nullopt;
    out.query = std::move(*query);
  }
  if (!path.starts_with('/')) return std::nullopt;
  path.remove_prefix(1);
  while (true) {
    size_t slash = path.find('/');
    auto segment = percentDecode(path.substr(0, slash), false);
    if (!segment) return std::nullopt;
    out.segments.push_back(std::move(*segment));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

}  // namespace web
