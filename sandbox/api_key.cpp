/*
 * Makes random API keys and digests keys with OpenSSL, writing both results as hex through one
 * helper.
 */
#include "sandbox/api_key.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "text/hex.h"

namespace sandbox {
namespace {

std::string hex(const unsigned char* bytes, size_t count) {
  std::string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) text::appendHexByte(out, bytes[i]);
  return out;
}

}  // namespace

std::optional<std::string> newApiKey() {
  unsigned char secret[32];
  // RAND_bytes reports success only as 1; after any other result the buffer must not become a key.
  if (RAND_bytes(secret, sizeof secret) != 1) return std::nullopt;
  return "klv_" + hex(secret, sizeof secret);
}

std::string hashApiKey(std::string_view key) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(key.data(), key.size(), digest, &length, EVP_sha256(), nullptr);
  return hex(digest, length);
}

}  // namespace sandbox
