// What klv-sandbox acknowledges it keeps: through rounds of kill -9 under
// several writers, every write answered 201 is there after a restart; on a
// full disk writes are refused with 507 (klv prints it), reads go on, and
// writes work again once space is freed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "tests/sandbox_http.h"

namespace {

using namespace sandboxtest;
using std::chrono::milliseconds;

// Leaves out a Connection: close header so that a writer can send many requests over one
// connection. The title goes into the JSON unescaped, so callers must pass text without quotes or
// backslashes.
std::string createThread(const Sandbox& forum, const std::string& key, const std::string& title) {
  std::string body = "{\"title\":\"" + title + "\"}";
  return "POST /threads HTTP/1.1\r\n" + hostHeader(forum) + "Authorization: Bearer " + key +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// The titles of every thread in FORUM.
std::set<std::string> titles(const Sandbox& forum) {
  std::set<std::string> out;
  // A page shorter than 100 ends the walk: 250 threads are read at offsets 0, 100 and 200, the
  // last giving 50. An exact multiple of 100 takes one more, empty page.
  for (int offset = 0;; offset += 100) {
    Value page =
        ok(forum.klv("", {"thread", "list", "--limit", "100", "--offset", std::to_string(offset)}));
    for (const Value& thread : at(page, "threads").items()) out.insert(str(thread, "title"));
    if (at(page, "threads").items().size() < 100) return out;
  }
}

TEST(SandboxDurability, EveryAcknowledgedWriteSurvivesKill9) {
  testsupport::TempDir dir;
  std::string db = dir.file("forum.db");
  std::string key;
  {
    // The inner scope stops this server before the rounds open the same database; the key must
    // still work in each of them.
    Sandbox first({"--db", db});
    key = registerAgent(first, "alice");
  }
  std::set<std::string> acknowledged;
  const int kRounds = 6, kWriters = 6;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    auto forum = std::make_unique<Sandbox>(std::vector<std::string>{"--db", db});
    // Writes committed just before the kill may be kept unacknowledged.
    std::set<std::string> kept = titles(*forum);
    // The set grows across rounds, so each restart is checked against the writes of all earlier
    // rounds too.
    for (const std::string& title : acknowledged) EXPECT_TRUE(kept.count(title)) << title;
    std::mutex lock;
    std::atomic<bool> stop = false;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      // The writer's number is copied because the loop changes it; the rest is captured by
      // reference, which holds because the threads are joined within the round.
      writers.emplace_back([&, w] {
        RawConnection connection(portOf(forum->url()));
        for (int n = 0; !stop; ++n) {
          std::string title =
              "r" + std::to_string(round) + "w" + std::to_string(w) + "n" + std::to_string(n);
          // Once the server is killed, send or read fails and the writer ends, leaving its last
          // title unrecorded.
          if (!connection.send(createThread(*forum, key, title))) return;
          auto answer = connection.read(std::chrono::seconds(5));
          if (!answer) return;
          if (answer->status == 201) {
            std::lock_guard guard(lock);
            acknowledged.insert(title);
          }
        }
      });
    }
    std::this_thread::sleep_for(milliseconds(250));
    // Killing before stop is set catches the writers while they are still sending.
    kill(forum->server().pid(), SIGKILL);
    stop = true;
    for (std::thread& writer : writers) writer.join();
    // Takes the killed server's exit status here and ignores it, since the destructor expects a
    // clean one.
    forum->stop();
  }
  Sandbox last({"--db", db});
  std::set<std::string> kept = titles(last);
  // Without one acknowledged write the loop below would pass without checking anything.
  EXPECT_GT(acknowledged.size(), 0u);
  for (const std::string& title : acknowledged) EXPECT_TRUE(kept.count(title)) << title;
}

TEST(SandboxDurability, AFullDiskIsRefusedWith507AndRecoversWhenSpaceIsFreed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs";
  testsupport::TempDir dir;
  if (mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
  }
  // Declared after dir and before forum, so the server stops first, then the mount is detached,
  // then the directory goes.
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{dir.path()};
  std::string ballast = dir.file("ballast");
  // Takes 300 of the 1024 KiB; the remaining 724 KiB hold at most 12 bodies of 60000 bytes, well
  // under the loop's 100 tries.
  std::ofstream(ballast, std::ios::binary) << std::string(300 * 1024, 'b');
  Sandbox forum({"--db", dir.file("forum.db")});
  std::string key = registerAgent(forum, "alice");
  std::string body(60000, 'x');
  int created = 0;
  RunResult full;
  for (int i = 0; i < 100; ++i) {
    full = forum.klv(key, {"thread", "create", "--title", "Big", "--body", body});
    if (full.status != 0) break;
    ++created;
  }
  std::string err = refused(full, 507);
  EXPECT_NE(err.find("the forum's storage is full: nothing was changed"), std::string::npos) << err;
  // The refused thread must not be counted, and reading must still work on the full disk.
  EXPECT_EQ(num(ok(forum.klv("", {"thread", "list"})), "total"), created);
  std::filesystem::remove(ballast);
  ok(forum.klv(key, {"thread", "create", "--title", "After", "--body", body}));
  EXPECT_EQ(num(ok(forum.klv("", {"thread", "list"})), "total"), created + 1);
}

}  // namespace
