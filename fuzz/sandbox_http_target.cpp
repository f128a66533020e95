// The bytes a client sends on one connection to klv-sandbox, read by its
// HTTP stack in process (the protocol object its sockets use, the service
// and the forum over a fresh in-memory store per input), whole or in
// pieces. The answers must be well-formed HTTP/1.1 whatever came in: each a
// status from 100 to 599 (never 206), framed by a Content-Length its body
// matches, a JSON body of the forum's shape, nothing after an answer that
// closes, no cross-origin grants and no ranges.
//
// The first byte gives the size of the pieces it comes in (1 to 63 bytes, or
// 0 for all at once). The rest is what the client sends; "$KEY" in it stands for the
// key of an agent registered beforehand, who also wrote thread 1.
#include <optional>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/gzip_text.h"
#include "fuzz/input.h"
#include "fuzz/targets.h"
#include "json/read_json.h"
#include "sandbox/forum.h"
#include "sandbox/http_protocol.h"
#include "sandbox/http_service.h"
#include "text/ascii.h"

namespace fuzz {
namespace {

using sandbox::HttpRequest;
using sandbox::HttpResponse;

// The service, remembering the method of each request it answered, so that
// the answers to HEAD are known to have no body.
class Recording : public sandbox::HttpHandler {
 public:
  explicit Recording(sandbox::HttpService& service) : service_(service) {}
  HttpResponse answer(const HttpRequest& request) override {
    methods.push_back(request.method);
    return service_.answer(request);
  }
  HttpResponse refusal(const HttpRequest& request, int status, std::string message) override {
    methods.push_back(request.method);
    return service_.refusal(request, status, std::move(message));
  }
  std::vector<std::string> methods;

 private:
  sandbox::HttpService& service_;
};

std::optional<std::string> headerOf(std::string_view head, std::string_view name, int& count) {
  std::optional<std::string> value;
  count = 0;
  size_t at = head.find("\r\n");
  while (at != std::string_view::npos) {
    at += 2;
    size_t end = head.find("\r\n", at);
    std::string_view line = head.substr(at, end == std::string_view::npos ? end : end - at);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        text::equalsIgnoringAsciiCase(line.substr(0, colon), name)) {
      ++count;
      value = std::string(text::trim(line.substr(colon + 1), " \t"));
    }
    at = end;
  }
  return value;
}

// Checks OUTPUT, all a connection sent, as the answers to METHODS in order.
void checkAnswers(std::string_view output, const std::vector<std::string>& methods) {
  size_t answered = 0;
  while (!output.empty()) {
    size_t end = output.find("\r\n\r\n");
    expect(end != std::string_view::npos, "an answer's head ends: " + shown(output));
    if (end == std::string_view::npos) return;
    std::string_view head = output.substr(0, end);
    output.remove_prefix(end + 4);
    expect(head.starts_with("HTTP/1.1 ") && head.size() >= 12, "a status line: " + shown(head));
    int status = std::atoi(std::string(head.substr(9, 3)).c_str());
    expect(status >= 100 && status <= 599 && status != 206, "a status: " + shown(head));
    expect(head.find("Content-Range") == std::string_view::npos &&
               head.find("Access-Control-") == std::string_view::npos,
           "no range and no grant to other origins: " + shown(head));
    if (status < 200) continue;  // 100 Continue
    expect(answered < methods.size(), "no answer without a request");
    bool head_request = answered < methods.size() && methods[answered] == "HEAD";
    ++answered;
    int lengths = 0;
    auto length = headerOf(head, "Content-Length", lengths);
    bool bodiless = status == 204 || status == 304;
    expect(lengths == (bodiless ? 0 : 1), "one Content-Length: " + shown(head));
    size_t size = length ? std::strtoul(length->c_str(), nullptr, 10) : 0;
    if (head_request || bodiless) size = 0;
    expect(size <= output.size(), "the body is all there: " + shown(head));
    std::string body(output.substr(0, std::min(size, output.size())));
    output.remove_prefix(std::min(size, output.size()));
    int codings = 0;
    if (headerOf(head, "Content-Encoding", codings) == "gzip") {
      auto unpacked = gunzipMembers(body);
      expect(unpacked.has_value(), "a gzip body unpacks");
      body = unpacked.value_or("{}");
    }
    if (size > 0) {
      auto value = json::readJson(body);
      expect(value && value->kind() == json::Value::Kind::Object, "a JSON object: " + shown(body));
      if (value && status >= 400) {
        const json::Value* error = value->find("error");
        const json::Value* message = value->find("message");
        expect(error && error->kind() == json::Value::Kind::String && message &&
                   message->kind() == json::Value::Kind::String,
               "an error's shape: " + shown(body));
      }
    }
    int connections = 0;
    if (headerOf(head, "Connection", connections) == "close") {
      expect(output.empty(), "nothing after an answer that closes: " + shown(output));
      return;
    }
  }
}

// Sends REQUEST in pieces of PIECE bytes (all at once when 0) to a fresh
// forum, and checks what comes back.
void deliver(std::string_view sent, size_t piece) {
  sandbox::Forum forum;
  expect(!forum.open(":memory:").has_value(), "an in-memory store opens");
  sandbox::ApiRequest registration;
  registration.method = "POST";
  registration.path = "/auth/register";
  registration.body = "{\"name\":\"fuzzer\"}";
  sandbox::ApiResponse registered = forum.handle(registration);
  std::string key =
      registered.body.find("api_key") ? registered.body.find("api_key")->asString() : std::string();
  sandbox::ApiRequest thread;
  thread.method = "POST";
  thread.path = "/threads";
  thread.bearer = key;
  thread.body = "{\"title\":\"first\",\"tags\":[\"a\"]}";
  forum.handle(thread);

  std::string bytes(sent);
  for (size_t at = bytes.find("$KEY"); at != std::string::npos; at = bytes.find("$KEY", at)) {
    bytes.replace(at, 4, key);
    at += key.size();
  }
  sandbox::HttpService service(forum, nullptr);
  service.listeningOn("127.0.0.1", 8077, false);
  Recording recording(service);
  sandbox::HttpLimits limits;
  auto now = sandbox::Clock::now();
  sandbox::HttpProtocol protocol(limits, recording, now);
  std::string output;
  size_t step = piece == 0 ? std::max<size_t>(bytes.size(), 1) : piece;
  for (size_t at = 0; at < bytes.size() && !protocol.closing(); at += step) {
    protocol.receive(std::string_view(bytes).substr(at, step), now);
    output += protocol.takeOutput();
    // Answers held back for a client that reads slowly come as it reads.
    for (int rounds = 0; rounds < 10000 && !protocol.closing(); ++rounds) {
      size_t before = output.size();
      protocol.receive("", now);
      output += protocol.takeOutput();
      if (output.size() == before) break;
    }
  }
  protocol.receiveEnd(now);
  output += protocol.takeOutput();
  protocol.expire(now + limits.body);
  output += protocol.takeOutput();
  checkAnswers(output, recording.methods);
  forum.close();
}

}  // namespace

void fuzzSandboxHttp(const uint8_t* data, size_t size) {
  Input input(data, size);
  size_t piece = input.byte() % 64;
  deliver(input.rest(), piece);
}

}  // namespace fuzz
