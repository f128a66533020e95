// Flags of the command line: one FlagDef per flag, shared by pointer between
// the tables that hold it, and the FlagTable that looks flags up and parses a
// word list into flag values and positional words.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/failure.h"

namespace cli {

using Args = std::vector<std::string>;

// The four value kinds a flag can hold.
enum class FlagKind { Bool, Int, String, StringList };

// One flag: its definition, its current value and its marks.
class FlagDef {
 public:
  FlagDef(std::string name, char shorthand, std::string usage, FlagKind kind);

  const std::string& name() const { return name_; }
  char shorthand() const { return shorthand_; }  // 0 = none
  const std::string& usage() const { return usage_; }
  FlagKind kind() const { return kind_; }
  // Text form of the value at definition time.
  const std::string& defaultText() const { return defaultText_; }
  // Only boolean flags may be given without a value ("true").
  bool hasImplicitValue() const { return kind_ == FlagKind::Bool; }
  // Set by the first successful assignment from the command line.
  bool changed() const { return changed_; }
  bool required() const { return required_; }
  // True only for the help flag that dispatch adds to the executed command.
  bool addedByLayer() const { return addedByLayer_; }

  bool boolValue() const { return boolValue_; }
  int64_t intValue() const { return intValue_; }
  const std::string& stringValue() const { return stringValue_; }
  // The list as its text form reads back: the stored list, except that a
  // list of one empty field reads back as the empty list.
  std::vector<std::string> listValue() const;
  // The current value in text form ("[a,b]" for lists).
  std::string valueText() const;

  // Converts text with the flag's kind and stores it; the failure is the
  // error message of the command line ("invalid argument ...").
  text::Result<void> assign(std::string_view text);
  // "-h, --help" for a flag with a shorthand, "--name" otherwise.
  std::string designation() const;

  FlagDef& setRequired() {
    required_ = true;
    return *this;
  }
  FlagDef& setAddedByLayer() {
    addedByLayer_ = true;
    return *this;
  }

 private:
  friend class FlagTable;
  // Converts text with the flag's kind and stores it; the conversion's failure.
  text::Result<void> store(std::string_view text);

  std::string name_;
  char shorthand_ = 0;
  std::string usage_;
  FlagKind kind_;
  std::string defaultText_;
  bool changed_ = false;
  bool required_ = false;
  bool addedByLayer_ = false;
  bool boolValue_ = false;
  int64_t intValue_ = 0;
  std::string stringValue_;
  std::vector<std::string> listValue_;
};

// The flags of one command. A table either owns its flags (a command's local
// and persistent tables) or refers to flags owned elsewhere (effective tables).
class FlagTable {
 public:
  explicit FlagTable(std::string name = {}) : name_(std::move(name)) {}
  FlagTable(FlagTable&&) = default;
  FlagTable& operator=(FlagTable&&) = default;

  // Defining a second flag of one name in a table stops the program.
  FlagDef& addString(std::string name, std::string defaultValue, std::string usage);
  FlagDef& addInt(std::string name, int64_t defaultValue, std::string usage);
  FlagDef& addBool(std::string name, bool defaultValue, std::string usage, char shorthand = 0);
  FlagDef& addStringList(std::string name, std::vector<std::string> defaultValue,
                         std::string usage);
  // Adds a flag owned elsewhere unless a flag of that name is present; the
  // record is shared, not copied.
  bool addShared(FlagDef* flag);

  const FlagDef* lookup(std::string_view name) const;
  FlagDef* lookup(std::string_view name);
  const FlagDef* lookupShorthand(char c) const;
  FlagDef* lookupShorthand(char c);
  bool hasImplicitValue(std::string_view name) const;
  bool shorthandHasImplicitValue(char c) const;
  // Sets the required mark; an unknown name stops the program.
  void markRequired(std::string_view name);

  std::vector<const FlagDef*> sorted() const;  // ascending byte order of names
  const std::vector<FlagDef*>& sortedMutable() const { return sorted_; }
  bool empty() const { return sorted_.empty(); }
  size_t size() const { return sorted_.size(); }
  const std::string& name() const { return name_; }

  // Assigns the flags among words and yields the rest, the positional words.
  // Stops at the first error, keeping the assignments made before it.
  text::Result<Args> parse(const Args& words);

 private:
  FlagDef& define(std::unique_ptr<FlagDef> flag);

  std::string name_;
  std::vector<std::unique_ptr<FlagDef>> owned_;
  std::vector<FlagDef*> sorted_;  // by name; lookups are binary searches
};

}  // namespace cli
