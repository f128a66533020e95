// A loopback HTTP/1.1 server that answers every request with a file held in
// memory, fast enough that it is never what a client comparison measures.
//
// Usage: body_server FILE...
// Each file is served under its base name as the first path segment
// (FILE=bodies/20mb.json answers /20mb.json and /20mb.json/anything), with
// Content-Length and Connection: close. Prints "http://127.0.0.1:PORT" as its
// first line and ends when its standard input closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace {

using Files = std::map<std::string, std::string>;

std::string baseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

// The request target of the head read from fd; "" when the client went away.
std::string readTarget(int fd) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return "";
    head.append(buffer, static_cast<size_t>(got));
  }
  std::istringstream line(head.substr(0, head.find("\r\n")));
  std::string method, target;
  line >> method >> target;
  return target;
}

void answer(int fd, const Files& files) {
  std::string target = readTarget(fd);
  std::string name = target.substr(1, target.find('/', 1) - 1);
  auto file = files.find(name);
  std::string status = file == files.end() ? "404 Not Found" : "200 OK";
  const std::string empty;
  const std::string& body = file == files.end() ? empty : file->second;
  std::string head =
      "HTTP/1.1 " + status +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n";
  if (sendAll(fd, head.data(), head.size())) sendAll(fd, body.data(), body.size());
  shutdown(fd, SHUT_WR);
  char drain[512];
  while (recv(fd, drain, sizeof drain, 0) > 0) {
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  Files files;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "body_server: cannot read %s\n", argv[i]);
      return 1;
    }
    std::string& body = files[baseName(argv[i])];
    in.seekg(0, std::ios::end);
    body.resize(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(body.data(), static_cast<std::streamsize>(body.size()));
  }
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener, 64) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("body_server");
    return 1;
  }
  std::printf("http://127.0.0.1:%d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  for (;;) {
    pollfd waits[2] = {{listener, POLLIN, 0}, {0, POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) continue;
    if (waits[1].revents) {
      char byte;
      if (read(0, &byte, 1) <= 0) return 0;  // whoever started us is gone
    }
    if (waits[0].revents & POLLIN) {
      int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) std::thread(answer, fd, std::cref(files)).detach();
    }
  }
}
