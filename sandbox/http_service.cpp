#include "sandbox/http_service.h"

#include <httplib.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <type_traits>
#include <utility>

#include "json/compact_writer.h"
#include "sandbox/representation.h"
#include "sandbox/timestamp.h"
#include "sandbox/worker_pool.h"

namespace sandbox {
namespace {

constexpr const char* kJson = "application/json; charset=utf-8";

// The library's server (plain or TLS) with each connection served by
// serveConnection, under LIMITS and until STOP.
template <class Base>
class LimitedServer : public Base {
 public:
  template <class... BaseArgs>
  LimitedServer(const ConnectionLimits& limits, const StopSignal& stop, BaseArgs&&... args)
      : Base(std::forward<BaseArgs>(args)...), limits_(limits), stop_(stop) {}

 private:
  bool process_and_close_socket(socket_t socket) override {
    SSL_CTX* tls = nullptr;
    if constexpr (std::is_base_of_v<httplib::SSLServer, Base>) tls = this->ssl_context();
    serveConnection(socket, tls, limits_, stop_, this->keep_alive_max_count_,
                    [this](httplib::Stream& stream, bool closeConnection, bool& closed) {
                      return processRequest(stream, closeConnection, closed);
                    });
    return true;
  }

  // The library's handling of one request read from STREAM. Newer versions
  // of the library also take the two ends' addresses, which older ones read
  // from the stream themselves.
  bool processRequest(httplib::Stream& stream, bool closeConnection, bool& closed) {
    auto setup = [](httplib::Request&) {};
    if constexpr (requires { this->process_request(stream, closeConnection, closed, setup); }) {
      return this->process_request(stream, closeConnection, closed, setup);
    } else {
      std::string remoteAddress, localAddress;
      int remotePort = 0, localPort = 0;
      stream.get_remote_ip_and_port(remoteAddress, remotePort);
      stream.get_local_ip_and_port(localAddress, localPort);
      return this->process_request(stream, remoteAddress, remotePort, localAddress, localPort,
                                   closeConnection, closed, setup);
    }
  }

  const ConnectionLimits& limits_;
  const StopSignal& stop_;
};

// TEXT for a log line: bytes outside printable ASCII as %XX, so that nothing
// a client sends can forge or garble a line.
std::string logText(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7f) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

// Why binding failed, from the errno of the failed bind.
std::string bindFailure(int error) {
  switch (error) {
    case EADDRINUSE:
      return ": the address is already in use";
    case EACCES:
      return ": permission denied";
    case EADDRNOTAVAIL:
      return ": the address is not one of this machine's";
    default:
      return "";
  }
}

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
    server_ = std::make_unique<LimitedServer<httplib::Server>>(limits_, stop_);
  } else {
    server_ = std::make_unique<LimitedServer<httplib::SSLServer>>(
        limits_, stop_, options.tlsCert.c_str(), options.tlsKey.c_str());
  }
  // The library's default options share the port with any other listener
  // (SO_REUSEPORT), so a second instance would split the requests with the
  // first. SO_REUSEADDR only lets a restart bind past connections of the last
  // run that are still closing. The socket is kept to widen its backlog.
  server_->set_socket_options([this](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listeningSocket_ = socket;
  });
  server_->new_task_queue = [this] {
    return new WorkerPool(kMaxWorkers, [this] {
      if (stop_.raised()) server_->stop();
    });
  };
  // The accept loop wakes this often to see a stop asked for before it began.
  server_->set_idle_interval(0, 100000);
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
    // The method, the target with its query, the status and the time taken
    // since the request's first byte: never headers, which carry keys.
    server_->set_logger([](const httplib::Request& request, const httplib::Response& response) {
      std::chrono::duration<double, std::milli> taken = Clock::now() - currentRequestStart();
      std::fprintf(stderr, "%s %s %s %d %.1fms\n", formatTimestamp(nowSeconds()).c_str(),
                   logText(request.method).c_str(), logText(request.target).c_str(),
                   response.status, taken.count());
    });
  }
}

HttpService::~HttpService() = default;

std::optional<std::string> HttpService::bind(int& port) {
  if (!server_->is_valid()) return "cannot load the TLS certificate or key";
  errno = 0;
  if (options_.port == 0) {
    port = server_->bind_to_any_port(options_.host);
  } else {
    port = server_->bind_to_port(options_.host, options_.port) ? options_.port : -1;
  }
  if (port <= 0) {
    return "cannot listen on " + listenAddress(options_) + bindFailure(errno);
  }
  // The library listens with a backlog of 5; a burst of clients needs more.
  ::listen(listeningSocket_, SOMAXCONN);
  return std::nullopt;
}

void HttpService::run() {
  server_->listen_after_bind();
}

void HttpService::stop() {
  // The library ignores a stop before its accept loop runs; the raised signal
  // lets the loop's idle check catch that one, and ends waiting connections.
  stop_.raise();
  server_->stop();
}

}  // namespace sandbox
