#include "client/body_reader.h"

#include <new>

namespace client {
namespace {

ReadFault faultOf(GzipStatus status) {
  switch (status) {
    case GzipStatus::Ok:
      return ReadFault::None;
    case GzipStatus::NotGzip:
      return ReadFault::NotGzip;
    case GzipStatus::TrailingData:
      return ReadFault::TrailingData;
    case GzipStatus::Truncated:
      return ReadFault::Truncated;
    case GzipStatus::OutOfMemory:
      return ReadFault::OutOfMemory;
    case GzipStatus::TimedOut:
      return ReadFault::TimedOut;
    case GzipStatus::NoLibrary:
      return ReadFault::NoDecoder;
  }
  return ReadFault::NotGzip;
}

}  // namespace

std::string_view readFaultText(ReadFault fault) {
  switch (fault) {
    case ReadFault::None:
      return "";
    case ReadFault::OutOfMemory:
      return "out of memory while reading body";
    case ReadFault::TimedOut:
      return "time limit exceeded while reading body";  // the client names the limit
    case ReadFault::NotGzip:
      return "body announced as gzip is not valid gzip";
    case ReadFault::Truncated:
      return "gzip body ended before its compressed stream did";
    case ReadFault::TrailingData:
      return "gzip body has data after its compressed stream";
    case ReadFault::NoDecoder:
      return "cannot load the gzip library libz.so.1";
  }
  return "";
}

void BodyReader::start(const ResponseHead& head) noexcept {
  noBody_ = head.status == 204 || head.status == 304;
  expected_ = head.contentLength;
  keep_ = head.bodyIsUsed();
  if (!keep_) return;
  if (head.gzip) {
    gzip_.reset(new (std::nothrow) GzipDecoder(deadline_));
    if (!gzip_) fault_ = ReadFault::OutOfMemory;
    return;
  }
  // Room for the whole body at once. Only address space is taken, so a
  // length far beyond what arrives costs nothing, and one that cannot be had
  // leaves the body to grow as it arrives.
  if (head.contentLength) body_.reserve(*head.contentLength);
}

bool BodyReader::take(std::string_view bytes) noexcept {
  if (fault_ != ReadFault::None) return false;
  received_ += bytes.size();
  // The time limit holds here too, whatever the body or the decoder is
  // doing: growing the body may take as long as the reads do.
  if (Clock::now() >= deadline_) {
    fault_ = ReadFault::TimedOut;
  } else if (!keep_) {
    return true;
  } else if (gzip_) {
    fault_ = faultOf(gzip_->decode(bytes, body_));
  } else if (!body_.append(bytes)) {
    fault_ = ReadFault::OutOfMemory;
  }
  return fault_ == ReadFault::None;
}

void BodyReader::finish() noexcept {
  if (gzip_ && fault_ == ReadFault::None) fault_ = faultOf(gzip_->finish());
}

}  // namespace client
