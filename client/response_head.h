// The header block of a response, read line by line as it arrives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace client {

// True for the statuses whose Location is followed.
bool isFollowedRedirect(long status);

// What the client keeps of a response's header block, and how its body is
// framed and encoded. A status line starts a new block, so interim (1xx)
// responses leave nothing behind; lines after the final block has ended
// (trailers of a chunked body) change nothing.
class ResponseHead {
 public:
  // Takes one line as received, with or without its line end.
  void line(std::string_view text);

  // The final response's block has ended, and nothing in it is unsound.
  bool complete() const { return ended_ && !fault; }
  // The block has ended (sound or not).
  bool ended() const { return ended_; }
  // The body is wanted: not for 304, nor for a redirect that will be followed.
  bool bodyIsUsed() const;

  long status = 0;                        // of the current block
  std::string etag;                       // first ETag of the block, "" when absent
  std::string lastModified;               // first Last-Modified of the block
  std::optional<std::string> location;    // first non-empty Location of the block
  std::optional<uint64_t> contentLength;  // the announced length that frames the body
  bool chunked = false;                   // Transfer-Encoding: chunked frames the body
  bool gzip = false;                      // Content-Encoding is gzip alone: decode it
  std::optional<std::string> fault;       // why the block cannot be trusted: one line

 private:
  void startBlock(std::string_view statusLine);
  void header(std::string_view name, std::string_view value);
  void end();

  bool ended_ = false;
  std::vector<std::string> lengths_;    // every Content-Length value, as written
  std::vector<std::string> transfer_;   // Transfer-Encoding codings, lower case
  std::vector<std::string> encodings_;  // Content-Encoding codings, lower case
};

}  // namespace client
