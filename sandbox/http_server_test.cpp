/*
 * Checks the socket server from a client's side, over real loopback connections and with real time
 * passing. A test starts a server on a port the system picks, opens blocking sockets to it, sends
 * whole or partial requests, and judges by the bytes that come back, whether the connection ended
 * and how long that took. The handler makes bodies of any wanted size, so a test can choose an
 * answer too large for the socket buffers. The limits are held by reference down to the
 * connections, so each test declares them before its server.
 */
#include "sandbox/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace sandbox {
namespace {

using std::chrono::milliseconds;

// Answers every request with a body of the size its target names ("/4096").
class Sized : public HttpHandler {
 public:
  // The number is read after the leading slash and ends at the first non-digit; a target without
  // one gives 0 and so an empty body.
  HttpResponse answer(const HttpRequest& request) override {
    HttpResponse response;
    response.body.assign(std::strtoul(request.target.c_str() + 1, nullptr, 10), 'x');
    return response;
  }
  HttpResponse refusal(const HttpRequest&, int status, std::string message) override {
    HttpResponse response;
    response.status = status;
    response.body = message;
    return response;
  }
};

// An HttpServer on a free loopback port, served on two threads until the
// test ends.
class RunningServer {
 public:
  RunningServer(const HttpLimits& limits, size_t maxConnections = 64)
      : server_(handler_, limits, maxConnections) {
    // Must come before run(), which starts accepting only if the acceptor is already open. The
    // port listens once this returns, so a client may connect before the thread gets going.
    EXPECT_EQ(server_.bind("127.0.0.1", 0, port_), std::nullopt);
    thread_ = std::thread([this] { server_.run(2); });
  }
  ~RunningServer() {
    // Takes effect even if the thread has not reached run() yet, so the join cannot hang on a late
    // start.
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  HttpServer& server() { return server_; }

 private:
  // Declared before the server, which keeps a reference to it and is destroyed first.
  Sized handler_;
  HttpServer server_;
  int port_ = 0;
  std::thread thread_;
};

int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

void sendAll(int fd, const std::string& bytes) {
  // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE and
  // end the test program instead of failing this check.
  EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// What the server sends on FD until it closes the connection (or LIMIT
// passes), and how long that took.
struct Received {
  std::string bytes;
  bool closed = false;
  Clock::duration took{};
};

Received receiveUntilClosed(int fd, milliseconds limit) {
  Received out;
  auto start = Clock::now();
  while (Clock::now() - start < limit) {
    pollfd p{fd, POLLIN, 0};
    // Waits in short steps so that the limit is looked at again about every 50 ms while nothing
    // arrives.
    if (poll(&p, 1, 50) <= 0) continue;
    char buffer[65536];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // An orderly end (0) and a reset (-1) both count as closed.
    if (n <= 0) {
      out.closed = true;
      break;
    }
    out.bytes.append(buffer, static_cast<size_t>(n));
  }
  out.took = Clock::now() - start;
  return out;
}

HttpLimits shortLimits() {
  HttpLimits limits;
  limits.idle = milliseconds(300);
  limits.headers = milliseconds(400);
  limits.body = milliseconds(400);
  limits.response = milliseconds(400);
  return limits;
}

const std::string kGet = "GET /10 HTTP/1.1\r\nHost: h\r\n\r\n";

TEST(HttpServer, EachLimitEndsItsWaitOnARealConnection) {
  HttpLimits limits = shortLimits();
  RunningServer running(limits);
  struct Case {
    const char* name;
    std::string bytes;
    const char* answer;  // status line, or "" for a close without one
    milliseconds limit;
  } cases[] = {
      {"silent", "", "", limits.idle},
      {"idle after an answer", kGet, "HTTP/1.1 200 OK", limits.idle},
      {"headers unfinished", "GET /10 HTTP/1.1\r\nHo", "HTTP/1.1 408 Request Timeout",
       limits.headers},
      {"body unfinished", "POST /10 HTTP/1.1\r\nHost: h\r\nContent-Length: 9\r\n\r\nab",
       "HTTP/1.1 408 Request Timeout", limits.body},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = connectTo(running.port());
    if (!c.bytes.empty()) sendAll(fd, c.bytes);
    Received got = receiveUntilClosed(fd, milliseconds(5000));
    close(fd);
    EXPECT_TRUE(got.closed);
    EXPECT_TRUE(got.bytes.starts_with(c.answer)) << got.bytes;
    // The server's wait starts before this client's clock does, so the measured time may fall a
    // little short: for a limit of 300 ms, 250 to 1800 ms passes. The server's linger adds
    // nothing, since it shuts down its sending side first.
    EXPECT_GE(got.took, c.limit - milliseconds(50));
    EXPECT_LT(got.took, c.limit + milliseconds(1500));
  }
}

TEST(HttpServer, AnAnswerNotTakenInTimeResetsTheConnection) {
  HttpLimits limits = shortLimits();
  // Keeps the idle limit well away, so that an end within 2500 ms comes from the 400 ms response
  // limit.
  limits.idle = milliseconds(5000);
  RunningServer running(limits);
  int fd = connectTo(running.port());
  int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sendAll(fd, "GET /50000000 HTTP/1.1\r\nHost: h\r\n\r\n");
  auto start = Clock::now();
  // POLLIN is left out on purpose: the answer's first bytes would wake the poll, while only the
  // connection's end should. Nothing is read, so the 50,000,000 bytes cannot all be sent.
  pollfd p{fd, POLLRDHUP, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  EXPECT_NE(p.revents & (POLLHUP | POLLERR | POLLRDHUP), 0);
  EXPECT_LT(Clock::now() - start, milliseconds(2500));
  close(fd);
  // The dropped answer's buffers go with the connection.
  for (int tries = 0; tries < 100 && running.server().connections() > 0; ++tries) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_EQ(running.server().connections(), 0u);
}

TEST(HttpServer, ConnectionsBeyondTheCapAreClosedAsTheyCome) {
  HttpLimits limits = shortLimits();
  limits.idle = milliseconds(5000);
  RunningServer running(limits, 2);
  int held[2] = {connectTo(running.port()), connectTo(running.port())};
  sendAll(held[0], kGet);
  // The connection stays open after its answer, so this reads for the full 300 ms, which also
  // gives the server time to accept the second one.
  ASSERT_TRUE(receiveUntilClosed(held[0], milliseconds(300)).bytes.starts_with("HTTP/1.1 200"));
  int extra = connectTo(running.port());
  Received refused = receiveUntilClosed(extra, milliseconds(2000));
  EXPECT_TRUE(refused.closed);
  EXPECT_EQ(refused.bytes, "");
  close(extra);
  close(held[0]);
  close(held[1]);
  // Room again once they are gone.
  for (int tries = 0; tries < 100 && running.server().connections() > 0; ++tries) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  int again = connectTo(running.port());
  sendAll(again, kGet);
  EXPECT_TRUE(receiveUntilClosed(again, milliseconds(500)).bytes.starts_with("HTTP/1.1 200"));
  close(again);
}

TEST(HttpServer, StopsAtOnceWhileClientsStall) {
  HttpLimits limits;  // the program's own, long ones
  auto server = std::make_unique<RunningServer>(limits);
  std::vector<int> stalled;
  for (int i = 0; i < 8; ++i) {
    stalled.push_back(connectTo(server->port()));
    sendAll(stalled.back(), "GET /1 HT");
  }
  std::this_thread::sleep_for(milliseconds(100));
  auto start = Clock::now();
  // Stops and joins the threads, then destroys the server; the pending handlers go with its
  // io_context, and with them the stalled connections and their sockets.
  server.reset();
  EXPECT_LT(Clock::now() - start, milliseconds(1000));
  for (int fd : stalled) {
    EXPECT_TRUE(receiveUntilClosed(fd, milliseconds(1000)).closed);
    close(fd);
  }
}

TEST(HttpServer, ABusyAddressIsRefused) {
  HttpLimits limits;
  RunningServer first(limits);
  Sized handler;
  HttpServer second(handler, limits);
  int port = 0;
  EXPECT_EQ(second.bind("127.0.0.1", first.port(), port), ": the address is already in use");
  // The failed bind before closed its acceptor, so the same server can try again. The .invalid
  // domain is reserved and never resolves.
  EXPECT_EQ(second.bind("no-such-host.invalid", 0, port), ": the host name cannot be resolved");
}

}  // namespace
}  // namespace sandbox
