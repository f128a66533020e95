// Suggestions for a mistyped command word at the root.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace cli {

// Unicode lower-casing as far as it can matter for comparing with command
// names; bytes that are not UTF-8 stay as they are.
std::string lowerCase(std::string_view text);
// Names of the root's listed children, in registration order, within edit
// distance 2 of word or beginning with it, compared lower-cased.
std::vector<std::string> suggestCommands(const Cmd& root, std::string_view word);
// "" for no suggestions, else "\n\nDid you mean this?\n" and a "\t"-indented
// line per name.
std::string suggestionBlock(const std::vector<std::string>& names);

}  // namespace cli
