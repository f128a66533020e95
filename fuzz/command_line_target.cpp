// Whole command lines through the program's own command tree and dispatch,
// each request answered by a stand-in. Checked: at most one request per run,
// and only a well-formed one (a known method, a path of printable ASCII with
// every special byte percent-encoded, a compact JSON object as the body of a
// write); what the run prints and its exit status for the stand-in's answer;
// and that a second run of the same line does exactly the same.
//
// The input: one byte of choices (bits 0-2: the stand-in's status; bit 3: a
// transport error instead; bit 4: the line runs a second time), the answer's
// body (a length byte, then the bytes), then the words, separated by NUL
// bytes.
#include <optional>
#include <string>

#include "fuzz/check.h"
#include "fuzz/input.h"
#include "fuzz/program.h"
#include "fuzz/targets.h"
#include "json/compact_writer.h"
#include "json/read_json.h"
#include "json/reindent.h"

namespace fuzz {
namespace {

constexpr size_t kMostWords = 48;
constexpr int kStatuses[] = {200, 201, 204, 299, 304, 400, 404, 500};

bool isUpperHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool isUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// A path as the commands build it: "/", then segments, "/", "?", "&" and
// "=" between them, and everything else percent-encoded.
void expectWellFormedPath(const std::string& path) {
  expect(!path.empty() && path[0] == '/', "the path begins with /: " + shown(path));
  for (size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (c == '%') {
      bool encoded = i + 2 < path.size() && isUpperHex(path[i + 1]) && isUpperHex(path[i + 2]);
      expect(encoded, "a % in the path starts an escape: " + shown(path));
      i += 2;
      continue;
    }
    expect(isUnreserved(c) || c == '/' || c == '?' || c == '&' || c == '=',
           "the path holds only unreserved bytes and separators: " + shown(path));
  }
  // A segment of dots would be folded away by the URL's reader.
  expect(path.find("/./") == std::string::npos && path.find("/../") == std::string::npos &&
             !path.ends_with("/.") && !path.ends_with("/.."),
         "no path segment is . or ..: " + shown(path));
}

void expectWellFormedRequest(const SentRequest& request) {
  const std::string& method = request.method;
  expect(method == "GET" || method == "POST" || method == "PUT" || method == "DELETE",
         "a known method: " + shown(method));
  expectWellFormedPath(request.path);
  if (method == "GET" || method == "DELETE") {
    expect(!request.body, method + " carries no body");
  }
  if (!request.body) return;
  std::optional<json::Value> body = json::readJson(*request.body);
  expect(body && body->kind() == json::Value::Kind::Object,
         "the body is a JSON object: " + shown(*request.body));
  if (!body) return;
  // Bytes of a flag value that are not UTF-8 go out as \ufffd, which reads
  // back as the character itself; otherwise the text is exactly what the
  // compact writer makes of what it reads.
  std::string compact = json::writeCompact(*body);
  if (request.body->find("\\ufffd") == std::string::npos) {
    expect(compact == *request.body,
           "the body is compact JSON that reads back as sent: " + shown(*request.body));
  }
  std::optional<json::Value> again = json::readJson(compact);
  expect(again && json::writeCompact(*again) == compact, "the body's text is a fixed point");
}

// What a run that sent its request prints for the stand-in's answer.
void expectPrinted(const ProgramRun& run, const StandInAnswer& answer) {
  if (answer.failure) {
    expect(run.exitStatus == 1 && run.out.empty() && run.err == *answer.failure + "\n",
           "a transport error is one line on standard error, status 1: " + shown(run.err));
    return;
  }
  if (answer.status >= 400) {
    std::string want = "HTTP " + std::to_string(answer.status) + ": " + answer.body + "\n";
    expect(run.exitStatus == 1 && run.out.empty() && run.err == want,
           "an HTTP error prints its status and body, status 1: " + shown(run.err));
    return;
  }
  std::string body = answer.status == 304 ? "" : answer.body;
  std::string want = body + "\n";
  if (run.text) {
    if (auto indented = json::indentJson(body)) want = *indented + "\n";
  }
  expect(run.exitStatus == 0 && run.err.empty() && run.out == want,
         "the body is printed, status 0: " + shown(run.out) + "\n  expected: " + shown(want));
}

}  // namespace

void fuzzCommandLine(const uint8_t* data, size_t size) {
  Input in(data, size);
  uint8_t choice = in.byte();
  StandInAnswer answer;
  answer.status = kStatuses[choice & 7];
  answer.body = std::string(in.text());
  if (choice & 8) answer.failure = "Get \"http://127.0.0.1:9/x\": connection refused";
  cli::Args words = wordsOf(in.rest(), kMostWords);

  ProgramRun run = runProgram(words, answer);
  expect(run.exitStatus == 0 || run.exitStatus == 1, "the status is 0 or 1");
  expect(run.requests.size() <= 1, "at most one request per run");
  if (run.requests.size() == 1) {
    expectWellFormedRequest(run.requests[0]);
    expectPrinted(run, answer);
  } else if (run.exitStatus == 0) {
    expect(!run.out.empty(), "a run that succeeds without a request prints an answer");
  } else {
    expect(run.out.empty() && !run.err.empty(),
           "a failed run says why on standard error and prints nothing else: " + shown(run.out));
  }
  if (choice & 0x10) {
    expect(runProgram(words, answer) == run, "a second run of the line does the same");
  }
}

}  // namespace fuzz
