#include "cmd/klv/request.h"

#include <cstdio>

#include "cmd/klv/api_path.h"
#include "cmd/klv/must.h"
#include "json/compact_writer.h"

namespace klv {

cli::Action Api::action(Call call) const {
  return [this, call](cli::Cmd& cmd, const cli::Args& args, const cli::Streams& out) {
    return call(*this, cmd, args, out);
  };
}

text::Result<void> Api::request(const cli::Streams& out, std::string_view method,
                                const std::string& path, const json::Value* body) const {
  std::string text = body ? json::writeCompact(*body) : std::string();
  const std::string* sent = body ? &text : nullptr;
  return must(send ? send(method, path, sent) : client.Do(method, path, sent),
              this->text.boolValue(), out);
}

text::Result<void> Api::requestAt(const cli::Streams& out, std::string_view method,
                                  std::string_view prefix, std::string_view id,
                                  std::string_view suffix, const json::Value* body) const {
  if (id.empty())
    return must(text::Failure{"the identifier is empty"}, this->text.boolValue(), out);
  std::string path(prefix);
  path += pathSegment(id);
  path += suffix;
  return request(out, method, path, body);
}

}  // namespace klv
