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

constexpr auto kTimeLimit = std::chrono::seconds(30);
constexpr long kConnectTimeoutMs = 30000;
constexpr long kHandshakeTimeoutMs = 10000;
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

Result urlError(std::string_view operation, std::string_view url, std::string_view cause) {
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
  Exchange(Client& client, Session& session, std::string_view method, std::string url,
           const std::string* body)
      : client_(client),
        session_(session),
        operation_(operationWord(method)),
        firstUrl_(url),
        deadline_(Clock::now() + kTimeLimit) {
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
      if (auto error = prepare()) return std::move(*error);
      WireResponse response = session_.http->perform(request_);
      bool redirected = isFollowedRedirect(response.status) && response.location;
      // A redirect whose body could not be read ends the chain there: the
      // library names no next URL for a transfer that failed.
      if (response.failure != WireFailure::None && (!response.headersArrived || redirected)) {
        return sendFailure(response, hop);
      }
      if (redirected) {
        if (hop == kMaxRedirects)
          return urlError(operation_, *response.location, "stopped after 10 redirects");
        if (auto error = redirect(response)) return std::move(*error);
        continue;
      }
      return finish(std::move(response));
    }
  }

 private:
  // Checks the URL of the next request and fills in its headers, proxy and
  // time; an error when the request cannot be sent.
  std::optional<Result> prepare() {
    const std::string& url = request_.url;
    auto scheme = urlScheme(url);
    if (scheme && *scheme != "http" && *scheme != "https") {
      return urlError(operation_, url, "unsupported protocol scheme " + text::quote(*scheme));
    }
    auto parts = splitUrl(url);
    if (!parts || parts->host.empty()) return urlError(operation_, url, "no Host in request URL");
    if (auto error = setHeaders()) return urlError(operation_, url, *error);
    ProxyChoice proxy = chooseProxy(session_.proxies, url);
    if (proxy.error) return urlError(operation_, url, *proxy.error);
    request_.proxy = proxy.proxy;
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    if (left <= 0)
      return urlError(operation_, url, "time limit of 30s exceeded while awaiting headers");
    request_.timeoutMs = static_cast<long>(left);
    request_.connectTimeoutMs = std::min(kConnectTimeoutMs, request_.timeoutMs);
    request_.handshakeTimeoutMs = kHandshakeTimeoutMs;
    request_.deadline = deadline_;
    request_.tls = scheme == "https";
    return std::nullopt;
  }

  // The request headers; the text of the error names the header whose value
  // cannot be sent, never the value.
  std::optional<std::string> setHeaders() {
    std::vector<std::string>& lines = request_.headers;
    lines = {"Content-Type: application/json"};
    auto add = [&](const char* name, const std::string& value) -> bool {
      if (!validHeaderValue(value)) return false;
      lines.push_back(std::string(name) + ": " + value);
      return true;
    };
    if (sendAuthorization_ && !add("Authorization", "Bearer " + client_.Token)) {
      return "invalid header field value for \"Authorization\"";
    }
    if (!client_.ETag.empty() && !add("If-None-Match", client_.ETag)) {
      return "invalid header field value for \"If-None-Match\"";
    }
    if (!client_.LastModified.empty() && !add("If-Modified-Since", client_.LastModified)) {
      return "invalid header field value for \"If-Modified-Since\"";
    }
    if (!referer_.empty() && !add("Referer", referer_))
      return "invalid header field value for \"Referer\"";
    lines.push_back("Accept-Encoding: gzip");  // decoded by the client, not the library
    lines.push_back("Accept:");                // the library would send "Accept: */*"
    lines.push_back("Expect:");                // and "Expect: 100-continue" before large bodies
    return std::nullopt;
  }

  Result sendFailure(const WireResponse& response, int hop) {
    if (response.failure == WireFailure::BadUrl && hop == 0) {
      return urlError("parse", request_.url, response.cause);
    }
    if (response.failure == WireFailure::TimedOut) {
      return urlError(operation_, request_.url,
                      "time limit of 30s exceeded while awaiting headers");
    }
    return urlError(operation_, request_.url, response.cause);
  }

  // Turns the request into the next one of the chain.
  std::optional<Result> redirect(const WireResponse& response) {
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
    return std::nullopt;
  }

  // The answer; its body is moved on to the caller.
  Result finish(WireResponse response) {
    if (!response.etag.empty()) client_.ETag = response.etag;
    if (!response.lastModified.empty()) client_.LastModified = response.lastModified;
    Response result;
    result.status = static_cast<int>(response.status);
    if (response.status == 304) return result;
    if (response.failure == WireFailure::TimedOut)
      return failure("time limit of 30s exceeded while reading body");
    if (response.failure != WireFailure::None) return failure(response.cause);
    result.body = std::move(response.body);
    return result;
  }

  Client& client_;
  Session& session_;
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

Client Client::New(std::string base, std::string token) {
  Client c;
  c.Base = std::move(base);
  c.Token = std::move(token);
  return c;
}

Result Client::Do(std::string_view method, std::string_view path, const std::string* body) {
  std::string url = Base + std::string(path);
  if (hasControlCharacter(url)) return urlError("parse", url, "invalid control character in URL");
  if (!urlScheme(url)) return urlError("parse", url, "missing protocol scheme");
  if (auto problem = urlSyntaxProblem(url)) return urlError("parse", url, *problem);
  if (!validMethod(method)) return failure("invalid method " + text::quote(method));
  if (!session_) {
    text::Result<std::unique_ptr<Session>> opened = Session::open();
    if (!opened.ok()) return urlError(operationWord(method), url, opened.failure().message);
    session_ = std::move(opened).value();
  }
  return Exchange(*this, *session_, method, std::move(url), body).run();
}

std::string httpErrorHead(int status) {
  return "HTTP " + std::to_string(status) + ": ";
}

}  // namespace client
