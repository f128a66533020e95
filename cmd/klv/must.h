// Printing the outcome of an API call: the body on standard output, or the
// error on standard error. Every action that talks to the service ends here.
#pragma once

#include "cli/output.h"
#include "client/client.h"
#include "text/failure.h"

namespace klv {

// Prints the body (re-indented when asText and it is one JSON value) and a
// line feed on out.out, or the error and a line feed on out.err. Fails after
// an error, which has then been printed, so that the run ends with status 1.
text::Result<void> must(const client::Result& outcome, bool asText, const cli::Streams& out);

}  // namespace klv
