/*
 * Turns the words of a command line into typed flag values and positional words. FlagTable::parse
 * hands the list to a Parser, which finds each flag by name or shorthand and passes its text to
 * FlagDef::assign, which converts it through store. A table keeps the records it defines in
 * owned_, while sorted_ holds plain pointers to those and to shared ones. An assignment through
 * one table therefore shows in the others that hold the record, and the owner must outlive them.
 */
#include "cli/flag.h"

#include <algorithm>

#include "cli/convert.h"
#include "cli/fault.h"
#include "text/quote.h"

namespace cli {

FlagDef::FlagDef(std::string name, char shorthand, std::string usage, FlagKind kind)
    : name_(std::move(name)), shorthand_(shorthand), usage_(std::move(usage)), kind_(kind) {}

std::vector<std::string> FlagDef::listValue() const {
  // Its text form, "[]", cannot tell one empty field from none.
  if (listValue_.size() == 1 && listValue_[0].empty()) return {};
  return listValue_;
}

std::string FlagDef::valueText() const {
  switch (kind_) {
    case FlagKind::Bool:
      return boolValue_ ? "true" : "false";
    case FlagKind::Int:
      return std::to_string(intValue_);
    case FlagKind::String:
      return stringValue_;
    case FlagKind::StringList:
      return listText(listValue_);
  }
  return {};
}

std::string FlagDef::designation() const {
  std::string out;
  if (shorthand_ != 0) {
    out = "-";
    out += shorthand_;
    out += ", ";
  }
  return out + "--" + name_;
}

text::Result<void> FlagDef::assign(std::string_view text) {
  text::Result<void> stored = store(text);
  if (!stored.ok()) {
    return text::Failure{"invalid argument " + text::quote(text) + " for " +
                         text::quote(designation()) + " flag: " + stored.failure().message};
  }
  // Set only after store succeeds, so a bad text leaves the mark alone. store also needs the old
  // mark to tell a list's first assignment from later ones.
  changed_ = true;
  return {};
}

text::Result<void> FlagDef::store(std::string_view text) {
  switch (kind_) {
    case FlagKind::Bool: {
      text::Result<bool> converted = parseBool(text);
      if (!converted.ok()) return std::move(converted).failure();
      boolValue_ = *converted;
      return {};
    }
    case FlagKind::Int: {
      text::Result<int64_t> converted = parseInt(text);
      if (!converted.ok()) return std::move(converted).failure();
      intValue_ = *converted;
      return {};
    }
    case FlagKind::String:
      stringValue_.assign(text);
      return {};
    case FlagKind::StringList: {
      // An empty text is the empty list, not one empty field.
      text::Result<std::vector<std::string>> converted = readCsvRecord(text);
      if (!converted.ok()) return std::move(converted).failure();
      // The first assignment drops the default and later ones append: {"default"} given "a,b" and
      // then "c" becomes {"a", "b", "c"}. Clearing after the conversion check keeps the default
      // when the text is bad.
      if (!changed_) listValue_.clear();
      for (std::string& field : *converted) listValue_.push_back(std::move(field));
      return {};
    }
  }
  return {};
}

FlagDef& FlagTable::define(std::unique_ptr<FlagDef> flag) {
  // Checked here because addShared only returns false for a duplicate, which would leave an owned
  // flag that no lookup finds.
  if (lookup(flag->name()) != nullptr) buildFault("flag redefined: " + flag->name());
  // The record is on the heap, so its address holds when owned_ grows or the table is moved, and
  // callers may keep the returned reference while the owner lives.
  FlagDef* raw = flag.get();
  owned_.push_back(std::move(flag));
  addShared(raw);
  return *raw;
}

FlagDef& FlagTable::addString(std::string name, std::string defaultValue, std::string usage) {
  auto flag = std::make_unique<FlagDef>(std::move(name), 0, std::move(usage), FlagKind::String);
  // Must come before the move on the next line, which takes the contents of defaultValue.
  flag->defaultText_ = defaultValue;
  flag->stringValue_ = std::move(defaultValue);
  return define(std::move(flag));
}

FlagDef& FlagTable::addInt(std::string name, int64_t defaultValue, std::string usage) {
  auto flag = std::make_unique<FlagDef>(std::move(name), 0, std::move(usage), FlagKind::Int);
  flag->defaultText_ = std::to_string(defaultValue);
  flag->intValue_ = defaultValue;
  return define(std::move(flag));
}

FlagDef& FlagTable::addBool(std::string name, bool defaultValue, std::string usage,
                            char shorthand) {
  auto flag =
      std::make_unique<FlagDef>(std::move(name), shorthand, std::move(usage), FlagKind::Bool);
  flag->defaultText_ = defaultValue ? "true" : "false";
  flag->boolValue_ = defaultValue;
  return define(std::move(flag));
}

FlagDef& FlagTable::addStringList(std::string name, std::vector<std::string> defaultValue,
                                  std::string usage) {
  auto flag = std::make_unique<FlagDef>(std::move(name), 0, std::move(usage), FlagKind::StringList);
  flag->defaultText_ = listText(defaultValue);
  flag->listValue_ = std::move(defaultValue);
  return define(std::move(flag));
}

namespace {

// Takes an element and then a key, the argument order std::lower_bound uses, so a search needs no
// FlagDef for the key.
bool byName(const FlagDef* flag, std::string_view name) {
  return flag->name() < name;
}

}  // namespace

// The search yields the first name not less than the new one, and inserting there keeps the order
// that lookup relies on: "mid" goes between "alpha" and "zed". On a name clash the flag already
// present stays.
bool FlagTable::addShared(FlagDef* flag) {
  auto at =
      std::lower_bound(sorted_.begin(), sorted_.end(), std::string_view(flag->name()), byName);
  if (at != sorted_.end() && (*at)->name() == flag->name()) return false;
  sorted_.insert(at, flag);
  return true;
}

FlagDef* FlagTable::lookup(std::string_view name) {
  auto at = std::lower_bound(sorted_.begin(), sorted_.end(), name, byName);
  return at != sorted_.end() && (*at)->name() == name ? *at : nullptr;
}

const FlagDef* FlagTable::lookup(std::string_view name) const {
  // The shared search writes nothing, and the return type puts const back.
  return const_cast<FlagTable*>(this)->lookup(name);
}

FlagDef* FlagTable::lookupShorthand(char c) {
  // 0 marks a flag without a shorthand, so a search for it would match the first such flag.
  if (c == 0) return nullptr;
  // A linear scan, as the order is by name. If two flags share a shorthand, the one whose name
  // sorts first is found.
  for (FlagDef* flag : sorted_) {
    if (flag->shorthand() == c) return flag;
  }
  return nullptr;
}

const FlagDef* FlagTable::lookupShorthand(char c) const {
  return const_cast<FlagTable*>(this)->lookupShorthand(c);
}

// False for an unknown name too; the command word scan relies on this to treat the word after an
// unknown flag as its value.
bool FlagTable::hasImplicitValue(std::string_view name) const {
  const FlagDef* flag = lookup(name);
  return flag != nullptr && flag->hasImplicitValue();
}

bool FlagTable::shorthandHasImplicitValue(char c) const {
  const FlagDef* flag = lookupShorthand(c);
  return flag != nullptr && flag->hasImplicitValue();
}

void FlagTable::markRequired(std::string_view name) {
  FlagDef* flag = lookup(name);
  if (flag == nullptr) buildFault("no flag to mark required: " + std::string(name));
  flag->setRequired();
}

std::vector<const FlagDef*> FlagTable::sorted() const {
  return std::vector<const FlagDef*>(sorted_.begin(), sorted_.end());
}

namespace {

// The parser's state: the words, the position and what is left over.
class Parser {
 public:
  Parser(FlagTable& table, const Args& words) : table_(table), words_(words) {}

  text::Result<Args> run() {
    while (next_ < words_.size()) {
      // next_ now points past word, so a flag that needs a value can take words_[next_] and step
      // over it before the loop goes on.
      const std::string& word = words_[next_++];
      if (word == "--") {
        positional_.insert(positional_.end(), words_.begin() + next_, words_.end());
        break;
      }
      // The empty word and "-" are positional. The size test also makes word[1] below a real
      // character.
      if (word.size() < 2 || word[0] != '-') {
        positional_.push_back(word);
        continue;
      }
      text::Result<void> parsed = word[1] == '-' ? parseLong(word) : parseShort(word);
      if (!parsed.ok()) return std::move(parsed).failure();
    }
    return std::move(positional_);
  }

 private:
  text::Result<void> parseLong(const std::string& word) {
    std::string_view rest = std::string_view(word).substr(2);
    if (!rest.empty() && (rest[0] == '-' || rest[0] == '=')) {
      return text::Failure{"bad flag syntax: " + word};
    }
    // Only the first '=' splits, so "--title=a=b" stores "a=b". Without one, equals is npos and
    // name is the whole rest.
    size_t equals = rest.find('=');
    std::string_view name = rest.substr(0, equals);
    FlagDef* flag = table_.lookup(name);
    if (flag == nullptr) return text::Failure{"unknown flag: --" + std::string(name)};
    if (equals != std::string_view::npos) return flag->assign(rest.substr(equals + 1));
    // A boolean flag does not look at the next word: "--up false" sets up to true and leaves
    // "false" positional.
    if (flag->hasImplicitValue()) return flag->assign("true");
    // The next word is taken whatever it looks like: "--limit -5" stores -5 and "--title --"
    // stores "--".
    if (next_ < words_.size()) return flag->assign(words_[next_++]);
    return text::Failure{"flag needs an argument: --" + std::string(name)};
  }

  text::Result<void> parseShort(const std::string& word) {
    std::string_view rest = std::string_view(word).substr(1);
    // Words such as -test.v are the flags a test runner passes to the
    // programs it starts: they are dropped, never an error.
    if (rest.substr(0, 5) == "test.") return {};
    // Each turn handles one character. "-hx" first sets h, then fails on x with rest already
    // shortened, so the message ends "in -x".
    while (!rest.empty()) {
      char c = rest[0];
      FlagDef* flag = table_.lookupShorthand(c);
      if (flag == nullptr) {
        // The character is shown whole: its full UTF-8 sequence, not its
        // first byte (quoteChar escapes a byte that starts no valid one).
        return text::Failure{"unknown shorthand flag: " + text::quoteChar(rest) + " in -" +
                             std::string(rest)};
      }
      // Needs a character after the '='. "-h=false" stores false, but "-h=" goes on to set h and
      // then fails on '=' as a shorthand.
      if (rest.size() > 2 && rest[1] == '=') return flag->assign(rest.substr(2));
      if (flag->hasImplicitValue()) {
        if (text::Result<void> set = flag->assign("true"); !set.ok()) return set;
        rest.remove_prefix(1);
      } else if (rest.size() > 1) {
        return flag->assign(rest.substr(1));
      } else if (next_ < words_.size()) {
        return flag->assign(words_[next_++]);
      } else {
        return text::Failure{"flag needs an argument: " + text::quoteChar(rest.substr(0, 1)) +
                             " in -" + std::string(rest)};
      }
    }
    return {};
  }

  // Table and words are borrowed; parse uses the parser as a temporary, so both outlive it.
  FlagTable& table_;
  const Args& words_;
  size_t next_ = 0;
  Args positional_;
};

}  // namespace

text::Result<Args> FlagTable::parse(const Args& words) {
  return Parser(*this, words).run();
}

}  // namespace cli
