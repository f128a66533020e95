// An HTTP/1.1 server on 127.0.0.1 inside a unit test, with one handler per
// path, as the client's tests need it: each case gets the handler that
// shows it, and every request is kept for the test to look at. Connections
// are kept alive, each on a thread of its own; all stop with the server.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace client::testing {

struct Request {
  std::string method;
  std::string target;  // as sent, query included
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of the header NAME (any case), or nullopt.
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
      if (n.size() == name.size() &&
          std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
          })) {
        return v;
      }
    }
    return std::nullopt;
  }
  // The path without the query.
  std::string path() const { return target.substr(0, target.find('?')); }
};

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Close the connection this long after the answer, without saying so
  // in a header; nullopt keeps it open.
  std::optional<std::chrono::milliseconds> closeAfter;
};

using Handler = std::function<Response(const Request&)>;

class TestServer {
 public:
  // HANDLERS by path; a path without one answers 404.
  explicit TestServer(std::map<std::string, Handler> handlers = {})
      : handlers_(std::move(handlers)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::abort();
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptAll(); });
  }
  ~TestServer() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    {
      std::lock_guard lock(mutex_);
      for (int fd : open_) shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : connections_) t.join();
    close(listener_);
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Adds or replaces the handler of PATH: for handlers that name the
  // server's own port.
  void handle(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[path] = std::move(handler);
  }

  int port() const { return port_; }
  // "http://HOST:PORT" for a name that reaches this server.
  std::string url(const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(port_);
  }
  // Every request so far, in the order they came.
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void acceptAll() {
    while (!stopping_) {
      int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      open_.push_back(fd);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  static bool readMore(int fd, std::string& into) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return false;
    char buffer[16384];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    into.append(buffer, static_cast<size_t>(n));
    return true;
  }

  void serve(int fd) {
    std::string bytes;
    for (;;) {
      size_t end;
      while ((end = bytes.find("\r\n\r\n")) == std::string::npos) {
        if (!readMore(fd, bytes)) return finish(fd);
      }
      Request request = parseHead(bytes.substr(0, end));
      bytes.erase(0, end + 4);
      size_t length =
          std::strtoul(request.header("Content-Length").value_or("0").c_str(), nullptr, 10);
      while (bytes.size() < length) {
        if (!readMore(fd, bytes)) return finish(fd);
      }
      request.body = bytes.substr(0, length);
      bytes.erase(0, length);
      Response response = answer(request);
      std::string out = "HTTP/1.1 " + std::to_string(response.status) + " Status\r\n";
      for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
      out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n";
      out += response.body;
      if (send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
        return finish(fd);
      if (response.closeAfter) {
        std::this_thread::sleep_for(*response.closeAfter);
        return finish(fd);
      }
    }
  }

  void finish(int fd) {
    std::lock_guard lock(mutex_);
    std::erase(open_, fd);
    close(fd);
  }

  Response answer(const Request& request) {
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      auto found = handlers_.find(request.path());
      if (found != handlers_.end()) handler = found->second;
    }
    if (!handler) return {404, {}, "no handler", std::nullopt};
    return handler(request);
  }

  static Request parseHead(const std::string& head) {
    Request request;
    size_t lineEnd = head.find("\r\n");
    std::string first = head.substr(0, lineEnd);
    size_t space = first.find(' ');
    request.method = first.substr(0, space);
    request.target = first.substr(space + 1, first.rfind(' ') - space - 1);
    size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (at < head.size()) {
      size_t next = head.find("\r\n", at);
      if (next == std::string::npos) next = head.size();
      std::string line = head.substr(at, next - at);
      size_t colon = line.find(':');
      if (colon != std::string::npos) {
        size_t value = line.find_first_not_of(' ', colon + 1);
        request.headers.emplace_back(line.substr(0, colon),
                                     value == std::string::npos ? "" : line.substr(value));
      }
      at = next + 2;
    }
    return request;
  }

  std::map<std::string, Handler> handlers_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<int> open_;
  std::vector<std::thread> connections_;
  std::vector<Request> requests_;
  std::thread acceptor_;
};

// A redirect with STATUS to LOCATION.
inline Handler redirectTo(int status, std::string location) {
  return [status, location](const Request&) {
    return Response{status, {{"Location", location}}, "moved", std::nullopt};
  };
}

// Answers 200 with BODY.
inline Handler answerWith(std::string body) {
  return [body](const Request&) { return Response{200, {}, body, std::nullopt}; };
}

}  // namespace client::testing
