// A raw HTTP/1.1 client for klv-sandbox: bytes no HTTP library would send,
// and the answers as they come off the wire.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "tests/sandbox_fixture.h"
#include "text/ascii.h"

namespace sandboxtest {

struct HttpAnswer {
  int status = 0;
  std::string head;  // status line and header lines
  std::string body;

  // The value of header NAME (any case), or "" when it is absent.
  std::string header(std::string_view name) const { return find(name).value_or(""); }
  bool hasHeader(std::string_view name) const { return find(name).has_value(); }
  std::optional<std::string> find(std::string_view name) const {
    size_t lineStart = head.find("\r\n");
    while (lineStart != std::string::npos) {
      lineStart += 2;
      size_t lineEnd = head.find("\r\n", lineStart);
      std::string_view line(head.data() + lineStart,
                            (lineEnd == std::string::npos ? head.size() : lineEnd) - lineStart);
      size_t colon = line.find(':');
      if (colon != std::string_view::npos &&
          text::equalsIgnoringAsciiCase(line.substr(0, colon), name)) {
        return std::string(text::trim(line.substr(colon + 1), " \t"));
      }
      lineStart = lineEnd;
    }
    return std::nullopt;
  }
};

// One connection to 127.0.0.1:PORT.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(connectLoopback(port)) {
    if (fd_ < 0) ADD_FAILURE() << "cannot connect to port " << port;
  }
  ~RawConnection() {
    if (fd_ >= 0) close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  int fd() const { return fd_; }

  // Sends BYTES; false when the server no longer takes them.
  bool send(std::string_view bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  // Stops sending; the server sees the end of the request stream.
  void endSending() { shutdown(fd_, SHUT_WR); }

  // The next answer, framed by its Content-Length (none for 1xx, 204, 304
  // and, when HEAD_REQUEST, for the answer to a HEAD); nullopt when the
  // connection closed or LIMIT passed before a whole answer came.
  std::optional<HttpAnswer> read(std::chrono::milliseconds limit = std::chrono::seconds(10),
                                 bool headRequest = false) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill(deadline)) return std::nullopt;
    }
    HttpAnswer answer;
    answer.head = buffer_.substr(0, end);
    if (answer.head.size() < 12) return std::nullopt;
    answer.status = std::atoi(answer.head.c_str() + 9);
    size_t length = 0;
    bool bodiless = answer.status < 200 || answer.status == 204 || answer.status == 304;
    if (!bodiless && !headRequest) length = std::stoul("0" + answer.header("Content-Length"));
    while (buffer_.size() < end + 4 + length) {
      if (!fill(deadline)) return std::nullopt;
    }
    answer.body = buffer_.substr(end + 4, length);
    buffer_.erase(0, end + 4 + length);
    return answer;
  }

  // Whether the server closes the connection within LIMIT, sending nothing
  // more; bytes it sends instead are kept in extra().
  bool closesWithin(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    size_t before = buffer_.size();
    while (fill(deadline)) {
    }
    return closed_ && buffer_.size() == before;
  }
  const std::string& extra() const { return buffer_; }

 private:
  // Reads more into the buffer; false when the connection ended or the
  // deadline passed.
  bool fill(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    pollfd p{fd_, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char chunk[65536];
    ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string buffer_;
  bool closed_ = false;
};

// The Host header a client of SANDBOX sends.
inline std::string hostHeader(const Sandbox& sandbox) {
  return "Host: 127.0.0.1:" + std::to_string(portOf(sandbox.url())) + "\r\n";
}

}  // namespace sandboxtest
