#include "cmd/klv/request.h"

#include <cstdio>

#include "cmd/klv/api_path.h"
#include "cmd/klv/must.h"
#include "json/compact_writer.h"

namespace klv {

cli::Action Api::action(Call call) const {
  return [this, call](cli::Cmd& cmd, const cli::Args& args) { return call(*this, cmd, args); };
}

cli::Status Api::request(std::string_view method, const std::string& path,
                         const json::Value* body) const {
  std::string text = body ? json::writeCompact(*body) : std::string();
  const std::string* sent = body ? &text : nullptr;
  return must(send ? send(method, path, sent) : client.Do(method, path, sent),
              this->text.boolValue());
}

cli::Status Api::requestAt(std::string_view method, std::string_view prefix, std::string_view id,
                           std::string_view suffix, const json::Value* body) const {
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
