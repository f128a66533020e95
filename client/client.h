#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace client {

class Value;
class Session;

// What one call of Client::Do yields: the response body, or an error text
// ready to print after the program name.
struct Result {
  std::string body;
  std::optional<std::string> error;
};

// A connection to the forum's API. One Client keeps one HTTP handle, so the
// calls of one command share connections, and remembers the validators of the
// last answer so a repeated GET can be answered with 304.
class Client {
 public:
  // Reads KLV_HOST and KLV_TOKEN once; cheap (the HTTP library is loaded by
  // the first Do).
  static Client New();

  Client();
  ~Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends METHOD to Base + PATH with BODY (JSON) when given, following
  // redirects, and returns the body of a 2xx answer or an error.
  Result Do(std::string_view method, std::string_view path, const Value* body = nullptr);

  std::string Base;          // API base URL without a trailing slash
  std::string Token;         // API key; empty: requests go without Authorization
  std::string ETag;          // validator of the last answer, sent as If-None-Match
  std::string LastModified;  // validator of the last answer, sent as If-Modified-Since

 private:
  std::unique_ptr<Session> session_;  // the HTTP handle, made by the first Do
};

}  // namespace client
