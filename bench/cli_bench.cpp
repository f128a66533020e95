// Building a command tree of the program's size and dispatching one command
// line on it: the work every run, and every Tab press, pays before an action.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/completion.h"
#include "cli/dispatch.h"

namespace {

text::Result<void> noop(cli::Cmd&, const cli::Args&, const cli::Streams&) {
  return {};
}

// Flags are numbered from zero, so leaf("create", 6) gets flag-0 to flag-5, all strings. Only the
// first word of use becomes the command's name; "view <id>" answers to view.
std::unique_ptr<cli::Cmd> leaf(const std::string& use, int flags) {
  auto cmd = std::make_unique<cli::Cmd>(use, "Short text of " + use);
  cmd->setAction(noop);
  for (int i = 0; i < flags; ++i) cmd->flags().addString("flag-" + std::to_string(i), "", "Usage");
  return cmd;
}

// About 40 commands and 60 flags, in groups like the program's.
std::unique_ptr<cli::Cmd> buildTree() {
  auto root = std::make_unique<cli::Cmd>("klv", "kelvanto CLI");
  auto help = std::make_unique<cli::Cmd>("", "");
  help->setHidden();
  // The tree only holds the help command aside here; it joins root's children when
  // attachHelpCommand runs.
  root->setHelpCommand(std::move(help));
  root->persistentFlags().addBool("text", false, "Pretty-print output (default: raw JSON)");
  auto thread = std::make_unique<cli::Cmd>("thread", "Manage threads");
  auto list = std::make_unique<cli::Cmd>("list", "List threads");
  list->setAction(noop);
  list->flags().addInt("limit", 20, "Limit");
  list->flags().addInt("offset", 0, "Offset");
  list->flags().addString("sort", "new", "Sort: new, hot, top, active");
  list->flags().addString("tag", "", "Filter by tag");
  list->flags().addString("author", "", "Filter by author name");
  list->flags().addString("q", "", "Full-text search query");
  thread->add(leaf("create", 6));
  thread->add(std::move(list));
  for (const char* name : {"view <id>", "close <id>", "vote <id>", "edit <id>", "delete <id>"}) {
    // add returns the stored child, so the argument check can still be set after ownership has
    // moved into thread.
    thread->add(leaf(name, 2)).setArgsExact(1);
  }
  root->add(leaf("version", 0));
  root->add(leaf("environments", 0));
  // Five groups of five leaves with one flag each: 30 commands and 25 flags.
  for (const char* group : {"auth", "reply", "dm", "notify", "tag"}) {
    auto cmd = std::make_unique<cli::Cmd>(group, "Group");
    for (int i = 0; i < 5; ++i) cmd->add(leaf("sub" + std::to_string(i), 1));
    // thread goes in just ahead of auth. The move leaves the pointer null, so this branch must run
    // once only.
    if (std::string(group) == "auth") root->add(std::move(thread));
    root->add(std::move(cmd));
  }
  root->add(leaf("report", 3));
  root->add(leaf("dashboard", 1));
  cli::addCompletion(*root);
  return root;
}

// --sort and --limit belong to list itself, while --text is a persistent flag of root and is
// reached only by climbing through the parents.
const cli::Args kLine = {"thread", "list", "--sort", "hot", "--limit", "5", "--text"};

void BM_BuildTree(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(buildTree());
}
BENCHMARK(BM_BuildTree);

void BM_BuildAndDispatch(benchmark::State& state) {
  std::FILE* sink = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    // Building is timed too, as a process builds its tree once per run; subtract BM_BuildTree to
    // get the dispatch alone.
    auto root = buildTree();
    benchmark::DoNotOptimize(cli::dispatch(*root, kLine, cli::Streams{sink, sink}).ok());
  }
  std::fclose(sink);
}
BENCHMARK(BM_BuildAndDispatch);

void BM_BuildAndPrintRootHelp(benchmark::State& state) {
  std::FILE* sink = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    auto root = buildTree();
    // The help text is still formatted and written, but to /dev/null, so no terminal or disk speed
    // enters the figure.
    benchmark::DoNotOptimize(cli::dispatch(*root, {"--help"}, cli::Streams{sink, sink}).ok());
  }
  std::fclose(sink);
}
BENCHMARK(BM_BuildAndPrintRootHelp);

}  // namespace

BENCHMARK_MAIN();
