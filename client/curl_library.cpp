// The only file that talks to libcurl. The library is opened with dlopen when
// the first request is made, so runs that send nothing never pay for loading
// it and its many dependencies.
#include "client/curl_library.h"

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string_view>

#include "client/body_reader.h"
#include "client/response_head.h"

namespace client {
namespace {

constexpr long kReceiveBuffer = 512L << 10;  // the most libcurl takes

// The libcurl functions in use, resolved from the loaded library.
struct CurlApi {
  CURLcode (*globalInit)(long);
  CURL* (*easyInit)();
  void (*easyCleanup)(CURL*);
  CURLcode (*easySetopt)(CURL*, CURLoption, ...);
  CURLcode (*easyPerform)(CURL*);
  CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
  const char* (*easyStrerror)(CURLcode);
  curl_slist* (*slistAppend)(curl_slist*, const char*);
  void (*slistFreeAll)(curl_slist*);
  curl_version_info_data* (*versionInfo)(CURLversion);
  std::string userAgent;
};

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

std::optional<CurlApi> loadApi(std::string& error) {
  // Lazy binding: the functions of libcurl's thirty-odd libraries that a
  // request never calls are never looked up (about 15% of loading it).
  void* library = dlopen("libcurl.so.4", RTLD_LAZY | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    error = std::string("cannot load the HTTP library: ") + (why ? why : "libcurl.so.4");
    return std::nullopt;
  }
  CurlApi api{};
  bool ok = resolve(library, "curl_global_init", api.globalInit) &&
            resolve(library, "curl_easy_init", api.easyInit) &&
            resolve(library, "curl_easy_cleanup", api.easyCleanup) &&
            resolve(library, "curl_easy_setopt", api.easySetopt) &&
            resolve(library, "curl_easy_perform", api.easyPerform) &&
            resolve(library, "curl_easy_getinfo", api.easyGetinfo) &&
            resolve(library, "curl_easy_strerror", api.easyStrerror) &&
            resolve(library, "curl_slist_append", api.slistAppend) &&
            resolve(library, "curl_slist_free_all", api.slistFreeAll) &&
            resolve(library, "curl_version_info", api.versionInfo);
  if (!ok || api.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    error = "cannot use the HTTP library libcurl.so.4";
    return std::nullopt;  // the library stays loaded: unloading OpenSSL is unsafe
  }
  api.userAgent = std::string("libcurl/") + api.versionInfo(CURLVERSION_NOW)->version;
  return api;
}

// The library, loaded once per process and never unloaded.
const CurlApi* curlApi(std::string& error) {
  static std::string loadError;
  static const std::optional<CurlApi> api = loadApi(loadError);
  if (!api) error = loadError;
  return api ? &*api : nullptr;
}

// A header list with its one owner.
class HeaderList {
 public:
  HeaderList(const CurlApi& api, const std::vector<std::string>& lines) : api_(api) {
    for (const std::string& line : lines) list_ = api_.slistAppend(list_, line.c_str());
  }
  ~HeaderList() { api_.slistFreeAll(list_); }
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  curl_slist* get() const { return list_; }

 private:
  const CurlApi& api_;
  curl_slist* list_ = nullptr;
};

using Clock = std::chrono::steady_clock;

// The TLS handshake's own time limit, counted from the moment the connection
// is made: the TCP connection to the server or, through a proxy, the answer
// to CONNECT that opens the tunnel. The handshake is over once the request
// is about to go out. libcurl tells when a connection is made only once its
// handshake is done, so the sockets it opens are watched here.
class HandshakeWatch {
 public:
  HandshakeWatch(const CurlApi& api, CURL* easy, const WireRequest& request)
      : api_(api),
        easy_(easy),
        watching_(request.tls),
        tunnel_(request.tls && !request.proxy.empty()),
        limit_(std::chrono::milliseconds(request.handshakeTimeoutMs)) {}

  // A socket of the transfer was opened (it may not be connected yet).
  void opened(int fd) noexcept {
    if (socketCount_ < sockets_.size()) sockets_[socketCount_++] = fd;
  }

  // Called as the transfer goes on: false once the handshake is overdue.
  bool onTime() noexcept {
    if (!watching_) return true;
    if (info<curl_off_t>(CURLINFO_PRETRANSFER_TIME_T) > 0) {
      watching_ = false;  // done, or on a connection made before
      return true;
    }
    if (!connected_) {
      if (tunnel_ ? info<long>(CURLINFO_HTTP_CONNECTCODE) == 0 : !anyConnected()) return true;
      connected_ = Clock::now();
    }
    timedOut_ = Clock::now() - *connected_ >= limit_;
    return !timedOut_;
  }
  bool timedOut() const { return timedOut_; }

 private:
  template <typename T>
  T info(CURLINFO what) {
    T value{};
    if (api_.easyGetinfo(easy_, what, &value) != CURLE_OK) return T{};
    return value;
  }

  // A socket has a peer once its connection is made.
  bool anyConnected() const {
    for (size_t i = 0; i < socketCount_; ++i) {
      sockaddr_storage peer;
      socklen_t length = sizeof peer;
      if (getpeername(sockets_[i], reinterpret_cast<sockaddr*>(&peer), &length) == 0) return true;
    }
    return false;
  }

  const CurlApi& api_;
  CURL* easy_;
  bool watching_;
  bool tunnel_;
  Clock::duration limit_;
  std::array<int, 8> sockets_{};  // the first sockets opened (one per address tried)
  size_t socketCount_ = 0;
  std::optional<Clock::time_point> connected_;
  bool timedOut_ = false;
};

// One transfer as the callbacks see it: the header block as it arrives, the
// body it announces, and the handshake's time limit. A callback that cannot
// go on stops the transfer and leaves the reason here: nothing is thrown
// through libcurl.
struct Transfer {
  ResponseHead head;
  BodyReader reader;
  HandshakeWatch handshake;
  bool outOfMemory = false;  // while keeping a header

  bool headerLine(std::string_view line) noexcept {
    try {
      bool ended = head.ended();
      head.line(line);
      if (head.fault) return false;
      if (head.ended() && !ended) reader.start(head);
      return true;
    } catch (...) {
      outOfMemory = true;
      return false;
    }
  }
};

size_t onHeader(char* data, size_t size, size_t count, void* transfer) noexcept {
  size_t bytes = size * count;
  return static_cast<Transfer*>(transfer)->headerLine(std::string_view(data, bytes)) ? bytes : 0;
}

size_t onBody(char* data, size_t size, size_t count, void* transfer) noexcept {
  size_t bytes = size * count;
  return static_cast<Transfer*>(transfer)->reader.take(std::string_view(data, bytes)) ? bytes : 0;
}

int onProgress(void* transfer, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  return static_cast<Transfer*>(transfer)->handshake.onTime() ? 0 : 1;
}

int onSocket(void* transfer, curl_socket_t fd, curlsocktype) noexcept {
  static_cast<Transfer*>(transfer)->handshake.opened(fd);
  return CURL_SOCKOPT_OK;
}

WireFailure failureOf(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return WireFailure::None;
    case CURLE_URL_MALFORMAT:
      return WireFailure::BadUrl;
    case CURLE_OPERATION_TIMEDOUT:
      return WireFailure::TimedOut;
    default:
      return WireFailure::Other;
  }
}

}  // namespace

struct HttpHandle::Impl {
  const CurlApi& api;
  CURL* easy;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  ~Impl() { api.easyCleanup(easy); }

  template <typename T>
  void set(CURLoption option, T value) {
    api.easySetopt(easy, option, value);
  }

  // Options that hold for every request of this handle.
  void setFixedOptions() {
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_ERRORBUFFER, errorBuffer);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_PATH_AS_IS, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // The program asks for gzip itself and decodes it (BodyReader), so that a
    // cut or corrupt stream, several members, the time limit and memory are
    // in its hands: libcurl passes every body on as it arrives.
    set(CURLOPT_ACCEPT_ENCODING, static_cast<const char*>(nullptr));
    set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    set(CURLOPT_TRANSFER_ENCODING, 0L);
    // Large reads: a big body costs few calls.
    set(CURLOPT_BUFFERSIZE, kReceiveBuffer);
    set(CURLOPT_USERAGENT, api.userAgent.c_str());
    set(CURLOPT_HEADEROPT,
        static_cast<long>(CURLHEADER_SEPARATE));  // CONNECT gets no request header
    set(CURLOPT_PROXYHEADER, static_cast<curl_slist*>(nullptr));
    set(CURLOPT_NOPROXY, "");  // the caller has already decided on the proxy
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_HEADERFUNCTION, onHeader);
    set(CURLOPT_WRITEFUNCTION, onBody);
    set(CURLOPT_XFERINFOFUNCTION, onProgress);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_SOCKOPTFUNCTION, onSocket);
  }

  // Method, body and Content-Length: a body-less POST, PUT or PATCH still says
  // "Content-Length: 0", a body-less GET or DELETE says nothing.
  void setMethod(const WireRequest& request) {
    const std::string& method = request.method;
    set(CURLOPT_NOBODY, 0L);
    set(CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
    set(CURLOPT_HTTPGET, 1L);
    bool sendsBody = request.body || method == "POST" || method == "PUT" || method == "PATCH";
    if (method == "HEAD" && !request.body) {
      set(CURLOPT_NOBODY, 1L);
    } else if (sendsBody) {
      set(CURLOPT_POST, 1L);
      set(CURLOPT_POSTFIELDS, request.body ? request.body->data() : "");
      set(CURLOPT_POSTFIELDSIZE_LARGE,
          static_cast<curl_off_t>(request.body ? request.body->size() : 0));
    }
    if (method != "GET" && method != "HEAD" && method != "POST") {
      set(CURLOPT_CUSTOMREQUEST, method.c_str());
    }
  }

  void setRoots(const WireRequest& request) {
    const char* file = request.caFile.empty() ? nullptr : request.caFile.c_str();
    const char* path = request.caPath.empty() ? nullptr : request.caPath.c_str();
    set(CURLOPT_CAINFO, file);
    set(CURLOPT_CAPATH, path);
    set(CURLOPT_PROXY_CAINFO, file);
    set(CURLOPT_PROXY_CAPATH, path);
  }

  std::string redirectUrl() {
    char* url = nullptr;
    api.easyGetinfo(easy, CURLINFO_REDIRECT_URL, &url);
    return url ? url : "";
  }

  WireResponse perform(const WireRequest& request) {
    WireResponse response;
    Transfer transfer{
        {}, BodyReader(response.body, request.deadline), HandshakeWatch(api, easy, request)};
    HeaderList lines(api, request.headers);
    errorBuffer[0] = '\0';
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_HTTPHEADER, lines.get());
    set(CURLOPT_PROXY, request.proxy.c_str());
    set(CURLOPT_TIMEOUT_MS, std::max(1L, request.timeoutMs));
    set(CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, request.connectTimeoutMs));
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_WRITEDATA, &transfer);
    set(CURLOPT_XFERINFODATA, &transfer);
    set(CURLOPT_SOCKOPTDATA, &transfer);
    setMethod(request);
    setRoots(request);
    CURLcode code = api.easyPerform(easy);
    set(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));  // the list dies here
    if (code == CURLE_OK) transfer.reader.finish();
    api.easyGetinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
    const ResponseHead& head = transfer.head;
    response.headersArrived = head.complete();
    response.etag = head.etag;
    response.lastModified = head.lastModified;
    response.location = head.location;
    if (head.location) response.redirectUrl = redirectUrl();
    describeFailure(code, transfer, response);
    if (response.failure != WireFailure::None) response.body.clear();
    return response;
  }

  // Why the transfer failed, in the program's terms. Its own reasons come
  // first: a callback that stops the transfer leaves libcurl only a generic
  // code.
  void describeFailure(CURLcode code, const Transfer& transfer, WireResponse& response) {
    auto fail = [&](WireFailure failure, std::string_view cause) {
      response.failure = failure;
      response.cause = cause;
    };
    ReadFault readFault = transfer.reader.fault();
    if (transfer.head.fault) {
      fail(WireFailure::Other, *transfer.head.fault);
    } else if (transfer.outOfMemory) {
      fail(WireFailure::Other, readFaultText(ReadFault::OutOfMemory));
    } else if (transfer.handshake.timedOut()) {
      fail(WireFailure::Other, "TLS handshake timed out after 10s");
    } else if (readFault != ReadFault::None) {
      fail(readFault == ReadFault::TimedOut ? WireFailure::TimedOut : WireFailure::Other,
           readFaultText(readFault));
    } else if (code != CURLE_OK) {
      fail(failureOf(code), errorBuffer[0] ? errorBuffer : api.easyStrerror(code));
    } else if (!transfer.head.ended()) {
      fail(WireFailure::Other, "connection closed before the response headers were complete");
    }
  }
};

text::Result<std::unique_ptr<HttpHandle>> HttpHandle::open() {
  std::string error;
  const CurlApi* api = curlApi(error);
  if (!api) return text::Failure{std::move(error)};
  CURL* easy = api->easyInit();
  if (!easy) return text::Failure{"cannot create an HTTP handle"};
  auto impl = std::unique_ptr<Impl>(new Impl{*api, easy});
  impl->setFixedOptions();
  return std::unique_ptr<HttpHandle>(new HttpHandle(std::move(impl)));
}

HttpHandle::HttpHandle(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpHandle::~HttpHandle() = default;

WireResponse HttpHandle::perform(const WireRequest& request) {
  return impl_->perform(request);
}

}  // namespace client
