// Printing the outcome of an API call: the body on standard output, or the
// error on standard error. Every action that talks to the service ends here.
#pragma once

#include "cli/command.h"
#include "client/client.h"

namespace klv {

// Prints the body (re-indented when asText and it is one JSON value) and a
// line feed, or the error and a line feed on standard error. Returns
// Status::reported() after an error, so the run ends with status 1.
cli::Status must(const client::Result& outcome, bool asText);

}  // namespace klv
