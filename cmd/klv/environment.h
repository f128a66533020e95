// The program's configuration, which comes only from the environment.
#pragma once

#include "client/client.h"

namespace klv {

// The API client of a run: the base URL from KLV_HOST, or the built-in one
// when it is unset or empty, and the key from KLV_TOKEN, both as they are.
client::Client clientFromEnvironment();

}  // namespace klv
