// zlib is opened with dlopen, like the HTTP library: linking it would load it
// on every start, also for the runs that send nothing, and by the time a
// compressed body arrives it is in memory anyway, loaded by libcurl.
#include "client/gzip_decoder.h"

#include <dlfcn.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>
#include <optional>

namespace client {
namespace {

// Output is decoded this much at a time, and the deadline looked at between.
constexpr size_t kOutputStep = size_t{1} << 20;
constexpr int kGzipOnly = 15 + 16;  // largest window, gzip header and trailer
constexpr unsigned char kGzipMagic = 0x1f;

// The zlib functions in use, resolved from the loaded library.
struct ZlibApi {
  int (*init)(z_streamp, int, const char*, int);
  int (*step)(z_streamp, int);
  int (*end)(z_streamp);
  int (*reset)(z_streamp);
};

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

std::optional<ZlibApi> loadZlib() {
  void* library = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!library) return std::nullopt;
  ZlibApi api{};
  bool ok = resolve(library, "inflateInit2_", api.init) && resolve(library, "inflate", api.step) &&
            resolve(library, "inflateEnd", api.end) && resolve(library, "inflateReset", api.reset);
  if (!ok) return std::nullopt;
  return api;
}

// The library, loaded once per process and never unloaded.
const ZlibApi* zlib() {
  static const std::optional<ZlibApi> api = loadZlib();
  return api ? &*api : nullptr;
}

}  // namespace

struct GzipDecoder::Stream {
  const ZlibApi& api;
  z_stream z{};
  explicit Stream(const ZlibApi& zlibApi) : api(zlibApi) {}
  ~Stream() { api.end(&z); }
};

GzipDecoder::GzipDecoder(Clock::time_point deadline) : deadline_(deadline) {}
GzipDecoder::~GzipDecoder() = default;

GzipStatus GzipDecoder::decode(std::string_view input, Body& body) noexcept {
  if (status_ != GzipStatus::Ok || input.empty()) return status_;
  if (!stream_) {
    const ZlibApi* api = zlib();
    if (!api) return status_ = GzipStatus::NoLibrary;
    stream_.reset(new (std::nothrow) Stream(*api));
    if (!stream_) return status_ = GzipStatus::OutOfMemory;
    int init = api->init(&stream_->z, kGzipOnly, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
    if (init != Z_OK) {
      stream_.reset();  // nothing to end
      return status_ = init == Z_MEM_ERROR ? GzipStatus::OutOfMemory : GzipStatus::NoLibrary;
    }
  }
  started_ = true;
  const ZlibApi& api = stream_->api;
  z_stream& z = stream_->z;
  auto next = reinterpret_cast<const unsigned char*>(input.data());
  size_t left = input.size();
  bool outputFull = false;  // zlib may hold more output than there was room for
  while (left > 0 || outputFull) {
    if (betweenMembers_) {
      if (left == 0) break;
      if (next[0] != kGzipMagic) return status_ = GzipStatus::TrailingData;
      api.reset(&z);
      betweenMembers_ = false;
    }
    char* out = body.room(kOutputStep);
    if (!out) return status_ = GzipStatus::OutOfMemory;
    size_t room = std::min(body.roomLeft(), kOutputStep);
    uInt given = static_cast<uInt>(std::min<size_t>(left, UINT_MAX));
    z.next_in = const_cast<unsigned char*>(next);
    z.avail_in = given;
    z.next_out = reinterpret_cast<unsigned char*>(out);
    z.avail_out = static_cast<uInt>(room);
    int result = api.step(&z, Z_NO_FLUSH);
    next += given - z.avail_in;
    left -= given - z.avail_in;
    body.commit(room - z.avail_out);
    outputFull = z.avail_out == 0;
    if (result == Z_STREAM_END) {
      betweenMembers_ = true;
    } else if (result == Z_MEM_ERROR) {
      return status_ = GzipStatus::OutOfMemory;
    } else if (result == Z_BUF_ERROR) {
      if (!outputFull) break;  // no progress without more input
    } else if (result != Z_OK) {
      return status_ = GzipStatus::NotGzip;
    }
    if (Clock::now() >= deadline_) return status_ = GzipStatus::TimedOut;
  }
  return status_;
}

GzipStatus GzipDecoder::finish() noexcept {
  if (status_ == GzipStatus::Ok && started_ && !betweenMembers_) status_ = GzipStatus::Truncated;
  return status_;
}

}  // namespace client
