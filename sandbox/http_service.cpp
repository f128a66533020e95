#include "sandbox/http_service.h"

#include <httplib.h>

#include <cctype>
#include <cstdio>

#include "json/compact_writer.h"
#include "sandbox/representation.h"
#include "sandbox/timestamp.h"

namespace sandbox {
namespace {

constexpr const char* kJson = "application/json; charset=utf-8";

// The key of an "Authorization: Bearer KEY" header, or empty.
std::string bearerKey(const httplib::Request& request) {
  std::string header = request.get_header_value("Authorization");
  if (header.size() < 7) return {};
  std::string scheme = header.substr(0, 7);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "bearer ") return {};
  size_t start = header.find_first_not_of(' ', 7);
  return start == std::string::npos ? std::string() : header.substr(start);
}

std::string tooLarge() {
  return "request body exceeds " + std::to_string(kMaxBodySize) + " bytes";
}

ApiRequest decode(const httplib::Request& request, const std::string& body) {
  ApiRequest out;
  out.method = request.method;
  out.path = request.path;
  for (const auto& [key, value] : request.params) out.query.emplace(key, value);
  out.bearer = bearerKey(request);
  out.body = body;
  return out;
}

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

// Reads the body of a write into BODY, or returns the answer refusing it. A
// request with neither Content-Length nor Transfer-Encoding has no body; the
// library would instead wait for the connection to close. The library bounds
// Content-Length bodies, chunked ones are bounded here.
std::optional<ApiResponse> receiveBody(const httplib::Request& request,
                                       const httplib::Response& response,
                                       const httplib::ContentReader& reader, std::string& body) {
  if (!request.has_header("Content-Length") && !request.has_header("Transfer-Encoding")) {
    return std::nullopt;
  }
  bool tooBig = false;
  bool complete = reader([&](const char* data, size_t length) {
    tooBig = tooBig || body.size() + length > kMaxBodySize;
    if (!tooBig) body.append(data, length);
    return !tooBig;
  });
  if (complete) return std::nullopt;
  if (tooBig || response.status == 413) return failure(413, tooLarge());
  return failure(400, "the request body could not be read");
}

void write(const httplib::Request& request, const ApiResponse& answer,
           httplib::Response& response) {
  std::string text = json::writeCompact(answer.body);
  response.status = answer.status;
  if (!answer.allow.empty()) response.set_header("Allow", join(answer.allow));
  if (answer.status == 401) response.set_header("WWW-Authenticate", "Bearer realm=\"kelvanto\"");
  bool cacheable = (request.method == "GET" || request.method == "HEAD") && answer.status == 200;
  if (cacheable) {
    std::string tag = entityTag(text);
    response.set_header("ETag", tag);
    response.set_header("Cache-Control", "no-cache");
    response.set_header("Vary", "Accept-Encoding");
    if (ifNoneMatchHits(request.get_header_value("If-None-Match"), tag)) {
      response.status = 304;
      return;
    }
  }
  if (text.size() >= kMinGzipSize && acceptsGzip(request.get_header_value("Accept-Encoding"))) {
    if (auto packed = gzip(text)) {
      response.set_header("Content-Encoding", "gzip");
      text = std::move(*packed);
    }
  }
  // The charset parameter also keeps the HTTP library from compressing again.
  response.set_content(text, kJson);
}

// Answers the HTTP library's own failures (unreadable request, body too
// large) with the same JSON error shape as the forum's.
httplib::Server::HandlerResponse libraryError(const httplib::Request&,
                                              httplib::Response& response) {
  if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
  std::string message = response.status == 413
                            ? "request body exceeds " + std::to_string(kMaxBodySize) + " bytes"
                        : response.status == 404 ? "not found"
                                                 : "the request could not be read";
  ApiResponse answer = failure(response.status, message);
  response.set_content(json::writeCompact(answer.body), kJson);
  return httplib::Server::HandlerResponse::Handled;
}

}  // namespace

HttpService::HttpService(Forum& forum, const Options& options) : forum_(forum), options_(options) {
  if (options.tlsCert.empty()) {
    server_ = std::make_unique<httplib::Server>();
  } else {
    server_ = std::make_unique<httplib::SSLServer>(options.tlsCert.c_str(), options.tlsKey.c_str());
  }
  httplib::Server::Handler serve = [this](const httplib::Request& request,
                                          httplib::Response& response) {
    write(request, forum_.handle(decode(request, request.body)), response);
  };
  // Writes read their body here rather than in the library, which would wait
  // for the connection to close when a body-less POST has no Content-Length.
  httplib::Server::HandlerWithContentReader serveWrite =
      [this](const httplib::Request& request, httplib::Response& response,
             const httplib::ContentReader& reader) {
        std::string body;
        if (auto refusal = receiveBody(request, response, reader, body)) {
          response.set_header("Connection", "close");
          write(request, *refusal, response);
          return;
        }
        write(request, forum_.handle(decode(request, body)), response);
      };
  server_->Get(".*", serve).Delete(".*", serve).Options(".*", serve);
  server_->Post(".*", serveWrite).Put(".*", serveWrite).Patch(".*", serveWrite);
  server_->set_payload_max_length(kMaxBodySize);
  server_->set_error_handler(httplib::Server::HandlerWithResponse(libraryError));
  if (!options.quiet) {
    // Only the method, path and status: never headers, which carry keys.
    server_->set_logger([](const httplib::Request& request, const httplib::Response& response) {
      std::fprintf(stderr, "%s %s %s %d\n", formatTimestamp(nowSeconds()).c_str(),
                   request.method.c_str(), request.path.c_str(), response.status);
    });
  }
}

HttpService::~HttpService() = default;

std::optional<std::string> HttpService::bind(int& port) {
  if (!server_->is_valid()) return "cannot load the TLS certificate or key";
  if (options_.port == 0) {
    port = server_->bind_to_any_port(options_.host);
  } else {
    port = server_->bind_to_port(options_.host, options_.port) ? options_.port : -1;
  }
  if (port <= 0) {
    return "cannot listen on " + options_.host + ":" + std::to_string(options_.port);
  }
  return std::nullopt;
}

void HttpService::run() {
  server_->listen_after_bind();
}

void HttpService::stop() {
  server_->stop();
}

}  // namespace sandbox
