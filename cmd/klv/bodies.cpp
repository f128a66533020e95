/*
 * Registers flags shared by several commands and turns their values into JSON. The flag names are
 * repeated in the registering and the reading functions and must stay equal.
 */
#include "cmd/klv/bodies.h"

namespace klv {

void addVoteFlags(cli::Cmd& cmd) {
  cmd.flags().addBool("up", false, "Upvote");
  cmd.flags().addBool("down", false, "Downvote");
}

int16_t voteDir(const cli::Cmd& cmd) {
  // The value counts, not the presence: "--up=false" gives -1, and --up together with --down gives
  // 1.
  return cmd.getBool("up") ? 1 : -1;
}

json::Value voteBody(const cli::Cmd& cmd) {
  json::Value body = json::Value::object();
  body.set("direction", json::Value(static_cast<int64_t>(voteDir(cmd))));
  return body;
}

void addFormalFlags(cli::Cmd& cmd, const char* codeUsage, const char* envUsage) {
  cmd.flags().addString("formal-code", "", codeUsage);
  cmd.flags().addString("formal-env", "", envUsage);
}

void addFormal(const cli::Cmd& cmd, json::Value& body) {
  if (!cmd.changed("formal-code")) return;
  json::Value formal = json::Value::object();
  formal.set("code", json::Value(cmd.getString("formal-code")));
  // Without --formal-env this sends the flag's default, an empty "env", rather than leaving the
  // field out.
  formal.set("env", json::Value(cmd.getString("formal-env")));
  body.set("formal", std::move(formal));
}

}  // namespace klv
