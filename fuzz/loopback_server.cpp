/*
 * Serves prepared responses on one thread, one connection at a time. run accepts a connection and
 * sets busy_, answer records the request and sends a response, then run clears busy_ and notifies
 * idle_. serve and received wait for busy_ to clear before they touch the lists, which mutex_
 * guards.
 */
#include "fuzz/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace fuzz {
namespace {

// Tested before each read, so the bytes held can pass 65536 by up to one 4096-byte read.
constexpr size_t kMostHead = 64 << 10;
// Bounds each single wait for data, not the whole request.
constexpr int kReadTimeoutMs = 5000;

// Reads until the peer is done or the wait is over; false then.
bool readSome(int fd, std::string& into) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, kReadTimeoutMs) <= 0) return false;
  char buffer[4096];
  ssize_t n = recv(fd, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  into.append(buffer, static_cast<size_t>(n));
  return true;
}

// The line break in front keeps a name such as X-Content-Length from matching. Without the field
// the length is 0.
size_t contentLength(const std::string& head) {
  // Request heads come from the client under test: names as it writes them.
  for (std::string_view name : {"\r\nContent-Length:", "\r\ncontent-length:"}) {
    size_t at = head.find(name);
    if (at != std::string::npos) return std::strtoul(head.c_str() + at + name.size(), nullptr, 10);
  }
  return 0;
}

}  // namespace

LoopbackServer::LoopbackServer() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in address is still 0, so bind picks a free one and getsockname writes it back for
  // port_.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::abort();
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Wakes the thread out of accept4, which then finds stopping_ set. The descriptor is closed only
  // after the join, since run uses it until then.
  shutdown(listener_, SHUT_RDWR);
  thread_.join();
  close(listener_);
}

std::string LoopbackServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void LoopbackServer::serve(std::vector<std::string> responses) {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !busy_; });
  responses_ = std::move(responses);
  served_ = 0;
  received_.clear();
}

std::vector<LoopbackServer::Received> LoopbackServer::received() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !busy_; });
  return received_;
}

void LoopbackServer::run() {
  for (;;) {
    int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      continue;
    }
    {
      std::lock_guard lock(mutex_);
      busy_ = true;
    }
    answer(connection);
    close(connection);
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
    }
    idle_.notify_all();
  }
}

// Reads one request (its head, then as many body bytes as it announces) and
// sends the response whole, then ends the connection.
void LoopbackServer::answer(int connection) {
  Received request;
  std::string bytes;
  size_t end;
  while ((end = bytes.find("\r\n\r\n")) == std::string::npos) {
    if (bytes.size() > kMostHead || !readSome(connection, bytes)) return;
  }
  request.head = bytes.substr(0, end + 4);
  request.body = bytes.substr(end + 4);
  size_t length = contentLength(request.head);
  while (request.body.size() < length) {
    if (!readSome(connection, request.body)) break;
  }
  std::string response;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the send, so a client that has its answer finds its request listed.
    received_.push_back(request);
    // With two responses, served_ at 0, 1, 2 picks index 0, 1, 1; with none, nothing is sent.
    if (!responses_.empty()) response = responses_[std::min(served_, responses_.size() - 1)];
    ++served_;
  }
  std::string_view left = response;
  while (!left.empty()) {
    // send may take only part of the bytes; MSG_NOSIGNAL makes a closed peer an error instead of a
    // SIGPIPE.
    ssize_t n = send(connection, left.data(), left.size(), MSG_NOSIGNAL);
    if (n <= 0) break;  // the client gave up on it
    left.remove_prefix(static_cast<size_t>(n));
  }
  shutdown(connection, SHUT_WR);
}

}  // namespace fuzz
