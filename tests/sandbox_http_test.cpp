// klv-sandbox's HTTP/1.1 over raw sockets: requests framed in any way that
// could be read two ways are refused and the connection closed, so nothing
// smuggled behind them runs; only requests addressed to the sandbox itself,
// and writes sent as JSON, reach the forum; answers go out whole and at once.
#include "tests/sandbox_http.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace sandboxtest;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// Sends handwritten HTTP requests to a running sandbox and checks the status, headers and body
// that come back, and whether the forum's state moved. GoogleTest builds a new fixture object for
// each test, so each starts with its own sandbox, one agent and one open thread, which the tests
// address as thread 1. closeThread() and threadOpen() work as a pair: the first is a request that
// would succeed if the server ever ran it, the second tells afterwards whether it did.
// RawConnection does the framing on the client's side, so the order of read() calls must follow
// the order of the requests sent.
class SandboxHttp : public testing::Test {
 protected:
  void SetUp() override {
    key_ = registerAgent(forum_, "alice");
    // The paths /threads/1 written out in the tests rest on this being the first thread of a new
    // forum.
    ok(forum_.klv(key_, {"thread", "create", "--title", "Only"}));
    port_ = portOf(forum_.url());
    // host_ already ends in CRLF, so it goes straight between a request line and the next header
    // line.
    host_ = hostHeader(forum_);
  }
  // Whether thread 1 is still open: no refused request closed it.
  bool threadOpen() { return !flag(ok(forum_.klv("", {"thread", "view", "1"})), "closed"); }
  // A request that closes thread 1, to put behind a refused one.
  std::string closeThread() const {
    // This has to be a request that succeeds when it is read, or an open thread would prove
    // nothing. It has neither a body nor a Content-Length, so its blank line ends it.
    // WritesAreTakenOnlyAsJson sends it alone and gets 200.
    return "POST /threads/1/close HTTP/1.1\r\n" + host_ + "Authorization: Bearer " + key_ +
           "\r\n\r\n";
  }

  Sandbox forum_;
  std::string key_;
  int port_ = 0;
  std::string host_;
};

// Each request is sent on its own connection, followed by one that would
// close thread 1 if the server read on after it.
TEST_F(SandboxHttp, RequestsFramedAmbiguouslyAreRefusedAndEndTheConnection) {
  // Each line is 5 bytes, so 10000 of them make 50000 bytes: over the limit of 100 lines and over
  // 16 KiB alike. Either limit may answer, so that row fixes only the status.
  std::string lines;
  for (int i = 0; i < 10000; ++i) lines += "a:b\r\n";
  // With the Host line these make exactly 100 header lines; the row that adds X-last sends the
  // 101st.
  std::string fields99;
  for (int i = 0; i < 99; ++i) fields99 += "X-" + std::to_string(i) + ": v\r\n";
  // Two rows depend on exact sizes. The NUL row gives its length, 30, because a plain literal
  // would end at the NUL: 23 bytes before it, the NUL, "junk" and CRLF. The chunk size 100001 is
  // hexadecimal, 1048577 in decimal, one byte over the limit of 1048576.
  struct Case {
    const char* name;
    std::string head;  // after the request line; the Host line is added unless absent
    std::string body;
    int status;
    const char* message;  // part of it; the parser's own refusals say less, and their
                          // words differ between versions of the library
    bool withHost = true;
    // The two defaults let most rows stop after the message. A row that replaces the request line
    // must also give withHost, since the fields are filled in order.
    std::string requestLine = "POST /threads HTTP/1.1\r\n";
  } cases[] = {
      {"ten thousand short header lines", lines, "", 431, ""},
      {"one header line too many", fields99 + "X-last: v\r\n", "", 431, "more than 100"},
      {"a header block over 16 KiB", "X-Big: " + std::string(17000, 'a') + "\r\n", "", 431,
       "exceeds"},
      {"two different lengths", "Content-Length: 3\r\nContent-Length: 4\r\n", "abcd", 400, ""},
      {"two equal lengths", "Content-Length: 2\r\nContent-Length: 2\r\n", "{}", 400,
       "more than one Content-Length"},
      {"a signed length", "Content-Length: +2\r\n", "{}", 400, "Content-Length"},
      {"a negative length", "Content-Length: -1\r\n", "", 400, "Content-Length"},
      {"a hexadecimal length", "Content-Length: 0x2\r\n", "{}", 400, "Content-Length"},
      {"a blank before the colon", "Content-Length : 2\r\n", "{}", 400, "header line"},
      {"chunked not last", "Transfer-Encoding: chunked, gzip\r\n", "2\r\n{}\r\n0\r\n\r\n", 400,
       "must be chunked"},
      {"a coding without chunked", "Transfer-Encoding: gzip\r\n", "{}", 400, "must be chunked"},
      {"a coding before chunked", "Transfer-Encoding: gzip, chunked\r\n", "2\r\n{}\r\n0\r\n\r\n",
       501, "only the chunked"},
      {"length and chunked", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n",
       400, ""},
      {"no Host in HTTP/1.1", "Content-Length: 2\r\n", "{}", 400, "needs a Host", false},
      {"two Hosts", "Host: localhost\r\nContent-Length: 2\r\n", "{}", 400, "more than one Host"},
      {"a NUL in a value", std::string("Authorization: Bearer k\0junk\r\n", 30), "", 400, ""},
      {"a bare CR in a value", "X-Note: a\rb\r\n", "", 400, ""},
      {"a malformed chunk", "Transfer-Encoding: chunked\r\n", "zz\r\n{}\r\n0\r\n\r\n", 400,
       "chunked body"},
      {"a body over the limit, chunked", "Transfer-Encoding: chunked\r\n",
       "100001\r\n" + std::string(0x100001, 'a') + "\r\n0\r\n\r\n", 413, "exceeds"},
      {"no request line", "", "", 400, "", true, "HELLO\r\n"},
      {"HTTP/2.0", "", "", 400, "", true, "GET /threads HTTP/2.0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(port_);
    // The fixture's Host line comes before the row's own lines, so the "two Hosts" row sends a
    // second one after it. The blank line that ends the headers is added here, not in the rows.
    std::string raw = c.requestLine + (c.withHost ? host_ : "") + c.head + "\r\n" + c.body;
    // Both requests go out in one call, so the second can already be waiting at the server when
    // the first is refused. The result is not checked: a server that refuses early may stop taking
    // bytes before a large body is through, and the answer read next is what counts.
    connection.send(raw + closeThread());
    auto answer = connection.read();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->header("Connection"), "close");
    auto body = json::readJson(answer->body);
    ASSERT_TRUE(body.has_value()) << answer->body;
    // An empty message is found at position 0 of any text, so rows with "" check only that there
    // is a message to search.
    EXPECT_NE(str(*body, "message").find(c.message), std::string::npos) << answer->body;
    // closesWithin() is false if even one more byte arrives, so an answer to the request behind
    // the refused one would fail here and be shown by extra().
    EXPECT_TRUE(connection.closesWithin(seconds(5))) << connection.extra();
  }
  // These look at the effects across all rows: no trailing request closed the thread, and no
  // refused POST /threads added a second one.
  EXPECT_TRUE(threadOpen());
  EXPECT_EQ(num(ok(forum_.klv("", {"thread", "list"})), "total"), 1);
}

TEST_F(SandboxHttp, ADeclaredBodyOverTheLimitIsRefusedBeforeItArrives) {
  RawConnection connection(port_);
  // The headers promise 2000000 bytes, over the limit of 1048576, but a single byte of the body is
  // sent. Any answer must therefore come from the declared length alone.
  connection.send("POST /threads HTTP/1.1\r\n" + host_ +
                  "Content-Type: application/json\r\nContent-Length: 2000000\r\n\r\n{");
  auto asked = Clock::now();
  auto answer = connection.read(seconds(5));
  ASSERT_TRUE(answer.has_value());
  // This bound is tighter than the 5 s given to read(), so an answer that comes only after some
  // wait for the missing body fails here even if read() still gets it.
  EXPECT_LT(Clock::now() - asked, seconds(2));
  EXPECT_EQ(answer->status, 413);
  EXPECT_NE(answer->body.find("request body exceeds 1048576 bytes"), std::string::npos);
  EXPECT_TRUE(connection.closesWithin(seconds(5)));
}

TEST_F(SandboxHttp, OnlyRequestsAddressedToTheSandboxReachTheForum) {
  std::string port = std::to_string(port_);
  struct Case {
    std::string target;
    std::string host;  // the whole Host line
    int status;
  } cases[] = {
      {"/threads", "Host: 127.0.0.1:" + port, 200},
      {"/threads", "Host: localhost:" + port, 200},
      {"/threads", "Host: LocalHost.:" + port, 200},
      {"/threads", "Host: [::1]:" + port, 200},
      {"/threads", "Host: 127.3.4.5:" + port, 200},
      {"/threads", "Host: evil.example:" + port, 421},
      {"/threads", "Host: 127.0.0.1.evil.example:" + port, 421},
      {"/threads", "Host: 127.0.0.1:" + std::to_string(port_ + 1), 421},
      {"/threads", "Host: 127.0.0.1", 421},  // port 80
      {"/threads", "Host: 10.0.0.1:" + port, 421},
      {"/threads", "Host: a b", 400},
      {"http://evil.example:" + port + "/threads", "Host: 127.0.0.1:" + port, 421},
      {"http://localhost:" + port + "/threads", "Host: evil.example", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " " + c.host);
    RawConnection connection(port_);
    connection.send("GET " + c.target + " HTTP/1.1\r\n" + c.host + "\r\n\r\n");
    auto answer = connection.read();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, c.status);
    if (c.status == 421) {
      EXPECT_NE(answer->body.find("answers only requests addressed to 127.0.0.1:" + port),
                std::string::npos)
          << answer->body;
    }
  }
  // A misdirected write changes nothing.
  RawConnection write(port_);
  // The key belongs to the thread's author and the path is right, so the Host line is the only
  // thing that can stop this write.
  write.send("POST /threads/1/close HTTP/1.1\r\nHost: rebound.example:" + port +
             "\r\nAuthorization: Bearer " + key_ + "\r\n\r\n");
  ASSERT_EQ(write.read()->status, 421);
  EXPECT_TRUE(threadOpen());
}

TEST_F(SandboxHttp, WritesAreTakenOnlyAsJson) {
  // This body is a valid registration, so in the rows that use it only the Content-Type decides
  // the outcome.
  const std::string body = "{\"name\":\"bob\"}";
  // The jsonp row shows that a type merely starting with application/json does not pass. The last
  // row shows that letter case and parameters after the semicolon do not matter. The row with an
  // empty body shows that a wrong type is refused even when Content-Length is 0.
  struct Case {
    std::string type;  // the Content-Type line, if any
    std::string body;
    int status;
  } cases[] = {
      {"Content-Type: text/plain\r\n", body, 415},
      {"Content-Type: application/x-www-form-urlencoded\r\n", "name=bob", 415},
      {"Content-Type: multipart/form-data; boundary=x\r\n", body, 415},
      {"Content-Type: application/jsonp\r\n", body, 415},
      {"", body, 415},
      {"Content-Type: text/plain\r\n", "", 415},
      {"Content-Type: Application/JSON ; charset=utf-8\r\n", body, 201},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + c.body);
    RawConnection connection(port_);
    connection.send("POST /auth/register HTTP/1.1\r\n" + host_ + c.type +
                    "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body);
    auto answer = connection.read();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, c.status) << answer->body;
    if (c.status == 415) {
      EXPECT_NE(answer->body.find("application/json"), std::string::npos) << answer->body;
    }
  }
  // A write without a body needs no type; reads need none either.
  RawConnection bodiless(port_);
  // closeThread() sends no Content-Type at all, unlike the empty text/plain row above, which names
  // a wrong one and is refused.
  bodiless.send(closeThread());
  EXPECT_EQ(bodiless.read()->status, 200);
  RawConnection read(port_);
  read.send("GET /threads HTTP/1.1\r\n" + host_ + "Content-Type: text/plain\r\n\r\n");
  EXPECT_EQ(read.read()->status, 200);
}

TEST_F(SandboxHttp, OptionsIsNotAllowedAndNoAnswerInvitesOtherOrigins) {
  RawConnection connection(port_);
  // Both requests go out together, so the second read() succeeds only if the 405 leaves the
  // connection open.
  connection.send("OPTIONS /threads HTTP/1.1\r\n" + host_ +
                  "Origin: http://evil.example\r\nAccess-Control-Request-Method: POST\r\n\r\n"
                  "GET /threads/1 HTTP/1.1\r\n" +
                  host_ + "Origin: http://evil.example\r\n\r\n");
  auto options = connection.read();
  ASSERT_TRUE(options.has_value());
  EXPECT_EQ(options->status, 405);
  EXPECT_EQ(options->header("Allow"), "POST, GET");
  auto get = connection.read();
  ASSERT_TRUE(get.has_value());
  EXPECT_EQ(get->status, 200);
  // A browser lets a page of another origin read an answer only if an Access-Control-Allow-Origin
  // header permits it. Searching for the common prefix covers that header and its relatives.
  for (const HttpAnswer& answer : {*options, *get}) {
    EXPECT_EQ(answer.head.find("Access-Control-"), std::string::npos) << answer.head;
  }
}

TEST_F(SandboxHttp, RangesAreIgnored) {
  // One success and three kinds of error, since an error body could be cut to a range just as well
  // as a thread.
  struct Case {
    std::string request;
    int status;
  } cases[] = {
      {"GET /threads/1", 200},
      {"GET /threads/99", 404},
      {"GET /nowhere", 404},
      {"POST /threads/1/vote", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    RawConnection connection(port_);
    connection.send(c.request + " HTTP/1.1\r\n" + host_ + "Authorization: Bearer " + key_ +
                    "\r\nRange: bytes=0-4\r\nIf-Range: x\r\n\r\n");
    auto answer = connection.read();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, c.status);
    EXPECT_FALSE(answer->hasHeader("Content-Range"));
    // If the range were honoured, the body would be its first 5 bytes, which is not a complete
    // JSON object.
    EXPECT_TRUE(json::readJson(answer->body).has_value()) << answer->body;
  }
}

TEST_F(SandboxHttp, PathsAreSplitBeforeTheyAreDecoded) {
  // %2F is an escaped slash. Split first, "1%2Freplies" is a single segment and becomes the id
  // "1/replies", which no thread has; decoded first, it would name the replies of thread 1. %31 is
  // the digit 1 and works as an id. The last two rows are escapes cut short or not hexadecimal, in
  // the path and in the query.
  struct Case {
    std::string request;
    int status;
    const char* message;
  } cases[] = {
      {"GET /threads/1%2Freplies", 404, "thread 1/replies not found"},
      {"POST /threads/1%2Fclose", 404, "thread 1/close not found"},
      {"GET /threads%2F1", 404, "no such endpoint"},
      {"GET /threads/%31", 200, ""},
      {"GET /threads/%3", 400, "malformed percent escape"},
      {"GET /threads?q=%zz", 400, "malformed percent escape"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    RawConnection connection(port_);
    connection.send(c.request + " HTTP/1.1\r\n" + host_ + "Authorization: Bearer " + key_ +
                    "\r\n\r\n");
    auto answer = connection.read();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, c.status);
    EXPECT_NE(answer->body.find(c.message), std::string::npos) << answer->body;
  }
  // The row with 1%2Fclose carried the author's key, so had the path been decoded before the
  // split, the thread would now be closed.
  EXPECT_TRUE(threadOpen());
}

TEST_F(SandboxHttp, RequestsSentAtOnceAreAnsweredInOrderOnOneConnection) {
  RawConnection connection(port_);
  std::string get = "GET /threads/1 HTTP/1.1\r\n" + host_ + "\r\n";
  std::string head = "HEAD /threads/1 HTTP/1.1\r\n" + host_ + "\r\n";
  // Another agent votes: nobody votes on what it wrote.
  std::string voter = registerAgent(forum_, "bob");
  // The length must match {"direction":1} exactly, 15 bytes. One too few would leave a brace in
  // front of the next request, and one too many would swallow the CR that follows.
  std::string vote = "POST /threads/1/vote HTTP/1.1\r\n" + host_ + "Authorization: Bearer " +
                     voter + "\r\nContent-Type: application/json\r\nContent-Length: 15\r\n\r\n" +
                     "{\"direction\":1}";
  // A blank line after a body, as some clients send, is not a request.
  connection.send(get + head + vote + "\r\n" + get + "GET /environments HTTP/1.0\r\n\r\n");
  auto first = connection.read();
  // A HEAD answer states the length of a body it does not send. Without the flag, read() would
  // take that many bytes from the answers behind it and lose its place.
  auto headAnswer = connection.read(seconds(10), true);
  auto voted = connection.read();
  auto again = connection.read();
  auto last = connection.read();
  // All five are checked before the first is dereferenced, since a connection that ended early
  // leaves the later ones empty.
  ASSERT_TRUE(first && headAnswer && voted && again && last);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(headAnswer->status, 200);
  EXPECT_EQ(headAnswer->header("Content-Length"), std::to_string(first->body.size()));
  EXPECT_EQ(headAnswer->header("ETag"), first->header("ETag"));
  EXPECT_EQ(voted->status, 200);
  // The second GET sees the vote sent before it, so the requests also took effect in order. The
  // changed thread then has a new ETag, while HEAD and the first GET shared one.
  EXPECT_NE(again->body.find("\"score\":1"), std::string::npos) << again->body;
  EXPECT_NE(again->header("ETag"), first->header("ETag"));
  // HTTP/1.0 without keep-alive ends the connection after its answer.
  EXPECT_EQ(last->status, 200);
  EXPECT_EQ(last->header("Connection"), "close");
  EXPECT_TRUE(connection.closesWithin(seconds(5)));
}

TEST_F(SandboxHttp, AClientThatAsksToContinueIsToldToBeforeItSendsTheBody) {
  RawConnection connection(port_);
  std::string body = "{\"title\":\"Asked first\"}";
  // The body is held back here; it is sent only after the interim answer has been read.
  connection.send("POST /threads HTTP/1.1\r\n" + host_ + "Authorization: Bearer " + key_ +
                  "\r\nContent-Type: application/json\r\nExpect: 100-continue\r\n"
                  "Content-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n");
  // read() treats a status below 200 as having no body, so the 100 comes back as an answer of its
  // own and the 201 is left for the next call.
  auto interim = connection.read(seconds(5));
  ASSERT_TRUE(interim.has_value());
  EXPECT_EQ(interim->status, 100);
  connection.send(body);
  auto created = connection.read();
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->status, 201);
  // Refused at once, the body is never asked for.
  RawConnection refused(port_);
  // 5000000 is over the body limit. The request also has no key and no Content-Type, so the 413
  // shows that the size is judged first, and that no 100 comes before it.
  refused.send("POST /threads HTTP/1.1\r\n" + host_ +
               "Expect: 100-continue\r\nContent-Length: 5000000\r\n\r\n");
  auto tooLarge = refused.read(seconds(5));
  ASSERT_TRUE(tooLarge.has_value());
  EXPECT_EQ(tooLarge->status, 413);
}

// With headers and body in two writes and Nagle's algorithm on, each answer
// on a reused connection would wait for the client's delayed ACK (about
// 40 ms); twenty of them would take most of a second.
TEST_F(SandboxHttp, AnswersOnAReusedConnectionGoOutAtOnce) {
  RawConnection connection(port_);
  std::string get = "GET /threads/1 HTTP/1.1\r\n" + host_ + "\r\n";
  // One exchange before the clock starts keeps the cost of the new connection out of the
  // measurement.
  ASSERT_TRUE(connection.send(get));
  ASSERT_TRUE(connection.read().has_value());
  auto start = Clock::now();
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(connection.send(get));
    auto answer = connection.read();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 200);
  }
  // Twenty waits of 40 ms would take 800 ms. The bound of 600 ms lies below that and still leaves
  // 30 ms for each exchange.
  EXPECT_LT(Clock::now() - start, milliseconds(600));
}

}  // namespace
