#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/body.h"
#include "text/failure.h"

namespace client {

// One request on the wire, as the redirect loop hands it to the HTTP library.
struct WireRequest {
  std::string method;                 // the method token, sent as it is
  std::string url;                    // absolute http or https URL
  std::vector<std::string> headers;   // "Name: value" lines; "Name:" suppresses a default
  const std::string* body = nullptr;  // sent with its length; nullptr: no body
  std::string proxy;                  // proxy URL; "" connects directly
  std::string caFile;                 // file of trusted roots; "" for none
  std::string caPath;                 // hashed folder(s) of trusted roots, ':'-separated
  bool tls = false;                   // https: a TLS handshake comes first
  long timeoutMs = 30000;             // what is left of the call's time limit
  long connectTimeoutMs = 30000;      // limit for establishing the connection
  long handshakeTimeoutMs = 10000;    // limit for the TLS handshake, once connected
  std::chrono::steady_clock::time_point deadline;  // the end of the call's time limit
};

// How an exchange failed, in the program's own terms.
enum class WireFailure {
  None,
  BadUrl,    // the URL could not be parsed; nothing was sent
  TimedOut,  // the time limit ran out
  Other,     // connection, proxy, TLS, protocol, framing or content decoding
};

// What came back for one WireRequest.
struct WireResponse {
  long status = 0;
  bool headersArrived = false;          // the final response's header block was complete
  std::string etag;                     // ETag header of the final response, "" when absent
  std::string lastModified;             // Last-Modified header, "" when absent
  std::optional<std::string> location;  // Location header as sent
  std::string redirectUrl;              // Location resolved against the request URL
  Body body;                            // the body as received, gzip decoded
  WireFailure failure = WireFailure::None;
  std::string cause;  // what went wrong: the library's account or the program's own
};

// The HTTP library (libcurl, loaded at first use) with one transfer handle
// that keeps its connections between requests.
class HttpHandle {
 public:
  // Loads the library once per process and makes a handle; fails when the
  // library cannot be loaded or gives no handle.
  static text::Result<std::unique_ptr<HttpHandle>> open();
  ~HttpHandle();
  HttpHandle(const HttpHandle&) = delete;
  HttpHandle& operator=(const HttpHandle&) = delete;

  // Sends REQUEST and reads the whole response; follows no redirect.
  WireResponse perform(const WireRequest& request);

 private:
  struct Impl;
  explicit HttpHandle(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace client
