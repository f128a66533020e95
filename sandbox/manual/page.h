// klv-sandbox(1): the page's own prose, written once in klv-sandbox.1.in
// beside this file, with what the program holds filled in: its summary and
// description, its flags from the option table (sandbox/options.h) and the
// API section from the route tables and the contract (sandbox/contract.h).
#pragma once

#include <string>
#include <string_view>

#include "text/failure.h"

namespace sandbox {

// The OPTIONS entries: one ".TP" per flag, in the table's order.
std::string manOptionEntries();

// The body of the API section: how to read it, every published endpoint
// (the forum's, then the test rig's), the shapes of the answers and the
// rules, each rule topic a subsection.
std::string manApiSection();

// The page from the template text, dated DATE (YYYY-MM-DD) and marked with
// the package VERSION. The template's marks @DATE@, @VERSION@, @SUMMARY@,
// @DESCRIPTION@, @OPTIONS@ and @API@ are replaced; a template without one of
// them, or with another mark, is refused.
text::Result<std::string> sandboxManualPage(std::string_view templateText, std::string_view version,
                                            std::string_view date);

}  // namespace sandbox
