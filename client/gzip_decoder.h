// Decoding a gzip-compressed body as it arrives.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "client/body.h"

namespace client {

// How decoding went so far.
enum class GzipStatus {
  Ok,
  NotGzip,       // the bytes are not a valid gzip stream
  TrailingData,  // bytes follow the last gzip member that start no new one
  Truncated,     // the body ended inside a gzip member
  OutOfMemory,   // the decoded body did not fit in memory
  TimedOut,      // the deadline passed while decoding
  NoLibrary,     // zlib could not be loaded
};

// Decodes a gzip stream of one or more members (as gzip itself reads them)
// onto the end of a Body, piece by piece. zlib is loaded at the first use, the
// way the HTTP library is, and is already in memory then as one of its
// dependencies.
class GzipDecoder {
 public:
  using Clock = std::chrono::steady_clock;

  explicit GzipDecoder(Clock::time_point deadline);
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  // Decodes the next compressed bytes onto body. After a status other than
  // Ok, nothing more is decoded.
  GzipStatus decode(std::string_view input, Body& body) noexcept;
  // The status once the body has ended: Truncated when a member is unfinished.
  GzipStatus finish() noexcept;

 private:
  struct Stream;
  Clock::time_point deadline_;
  std::unique_ptr<Stream> stream_;
  GzipStatus status_ = GzipStatus::Ok;
  bool started_ = false;         // some input has arrived
  bool betweenMembers_ = false;  // the last member ended and no new one has begun
};

}  // namespace client
