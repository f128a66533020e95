/*
 * Builds the tree of commands and answers questions about it: who a word names, which flags apply,
 * what help may list. A command owns its children and points back to its parent; add and remove
 * keep both sides in step. Local flags serve one command, persistent ones also its descendants.
 * Flag tables handed out share the commands' own FlagDef objects, so they must not outlive the
 * tree. Wrong user arguments come back as a Failure, while mistakes in the program's own setup go
 * to buildFault.
 */
#include "cli/command.h"

#include <algorithm>

#include "cli/fault.h"
#include "text/quote.h"

namespace cli {

// Exact with count 1 and two words gives "accepts 1 arg(s), received 2".
text::Result<void> checkArgs(const ArgCheck& check, const Cmd& cmd, const Args& positional) {
  const auto count = std::to_string(positional.size());
  switch (check.kind) {
    case ArgCheck::None:
      return {};
    case ArgCheck::Exact:
      if (positional.size() == static_cast<size_t>(check.count)) return {};
      return text::Failure{"accepts " + std::to_string(check.count) + " arg(s), received " + count};
    case ArgCheck::AtLeast:
      if (positional.size() >= static_cast<size_t>(check.count)) return {};
      return text::Failure{"requires at least " + std::to_string(check.count) +
                           " arg(s), only received " + count};
    // A stray word is reported as an unknown command, naming only the first one.
    case ArgCheck::NoWords:
      if (positional.empty()) return {};
      return text::Failure{"unknown command " + text::quote(positional[0]) + " for " +
                           text::quote(cmd.commandPath())};
  }
  return {};
}

// name() reads use_ here, so use_ must be declared before both flag tables in the class.
Cmd::Cmd(std::string use, std::string shortText)
    : use_(std::move(use)), short_(std::move(shortText)), local_(name()), persistent_(name()) {}

Cmd::~Cmd() = default;

// Without a space, find gives npos and substr returns the whole text.
std::string Cmd::name() const {
  return use_.substr(0, use_.find(' '));
}

std::string Cmd::commandPath() const {
  if (parent_ == nullptr) return name();
  return parent_->commandPath() + " " + name();
}

// Compares views rather than calling name(), which would build a string for each child tried.
bool Cmd::answersTo(std::string_view word) const {
  std::string_view use = use_;
  if (use.substr(0, use.find(' ')) == word) return true;
  return std::find(aliases_.begin(), aliases_.end(), word) != aliases_.end();
}

Cmd& Cmd::setLong(std::string text) {
  long_ = std::move(text);
  return *this;
}
Cmd& Cmd::setHidden() {
  hidden_ = true;
  return *this;
}
Cmd& Cmd::setAction(Action a) {
  action_ = std::move(a);
  return *this;
}
Cmd& Cmd::setArgsExact(int n) {
  argCheck_ = {ArgCheck::Exact, n};
  return *this;
}
Cmd& Cmd::setArgsAtLeast(int n) {
  argCheck_ = {ArgCheck::AtLeast, n};
  return *this;
}
Cmd& Cmd::setArgsNone() {
  argCheck_ = {ArgCheck::NoWords, 0};
  return *this;
}
Cmd& Cmd::addAlias(std::string alias) {
  aliases_.push_back(std::move(alias));
  return *this;
}
Cmd& Cmd::disableFlagParsing() {
  flagParsingDisabled_ = true;
  return *this;
}
Cmd& Cmd::setNoFlagsInUseLine() {
  noFlagsInUseLine_ = true;
  return *this;
}

// Looks in the local flags only, not the persistent ones.
Cmd& Cmd::markRequired(std::string_view flagName) {
  local_.markRequired(flagName);
  return *this;
}

FlagTable Cmd::ownFlags() const {
  FlagTable table(name());
  for (FlagDef* flag : local_.sortedMutable()) table.addShared(flag);
  for (FlagDef* flag : persistent_.sortedMutable()) table.addShared(flag);
  return table;
}

FlagTable Cmd::effectiveFlags() const {
  FlagTable table = ownFlags();
  for (const Cmd* up = parent_; up != nullptr; up = up->parent_) {
    for (FlagDef* flag : up->persistent_.sortedMutable()) table.addShared(flag);
  }
  return table;
}

// A flag of this command hides an ancestor's of the same name, so the latter is left out.
FlagTable Cmd::inheritedFlags() const {
  FlagTable own = ownFlags();
  FlagTable table(name());
  for (const Cmd* up = parent_; up != nullptr; up = up->parent_) {
    for (FlagDef* flag : up->persistent_.sortedMutable()) {
      if (own.lookup(flag->name()) == nullptr) table.addShared(flag);
    }
  }
  return table;
}

// child must not be null. The returned reference stays valid as more children are added, because
// the vector moves pointers, not commands.
Cmd& Cmd::add(std::unique_ptr<Cmd> child) {
  if (child.get() == this) buildFault("command added to itself: " + commandPath());
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

void Cmd::addCommands(std::vector<std::unique_ptr<Cmd>> children) {
  for (auto& child : children) add(std::move(child));
}

// Gives ownership back to the caller; dropping the result destroys the command. Null means it was
// not a direct child.
std::unique_ptr<Cmd> Cmd::remove(Cmd* child) {
  auto at = std::find_if(children_.begin(), children_.end(),
                         [child](const std::unique_ptr<Cmd>& c) { return c.get() == child; });
  if (at == children_.end()) return nullptr;
  std::unique_ptr<Cmd> detached = std::move(*at);
  children_.erase(at);
  detached->parent_ = nullptr;
  return detached;
}

// The first match in order of adding wins, so an earlier child's alias beats a later child's name.
Cmd* Cmd::child(std::string_view word) const {
  for (const auto& c : children_) {
    if (c->answersTo(word)) return c.get();
  }
  return nullptr;
}

size_t Cmd::widestChildName() const {
  size_t widest = 0;
  for (const auto& child : children_) widest = std::max(widest, child->name().size());
  return widest;
}

void Cmd::setHelpCommand(std::unique_ptr<Cmd> help) {
  // An attached predecessor is removed and destroyed here; one still held is destroyed by the
  // assignment below.
  if (helpCommand_ != nullptr && helpCommand_->parent_ == this) remove(helpCommand_);
  helpCommand_ = help.get();
  heldHelpCommand_ = std::move(help);
}

// The first call moves the held command in. A later call takes it out and adds it again, which
// puts it last, behind commands added since.
void Cmd::attachHelpCommand() {
  if (helpCommand_ == nullptr) return;
  std::unique_ptr<Cmd> help =
      heldHelpCommand_ != nullptr ? std::move(heldHelpCommand_) : remove(helpCommand_);
  if (help != nullptr) add(std::move(help));
}

void Cmd::addTreeStep(TreeStep step) {
  treeSteps_.push_back(std::move(step));
}

// Recurses with hasListedChildren: a group without an action is listed only if something below it
// is, and hiding a command hides its whole branch from listings.
bool Cmd::isListed() const {
  if (hidden_ || (parent_ != nullptr && parent_->helpCommand_ == this)) return false;
  return runnable() || hasListedChildren();
}

bool Cmd::hasListedChildren() const {
  return std::any_of(children_.begin(), children_.end(),
                     [](const std::unique_ptr<Cmd>& c) { return c->isListed(); });
}

std::vector<const Cmd*> Cmd::listedChildren() const {
  std::vector<const Cmd*> listed;
  for (const auto& child : children_) {
    if (child->isListed()) listed.push_back(child.get());
  }
  // Sorts a list of pointers, leaving children_ in the order that child() depends on.
  std::sort(listed.begin(), listed.end(),
            [](const Cmd* a, const Cmd* b) { return a->name() < b->name(); });
  return listed;
}

const FlagDef* Cmd::findFlag(std::string_view name) const {
  return const_cast<Cmd*>(this)->findFlag(name);
}

// Nearest definition wins: this command's local flags, its persistent ones, then each ancestor's
// persistent ones. An ancestor's local flags are never seen.
FlagDef* Cmd::findFlag(std::string_view name) {
  for (Cmd* at = this; at != nullptr; at = at->parent_) {
    if (at == this) {
      if (FlagDef* flag = local_.lookup(name)) return flag;
    }
    if (FlagDef* flag = at->persistent_.lookup(name)) return flag;
  }
  return nullptr;
}

const FlagDef& Cmd::definedFlag(std::string_view name) const {
  const FlagDef* flag = findFlag(name);
  if (flag == nullptr) {
    buildFault(commandPath() + " reads the flag --" + std::string(name) + ", which it lacks");
  }
  // Relies on buildFault not returning when flag is null.
  return *flag;
}

const FlagDef& Cmd::definedFlag(std::string_view name, FlagKind kind) const {
  const FlagDef& flag = definedFlag(name);
  if (flag.kind() != kind) {
    buildFault(commandPath() + " reads the flag --" + std::string(name) + " as another kind");
  }
  return flag;
}

const std::string& Cmd::getString(std::string_view name) const {
  return definedFlag(name, FlagKind::String).stringValue();
}

int64_t Cmd::getInt(std::string_view name) const {
  return definedFlag(name, FlagKind::Int).intValue();
}

bool Cmd::getBool(std::string_view name) const {
  return definedFlag(name, FlagKind::Bool).boolValue();
}

std::vector<std::string> Cmd::getStringList(std::string_view name) const {
  return definedFlag(name, FlagKind::StringList).listValue();
}

bool Cmd::changed(std::string_view name) const {
  return definedFlag(name).changed();
}

}  // namespace cli
