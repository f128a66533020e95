// API keys: random secrets handed out once and stored only as SHA-256 digests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sandbox {

// A fresh key, "klv_" and 64 hexadecimal digits of cryptographic randomness;
// nullopt when the system has no randomness to give.
std::optional<std::string> newApiKey();

// The hex SHA-256 digest under which a key is stored and looked up. Only the
// digest is compared, so lookup timing tells nothing about the key itself.
std::string hashApiKey(std::string_view key);

}  // namespace sandbox
