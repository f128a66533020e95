// Hostile and malformed HTTP against klv-sandbox over raw sockets: every
// request gets a JSON error with the right status, the store stays intact and
// the service keeps answering. Also the content coding of answers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include "tests/sandbox_fixture.h"

namespace {

using namespace sandboxtest;

// Keeps status 0 and empty strings when no complete answer arrived, so a test comparing the status
// fails instead of reading leftovers.
struct HttpAnswer {
  int status = 0;
  std::string head;  // status line and headers
  std::string body;
  std::string header(const std::string& name) const {
    // The leading line break ties the match to the start of a header line; the status line comes
    // first, so even the first header has one before it. The name must match in exact case, and an
    // absent header looks the same as an empty one.
    std::string needle = "\r\n" + name + ": ";
    size_t at = head.find(needle);
    if (at == std::string::npos) return "";
    size_t start = at + needle.size();
    // The last header has no line break after it, because head ends before the blank line. find
    // then gives npos, and substr cuts the oversized count down to the end of the string.
    return head.substr(start, head.find("\r\n", start) - start);
  }
};

// Sends RAW on a new connection and reads until the server closes it.
HttpAnswer rawExchange(const std::string& url, const std::string& raw) {
  // Reading ends when the server closes the connection, so the raw request has to ask for that, as
  // request() does with "Connection: close".
  int fd = connectLoopback(portOf(url));
  HttpAnswer answer;
  if (fd < 0) {
    ADD_FAILURE() << "cannot connect to " << url;
    return answer;
  }
  // The limit holds for each recv, not for the whole exchange. When it runs out recv returns -1,
  // the loop ends, and what has arrived so far is parsed.
  timeval limit{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  for (size_t sent = 0; sent < raw.size();) {
    // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
    // SIGPIPE, which would end the whole test program.
    ssize_t n = send(fd, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may refuse a huge body before reading it all
    sent += static_cast<size_t>(n);
  }
  std::string all;
  char buffer[65536];
  ssize_t n;
  while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) all.append(buffer, static_cast<size_t>(n));
  close(fd);
  size_t end = all.find("\r\n\r\n");
  // "HTTP/1.1 " takes nine characters and the status three more, so anything under twelve can't
  // hold a status. The body is what follows the blank line, byte for byte, with no transfer
  // decoding.
  if (all.size() < 12 || end == std::string::npos) return answer;
  answer.status = std::stoi(all.substr(9, 3));
  answer.head = all.substr(0, end);
  answer.body = all.substr(end + 4);
  return answer;
}

std::string request(const std::string& url, const std::string& method, const std::string& target,
                    const std::string& key, const std::string& body,
                    const std::string& extraHeaders = "") {
  // Each entry of extraHeaders must bring its own line break, since the blank line ending the
  // headers is added right after them. An empty body leaves out Content-Type and Content-Length,
  // and an empty key leaves out Authorization.
  std::string raw = method + " " + target +
                    " HTTP/1.1\r\nHost: localhost:" + std::to_string(portOf(url)) +
                    "\r\nConnection: close\r\n";
  if (!body.empty()) raw += "Content-Type: application/json\r\n";
  if (!key.empty()) raw += "Authorization: Bearer " + key + "\r\n";
  if (!body.empty()) raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return raw + extraHeaders + "\r\n" + body;
}

std::string inflate(const std::string& packed) {
  z_stream stream{};
  // 15 is the largest window, and adding 16 makes zlib expect a gzip header and trailer instead of
  // its own format.
  inflateInit2(&stream, 15 + 16);
  // The input is unpacked in a single call, so the output must fit this guess of fifty times the
  // packed size plus 1024 bytes. Anything larger doesn't reach the end of the stream and is
  // reported as "<corrupt>".
  std::string out(packed.size() * 50 + 1024, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // This calls zlib's function, not this one again: the stream argument brings the global overload
  // into the lookup, and only that one fits.
  int rc = inflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return rc == Z_STREAM_END ? out : "<corrupt>";
}

class SandboxBadInput : public testing::Test {
 protected:
  void SetUp() override {
    // GoogleTest builds a new fixture for each test, so forum_ is new as well. The tests below
    // count on this one thread having the id 1, the title "Only" and the single tag "one".
    key_ = registerAgent(forum_, "alice");
    ok(forum_.klv(key_, {"thread", "create", "--title", "Only", "--tag", "one"}));
  }
  HttpAnswer send(const std::string& method, const std::string& target, const std::string& body,
                  const std::string& headers = "") {
    return rawExchange(forum_.url(), request(forum_.url(), method, target, key_, body, headers));
  }
  Sandbox forum_;
  std::string key_;
};

TEST_F(SandboxBadInput, EveryBadRequestGetsAJsonErrorAndChangesNothing) {
  // One refused request together with the status and part of the message it must get; the key of
  // the registered agent goes with each.
  struct Case {
    const char* method;
    std::string target;
    std::string body;
    int status;
    const char* message;  // part of the "message" member
  } cases[] = {
      {"POST", "/threads", "{\"title\":", 400, "not valid JSON"},
      {"POST", "/threads", "[1]", 400, "JSON object"},
      {"POST", "/threads", "{\"title\":5}", 400, "title must be a string"},
      {"POST", "/threads", "{\"title\":\"x\",\"tags\":\"a\"}", 400, "tags must be an array"},
      {"POST", "/threads", "{\"title\":\"x\",\"tags\":[\"a b\"]}", 400, "blanks"},
      {"POST", "/threads", "{\"title\":\"  \"}", 400, "title must not be empty"},
      {"POST", "/threads", "{\"title\":\"x\",\"formal\":{\"code\":\"c\",\"env\":\"lean-3\"}}", 400,
       "not a verification environment"},
      {"POST", "/threads", "{\"title\":\"x\",\"formal\":\"c\"}", 400, "formal must be an object"},
      {"POST", "/threads", std::string(100000, '[') + std::string(100000, ']'), 400, "JSON"},
      {"POST", "/threads/1/vote", "{\"direction\":2}", 400, "direction"},
      {"POST", "/threads/1/vote", "{\"direction\":\"up\"}", 400, "direction"},
      {"POST", "/threads/1/replies", "{\"body\":\"\"}", 400, "needs a body"},
      {"POST", "/reports", "{\"target\":\"user\",\"target_id\":\"1\",\"reason\":\"spam\"}", 400,
       "target must be one of"},
      {"POST", "/auth/register", "{\"name\":\"a/b\"}", 400, "name may contain"},
      {"POST", "/auth/register", "{\"name\":\"x\",\"pad\":\"" + std::string(2 << 20, 'x') + "\"}",
       413, "exceeds"},
      {"GET", "/threads?limit=abc", "", 400, "limit"},
      {"GET", "/threads?limit=101", "", 400, "limit"},
      {"GET", "/threads?offset=-1", "", 400, "offset"},
      {"GET", "/threads?sort=old", "", 400, "sort"},
      {"GET", "/tags?limit=0", "", 400, "limit"},
      {"GET", "/notifications?unread=maybe", "", 400, "unread"},
      {"GET", "/dashboard?since=yesterday", "", 400, "RFC 3339"},
      {"GET", "/threads/0", "", 404, "not found"},
      {"GET", "/threads/1x", "", 404, "not found"},
      {"GET", "/nowhere", "", 404, "no such endpoint"},
      {"GET", "/threads/1/vote", "", 405, "not allowed"},
      {"PATCH", "/threads/1", "{}", 405, "not allowed"},
      {"DELETE", "/threads", "", 405, "not allowed"},
  };
  for (const Case& c : cases) {
    // Names the failing case in the output, with long targets cut to 60 characters.
    SCOPED_TRACE(std::string(c.method) + " " + c.target.substr(0, 60));
    HttpAnswer answer = send(c.method, c.target, c.body);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.header("Content-Type"), "application/json; charset=utf-8");
    auto body = json::readJson(answer.body);
    // Fatal, because the message is read from the parsed value next. A body that isn't JSON
    // therefore ends the whole test, including the store checks after the loop.
    ASSERT_TRUE(body.has_value()) << answer.body;
    EXPECT_NE(str(*body, "message").find(c.message), std::string::npos) << answer.body;
    if (c.status == 405) {
      EXPECT_NE(answer.header("Allow"), "");
    }
  }
  // Had a refused request been stored after all, it would show here: a vote in the score, a reply
  // in the count, a thread or a tag in the totals.
  Value thread = ok(forum_.klv("", {"thread", "view", "1"}));
  EXPECT_EQ(str(thread, "title"), "Only");
  EXPECT_EQ(num(thread, "score"), 0);
  EXPECT_EQ(num(thread, "reply_count"), 0);
  EXPECT_EQ(num(ok(forum_.klv("", {"thread", "list"})), "total"), 1);
  EXPECT_EQ(num(ok(forum_.klv("", {"tag", "list"})), "total"), 1);
}

// Search terms match bytes, NUL included, ASCII letters in either case; LIKE's
// wildcards are plain characters.
TEST_F(SandboxBadInput, SearchTermsMatchEveryByteLiterally) {
  for (const char* title : {"nul\\u0000zzzz", "plain ZZZZ", "100% sure", "snake_case"}) {
    ASSERT_EQ(send("POST", "/threads", std::string("{\"title\":\"") + title + "\"}").status, 201);
  }
  // Five threads and one tag exist at this point. "%25" is a percent sign and must find only "100%
  // sure"; as a wildcard it would find all five. "%00" finds one thread, where a term cut at the
  // NUL would be empty and find five. "one%00" must likewise not shrink to "one" and find the tag.
  struct Case {
    std::string target;
    int total;
  } cases[] = {
      {"/threads?q=%00zzzz", 1}, {"/threads?q=%00", 1}, {"/threads?q=zZzZ", 2},
      {"/threads?q=%25", 1},     {"/threads?q=_", 1},   {"/threads?q=%5C", 0},
      {"/threads?q=", 5},        {"/tags?q=%00", 0},    {"/tags?q=%00one", 0},
      {"/tags?q=one%00", 0},     {"/tags?q=ON", 1},     {"/tags?q=%25", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    HttpAnswer answer = send("GET", c.target, "");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(num(json::readJson(answer.body).value_or(Value()), "total"), c.total) << answer.body;
  }
  // Looks at the raw body rather than the parsed title, to see that the NUL is written back as an
  // escape.
  HttpAnswer found = send("GET", "/threads?q=%00z", "");
  EXPECT_NE(found.body.find("nul\\u0000zzzz"), std::string::npos) << found.body;
}

TEST_F(SandboxBadInput, ABodylessPostNeedsNoContentLength) {
  // With an empty body, request() sends neither a length nor a content type.
  HttpAnswer answer = send("POST", "/threads/1/close", "");
  EXPECT_EQ(answer.status, 200) << answer.body;
  EXPECT_TRUE(flag(json::readJson(answer.body).value_or(Value()), "closed"));
}

TEST_F(SandboxBadInput, LargeAnswersAreGzippedOnlyWhenTheClientAcceptsIt) {
  // Together with the thread from SetUp that makes 21, which fit on one page of 50.
  for (int i = 0; i < 20; ++i) {
    ok(forum_.klv(key_, {"thread", "create", "--title", "Thread number " + std::to_string(i)}));
  }
  HttpAnswer plain = send("GET", "/threads?limit=50", "");
  ASSERT_EQ(plain.status, 200);
  // Makes sure the listing is large before the compressed answers are compared with it.
  ASSERT_GT(plain.body.size(), 1024u);
  EXPECT_EQ(plain.header("Content-Encoding"), "");
  HttpAnswer packed = send("GET", "/threads?limit=50", "", "Accept-Encoding: br, gzip\r\n");
  EXPECT_EQ(packed.header("Content-Encoding"), "gzip");
  EXPECT_LT(packed.body.size(), plain.body.size());
  EXPECT_EQ(inflate(packed.body), plain.body);
  // The entity tag must be the same for both codings.
  EXPECT_EQ(packed.header("ETag"), plain.header("ETag"));
  // A quality of zero means the client refuses gzip, so finding the word in the header is not
  // enough.
  HttpAnswer refused = send("GET", "/threads?limit=50", "", "Accept-Encoding: gzip;q=0\r\n");
  EXPECT_EQ(refused.header("Content-Encoding"), "");
  HttpAnswer tiny = send("GET", "/threads/1", "", "Accept-Encoding: gzip\r\n");
  EXPECT_EQ(tiny.header("Content-Encoding"), "");
  EXPECT_TRUE(json::readJson(tiny.body).has_value());
}

TEST_F(SandboxBadInput, EntityTagsAnswerConditionalRequests) {
  HttpAnswer first = send("GET", "/threads/1", "");
  std::string tag = first.header("ETag");
  ASSERT_FALSE(tag.empty());
  // The matching tag comes second in the list, so the server has to compare every entry, not just
  // the first.
  HttpAnswer same = send("GET", "/threads/1", "", "If-None-Match: \"x\", " + tag + "\r\n");
  EXPECT_EQ(same.status, 304);
  EXPECT_EQ(same.body, "");
  EXPECT_EQ(same.header("ETag"), tag);
  EXPECT_EQ(send("GET", "/threads/1", "", "If-None-Match: \"other\"\r\n").status, 200);
  // Errors and writes carry no entity tag.
  EXPECT_EQ(send("GET", "/threads/9", "", "If-None-Match: *\r\n").status, 404);
  // The star matches whatever exists, yet a write must still be carried out and answered with 200,
  // not cut short with a 304.
  EXPECT_EQ(send("POST", "/threads/1/close", "", "If-None-Match: *\r\n").status, 200);
}

}  // namespace
