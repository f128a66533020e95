#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "client/body.h"
#include "text/failure.h"

namespace client {

class Session;

// The final response of one call of Client::Do.
struct Response {
  int status = 0;
  Body body;  // as received, gzip decoded; empty for 304

  // A status of 400 or more: the call failed, with the error text
  // httpErrorHead(status) followed by the body.
  bool failed() const { return status >= 400; }
};

// What one call of Client::Do yields: the final response, or why no response
// could be had or read (one line).
using Result = text::Result<Response>;

// "HTTP 404: ": the error text of a status of 400 or more, up to the body.
std::string httpErrorHead(int status);

// A connection to the forum's API. One Client keeps one HTTP handle, so the
// calls of one command share connections, and remembers the validators of the
// last answer so a repeated GET can be answered with 304.
class Client {
 public:
  // A client for the API at base, sending token as its bearer key unless it
  // is empty. Both are used as they are. Cheap: the HTTP library is loaded
  // by the first Do.
  static Client New(std::string base, std::string token);

  Client();
  ~Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends METHOD to Base + PATH with BODY (JSON text) when given, following
  // redirects, and returns the answer's body or an error.
  Result Do(std::string_view method, std::string_view path, const std::string* body = nullptr);

  std::string Base;          // API base URL without a trailing slash
  std::string Token;         // API key; empty: requests go without Authorization
  std::string ETag;          // validator of the last answer, sent as If-None-Match
  std::string LastModified;  // validator of the last answer, sent as If-Modified-Since

 private:
  std::unique_ptr<Session> session_;  // the HTTP handle, made by the first Do
};

}  // namespace client
