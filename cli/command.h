// A command of the command line: its use line and texts, its flags, its
// argument check and action, and its place in the tree.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flag.h"
#include "cli/output.h"
#include "text/failure.h"

namespace cli {

class Cmd;

// What a command does once its command line passed every check. It receives
// the command, its positional words and the run's streams, prints its own
// outcome through them (an answer, or why there is none), and returns a
// failure exactly when the run is to fail: the failure has been printed, so
// dispatch only ends the run with status 1.
using Action = std::function<text::Result<void>(Cmd& cmd, const Args& args, const Streams& out)>;

// The check applied to a command's positional words before its action runs.
struct ArgCheck {
  enum Kind { None, Exact, AtLeast, NoWords } kind = None;
  int count = 0;
};

// Applies check to the positional words of cmd; the failure is the error
// message of the command line.
text::Result<void> checkArgs(const ArgCheck& check, const Cmd& cmd, const Args& positional);

class Cmd {
 public:
  Cmd(std::string use, std::string shortText);
  Cmd(const Cmd&) = delete;
  Cmd& operator=(const Cmd&) = delete;
  ~Cmd();

  // The use line up to its first blank.
  std::string name() const;
  // The root's name, or the parent's path, a blank and the name.
  std::string commandPath() const;
  const std::string& use() const { return use_; }
  const std::string& shortText() const { return short_; }
  const std::string& longText() const { return long_; }
  bool hidden() const { return hidden_; }
  const std::vector<std::string>& aliases() const { return aliases_; }
  // The name or alias by which finding last reached this command.
  const std::string& calledAs() const { return calledAs_; }
  void setCalledAs(std::string word) { calledAs_ = std::move(word); }
  // True when word is the name or one of the aliases.
  bool answersTo(std::string_view word) const;
  const ArgCheck& argCheck() const { return argCheck_; }
  const Action& action() const { return action_; }
  bool runnable() const { return action_ != nullptr; }
  bool flagParsingDisabled() const { return flagParsingDisabled_; }
  bool noFlagsInUseLine() const { return noFlagsInUseLine_; }

  Cmd& setLong(std::string text);
  Cmd& setHidden();
  Cmd& setAction(Action a);
  Cmd& setArgsExact(int n);
  Cmd& setArgsAtLeast(int n);
  Cmd& setArgsNone();
  Cmd& addAlias(std::string alias);
  Cmd& disableFlagParsing();
  Cmd& setNoFlagsInUseLine();

  FlagTable& flags() { return local_; }  // local flags
  const FlagTable& flags() const { return local_; }
  FlagTable& persistentFlags() { return persistent_; }
  const FlagTable& persistentFlags() const { return persistent_; }
  // Sets the required mark on a local flag; an unknown name stops the program.
  Cmd& markRequired(std::string_view flagName);

  // The local flags, the own persistent ones, then those of every ancestor,
  // each name once; the records are shared with the owning tables.
  FlagTable effectiveFlags() const;
  // Local and persistent flags of this command (the help flag included).
  FlagTable ownFlags() const;
  // Persistent flags of the ancestors that no own flag shadows.
  FlagTable inheritedFlags() const;

  // Appends child (its parent link set); attaching a command to itself stops
  // the program.
  Cmd& add(std::unique_ptr<Cmd> child);
  void addCommands(std::vector<std::unique_ptr<Cmd>> children);
  // Detaches child and hands it back (null when it is not a child).
  std::unique_ptr<Cmd> remove(Cmd* child);
  const std::vector<std::unique_ptr<Cmd>>& children() const { return children_; }
  // The first child, in registration order, that answers to word, or null.
  Cmd* child(std::string_view word) const;
  Cmd* parent() const { return parent_; }
  // Bytes of the longest child name, hidden children included.
  size_t widestChildName() const;

  // The root's designated help command; dispatch attaches it as last child.
  void setHelpCommand(std::unique_ptr<Cmd> help);
  Cmd* helpCommand() const { return helpCommand_; }
  // Detaches the designated help command if attached, then attaches it as
  // the last child.
  void attachHelpCommand();

  // Work that dispatch does on the root once the designated help command is in
  // place and before it resolves the words: a layer built on this core adds its
  // own commands with it, some of them only for the words of one run.
  using TreeStep = std::function<void(Cmd& root, const Args& words)>;
  void addTreeStep(TreeStep step);
  const std::vector<TreeStep>& treeSteps() const { return treeSteps_; }

  // Not hidden, not the parent's designated help command, and runnable or with
  // a listed child of its own.
  bool isListed() const;
  // The listed children in ascending byte order of names.
  std::vector<const Cmd*> listedChildren() const;
  bool hasListedChildren() const;

  // Reads through the effective flag table (what actions use). Reading a name
  // the table lacks, or a flag of another kind, is a fault of the command
  // tree that stops the program: a misspelt name never reads as a zero value.
  const std::string& getString(std::string_view name) const;
  int64_t getInt(std::string_view name) const;
  bool getBool(std::string_view name) const;
  std::vector<std::string> getStringList(std::string_view name) const;
  bool changed(std::string_view name) const;
  // The flag of that name in the effective table, or null.
  const FlagDef* findFlag(std::string_view name) const;
  FlagDef* findFlag(std::string_view name);

 private:
  // The flag of that name in the effective table (of that kind); any other
  // read stops the program.
  const FlagDef& definedFlag(std::string_view name) const;
  const FlagDef& definedFlag(std::string_view name, FlagKind kind) const;

  std::string use_;
  std::string short_;
  std::string long_;
  bool hidden_ = false;
  std::vector<std::string> aliases_;
  std::string calledAs_;
  ArgCheck argCheck_;
  Action action_ = nullptr;
  bool flagParsingDisabled_ = false;
  bool noFlagsInUseLine_ = false;
  FlagTable local_;
  FlagTable persistent_;
  std::vector<std::unique_ptr<Cmd>> children_;
  Cmd* parent_ = nullptr;
  Cmd* helpCommand_ = nullptr;
  std::unique_ptr<Cmd> heldHelpCommand_;  // owner while it is not attached
  std::vector<TreeStep> treeSteps_;
};

}  // namespace cli
