// HTTP/1.1 responses served over loopback to the real client (Client::Do and
// libcurl): either raw bytes, or up to three responses built from the input
// (status, headers, Content-Length, chunked or not, gzip in one or two
// members or not, an interim response first) with one fault each, for
// which the target works out what Do must yield: the status and the body
// exactly, or a failure. Checked for every response: a failure is one line
// with no body; a body comes only with a status; validators come from the
// final response; the bearer key goes with every request to this host.
//
// The first byte: bits 0-1 are 3 for raw bytes (then a method byte and the
// response), else built responses; bits 2-3 the method. Built responses
// follow, each from a few bytes of choices and a body (fuzz/input.h).
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/client.h"
#include "fuzz/check.h"
#include "fuzz/gzip_text.h"
#include "fuzz/input.h"
#include "fuzz/loopback_server.h"
#include "fuzz/program.h"
#include "fuzz/targets.h"

namespace fuzz {
namespace {

constexpr const char* kToken = "fuzz-key";
constexpr const char* kEarlierETag = "\"earlier\"";
constexpr int kMaxRedirects = 10;

LoopbackServer& server() {
  static LoopbackServer* running = [] {
    isolateEnvironment();
    return new LoopbackServer();  // lives as long as the process
  }();
  return *running;
}

const char* const kMethods[] = {"GET", "POST", "PUT", "DELETE"};

enum Fault {
  None,
  CutBody,             // the connection ends before the framed body does
  ShortLength,         // Content-Length below the bytes that follow
  ConflictingLengths,  // two different Content-Length values
  UnrepresentableLength,
  CutHead,              // the connection ends inside the header block
  OtherTransferCoding,  // a Transfer-Encoding other than chunked alone
  BadChunkSize,         // a chunk size line that is no number
  RepeatedLength,       // the same Content-Length twice: harmless
  kFaults
};

enum Framing { ByLength, ByClose, Chunked, ChunkedWithLength, kFramings };

// One response as built, and what the client must make of it.
struct Built {
  int status = 200;
  std::string bytes;                    // as sent
  std::optional<std::string> location;  // a Location header with a value
  std::optional<std::string> etag;      // the ETag value, trimmed
  bool headFault = false;               // the header block is cut or unsound
  bool framingFault = false;            // the body breaks off or its framing is broken
  std::optional<std::string> body;      // what Do yields; nullopt: a failure
};

bool followed(const Built& r) {
  return (r.status == 301 || r.status == 302 || r.status == 303 || r.status == 307 ||
          r.status == 308) &&
         r.location && !r.location->empty();
}

std::string chunkedOf(std::string_view content, size_t size, bool extensions) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  while (!content.empty()) {
    std::string_view piece = content.substr(0, size);
    content.remove_prefix(piece.size());
    std::string length;
    for (size_t n = piece.size(); n > 0; n /= 16) length.insert(length.begin(), kHex[n % 16]);
    out += length + (extensions ? ";ext=1" : "") + "\r\n";
    out += piece;
    out += "\r\n";
  }
  return out + "0\r\n" + (extensions ? "X-Trailer: t\r\n" : "") + "\r\n";
}

// Builds one response from the input.
Built buildResponse(Input& in, const std::string& base) {
  static const int kStatuses[] = {200, 200, 201, 203, 299, 304, 204, 301, 302,
                                  303, 307, 308, 300, 400, 404, 500, 503, 599};
  static const char* const kEncodings[] = {nullptr, "gzip",     "GZIP",      " gzip ",
                                           "br",    "gzip, br", "gzip,gzip", "identity"};
  static const char* const kNames[][3] = {
      {"ETag", "etag", "ETAG"},
      {"Content-Length", "content-length", "CONTENT-LENGTH"},
      {"Location", "location", "LOCATION"},
  };
  Built r;
  r.status = kStatuses[in.byte() % std::size(kStatuses)];
  uint8_t flags = in.byte();
  uint8_t shape = in.byte();
  auto fault = static_cast<Fault>(in.byte() % (kFaults + 4));  // None more often
  if (fault >= kFaults) fault = None;
  size_t chunkSize = in.byte() % 64 + 1;
  size_t where = in.byte();
  std::string content(in.text());

  const char* encoding = kEncodings[shape % std::size(kEncodings)];
  auto framing = static_cast<Framing>((shape >> 3) % kFramings);
  bool decoded =
      encoding && (std::string_view(encoding) == "gzip" || std::string_view(encoding) == "GZIP" ||
                   std::string_view(encoding) == " gzip ");
  // A body compressed as announced, mostly; sometimes the other way round.
  bool compress = decoded != bool(flags & 0x80);
  bool noBody = r.status == 204 || r.status == 304;
  if (noBody) {
    content.clear();
    framing = ByClose;
    if (fault != CutHead) fault = None;
  }
  std::string sent = content;
  if (compress && !noBody) {
    if (flags & 0x40) {  // two members
      size_t half = content.size() / 2;
      sent = gzipMember(content.substr(0, half)) + gzipMember(content.substr(half));
    } else {
      sent = gzipMember(content);
    }
  }

  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " Reason\r\n";
  if (flags & 1) {
    head = "HTTP/1.1 100 Continue\r\nETag: \"interim\"\r\n\r\n" + head;
  } else if (flags & 2) {
    head = "HTTP/1.1 103 Early Hints\r\nLocation: /hint\r\nETag: \"interim\"\r\n\r\n" + head;
  }
  head += "Server: fuzz\r\n";
  if (flags & 4) {
    r.etag = "\"v" + std::to_string(where) + "\"";
    head += std::string(kNames[0][where % 3]) + ":  " + *r.etag + " \r\n";
  }
  if (flags & 8) head += "Last-Modified: Wed, 16 Dec 2026 14:00:00 GMT\r\n";
  if (flags & 0x10) {
    const std::string choices[] = {"/next", base + "/abs", "?page=2", "",
                                   "  ",    "rel/x",       base,      "/a/../b"};
    std::string value = choices[(flags >> 5) & 1 ? where % 8 : 0];
    head += std::string(kNames[2][where % 3]) + ": " + value + "\r\n";
    // Surrounding blanks are not part of a header's value.
    std::string trimmed = value.find_first_not_of(' ') == std::string::npos ? "" : value;
    r.location = trimmed;
  }
  if (encoding) head += std::string("Content-Encoding: ") + encoding + "\r\n";

  std::string framed = sent;
  std::string lengthName = kNames[1][where % 3];
  std::vector<std::string> lengths;  // every Content-Length value sent
  auto addLength = [&](const std::string& name, const std::string& value) {
    head += name + ": " + value + "\r\n";
    lengths.push_back(value);
  };
  switch (framing) {
    case ByLength:
      if (fault == ShortLength && !sent.empty()) {
        size_t length = where % sent.size();
        addLength(lengthName, std::to_string(length));
        sent.resize(length);  // what the client reads as the body
      } else {
        addLength(lengthName, std::to_string(sent.size()));
      }
      break;
    case ByClose:
      break;
    case Chunked:
    case ChunkedWithLength:
      head += "Transfer-Encoding: chunked\r\n";
      if (framing == ChunkedWithLength) addLength("Content-Length", "3");
      framed = chunkedOf(sent, chunkSize, flags & 0x20);
      if (fault == BadChunkSize) framed = "zz" + framed.substr(framed.find('\r'));
      break;
    default:
      break;
  }
  if (fault == ConflictingLengths) {
    addLength("Content-Length", "1");
    addLength("Content-Length", "2");
  }
  if (fault == UnrepresentableLength) addLength("Content-Length", "99999999999999999999");
  if (fault == OtherTransferCoding) head += "Transfer-Encoding: gzip, chunked\r\n";
  if (fault == RepeatedLength && framing == ByLength) {
    addLength(lengthName, std::to_string(sent.size()));
  }
  head += "\r\n";

  r.bytes = head + framed;
  // Chunked framing wins over any length, but lengths that disagree are
  // refused whatever frames the body.
  bool chunked = framing == Chunked || framing == ChunkedWithLength;
  bool disagree =
      std::adjacent_find(lengths.begin(), lengths.end(), std::not_equal_to<>()) != lengths.end();
  bool tooLarge = !chunked && !lengths.empty() && lengths[0].size() > 18;
  r.headFault = disagree || tooLarge || fault == CutHead || fault == OtherTransferCoding;
  bool bodyFault = fault == BadChunkSize && chunked;
  if (fault == CutHead) {
    r.bytes.resize(where % head.size());
  } else if (fault == CutBody && !framed.empty()) {
    size_t cut = 1 + where % framed.size();
    // The library takes a chunked body whose last line feed is missing, the
    // body being whole by then: a cut there is left out.
    if (chunked) cut = std::max<size_t>(cut, 2);
    r.bytes.resize(r.bytes.size() - cut);
    if (framing == ByClose) {
      sent.resize(sent.size() - cut);  // the close ends the body
    } else {
      bodyFault = true;
    }
  }
  r.framingFault = bodyFault;
  if (r.headFault || bodyFault) return r;
  if (noBody) {
    r.body = "";
  } else {
    r.body = decoded ? gunzipMembers(sent) : std::optional<std::string>(sent);
  }
  return r;
}

// Checks what holds for any answer of Do.
void expectSound(const client::Result& result) {
  if (!result.ok()) {
    const std::string& message = result.failure().message;
    expect(!message.empty() && message.find('\n') == std::string::npos,
           "a failure is one line: " + shown(message));
  } else {
    expect(result->status >= 100 && result->status <= 999,
           "an answer has a status: " + std::to_string(result->status));
  }
}

// The failure's message, or what stands in its place in a report.
std::string failureOf(const client::Result& result, const char* otherwise) {
  return result.ok() ? otherwise : result.failure().message;
}

void checkBuilt(Input& in, const char* method) {
  LoopbackServer& loopback = server();
  std::vector<Built> responses;
  size_t count = 1 + in.byte() % 3;
  for (size_t i = 0; i < count; ++i) responses.push_back(buildResponse(in, loopback.url()));
  std::vector<std::string> bytes;
  for (const Built& r : responses) bytes.push_back(r.bytes);
  loopback.serve(bytes);

  client::Client client = client::Client::New(loopback.url(), kToken);
  client.ETag = kEarlierETag;
  std::string body = "{\"a\":1}";
  bool sendsBody = std::string_view(method) == "POST" || std::string_view(method) == "PUT";
  client::Result result = client.Do(method, "/start", sendsBody ? &body : nullptr);
  expectSound(result);
  std::vector<LoopbackServer::Received> requests = loopback.received();

  // The chain as the client must walk it.
  size_t hop = 0;
  const Built* final = nullptr;
  bool failed = false;
  for (;; ++hop) {
    const Built& r = responses[std::min(hop, responses.size() - 1)];
    // A redirect's body is not used, but one that breaks off ends the chain.
    if (r.headFault || (followed(r) && r.framingFault)) {
      failed = true;
      break;
    }
    if (!followed(r)) {
      final = &r;
      break;
    }
    if (hop == kMaxRedirects) {
      failed = true;
      expect(!result.ok() && result.failure().message.ends_with("stopped after 10 redirects"),
             "the eleventh redirect stops the chain");
      break;
    }
  }
  expect(requests.size() == hop + 1 || (failed && requests.size() <= hop + 1),
         "one request per response of the chain: " + std::to_string(requests.size()) + " for " +
             std::to_string(hop + 1) + "; " + shown(failureOf(result, "no failure")));
  for (const LoopbackServer::Received& request : requests) {
    expect(request.head.find("\r\nAuthorization: Bearer fuzz-key\r\n") != std::string::npos,
           "the key goes with every request to the same host");
  }
  if (failed || !final->body) {
    expect(!result.ok(),
           "the client fails: " + (result.ok() ? shown(result->body.view()) + " status " +
                                                     std::to_string(result->status)
                                               : std::string()));
    return;
  }
  expect(result.ok(), "the client succeeds: " + shown(failureOf(result, "")));
  if (!result.ok()) return;
  expect(result->status == final->status, "the final status: " + std::to_string(result->status) +
                                              " not " + std::to_string(final->status));
  expect(result->body.view() == *final->body,
         "the body: " + shown(result->body.view()) + "\n  expected: " + shown(*final->body));
  std::string etag = final->etag ? *final->etag : kEarlierETag;
  expect(client.ETag == etag, "the validator of the final response: " + shown(client.ETag));
  if (result->status >= 400) {
    expect(result->failed() && client::httpErrorHead(result->status) + std::string(result->body) ==
                                   "HTTP " + std::to_string(final->status) + ": " + *final->body,
           "the error of a status of 400 or more");
  }
}

// Any bytes as the response. A Location could send the client to another
// host, which it must never look up here: the header is made unreadable.
void checkRaw(Input& in, const char* method) {
  std::string bytes(in.rest());
  for (size_t at = 0; (at = bytes.find_first_of("lL", at)) != std::string::npos; ++at) {
    std::string word = bytes.substr(at, 8);
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == "location") bytes[at + 7] = '_';
  }
  LoopbackServer& loopback = server();
  loopback.serve({bytes});
  client::Client client = client::Client::New(loopback.url(), kToken);
  std::string body = "{}";
  bool sendsBody = std::string_view(method) == "POST" || std::string_view(method) == "PUT";
  client::Result result = client.Do(method, "/raw", sendsBody ? &body : nullptr);
  expectSound(result);
  loopback.received();
}

}  // namespace

void fuzzResponse(const uint8_t* data, size_t size) {
  Input in(data, size);
  uint8_t choice = in.byte();
  const char* method = kMethods[(choice >> 2) & 3];
  if ((choice & 3) == 3) return checkRaw(in, method);
  checkBuilt(in, method);
}

}  // namespace fuzz
