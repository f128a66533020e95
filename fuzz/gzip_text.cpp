/*
 * Packs and unpacks gzip data in memory; the two functions share no state, and the reader sets up
 * a new zlib stream for each member. A failed zlib setup aborts, while bad or cut-off input to the
 * reader gives nullopt.
 */
#include "fuzz/gzip_text.h"

#include <zlib.h>

#include <cstdlib>

namespace fuzz {

std::string gzipMember(std::string_view data) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    std::abort();
  // The output must hold the whole member, since deflate is called just once, with Z_FINISH.
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::optional<std::string> gunzipMembers(std::string_view stream) {
  std::string out;
  while (!stream.empty()) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) std::abort();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    int result = Z_OK;
    char buffer[16384];
    while (result == Z_OK) {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      result = inflate(&z, Z_NO_FLUSH);
      out.append(buffer, sizeof buffer - z.avail_out);
      // With a full buffer the same code merely asks for more room, so the loop goes on.
      if (result == Z_BUF_ERROR && z.avail_out != 0) break;  // the input ran out
      if (result == Z_BUF_ERROR) result = Z_OK;
    }
    // What inflate left unread begins the next member.
    size_t used = stream.size() - z.avail_in;
    inflateEnd(&z);
    if (result != Z_STREAM_END) return std::nullopt;
    stream.remove_prefix(used);
  }
  return out;
}

}  // namespace fuzz
