// For the command-line layer's own tests: a small tree of a made-up tool,
// with an action that records what it was given, and a dispatch with both
// streams caught. It is not the program's tree: the program's tests run the
// program's own (cmd/klv/program.h).
//
//   tool                   persistent --verbose
//     item                 a group
//       list               --limit int (20), --sort string ("new"), --tag string
//       add                --name string (required), --tag strings
//       view <id>          exactly one word
//       vote <id>          exactly one word, --up
//     run
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "cli/command.h"
#include "cli/completion.h"
#include "cli/dispatch.h"
#include "cli/memory_streams.h"

namespace cli::testing {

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

inline std::unique_ptr<Cmd> toolTree() {
  auto root = std::make_unique<Cmd>("tool", "A made-up tool");
  auto help = std::make_unique<Cmd>("", "");
  help->setHidden();
  root->setHelpCommand(std::move(help));
  root->persistentFlags().addBool("verbose", false, "Say more");

  auto item = std::make_unique<Cmd>("item", "Manage items");
  auto list = leaf("list", "List items");
  list->flags().addInt("limit", 20, "Limit");
  list->flags().addString("sort", "new", "Sort order");
  list->flags().addString("tag", "", "Filter by tag");
  auto add = leaf("add", "Add an item");
  add->flags().addString("name", "", "Item name");
  add->flags().addStringList("tag", {}, "Tags");
  add->markRequired("name");
  auto view = leaf("view <id>", "View an item");
  view->setArgsExact(1);
  auto vote = leaf("vote <id>", "Vote on an item");
  vote->setArgsExact(1);
  vote->flags().addBool("up", false, "Upvote");
  item->add(std::move(list));
  item->add(std::move(add));
  item->add(std::move(view));
  item->add(std::move(vote));
  root->add(std::move(item));
  root->add(leaf("run", "Run it"));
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

// Builds a fresh tool tree and dispatches words on it.
inline Captured runTool(const Args& words) {
  lastRun() = {};
  auto root = toolTree();
  return dispatchCaptured(*root, words);
}

}  // namespace cli::testing
