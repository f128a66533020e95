// Printing the outcome of an API call: the body on standard output, or the
// error on standard error. Every action that talks to the service ends here.
#pragma once

#include "cli/command.h"
#include "cli/flag.h"
#include "client/client.h"

namespace klv {

// Binds the global --text flag; must re-indents JSON bodies while it is true.
void setTextSwitch(const cli::FlagDef& textFlag);

// Prints the body (re-indented under --text when it is one JSON value) and a
// line feed, or the error and a line feed on standard error. Returns
// Status::reported() after an error, so the run ends with status 1.
cli::Status must(const client::Result& outcome);

}  // namespace klv
