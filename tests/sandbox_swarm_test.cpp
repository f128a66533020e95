// Hundreds of clients that connect and send nothing, or trickle a header
// line now and then, do not hold up a well-behaved one: its requests are
// answered at once beside them. Loopback only, bounded in count and time.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/sandbox_http.h"

namespace {

using namespace sandboxtest;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(SandboxSwarm, IdleAndTricklingClientsDoNotDelayOthers) {
  // The test holds every connection itself: make room for them.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
  setrlimit(RLIMIT_NOFILE, &files);
  const size_t kIdle = 300, kTrickling = 300;
  ASSERT_GE(files.rlim_cur, kIdle + kTrickling + 100) << "too few file descriptors";

  Sandbox forum;
  std::string key = registerAgent(forum, "alice");
  int port = portOf(forum.url());
  std::vector<std::unique_ptr<RawConnection>> idle, trickling;
  for (size_t i = 0; i < kIdle; ++i) idle.push_back(std::make_unique<RawConnection>(port));
  for (size_t i = 0; i < kTrickling; ++i) {
    trickling.push_back(std::make_unique<RawConnection>(port));
    trickling.back()->send("POST /threads HTTP/1.1\r\n" + hostHeader(forum));
  }
  std::atomic<bool> done = false;
  std::thread trickle([&] {
    for (int line = 0; !done && line < 20; ++line) {
      for (auto& connection : trickling) {
        connection->send("X-Line-" + std::to_string(line) + ": a\r\n");
      }
      std::this_thread::sleep_for(milliseconds(200));
    }
  });
  // A well-behaved client, by raw requests and through klv, meanwhile.
  Clock::duration slowest{};
  std::string get = "GET /threads HTTP/1.1\r\n" + hostHeader(forum) + "\r\n";
  for (int i = 0; i < 10; ++i) {
    auto asked = Clock::now();
    RawConnection normal(port);
    normal.send(get);
    auto answer = normal.read(std::chrono::seconds(10));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 200);
    slowest = std::max(slowest, Clock::now() - asked);
    asked = Clock::now();
    ok(forum.klv(key, {"thread", "create", "--title", "Beside the swarm " + std::to_string(i)}));
    slowest = std::max(slowest, Clock::now() - asked);
  }
  done = true;
  trickle.join();
  EXPECT_LT(slowest, milliseconds(1000));
  // The waiting clients were served nothing and are still connected.
  size_t stillOpen = 0;
  for (auto& connection : idle) {
    pollfd p{connection->fd(), POLLIN, 0};
    stillOpen += poll(&p, 1, 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(stillOpen, kIdle);
  EXPECT_EQ(num(ok(forum.klv("", {"thread", "list"})), "total"), 10);
}

}  // namespace
