/*
 * Feeds header blocks to ResponseHead line by line and checks what it keeps of them. The read
 * helper plays the part of the transport, and an empty string in its list is the blank line that
 * ends a block. Framing, encoding and faults are decided only at that blank line, so a test that
 * wants a verdict has to include it. Other tests leave it out, or use an interim status, to see
 * that no verdict is given.
 */
#include "client/response_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using client::ResponseHead;

ResponseHead read(const std::vector<std::string>& lines) {
  ResponseHead head;
  // The line end is added here, so the empty string arrives as a bare CRLF, which trims to nothing
  // and ends the block.
  for (const std::string& line : lines) head.line(line + "\r\n");
  return head;
}

// The two longest lengths sit on either side of the signed 64-bit limit. Before the last digit the
// value is 922337203685477580; a final 7 allows exactly (limit - 7) / 10 = 922337203685477580,
// while a final 8 allows only 922337203685477579 and is too large. Repeated headers and comma
// lists end up in the same list, so "10, 10" behaves like two equal headers.
TEST(ResponseHead, FramingAndEncoding) {
  struct Case {
    std::vector<std::string> headers;
    std::optional<uint64_t> length;
    bool chunked, gzip;
    std::optional<std::string> fault;
  } cases[] = {
      {{}, std::nullopt, false, false, std::nullopt},
      {{"Content-Length: 10"}, 10, false, false, std::nullopt},
      {{"content-length:  10 "}, 10, false, false, std::nullopt},
      {{"Content-Length: 10", "Content-Length: 10"}, 10, false, false, std::nullopt},
      {{"Content-Length: 10, 10"}, 10, false, false, std::nullopt},
      {{"Content-Length: 9223372036854775807"}, 9223372036854775807u, false, false, std::nullopt},
      {{"Content-Length: 5", "Content-Length: 10"},
       std::nullopt,
       false,
       false,
       "conflicting Content-Length values \"5\" and \"10\""},
      {{"Content-Length: 5, 6"},
       std::nullopt,
       false,
       false,
       "conflicting Content-Length values \"5\" and \"6\""},
      {{"Content-Length: 9223372036854775808"},
       std::nullopt,
       false,
       false,
       "Content-Length \"9223372036854775808\" is too large"},
      {{"Content-Length: -1"}, std::nullopt, false, false, "invalid Content-Length \"-1\""},
      {{"Content-Length: 0x10"}, std::nullopt, false, false, "invalid Content-Length \"0x10\""},
      {{"Content-Length:"}, std::nullopt, false, false, "invalid Content-Length \"\""},
      // Chunked framing wins over a length, but not over lengths that disagree.
      {{"Transfer-Encoding: chunked", "Content-Length: 3"},
       std::nullopt,
       true,
       false,
       std::nullopt},
      {{"Transfer-Encoding: Chunked", "Content-Length: 99999999999999999999"},
       std::nullopt,
       true,
       false,
       std::nullopt},
      {{"Transfer-Encoding: chunked", "Content-Length: 3", "Content-Length: 4"},
       std::nullopt,
       true,
       false,
       "conflicting Content-Length values \"3\" and \"4\""},
      {{"Transfer-Encoding: gzip, chunked"},
       std::nullopt,
       false,
       false,
       "unsupported transfer encoding \"gzip, chunked\""},
      {{"Transfer-Encoding: identity"},
       std::nullopt,
       false,
       false,
       "unsupported transfer encoding \"identity\""},
      // Only gzip alone is decoded; anything else is passed on as received.
      {{"Content-Encoding: gzip"}, std::nullopt, false, true, std::nullopt},
      {{"Content-Encoding: GZIP"}, std::nullopt, false, true, std::nullopt},
      {{"Content-Encoding: br"}, std::nullopt, false, false, std::nullopt},
      {{"Content-Encoding: x-gzip"}, std::nullopt, false, false, std::nullopt},
      {{"Content-Encoding: gzip, gzip"}, std::nullopt, false, false, std::nullopt},
      {{"Content-Encoding: gzip", "Content-Encoding: br"},
       std::nullopt,
       false,
       false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    // Header lines alone would leave the status at 0, which counts as interim, and the block would
    // never end.
    std::vector<std::string> lines{"HTTP/1.1 200 OK"};
    lines.insert(lines.end(), c.headers.begin(), c.headers.end());
    lines.push_back("");
    SCOPED_TRACE(::testing::PrintToString(c.headers));
    ResponseHead head = read(lines);
    EXPECT_TRUE(head.ended());
    // A fault still ends the block; it only keeps it from being complete.
    EXPECT_EQ(head.complete(), !c.fault);
    EXPECT_EQ(head.fault, c.fault);
    // Parsing stops at the first fault, so the framing fields may be half decided by then, and
    // those columns are not compared in fault rows.
    if (!c.fault) {
      EXPECT_EQ(head.contentLength, c.length);
      EXPECT_EQ(head.chunked, c.chunked);
      EXPECT_EQ(head.gzip, c.gzip);
    }
  }
}

TEST(ResponseHead, OnlyTheFinalBlockCountsAndTrailersChangeNothing) {
  // The second status line resets the whole object, which drops the interim ETag. Within the final
  // block the first ETag wins and the empty Last-Modified is passed over. After the blank line
  // both trailers are ignored, and so is the blank line that follows them.
  ResponseHead head =
      read({"HTTP/1.1 100 Continue", "ETag: \"interim\"", "", "HTTP/1.1 200 OK", "ETag: \"final\"",
            "ETag: \"second\"", "Last-Modified: ", "Transfer-Encoding: chunked", "",
            "ETag: \"trailer\"", "Content-Length: 1", ""});
  EXPECT_TRUE(head.complete());
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.etag, "\"final\"");
  EXPECT_EQ(head.lastModified, "");
  EXPECT_TRUE(head.chunked);
  // Had the trailer counted, its Content-Length would have joined the list of lengths.
  EXPECT_EQ(head.contentLength, std::nullopt);
}

TEST(ResponseHead, StatusLineIsAVersionAndThreeDigitsFrom100To999) {
  struct Case {
    const char* line;
    long status;  // 0: malformed
  } cases[] = {
      {"HTTP/1.1 200 OK", 200},  {"HTTP/1.0 404 Not Found", 404},
      {"HTTP/1.1 200", 200},     {"HTTP/1.1 200 ", 200},
      {"HTTP/2 201 ", 201},  // how libcurl writes an HTTP/2 status
      {"HTTP/3 999", 999},       {"HTTP/1.1 100 Continue", 100},
      {"HTTP/21 200", 0},                             // read by libcurl as status 1
      {"HTTP/261 200 OK", 0},    {"HTTP/2 000 ", 0},  // a relayed upstream that spoke no HTTP
      {"HTTP/1.1 099 Low", 0},   {"HTTP/1.1 99 Low", 0},
      {"HTTP/1.1 1000 High", 0}, {"HTTP/1.1 20x OK", 0},
      {"HTTP/1.1 2000", 0},      {"HTTP/1.1  200 OK", 0},
      {"HTTP/1. 200 OK", 0},     {"HTTP/x.1 200 OK", 0},
      {"HTTP/1.1", 0},           {"HTTP/", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ResponseHead head = read({c.line, ""});
    if (c.status) {
      // The status is taken from the three characters after the first space, so a line without a
      // reason phrase reads the same as one with it.
      EXPECT_EQ(head.status, c.status);
      EXPECT_EQ(head.fault, std::nullopt);
    } else {
      std::string shown(c.line);
      while (shown.ends_with(' ')) shown.pop_back();
      EXPECT_EQ(head.fault, "malformed status line \"" + shown + "\"");
      EXPECT_FALSE(head.complete());
    }
  }
}

TEST(ResponseHead, IncompleteBlocks) {
  // A line without a colon is skipped, and with no blank line after it the block stays open.
  EXPECT_FALSE(read({"HTTP/1.1 200 OK", "Content-Len"}).ended());
  EXPECT_FALSE(read({"HTTP/1.1 200 OK"}).ended());
  // The blank line does arrive here, but a status below 200 leaves the block open for the final
  // response.
  EXPECT_FALSE(read({"HTTP/1.1 103 Early Hints", ""}).ended());
}

TEST(ResponseHead, BodyIsUsedUnlessNotModifiedOrFollowed) {
  // Only the status and Location decide the result, so it is meaningful once all header lines have
  // been read.
  EXPECT_TRUE(read({"HTTP/1.1 200 OK", ""}).bodyIsUsed());
  EXPECT_TRUE(read({"HTTP/1.1 404 Not Found", ""}).bodyIsUsed());
  EXPECT_TRUE(read({"HTTP/1.1 302 Found", ""}).bodyIsUsed());  // no Location: it is the answer
  // 300 is not among the redirects that are followed, so its Location does not matter.
  EXPECT_TRUE(read({"HTTP/1.1 300 Multiple Choices", "Location: /x", ""}).bodyIsUsed());
  EXPECT_FALSE(read({"HTTP/1.1 302 Found", "Location: /x", ""}).bodyIsUsed());
  // An empty Location is no Location at all.
  EXPECT_TRUE(read({"HTTP/1.1 301 Moved", "Location:  ", ""}).bodyIsUsed());
  // The empty first Location leaves the field unset, so the second one can still fill it and the
  // redirect is followed.
  EXPECT_FALSE(read({"HTTP/1.1 301 Moved", "Location:", "Location: /y", ""}).bodyIsUsed());
  // 304 needs no Location to make the body unwanted.
  EXPECT_FALSE(read({"HTTP/2 304", ""}).bodyIsUsed());
}

}  // namespace
