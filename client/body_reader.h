// Where the bytes of a response body go as the HTTP library hands them over.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "client/body.h"
#include "client/gzip_decoder.h"
#include "client/response_head.h"

namespace client {

// Why a body could not be read whole.
enum class ReadFault {
  None,
  OutOfMemory,   // the body did not fit in memory
  TimedOut,      // the time limit passed while reading or decoding
  NotGzip,       // announced as gzip, but not a valid gzip stream
  Truncated,     // the gzip stream ended before its end
  TrailingData,  // bytes after the gzip stream
  NoDecoder,     // the gzip library could not be loaded
};

// The error text of a fault: one line, without URL.
std::string_view readFaultText(ReadFault fault);

// Takes the body of the final response into a Body: as received, or decoded
// when it is gzip; skipped when it is not used (304, a followed redirect).
// Nothing here throws: a fault stops the reading and is kept.
class BodyReader {
 public:
  using Clock = std::chrono::steady_clock;

  BodyReader(Body& body, Clock::time_point deadline) : body_(body), deadline_(deadline) {}

  // The header block has ended: the bytes that follow are taken as it says.
  void start(const ResponseHead& head) noexcept;
  // The next bytes of the body; false when reading must stop (see fault()).
  bool take(std::string_view bytes) noexcept;
  // The transfer ended without error: a gzip stream must have ended too.
  void finish() noexcept;

  ReadFault fault() const { return fault_; }
  // The body has arrived whole by its own framing, without a fault so far:
  // all the bytes its Content-Length announced, or a status that has no
  // body. Whatever the transfer did after that cannot make it less whole.
  bool completeByLength() const noexcept {
    return fault_ == ReadFault::None && (noBody_ || (expected_ && received_ == *expected_));
  }

 private:
  Body& body_;
  Clock::time_point deadline_;
  bool noBody_ = false;               // 204 or 304
  std::optional<uint64_t> expected_;  // the announced length of the bytes on the wire
  uint64_t received_ = 0;             // bytes taken, before any decoding
  bool keep_ = true;
  std::unique_ptr<GzipDecoder> gzip_;
  ReadFault fault_ = ReadFault::None;
};

}  // namespace client
