/*
 * Checks the gzip decoder against streams that zlib's own deflate makes in memory, so the expected
 * output is known byte for byte. A helper feeds a stream to a fresh decoder in pieces of a fixed
 * size and returns the first status that is not Ok, or else what finish() says. The deadline test
 * drives the decoder directly, to see that a failed status stays.
 */
#include "client/gzip_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

using client::Body;
using client::GzipDecoder;
using client::GzipStatus;

std::string gzip(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // One call completes the stream because out has room for deflateBound bytes and more; total_out
  // then tells how much was used.
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

GzipDecoder::Clock::time_point later() {
  return GzipDecoder::Clock::now() + std::chrono::hours(1);
}

// Decodes stream handed over in pieces of step bytes; the final status.
GzipStatus decode(const std::string& stream, size_t step, Body& body) {
  GzipDecoder decoder(later());
  for (size_t at = 0; at < stream.size(); at += step) {
    GzipStatus status = decoder.decode(std::string_view(stream).substr(at, step), body);
    if (status != GzipStatus::Ok) return status;
  }
  // Only finish() can report a cut stream. For an empty one the loop never runs, and finish()
  // gives Ok because no input has started a member.
  return decoder.finish();
}

// The numbers run 0, 919, 838 and so on. The final resize may split the last record, which does no
// harm as only bytes are compared.
std::string text(size_t bytes) {
  std::string out;
  for (size_t i = 0; out.size() < bytes; ++i)
    out += "{\"n\":" + std::to_string(i * 7919 % 1000) + "},";
  out.resize(bytes);
  return out;
}

TEST(GzipDecoder, WholeStreamsInAnyPiecesAndSeveralMembers) {
  std::string one = text(300000);
  std::string two = "second member";
  for (size_t step : {1u, 3u, 1000u, 1u << 20}) {
    SCOPED_TRACE(step);
    Body body;
    EXPECT_EQ(decode(gzip(one), step, body), GzipStatus::Ok);
    EXPECT_TRUE(body == one);
    Body both;
    EXPECT_EQ(decode(gzip(one) + gzip("") + gzip(two), step, both), GzipStatus::Ok);
    EXPECT_TRUE(both == one + two);
  }
}

TEST(GzipDecoder, EmptyBodyIsNoStreamAtAll) {
  Body body;
  EXPECT_EQ(decode("", 1, body), GzipStatus::Ok);
  EXPECT_TRUE(body.empty());
}

// A stream cut anywhere, in its header, its data or its trailer, is never
// taken for a whole one.
TEST(GzipDecoder, StreamCutAnywhereIsTruncated) {
  std::string whole = gzip(text(5000));
  // Starts at 1 because a cut at 0 leaves an empty body, which is Ok.
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    Body body;
    GzipStatus status = decode(whole.substr(0, cut), 7, body);
    EXPECT_EQ(status, GzipStatus::Truncated) << "cut at " << cut;
  }
  Body body;
  EXPECT_EQ(decode(gzip("a") + gzip("b").substr(0, 5), 100, body), GzipStatus::Truncated);
}

// After a whole member the next byte decides: 0x1f begins a new member, which zlib then rejects as
// NotGzip, while another byte is TrailingData at once. The second case keeps the ten-byte header,
// so there the compressed data is what fails.
TEST(GzipDecoder, BytesThatAreNotGzip) {
  struct Case {
    std::string stream;
    GzipStatus status;
  } cases[] = {
      {"plain text, not gzip", GzipStatus::NotGzip},
      {gzip("x").substr(0, 10) + std::string(20, '\xff'), GzipStatus::NotGzip},
      {gzip("x") + "trailing", GzipStatus::TrailingData},
      {gzip("x") + std::string(8, '\0'), GzipStatus::TrailingData},
      {gzip("x") + "\x1f" + "not a header", GzipStatus::NotGzip},
  };
  for (const Case& c : cases) {
    Body body;
    EXPECT_EQ(decode(c.stream, 4, body), c.status);
  }
}

TEST(GzipDecoder, DeadlineStopsDecoding) {
  Body body;
  // The clock is read after each inflate step, so a deadline of now stops the first call after one
  // step.
  GzipDecoder decoder(GzipDecoder::Clock::now());
  EXPECT_EQ(decoder.decode(gzip(text(3 << 20)), body), GzipStatus::TimedOut);
  EXPECT_EQ(decoder.decode(gzip("more"), body), GzipStatus::TimedOut);  // it stays stopped
  EXPECT_EQ(decoder.finish(), GzipStatus::TimedOut);
}

}  // namespace
