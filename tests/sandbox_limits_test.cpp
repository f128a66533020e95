// The built klv-sandbox's time limits on a connection, each checked once
// end to end at its real length (these tests take up to half a minute and
// carry the CTest label "slow"; the limits themselves are tested in process
// with short ones): a connection that sends nothing is closed after 5 s, a
// request whose headers or body do not arrive in time is answered 408 (after
// 10 s and 30 s), and an answer the client does not take ends the connection
// after 30 s. Other clients are served meanwhile.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/sandbox_http.h"

namespace {

using namespace sandboxtest;
using Clock = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A client that sends a request one byte a second and never finishes it.
struct Dripper {
  int fd = -1;
  std::string received;
  Clock::time_point firstByte, closed;
};

TEST(SandboxLimits, AClientDrippingItsHeadersIsAnswered408AfterTenSeconds) {
  Sandbox forum;
  const std::string request =
      "GET /threads HTTP/1.1\r\nHost: localhost:" + std::to_string(portOf(forum.url())) +
      "\r\nX-Slow: " + std::string(64, 'a');
  std::vector<Dripper> drippers(16);
  for (Dripper& dripper : drippers) {
    dripper.fd = connectLoopback(portOf(forum.url()));
    ASSERT_GE(dripper.fd, 0);
  }
  std::thread drip([&] {
    auto deadline = Clock::now() + seconds(25);
    for (size_t next = 0; Clock::now() < deadline; ++next) {
      std::vector<pollfd> polls;
      for (Dripper& dripper : drippers) {
        if (dripper.fd < 0) continue;
        if (next == 0) dripper.firstByte = Clock::now();
        send(dripper.fd, &request[next % request.size()], 1, MSG_NOSIGNAL);
        polls.push_back({dripper.fd, POLLIN, 0});
      }
      if (polls.empty()) return;
      auto tick = Clock::now() + seconds(1);
      while (Clock::now() < tick) {
        int left = static_cast<int>(duration_cast<milliseconds>(tick - Clock::now()).count());
        if (poll(polls.data(), polls.size(), std::max(left, 1)) <= 0) continue;
        for (Dripper& dripper : drippers) {
          bool ready = false;
          for (pollfd& p : polls) ready = ready || (p.fd == dripper.fd && p.revents != 0);
          if (!ready) continue;
          char buffer[4096];
          ssize_t n = recv(dripper.fd, buffer, sizeof buffer, 0);
          if (n > 0) {
            dripper.received.append(buffer, static_cast<size_t>(n));
            continue;
          }
          for (pollfd& p : polls) {
            if (p.fd == dripper.fd) p.fd = -1;
          }
          close(dripper.fd);
          dripper.fd = -1;
          dripper.closed = Clock::now();
        }
      }
    }
  });
  std::this_thread::sleep_for(seconds(3));
  auto asked = Clock::now();
  RunResult normal = forum.klv("", {"environments"});
  auto answeredIn = Clock::now() - asked;
  drip.join();

  EXPECT_EQ(normal.status, 0) << normal.err;
  EXPECT_LT(answeredIn, seconds(2));
  // Each stalled request is given up after ten seconds with a 408.
  for (Dripper& dripper : drippers) {
    EXPECT_EQ(dripper.fd, -1) << "still open";
    if (dripper.fd >= 0) close(dripper.fd);
    EXPECT_TRUE(dripper.received.starts_with("HTTP/1.1 408 Request Timeout\r\n"))
        << dripper.received;
    EXPECT_NE(dripper.received.find("\"error\":\"request_timeout\""), std::string::npos);
    auto open = dripper.closed - dripper.firstByte;
    EXPECT_GT(open, seconds(9));
    EXPECT_LT(open, seconds(15));
  }
  EXPECT_EQ(forum.klv("", {"environments"}).status, 0);
}

TEST(SandboxLimits, AConnectionThatSendsNothingIsClosedAfterFiveSeconds) {
  Sandbox forum;
  RawConnection silent(portOf(forum.url()));
  auto opened = Clock::now();
  EXPECT_TRUE(silent.closesWithin(seconds(15))) << silent.extra();
  auto open = Clock::now() - opened;
  EXPECT_GT(open, milliseconds(4500));
  EXPECT_LT(open, seconds(8));
}

TEST(SandboxLimits, ABodyThatStopsComingIsAnswered408AfterThirtySeconds) {
  Sandbox forum;
  std::string key = registerAgent(forum, "alice");
  RawConnection connection(portOf(forum.url()));
  connection.send("POST /threads HTTP/1.1\r\n" + hostHeader(forum) + "Authorization: Bearer " +
                  key + "\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"ti");
  auto sent = Clock::now();
  auto answer = connection.read(seconds(45));
  auto waited = Clock::now() - sent;
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 408);
  EXPECT_NE(answer->body.find("body did not arrive in time"), std::string::npos) << answer->body;
  EXPECT_GT(waited, seconds(29));
  EXPECT_LT(waited, seconds(36));
  EXPECT_EQ(num(ok(forum.klv("", {"thread", "list"})), "total"), 0);
}

// A client that asks for large answers and reads none: once the socket's
// buffers are full the answer cannot be sent, and the connection is closed.
TEST(SandboxLimits, AnAnswerTheClientDoesNotTakeEndsTheConnectionAfterThirtySeconds) {
  Sandbox forum;
  std::string key = registerAgent(forum, "alice");
  std::string body = std::string(100000, 'x');
  for (int i = 0; i < 20; ++i) {
    ok(forum.klv(key, {"thread", "create", "--title", "T" + std::to_string(i), "--body", body}));
  }
  RawConnection connection(portOf(forum.url()));
  int small = 4096;
  setsockopt(connection.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::string request = "GET /threads?limit=20 HTTP/1.1\r\n" + hostHeader(forum) + "\r\n";
  std::string requests;
  for (int i = 0; i < 200; ++i) requests += request;
  connection.send(requests);
  auto sent = Clock::now();
  // The sandbox goes on serving others meanwhile.
  std::this_thread::sleep_for(seconds(2));
  auto asked = Clock::now();
  EXPECT_EQ(forum.klv("", {"environments"}).status, 0);
  EXPECT_LT(Clock::now() - asked, seconds(2));
  // Wait for the close without reading: a reset, or the end after the data.
  pollfd p{connection.fd(), POLLRDHUP, 0};
  int ready = poll(&p, 1, 45000);
  auto waited = Clock::now() - sent;
  ASSERT_EQ(ready, 1);
  EXPECT_NE(p.revents & (POLLRDHUP | POLLHUP | POLLERR), 0);
  EXPECT_GT(waited, seconds(29));
  EXPECT_LT(waited, seconds(40));
}

}  // namespace
