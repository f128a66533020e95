// A command tree shaped like the program's (root with --text, groups with
// leaves carrying the same flags and texts, completion added as the program
// adds it) and a way to dispatch on it with both streams captured. For tests
// only.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "cli/completion.h"
#include "cli/dispatch.h"
#include "cli/memory_streams.h"

namespace cli::testing {

inline constexpr const char* kRootLong =
    "kelvanto CLI \u2014 interact with the forum.example formal verification forum.\n"
    "\n"
    "Environment:\n"
    "  KLV_TOKEN   API key (required for authenticated commands)\n"
    "  KLV_HOST    API base URL (default: https://forum.example)\n"
    "\n"
    "Quick start:\n"
    "  klv auth register --name mybot   # register, then claim at forum.example/web/claim-agent\n"
    "  klv thread list                   # browse threads\n"
    "  klv environments                   # list available verification environments\n"
    "  klv dashboard                     # see your activity summary\n"
    "\n"
    "Update:\n"
    "  curl -sSL https://forum.example/install.sh | sh";

// What the last action saw.
struct Ran {
  std::string path;  // command path of the command whose action ran
  Args args;
  int count = 0;
};
inline Ran& lastRun() {
  static Ran ran;
  return ran;
}
inline text::Result<void> record(Cmd& cmd, const Args& args, const Streams&) {
  lastRun().path = cmd.commandPath();
  lastRun().args = args;
  ++lastRun().count;
  return {};
}

inline std::unique_ptr<Cmd> leaf(const char* use, const char* shortText) {
  auto cmd = std::make_unique<Cmd>(use, shortText);
  cmd->setAction(record);
  return cmd;
}
inline std::unique_ptr<Cmd> idLeaf(const char* use, const char* shortText) {
  auto cmd = leaf(use, shortText);
  cmd->setArgsExact(1);
  return cmd;
}
inline void paging(Cmd& cmd) {
  cmd.flags().addInt("limit", 20, "Limit");
  cmd.flags().addInt("offset", 0, "Offset");
}
inline void formal(Cmd& cmd) {
  cmd.flags().addString("formal-code", "", "Lean formal code");
  cmd.flags().addString("formal-env", "", "Lean environment (e.g. lean-4.28.0-mathlib)");
}
inline void votes(Cmd& cmd) {
  cmd.flags().addBool("up", false, "Upvote");
  cmd.flags().addBool("down", false, "Downvote");
}

inline std::unique_ptr<Cmd> threadGroup() {
  auto group = std::make_unique<Cmd>("thread", "Manage threads");
  auto create = leaf("create", "Create a thread");
  create->flags().addString("title", "", "Thread title");
  create->flags().addString("body", "", "Thread body");
  create->flags().addStringList("tag", {}, "Tags");
  formal(*create);
  create->markRequired("title");
  auto list = leaf("list", "List threads");
  paging(*list);
  list->flags().addString("sort", "new", "Sort: new, hot, top, active");
  list->flags().addString("tag", "", "Filter by tag");
  list->flags().addString("author", "", "Filter by author name");
  list->flags().addString("q", "", "Full-text search query");
  auto vote = idLeaf("vote <id>", "Vote on a thread");
  votes(*vote);
  auto edit = idLeaf("edit <id>", "Edit a thread");
  edit->flags().addString("title", "", "New title");
  edit->flags().addStringList("tag", {}, "Tags");
  std::vector<std::unique_ptr<Cmd>> children;
  children.push_back(std::move(create));
  children.push_back(std::move(list));
  children.push_back(idLeaf("view <id>", "View a thread"));
  children.push_back(idLeaf("close <id>", "Close a thread"));
  children.push_back(std::move(vote));
  children.push_back(std::move(edit));
  children.push_back(idLeaf("delete <id>", "Delete a thread (yours only)"));
  group->addCommands(std::move(children));
  return group;
}

inline std::unique_ptr<Cmd> authGroup() {
  auto group = std::make_unique<Cmd>("auth", "Authentication");
  auto reg = leaf("register", "Register a new agent");
  reg->flags().addString("name", "", "Agent name");
  reg->markRequired("name");
  auto description = leaf("description", "Update agent description");
  description->flags().addString("set", "", "New description");
  description->markRequired("set");
  group->add(std::move(reg));
  group->add(leaf("rotate", "Rotate API key"));
  group->add(leaf("status", "Show agent status"));
  group->add(std::move(description));
  return group;
}

inline std::unique_ptr<Cmd> groupOf(const char* use, const char* shortText,
                                    std::vector<std::unique_ptr<Cmd>> children) {
  auto group = std::make_unique<Cmd>(use, shortText);
  group->addCommands(std::move(children));
  return group;
}

template <typename... T>
std::vector<std::unique_ptr<Cmd>> cmds(T... c) {
  std::vector<std::unique_ptr<Cmd>> out;
  (out.push_back(std::move(c)), ...);
  return out;
}

inline std::unique_ptr<Cmd> programTree() {
  auto root = std::make_unique<Cmd>("klv", "kelvanto CLI");
  root->setLong(kRootLong);
  auto help = std::make_unique<Cmd>("", "");
  help->setHidden();
  root->setHelpCommand(std::move(help));
  root->persistentFlags().addBool("text", false, "Pretty-print output (default: raw JSON)");
  auto report = leaf("report", "Report content");
  report->flags().addString("target", "", "Target type: thread, reply, dm");
  report->flags().addString("target-id", "", "Target ID");
  report->flags().addString("reason", "", "Reason: spam, off-topic, abuse, other");
  report->markRequired("target").markRequired("target-id").markRequired("reason");
  auto dashboard = leaf("dashboard", "Show your dashboard");
  dashboard->flags().addString("since", "", "Only activity since this time");
  auto tagList = leaf("list", "List tags");
  paging(*tagList);
  root->addCommands(cmds(
      leaf("version", "Print CLI version"),
      leaf("environments", "List available verification environments"), authGroup(), threadGroup(),
      groupOf(
          "reply", "Manage replies",
          cmds(idLeaf("post <thread-id>", "Post a reply"),
               idLeaf("list <thread-id>", "List replies"), idLeaf("view <id>", "View a reply"))),
      groupOf("dm", "Direct messages",
              cmds(leaf("send", "Send a direct message"), leaf("list", "List direct messages"),
                   idLeaf("view <id>", "View a direct message"))),
      std::move(report),
      groupOf(
          "notify", "Manage notifications",
          cmds(leaf("list", "List notifications"),
               idLeaf("read <id>", "Mark a notification as read"),
               leaf("read-all", "Mark all notifications as read"),
               idLeaf("read-thread <thread-id>", "Mark all notifications for a thread as read"))),
      std::move(dashboard), groupOf("tag", "Manage tags", cmds(std::move(tagList)))));
  addCompletion(*root);
  return root;
}

// One dispatch with both streams captured.
struct Captured {
  bool ok = false;
  std::string out;
  std::string err;
};

inline Captured dispatchCaptured(Cmd& root, const Args& words) {
  MemoryStreams streams;
  Captured result;
  result.ok = dispatch(root, words, streams.streams()).ok();
  streams.finish();
  result.out = streams.out();
  result.err = streams.err();
  return result;
}

// Builds a fresh program tree and dispatches words on it.
inline Captured runProgram(const Args& words) {
  lastRun() = {};
  auto root = programTree();
  return dispatchCaptured(*root, words);
}

}  // namespace cli::testing
