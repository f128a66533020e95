#include "sandbox/http_server.h"

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>
//
#include <openssl/err.h>

#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <cerrno>
#include <thread>
#include <type_traits>
#include <vector>

namespace sandbox {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = net::ip::tcp;
using ErrorCode = boost::system::error_code;

// How long a closing connection reads on to let its last answer reach a
// client that was still sending: closing with unread bytes would reset the
// connection and could destroy the answer before the client read it.
constexpr std::chrono::milliseconds kLinger{1000};
// How long the accept loop waits after a failed accept (out of files).
constexpr std::chrono::milliseconds kAcceptRetry{50};

// Why binding failed, from the system's error.
std::string bindFailure(const ErrorCode& error) {
  switch (error.value()) {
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

template <class Stream>
constexpr bool kTls = !std::is_same_v<Stream, tcp::socket>;

}  // namespace

class HttpServer::Impl {
 public:
  Impl(HttpHandler& handler, const HttpLimits& limits, size_t maxConnections)
      : handler_(handler), limits_(limits), maxConnections_(maxConnections) {}

  template <class Stream>
  class Connection;

  void accept();
  template <class Stream>
  void serve(Stream stream);

  HttpHandler& handler_;
  const HttpLimits& limits_;
  const size_t maxConnections_;
  // Declared before the context, whose end destroys the connections that use them.
  std::atomic<size_t> open_{0};
  std::optional<ssl::context> tls_;
  net::io_context io_;
  tcp::acceptor acceptor_{io_};
  net::steady_timer acceptRetry_{io_};
};

// One accepted connection: moves bytes between its socket and its protocol
// and keeps its time. Every handler runs on the connection's strand.
template <class Stream>
class HttpServer::Impl::Connection : public std::enable_shared_from_this<Connection<Stream>> {
 public:
  Connection(Impl& server, Stream stream)
      : server_(server),
        stream_(std::move(stream)),
        timer_(stream_.get_executor()),
        pause_(stream_.get_executor()),
        protocol_(server.limits_, server.handler_, Clock::now()) {
    ++server_.open_;
    ErrorCode error;
    net::ip::address peer = socket().remote_endpoint(error).address();
    if (peer.is_v6() && peer.to_v6().is_v4_mapped()) {
      peer = net::ip::make_address_v4(net::ip::v4_mapped, peer.to_v6());
    }
    protocol_.peerIsLoopback(!error && peer.is_loopback());
  }
  ~Connection() { --server_.open_; }

  auto executor() { return stream_.get_executor(); }

  void start() {
    if constexpr (kTls<Stream>) {
      arm(Clock::now() + server_.limits_.headers);
      stream_.async_handshake(ssl::stream_base::server,
                              [self = this->shared_from_this()](const ErrorCode& error) {
                                self->disarm();
                                ERR_clear_error();
                                if (error) return self->abort();
                                self->read();
                              });
    } else {
      read();
    }
  }

 private:
  tcp::socket& socket() {
    if constexpr (kTls<Stream>) {
      return stream_.next_layer();
    } else {
      return stream_;
    }
  }

  // Cancels what the connection waits for at DEADLINE.
  void arm(Clock::time_point deadline) {
    timedOut_ = false;
    timer_.expires_at(deadline);
    timer_.async_wait([self = this->shared_from_this(), armed = ++arming_](const ErrorCode& error) {
      if (error || armed != self->arming_) return;
      self->timedOut_ = true;
      ErrorCode ignored;
      self->socket().cancel(ignored);
    });
  }
  void disarm() {
    ++arming_;
    timer_.cancel();
  }

  void read() {
    arm(protocol_.deadline());
    stream_.async_read_some(net::buffer(buffer_),
                            [self = this->shared_from_this()](const ErrorCode& error, size_t n) {
                              self->received(error, n);
                            });
  }

  void received(const ErrorCode& error, size_t n) {
    bool late = timedOut_;
    disarm();
    Clock::time_point now = Clock::now();
    if (!error) {
      protocol_.receive({buffer_.data(), n}, now);
    } else if (late) {
      protocol_.expire(now);
    } else if (error == net::error::eof || error == ssl::error::stream_truncated) {
      protocol_.receiveEnd(now);
    } else {
      return abort();
    }
    flush();
  }

  void flush() {
    output_ = protocol_.takeOutput();
    if (auto planned = protocol_.takePlanned()) return deliver(std::move(*planned));
    if (output_.empty()) {
      if (protocol_.closing()) return finish();
      return read();
    }
    send(std::move(output_), [](Connection& self) { self.carryOn(); });
  }

  // After an answer went out: closes, or answers what waits behind it.
  void carryOn() {
    if (protocol_.closing()) return finish();
    // Requests the client sent at once may wait behind it.
    protocol_.receive({}, Clock::now());
    flush();
  }

  // Sends BYTES, then calls THEN with the connection.
  template <class Then>
  void send(std::string bytes, Then then) {
    output_ = std::move(bytes);
    arm(Clock::now() + server_.limits_.response);
    net::async_write(stream_, net::buffer(output_),
                     [self = this->shared_from_this(), then](const ErrorCode& error, size_t) {
                       self->disarm();
                       // An answer that cannot be sent in time is dropped
                       // with the connection, and its buffers with it.
                       if (error) return self->reset();
                       then(*self);
                     });
  }

  // Sends the output whose last answer goes as PLANNED says: what comes
  // before it at once, then, after the delay, the answer itself whole,
  // broken off or dripped.
  void deliver(HttpProtocol::Planned planned) {
    planned_ = std::move(planned);
    answer_ = output_.substr(planned_.start);
    output_.resize(planned_.start);
    if (output_.empty()) return pause();
    send(std::move(output_), [](Connection& self) { self.pause(); });
  }

  void pause() {
    pause_.expires_after(planned_.delivery.delay);
    pause_.async_wait([self = this->shared_from_this()](const ErrorCode& error) {
      if (error) return self->abort();
      self->breakOrSend();
    });
  }

  void breakOrSend() {
    using Break = Delivery::Break;
    size_t head = planned_.body - planned_.start;
    switch (planned_.delivery.how) {
      case Break::None:
        return send(std::move(answer_), [](Connection& self) { self.carryOn(); });
      case Break::Close:
        return finish();
      case Break::Reset:
        return reset();
      case Break::Cut:
        answer_.resize(std::min(answer_.size(), head + planned_.delivery.cutAfter));
        return send(std::move(answer_), [](Connection& self) { self.finish(); });
      case Break::Drip:
        dripped_ = head;
        return send(answer_.substr(0, head), [](Connection& self) { self.drip(); });
    }
  }

  // Sends the next few bytes of the answer's body after a pause, until it is all sent.
  void drip() {
    if (dripped_ >= answer_.size()) return carryOn();
    pause_.expires_after(planned_.delivery.dripEvery);
    pause_.async_wait([self = this->shared_from_this()](const ErrorCode& error) {
      if (error) return self->abort();
      size_t bytes = std::max<size_t>(1, self->planned_.delivery.dripBytes);
      std::string piece = self->answer_.substr(self->dripped_, bytes);
      self->dripped_ += piece.size();
      self->send(std::move(piece), [](Connection& self) { self.drip(); });
    });
  }

  // Closes after the last answer: says goodbye over TLS, then stops sending
  // and reads what the client still sends for a while.
  void finish() {
    if constexpr (kTls<Stream>) {
      arm(Clock::now() + kLinger);
      stream_.async_shutdown([self = this->shared_from_this()](const ErrorCode&) {
        self->disarm();
        ERR_clear_error();
        self->linger(Clock::now() + kLinger);
      });
    } else {
      linger(Clock::now() + kLinger);
    }
  }

  void linger(Clock::time_point until) {
    ErrorCode ignored;
    socket().shutdown(tcp::socket::shutdown_send, ignored);
    drain(until);
  }

  void drain(Clock::time_point until) {
    arm(until);
    socket().async_read_some(net::buffer(buffer_), [self = this->shared_from_this(), until](
                                                       const ErrorCode& error, size_t) {
      self->disarm();
      if (error) return self->abort();
      self->drain(until);
    });
  }

  void abort() {
    disarm();
    ErrorCode ignored;
    socket().close(ignored);
  }

  // Closes at once, discarding what is still unsent.
  void reset() {
    ErrorCode ignored;
    socket().set_option(net::socket_base::linger(true, 0), ignored);
    abort();
  }

  Impl& server_;
  Stream stream_;
  net::steady_timer timer_;
  net::steady_timer pause_;  // a planned answer's delay and its drips
  HttpProtocol protocol_;
  std::array<char, 16384> buffer_;
  std::string output_;
  HttpProtocol::Planned planned_;
  std::string answer_;  // the planned answer
  size_t dripped_ = 0;  // of its bytes, those sent
  unsigned arming_ = 0;
  bool timedOut_ = false;
};

void HttpServer::Impl::accept() {
  acceptor_.async_accept(net::make_strand(io_), [this](const ErrorCode& error, tcp::socket socket) {
    if (error == net::error::operation_aborted || !acceptor_.is_open()) return;
    if (error) {
      // Out of file descriptors, most likely: the connections that hold
      // them end by their limits, so try again shortly.
      acceptRetry_.expires_after(kAcceptRetry);
      acceptRetry_.async_wait([this](const ErrorCode& waited) {
        if (!waited) accept();
      });
      return;
    }
    if (open_.load() >= maxConnections_) {
      ErrorCode ignored;
      socket.close(ignored);
    } else {
      ErrorCode ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      if (tls_) {
        serve(ssl::stream<tcp::socket>(std::move(socket), *tls_));
      } else {
        serve(std::move(socket));
      }
    }
    accept();
  });
}

template <class Stream>
void HttpServer::Impl::serve(Stream stream) {
  auto connection = std::make_shared<Connection<Stream>>(*this, std::move(stream));
  net::dispatch(connection->executor(), [connection] { connection->start(); });
}

HttpServer::HttpServer(HttpHandler& handler, const HttpLimits& limits, size_t maxConnections)
    : impl_(std::make_unique<Impl>(handler, limits, maxConnections)) {}

HttpServer::~HttpServer() = default;

std::optional<std::string> HttpServer::useTls(const std::string& certificateFile,
                                              const std::string& keyFile) {
  ssl::context context(ssl::context::tls_server);
  context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                      ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                      ssl::context::single_dh_use);
  ErrorCode error;
  context.use_certificate_chain_file(certificateFile, error);
  if (error) {
    ERR_clear_error();
    return "cannot load the TLS certificate or key";
  }
  context.use_private_key_file(keyFile, ssl::context::pem, error);
  if (error) {
    ERR_clear_error();
    return "cannot load the TLS certificate or key";
  }
  impl_->tls_.emplace(std::move(context));
  return std::nullopt;
}

std::optional<std::string> HttpServer::bind(const std::string& host, int port, int& bound) {
  ErrorCode error;
  tcp::resolver resolver(impl_->io_);
  auto found = resolver.resolve(host, std::to_string(port),
                                tcp::resolver::passive | tcp::resolver::numeric_service, error);
  if (error || found.empty()) return ": the host name cannot be resolved";
  tcp::endpoint endpoint = found.begin()->endpoint();
  tcp::acceptor& acceptor = impl_->acceptor_;
  acceptor.open(endpoint.protocol(), error);
  // Only lets a restart bind past connections of the last run that are still
  // closing; the port is never shared with a live listener.
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(net::socket_base::max_listen_connections, error);
  if (error) {
    ErrorCode ignored;
    acceptor.close(ignored);
    return bindFailure(error);
  }
  bound = acceptor.local_endpoint().port();
  return std::nullopt;
}

void HttpServer::run(unsigned threads) {
  if (impl_->acceptor_.is_open()) impl_->accept();
  std::vector<std::thread> others;
  for (unsigned i = 1; i < threads; ++i) others.emplace_back([this] { impl_->io_.run(); });
  impl_->io_.run();
  for (std::thread& thread : others) thread.join();
}

void HttpServer::stop() {
  impl_->io_.stop();
}

size_t HttpServer::connections() const {
  return impl_->open_.load();
}

}  // namespace sandbox
