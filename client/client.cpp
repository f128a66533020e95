#include "client/client.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "client/curl_library.h"
#include "client/proxy.h"
#include "client/response_head.h"
#include "client/url.h"
#include "text/ascii.h"
#include "text/environment.h"
#include "text/quote.h"

namespace client {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 10;
const char* const kSystemRootsFolder = "/etc/ssl/certs";

// "Get", "Post", ...: the method as the first word of an error text.
std::string operationWord(std::string_view method) {
  if (method.empty()) return "Get";
  std::string word(method);
  word[0] = text::asciiUpper(word[0]);
  for (size_t i = 1; i < word.size(); ++i) word[i] = text::asciiLower(word[i]);
  return word;
}

text::Failure failure(std::string text) {
  return {std::move(text)};
}

text::Failure urlError(std::string_view operation, std::string_view url, std::string_view cause) {
  std::string text(operation);
  text += ' ';
  text += text::quote(maskPassword(url));
  text += ": ";
  text += cause;
  return failure(std::move(text));
}

bool isTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool validMethod(std::string_view method) {
  if (method.empty()) return false;
  for (char c : method) {
    if (!isTokenChar(c)) return false;
  }
  return true;
}

// Header values may hold tabs but no other control character.
bool validHeaderValue(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

bool hasControlCharacter(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

// The HTTP handle and the settings read from the environment with it.
class Session {
 public:
  std::unique_ptr<HttpHandle> http;
  ProxySettings proxies;
  std::string caFile, caPath;

  // Loads the HTTP library; fails when it cannot be loaded.
  static text::Result<std::unique_ptr<Session>> open() {
    text::Result<std::unique_ptr<HttpHandle>> http = HttpHandle::open();
    if (!http.ok()) return std::move(http).failure();
    auto session = std::make_unique<Session>();
    session->http = std::move(http).value();
    session->proxies = readProxySettings();
    session->caFile = text::getEnv("SSL_CERT_FILE");
    session->caPath = text::getEnv("SSL_CERT_DIR");
    if (session->caPath.empty()) session->caPath = kSystemRootsFolder;
    return session;
  }
};

namespace {

// One call of Do from the first request to the final response: the redirect
// chain with its rules on methods, bodies, Authorization and Referer.
class Exchange {
 public:
  Exchange(Client& client, Session& session, const TimeLimits& limits, std::string_view method,
           std::string url, const std::string* body)
      : client_(client),
        session_(session),
        limits_(limits),
        operation_(operationWord(method)),
        firstUrl_(url),
        deadline_(Clock::now() + limits.total) {
    request_.method = std::string(method);
    request_.url = std::move(url);
    request_.body = body;
    request_.caFile = session.caFile;
    request_.caPath = session.caPath;
    sendAuthorization_ = !client.Token.empty();
    if (auto parts = splitUrl(firstUrl_)) firstHost_ = parts->host;
  }

  Result run() {
    for (int hop = 0;; ++hop) {
      if (text::Result<void> ready = prepare(); !ready.ok()) return std::move(ready).failure();
      WireResponse response = session_.http->perform(request_);
      if (response.failure != WireFailure::None && !response.headersArrived) {
        return sendFailure(response, hop);
      }
      // A redirect whose status and Location arrived whole is followed
      // whatever became of its body, which is not used.
      bool redirected = isFollowedRedirect(response.status) && response.location;
      if (redirected) {
        if (hop == kMaxRedirects)
          return urlError(operation_, *response.location, "stopped after 10 redirects");
        if (text::Result<void> next = redirect(response); !next.ok()) {
          return std::move(next).failure();
        }
        continue;
      }
      return finish(std::move(response));
    }
  }

 private:
  // Checks the URL of the next request and fills in its headers, proxy and
  // time; an error when the request cannot be sent.
  text::Result<void> prepare() {
    const std::string& url = request_.url;
    auto scheme = urlScheme(url);
    if (scheme && *scheme != "http" && *scheme != "https") {
      return urlError(operation_, url, "unsupported protocol scheme " + text::quote(*scheme));
    }
    auto parts = splitUrl(url);
    if (!parts || parts->host.empty()) return urlError(operation_, url, "no Host in request URL");
    if (text::Result<void> headers = setHeaders(); !headers.ok()) {
      return urlError(operation_, url, headers.failure().message);
    }
    text::Result<std::string> proxy = chooseProxy(session_.proxies, url);
    if (!proxy.ok()) return urlError(operation_, url, proxy.failure().message);
    request_.proxy = std::move(proxy).value();
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    if (left <= 0) return urlError(operation_, url, timeLimitText("awaiting headers"));
    request_.timeoutMs = static_cast<long>(left);
    request_.connectTimeoutMs = request_.timeoutMs;
    request_.handshakeTimeoutMs = static_cast<long>(limits_.handshake.count());
    request_.deadline = deadline_;
    request_.tls = scheme == "https";
    return {};
  }

  // The request headers; the failure names the header whose value cannot
  // be sent, never the value.
  text::Result<void> setHeaders() {
    std::vector<std::string>& lines = request_.headers;
    lines = {"Content-Type: application/json"};
    auto add = [&](const char* name, const std::string& value) -> text::Result<void> {
      if (!validHeaderValue(value)) {
        return text::Failure{"invalid header field value for " + text::quote(name)};
      }
      lines.push_back(std::string(name) + ": " + value);
      return {};
    };
    struct Header {
      const char* name;
      bool wanted;
      std::string value;
    };
    const Header headers[] = {
        {"Authorization", sendAuthorization_, "Bearer " + client_.Token},
        {"If-None-Match", !client_.ETag.empty(), client_.ETag},
        {"If-Modified-Since", !client_.LastModified.empty(), client_.LastModified},
        {"Referer", !referer_.empty(), referer_},
    };
    for (const Header& header : headers) {
      if (!header.wanted) continue;
      if (text::Result<void> added = add(header.name, header.value); !added.ok()) return added;
    }
    lines.push_back("Accept-Encoding: gzip");  // decoded by the client, not the library
    lines.push_back("Accept:");                // the library would send "Accept: */*"
    lines.push_back("Expect:");                // and "Expect: 100-continue" before large bodies
    return {};
  }

  Result sendFailure(const WireResponse& response, int hop) {
    if (response.failure == WireFailure::BadUrl && hop == 0) {
      return urlError("parse", request_.url, response.cause);
    }
    if (response.failure == WireFailure::TimedOut) {
      return urlError(operation_, request_.url, timeLimitText("awaiting headers"));
    }
    return urlError(operation_, request_.url, response.cause);
  }

  // Turns the request into the next one of the chain.
  text::Result<void> redirect(const WireResponse& response) {
    const std::string& next = response.redirectUrl;
    if (next.empty()) {
      return urlError(operation_, request_.url,
                      "failed to parse Location header " + text::quote(*response.location));
    }
    auto from = splitUrl(request_.url);
    auto to = splitUrl(next);
    bool downgrade = from && to && from->scheme == "https" && to->scheme == "http";
    // Once the key is withheld it stays withheld: a later hop back to the
    // first host may still be controlled by the other one.
    if (!to || downgrade || !isDomainOrSubdomain(to->host, firstHost_)) sendAuthorization_ = false;
    referer_ = downgrade ? "" : refererFor(request_.url);
    long status = response.status;
    if ((status == 301 || status == 302 || status == 303) && request_.method != "GET" &&
        request_.method != "HEAD") {
      request_.method = "GET";
      request_.body = nullptr;
    }
    request_.url = next;
    return {};
  }

  // The answer; its body is moved on to the caller.
  Result finish(WireResponse response) {
    if (!response.etag.empty()) client_.ETag = response.etag;
    if (!response.lastModified.empty()) client_.LastModified = response.lastModified;
    Response result;
    result.status = static_cast<int>(response.status);
    if (response.status == 304) return result;
    if (response.failure == WireFailure::TimedOut) return failure(timeLimitText("reading body"));
    if (response.failure != WireFailure::None) return failure(response.cause);
    result.body = std::move(response.body);
    return result;
  }

  // "time limit of 30s exceeded while " and what was going on.
  std::string timeLimitText(std::string_view during) const {
    return "time limit of " + limitText(limits_.total) + " exceeded while " + std::string(during);
  }

  Client& client_;
  Session& session_;
  const TimeLimits& limits_;
  std::string operation_;
  std::string firstUrl_;
  std::string firstHost_;
  Clock::time_point deadline_;
  WireRequest request_;
  bool sendAuthorization_ = false;
  std::string referer_;
};

}  // namespace

Client::Client() = default;
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

Client Client::New(std::string base, std::string token, TimeLimits limits) {
  Client c;
  c.Base = std::move(base);
  c.Token = std::move(token);
  c.limits_ = limits;
  return c;
}

Result Client::Do(std::string_view method, std::string_view path, const std::string* body) {
  std::string url = Base + std::string(path);
  if (hasControlCharacter(url)) return urlError("parse", url, "invalid control character in URL");
  if (!urlScheme(url)) return urlError("parse", url, "missing protocol scheme");
  if (text::Result<void> syntax = checkUrlSyntax(url); !syntax.ok()) {
    return urlError("parse", url, syntax.failure().message);
  }
  if (!validMethod(method)) return failure("invalid method " + text::quote(method));
  if (!session_) {
    text::Result<std::unique_ptr<Session>> opened = Session::open();
    if (!opened.ok()) return urlError(operationWord(method), url, opened.failure().message);
    session_ = std::move(opened).value();
  }
  return Exchange(*this, *session_, limits_, method, std::move(url), body).run();
}

std::string httpErrorHead(int status) {
  return "HTTP " + std::to_string(status) + ": ";
}

}  // namespace client
