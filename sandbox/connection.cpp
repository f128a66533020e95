#include "sandbox/connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "json/compact_writer.h"
#include "sandbox/api.h"

namespace sandbox {
namespace {

// Each worker serves one connection at a time, so the start of the request it
// is reading or answering is kept per thread, for the request log.
thread_local Clock::time_point requestStart = Clock::now();

// What a non-blocking read or write needs before it can go on.
enum class Need { Nothing, Readable, Writable, Failed };

struct Io {
  ssize_t bytes = -1;  // > 0: bytes moved; 0 with Need::Nothing: end of stream
  Need need = Need::Nothing;
};

// The bytes of one connection, plain or TLS, moved without blocking.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual Io receive(char* data, size_t size) = 0;
  virtual Io send(const char* data, size_t size) = 0;
  // Whether received bytes wait inside the transport, beyond the socket's view.
  virtual bool hasPending() const { return false; }
};

class PlainTransport : public Transport {
 public:
  explicit PlainTransport(int fd) : fd_(fd) {}
  Io receive(char* data, size_t size) override {
    ssize_t n = recv(fd_, data, size, 0);
    return n >= 0 ? Io{n, Need::Nothing} : Io{-1, retryable() ? Need::Readable : Need::Failed};
  }
  Io send(const char* data, size_t size) override {
    ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
    return n >= 0 ? Io{n, Need::Nothing} : Io{-1, retryable() ? Need::Writable : Need::Failed};
  }

 private:
  static bool retryable() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }
  int fd_;
};

struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslPtr = std::unique_ptr<SSL, SslFree>;

// What an OpenSSL call that returned RESULT needs before it can go on.
Io sslOutcome(SSL* ssl, int result) {
  if (result > 0) return {result, Need::Nothing};
  switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ:
      return {-1, Need::Readable};
    case SSL_ERROR_WANT_WRITE:
      return {-1, Need::Writable};
    case SSL_ERROR_ZERO_RETURN:
      return {0, Need::Nothing};
    default:
      return {-1, Need::Failed};
  }
}

int clampToInt(size_t size) {
  return static_cast<int>(std::min<size_t>(size, INT_MAX));
}

class TlsTransport : public Transport {
 public:
  explicit TlsTransport(SSL* ssl) : ssl_(ssl) {}
  Io receive(char* data, size_t size) override {
    ERR_clear_error();
    return sslOutcome(ssl_, SSL_read(ssl_, data, clampToInt(size)));
  }
  Io send(const char* data, size_t size) override {
    ERR_clear_error();
    return sslOutcome(ssl_, SSL_write(ssl_, data, clampToInt(size)));
  }
  bool hasPending() const override { return SSL_pending(ssl_) > 0; }

 private:
  SSL* ssl_;
};

enum class Ready { Yes, TimedOut, Stopped, Failed };

// Waits until FD is ready for NEED, DEADLINE passes, or STOP (when given) is
// raised. A socket that failed or hung up counts as ready: the next read or
// write reports it.
Ready await(int fd, Need need, Clock::time_point deadline, const StopSignal* stop) {
  if (need == Need::Failed) return Ready::Failed;
  while (true) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Ready::TimedOut;
    pollfd fds[2] = {{fd, static_cast<short>(need == Need::Writable ? POLLOUT : POLLIN), 0},
                     {stop ? stop->fd() : -1, POLLIN, 0}};
    int n = poll(fds, stop ? 2 : 1, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Ready::Failed;
    }
    if (stop && fds[1].revents != 0) return Ready::Stopped;
    if (fds[0].revents != 0) return Ready::Yes;
  }
}

// The library's view of a connection: a buffered byte stream whose reads and
// writes end when the part of the exchange they belong to runs out of time.
class LimitedStream : public httplib::Stream {
 public:
  LimitedStream(int fd, Transport& transport, const ConnectionLimits& limits,
                const StopSignal& stop)
      : fd_(fd), transport_(transport), limits_(limits), stop_(stop) {}

  // Starts waiting for the next request; bytes already buffered begin it.
  void beginRequest() {
    phase_ = Phase::Idle;
    phaseStart_ = Clock::now();
    responseStart_.reset();
    headersTimedOut_ = false;
    lineLength_ = 0;
    sawLine_ = false;
    if (begin_ < end_) startHeaders();
  }

  // Whether the next request begins before the idle limit and the stop.
  bool awaitRequest() {
    if (begin_ < end_ || transport_.hasPending()) return true;
    return await(fd_, Need::Readable, deadline(), &stop_) == Ready::Yes;
  }

  // Whether a read failed, ran out of time or met the stop: the connection
  // cannot go on, whatever the library made of it.
  bool broken() const { return broken_; }

  // Answers a request whose headers did not arrive in time with a 408; false
  // when there was none.
  bool answerLateHeaders() {
    if (!headersTimedOut_) return false;
    headersTimedOut_ = false;
    std::string body =
        json::writeCompact(failure(408, "the request's headers did not arrive in time").body);
    std::string answer =
        "HTTP/1.1 408 Request Timeout\r\n"
        "Content-Type: application/json; charset=utf-8\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    for (size_t sent = 0; sent < answer.size();) {
      ssize_t n = write(answer.data() + sent, answer.size() - sent);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  bool is_readable() const override {
    return begin_ < end_ || transport_.hasPending() ||
           await(fd_, Need::Readable, deadline(), &stop_) == Ready::Yes;
  }

  bool is_writable() const override {
    return await(fd_, Need::Writable, responseDeadline(), nullptr) == Ready::Yes;
  }

  ssize_t read(char* data, size_t size) override {
    if (broken_) return -1;
    // An interim answer (100 Continue) came before this read: the time of the
    // final one starts when it does.
    responseStart_.reset();
    if (begin_ == end_) {
      ssize_t filled = fill();
      if (filled <= 0) return filled;
    }
    size_t n = std::min(size, end_ - begin_);
    std::memcpy(data, buffer_ + begin_, n);
    if (phase_ == Phase::Headers) trackHeaders(buffer_ + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* data, size_t size) override {
    // The library answers unreadable headers with a 400; late ones get a 408
    // from answerLateHeaders instead.
    if (headersTimedOut_) return -1;
    if (!responseStart_) responseStart_ = Clock::now();
    while (true) {
      Io io = transport_.send(data, size);
      if (io.need == Need::Nothing) return io.bytes;
      if (await(fd_, io.need, responseDeadline(), nullptr) != Ready::Yes) return -1;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address(getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address(getsockname, ip, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  enum class Phase { Idle, Headers, Body };

  void startHeaders() {
    phase_ = Phase::Headers;
    phaseStart_ = Clock::now();
    requestStart = phaseStart_;
  }

  Clock::time_point deadline() const {
    switch (phase_) {
      case Phase::Idle:
        return phaseStart_ + limits_.idle;
      case Phase::Headers:
        return phaseStart_ + limits_.headers;
      case Phase::Body:
        break;
    }
    return phaseStart_ + limits_.body;
  }

  Clock::time_point responseDeadline() const {
    return responseStart_.value_or(Clock::now()) + limits_.response;
  }

  // Refills the empty buffer: the bytes read, 0 at the end of the stream, -1
  // on failure, on the stop, or when the current part runs out of time.
  ssize_t fill() {
    while (true) {
      Io io = transport_.receive(buffer_, sizeof buffer_);
      if (io.bytes > 0) {
        begin_ = 0;
        end_ = static_cast<size_t>(io.bytes);
        if (phase_ == Phase::Idle) startHeaders();
        return io.bytes;
      }
      if (io.need == Need::Nothing) return 0;
      if (io.need == Need::Failed) {
        broken_ = true;
        return -1;
      }
      Ready ready = await(fd_, io.need, deadline(), &stop_);
      if (ready == Ready::Yes) continue;
      headersTimedOut_ = ready == Ready::TimedOut && phase_ == Phase::Headers;
      broken_ = true;
      return -1;
    }
  }

  // Follows the header lines the library reads; the empty line ends them and
  // starts the body's time.
  void trackHeaders(const char* data, size_t size) {
    for (size_t i = 0; i < size && phase_ == Phase::Headers; ++i) {
      if (data[i] == '\n') {
        if (lineLength_ == 0 && sawLine_) {
          phase_ = Phase::Body;
          phaseStart_ = Clock::now();
        }
        sawLine_ = true;
        lineLength_ = 0;
      } else if (data[i] != '\r') {
        ++lineLength_;
      }
    }
  }

  using NameFunction = int (*)(int, sockaddr*, socklen_t*);
  void address(NameFunction name, std::string& ip, int& port) const {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    char host[NI_MAXHOST] = "";
    char service[NI_MAXSERV] = "";
    if (name(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0 ||
        getnameinfo(reinterpret_cast<sockaddr*>(&storage), length, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
      return;
    }
    ip = host;
    port = std::atoi(service);
  }

  int fd_;
  Transport& transport_;
  const ConnectionLimits& limits_;
  const StopSignal& stop_;
  char buffer_[16384];
  size_t begin_ = 0, end_ = 0;
  Phase phase_ = Phase::Idle;
  Clock::time_point phaseStart_ = Clock::now();
  std::optional<Clock::time_point> responseStart_;
  bool headersTimedOut_ = false;
  bool broken_ = false;
  size_t lineLength_ = 0;
  bool sawLine_ = false;
};

// Completes the TLS handshake on FD by DEADLINE; null when it fails or stops.
SslPtr acceptTls(int fd, SSL_CTX* context, Clock::time_point deadline, const StopSignal& stop) {
  SslPtr ssl(SSL_new(context));
  if (!ssl || SSL_set_fd(ssl.get(), fd) != 1) return nullptr;
  SSL_set_mode(ssl.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  while (true) {
    ERR_clear_error();
    Io io = sslOutcome(ssl.get(), SSL_accept(ssl.get()));
    if (io.bytes > 0) return ssl;
    if (await(fd, io.need, deadline, &stop) != Ready::Yes) return nullptr;
  }
}

}  // namespace

StopSignal::StopSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
  if (fd_ >= 0) close(fd_);
}

void StopSignal::raise() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(fd_, &one, sizeof one);
}

bool StopSignal::raised() const {
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

void serveConnection(int socket, SSL_CTX* tlsContext, const ConnectionLimits& limits,
                     const StopSignal& stop, size_t maxRequests, const RequestProcessor& process) {
  int flags = fcntl(socket, F_GETFL);
  if (flags >= 0) fcntl(socket, F_SETFL, flags | O_NONBLOCK);
  SslPtr ssl;
  std::unique_ptr<Transport> transport;
  if (tlsContext) {
    ssl = acceptTls(socket, tlsContext, Clock::now() + limits.headers, stop);
    if (ssl) transport = std::make_unique<TlsTransport>(ssl.get());
  } else {
    transport = std::make_unique<PlainTransport>(socket);
  }
  bool clean = transport != nullptr;
  if (transport) {
    LimitedStream stream(socket, *transport, limits, stop);
    for (size_t served = 0; served < maxRequests && !stop.raised(); ++served) {
      stream.beginRequest();
      if (!stream.awaitRequest()) break;
      bool closed = false;
      bool answered = process(stream, served + 1 == maxRequests, closed);
      if (stream.answerLateHeaders() || !answered || stream.broken()) {
        clean = false;
        break;
      }
      if (closed) break;
    }
  }
  if (ssl) {
    if (clean) SSL_shutdown(ssl.get());  // says goodbye; the reply is not awaited
    ssl.reset();
    ERR_clear_error();
  }
  shutdown(socket, SHUT_RDWR);
  close(socket);
}

Clock::time_point currentRequestStart() {
  return requestStart;
}

}  // namespace sandbox
