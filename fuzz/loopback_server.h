// A server on 127.0.0.1 inside the fuzzing process that answers each
// connection with the next of the responses it was given, byte for byte,
// then closes it. It runs on a thread of its own for the whole process.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fuzz {

class LoopbackServer {
 public:
  // Listens on a free port of 127.0.0.1; stops the program when it cannot.
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT".
  std::string url() const;

  // The responses for the next connections: the first to the first one, and
  // so on, the last one to every further connection. Forgets the requests.
  void serve(std::vector<std::string> responses);
  // The requests received since serve, as their head (up to the blank line)
  // and body. Waits until the connections accepted so far are done.
  struct Received {
    std::string head;
    std::string body;
  };
  std::vector<Received> received();

 private:
  void run();
  void answer(int connection);

  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable idle_;
  bool busy_ = false;
  bool stopping_ = false;
  std::vector<std::string> responses_;
  size_t served_ = 0;
  std::vector<Received> received_;
  std::thread thread_;
};

}  // namespace fuzz
