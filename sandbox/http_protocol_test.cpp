/*
 * Drives HttpProtocol with literal bytes and made-up times, so that parsing, deadlines and closing
 * are checked without a socket or a real clock. A recording handler keeps what the protocol parsed
 * and echoes it in its answers, so a test can look at both ends of an exchange. The protocol
 * refers to its limits and handler rather than owning them, so the tests declare both before it.
 * Bytes go in through receive(), output is taken out, and the answers are told apart by their
 * status lines.
 */
#include "sandbox/http_protocol.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace sandbox {
namespace {

using std::chrono::milliseconds;

// Answers each request with its target and body; refusals with their reason.
class Recorder : public HttpHandler {
 public:
  // The request is recorded before the throw, so a request for "/throw" is counted too. The body
  // keeps the space even when the request had none: kGet is answered with "/a ".
  HttpResponse answer(const HttpRequest& request) override {
    requests.push_back(request);
    if (request.target == "/throw") throw std::runtime_error("handler failed");
    HttpResponse response;
    response.body = request.target + " " + request.body + std::string(bodyPadding, '.');
    return response;
  }
  // Leaves close unset, since the protocol sets it itself on a refusal and after a handler's
  // exception.
  HttpResponse refusal(const HttpRequest&, int status, std::string message) override {
    HttpResponse response;
    response.status = status;
    response.body = message;
    return response;
  }

  // Copies, because the protocol replaces its own request once it has answered and goes on to the
  // next.
  std::vector<HttpRequest> requests;
  size_t bodyPadding = 0;
};

const Clock::time_point t0 = Clock::time_point() + std::chrono::hours(1);

// The three times differ, so a deadline shows which limit it came from; the size limits keep their
// defaults.
HttpLimits shortLimits() {
  HttpLimits limits;
  limits.idle = milliseconds(1000);
  limits.headers = milliseconds(2000);
  limits.body = milliseconds(3000);
  return limits;
}

// The status lines of OUTPUT, in order.
std::vector<std::string> statusLines(const std::string& output) {
  std::vector<std::string> lines;
  for (size_t at = output.find("HTTP/1.1 "); at != std::string::npos;
       at = output.find("HTTP/1.1 ", at + 1)) {
    // If the line has no end, the length runs past the string and substr stops at the end of
    // OUTPUT.
    lines.push_back(output.substr(at, output.find("\r\n", at) - at));
  }
  return lines;
}

const std::string kGet = "GET /a HTTP/1.1\r\nHost: h\r\n\r\n";

// Deadlines add the limit to the start of the phase: headers begun at 500 end at 500 + 2000 =
// 2500, a body whose headers ended at 100 ends at 100 + 3000 = 3100. Blank lines are skipped
// without leaving the idle phase, so its deadline stays at 1000.
TEST(HttpProtocol, EachWaitEndsAtItsOwnLimit) {
  struct Step {
    milliseconds at;
    std::string bytes;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    milliseconds deadline;  // from t0
    const char* answer;     // status line at expiry, or "" for a silent close
  } cases[] = {
      {"a silent connection", {}, milliseconds(1000), ""},
      {"headers begun",
       {{milliseconds(500), "GET /a HT"}},
       milliseconds(2500),
       "HTTP/1.1 408 Request Timeout"},
      // Dripping bytes does not move the headers' deadline.
      {"headers dripped",
       {{milliseconds(500), "GET /a HT"}, {milliseconds(2000), "TP/1.1\r\n"}},
       milliseconds(2500),
       "HTTP/1.1 408 Request Timeout"},
      {"a body begun",
       {{milliseconds(100), "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nab"}},
       milliseconds(3100),
       "HTTP/1.1 408 Request Timeout"},
      // After an answer, the idle time runs from it.
      {"after an answer", {{milliseconds(700), kGet}}, milliseconds(1700), ""},
      {"blank lines only", {{milliseconds(300), "\r\n\r\n"}}, milliseconds(1000), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder handler;
    HttpLimits limits = shortLimits();
    HttpProtocol protocol(limits, handler, t0);
    for (const Step& step : c.steps) protocol.receive(step.bytes, t0 + step.at);
    // Drops the answer a step may have produced, so that the output read below holds only what
    // expire() wrote.
    protocol.takeOutput();
    EXPECT_EQ(protocol.deadline(), t0 + c.deadline);
    EXPECT_FALSE(protocol.closing());
    protocol.expire(t0 + c.deadline);
    EXPECT_TRUE(protocol.closing());
    std::vector<std::string> lines = statusLines(protocol.takeOutput());
    if (*c.answer) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], c.answer);
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

TEST(HttpProtocol, ARequestReadsTheSameInAnyPieces) {
  // The chunks of 3 and 2 bytes join into "abcde". The second request follows the trailer
  // directly, so a body ended at the wrong byte would spoil it.
  const std::string request =
      "POST /chunks HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
      "3;ext=1\r\nabc\r\n2\r\nde\r\n0\r\nX-Trailer: t\r\n\r\n" +
      kGet;
  // One byte at a time splits every line ending and chunk size; 1000 is more than the whole input,
  // which then arrives at once.
  for (size_t piece : {1, 2, 5, 17, 1000}) {
    SCOPED_TRACE(piece);
    Recorder handler;
    HttpLimits limits = shortLimits();
    HttpProtocol protocol(limits, handler, t0);
    for (size_t at = 0; at < request.size(); at += piece) {
      protocol.receive(std::string_view(request).substr(at, piece), t0);
    }
    ASSERT_EQ(handler.requests.size(), 2u);
    EXPECT_EQ(handler.requests[0].body, "abcde");
    EXPECT_EQ(handler.requests[0].method, "POST");
    EXPECT_EQ(handler.requests[1].target, "/a");
    EXPECT_EQ(statusLines(protocol.takeOutput()),
              (std::vector<std::string>{"HTTP/1.1 200 OK", "HTTP/1.1 200 OK"}));
    EXPECT_FALSE(protocol.closing());
  }
}

// Fields sent after a chunked body could otherwise slip in an Authorization
// that no proxy in front saw.
TEST(HttpProtocol, TrailerFieldsAreNotTakenAsHeaders) {
  Recorder handler;
  HttpLimits limits = shortLimits();
  HttpProtocol protocol(limits, handler, t0);
  protocol.receive(
      "POST /a HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
      "1\r\nx\r\n0\r\nAuthorization: Bearer smuggled\r\n\r\n",
      t0);
  ASSERT_EQ(handler.requests.size(), 1u);
  // The fields are copied once, when the header is complete and before the body is read, so a
  // trailer comes too late to be among them.
  EXPECT_EQ(handler.requests[0].field("Authorization"), std::nullopt);
  EXPECT_EQ(handler.requests[0].field("host"), "h");
}

// A client that sends many requests and reads no answer holds a bounded
// amount of answers in the server: the rest wait for it to read.
TEST(HttpProtocol, RequestsSentAtOnceAreAnsweredAsTheAnswersAreTaken) {
  // An answer here takes 10,045 bytes: 42 of head, 3 of "/a " and 10,000 of padding. Parsing stops
  // once the output reaches 262,144 bytes, which happens at the 27th answer with 271,215, hence
  // the bound of 300,000 below.
  Recorder handler;
  handler.bodyPadding = 10000;
  HttpLimits limits = shortLimits();
  HttpProtocol protocol(limits, handler, t0);
  std::string many;
  for (int i = 0; i < 1000; ++i) many += kGet;
  protocol.receive(many, t0);
  size_t answers = 0, largest = 0;
  // The limit on rounds ends the loop even if answers stop coming.
  for (int round = 0; round < 1000 && answers < 1000; ++round) {
    std::string output = protocol.takeOutput();
    largest = std::max(largest, output.size());
    answers += statusLines(output).size();
    // No new bytes, but the call resumes parsing of the input held back while the output was full.
    protocol.receive("", t0);
  }
  EXPECT_EQ(answers, 1000u);
  EXPECT_LT(largest, 300000u);
  EXPECT_GT(handler.requests.size(), 999u);
}

// A kGet after a request that closes the connection must stay unanswered, so those cases expect a
// single status line. The last case withholds its body, so only the interim 100 goes out and the
// connection stays open.
TEST(HttpProtocol, ConnectionsEndAsTheirRequestsAsk) {
  struct Case {
    std::string bytes;
    std::vector<std::string> statuses;
    bool closing;
    const char* connectionHeader;  // of the last answer
  } cases[] = {
      {kGet, {"HTTP/1.1 200 OK"}, false, nullptr},
      {"GET /a HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n" + kGet,
       {"HTTP/1.1 200 OK"},
       true,
       "Connection: close"},
      {"GET /a HTTP/1.0\r\n\r\n", {"HTTP/1.1 200 OK"}, true, "Connection: close"},
      {"GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n" + kGet,
       {"HTTP/1.1 200 OK", "HTTP/1.1 200 OK"},
       false,
       nullptr},
      {"GET /throw HTTP/1.1\r\nHost: h\r\n\r\n" + kGet,
       {"HTTP/1.1 500 Internal Server Error"},
       true,
       "Connection: close"},
      {"POST /a HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n",
       {"HTTP/1.1 100 Continue"},
       false,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Recorder handler;
    HttpLimits limits = shortLimits();
    HttpProtocol protocol(limits, handler, t0);
    protocol.receive(c.bytes, t0);
    std::string output = protocol.takeOutput();
    EXPECT_EQ(statusLines(output), c.statuses);
    EXPECT_EQ(protocol.closing(), c.closing);
    // Null means the header is not checked.
    if (c.connectionHeader) {
      EXPECT_NE(output.find(c.connectionHeader), std::string::npos) << output;
    }
  }
}

// The first request is answered within receive(), and closing keeps the output already written.
// The unfinished second one never reaches the handler and gets no 408, unlike one that runs out of
// time.
TEST(HttpProtocol, AClientThatStopsSendingGetsTheAnswersItAskedFor) {
  Recorder handler;
  HttpLimits limits = shortLimits();
  HttpProtocol protocol(limits, handler, t0);
  protocol.receive(kGet + "GET /b HT", t0);
  protocol.receiveEnd(t0);
  EXPECT_TRUE(protocol.closing());
  EXPECT_EQ(statusLines(protocol.takeOutput()), std::vector<std::string>{"HTTP/1.1 200 OK"});
  EXPECT_EQ(handler.requests.size(), 1u);
}

}  // namespace
}  // namespace sandbox
