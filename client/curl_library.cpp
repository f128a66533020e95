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
#include "client/time_limits.h"

namespace client {
namespace {

constexpr long kReceiveBuffer = 512L << 10;  // the most libcurl takes

// The libcurl functions in use, resolved from the loaded library.
struct CurlApi {
  CURLcode (*globalInit)(long);
  CURL* (*easyInit)();
  void (*easyCleanup)(CURL*);
  void (*easyReset)(CURL*);
  CURLcode (*easySetopt)(CURL*, CURLoption, ...);
  CURLcode (*easyPerform)(CURL*);
  CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
  const char* (*easyStrerror)(CURLcode);
  curl_slist* (*slistAppend)(curl_slist*, const char*);
  void (*slistFreeAll)(curl_slist*);
  curl_version_info_data* (*versionInfo)(CURLversion);
  CURLU* (*urlNew)();
  void (*urlCleanup)(CURLU*);
  CURLUcode (*urlSet)(CURLU*, CURLUPart, const char*, unsigned int);
  CURLUcode (*urlGet)(CURLU*, CURLUPart, char**, unsigned int);
  void (*free)(void*);
  std::string userAgent;
  bool opensslBackend = false;  // libcurl does TLS with OpenSSL
};

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

text::Result<CurlApi> loadApi() {
  // Lazy binding: the functions of libcurl's thirty-odd libraries that a
  // request never calls are never looked up (about 15% of loading it).
  void* library = dlopen("libcurl.so.4", RTLD_LAZY | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    return text::Failure{std::string("cannot load the HTTP library: ") +
                         (why ? why : "libcurl.so.4")};
  }
  CurlApi api{};
  bool ok = resolve(library, "curl_global_init", api.globalInit) &&
            resolve(library, "curl_easy_init", api.easyInit) &&
            resolve(library, "curl_easy_cleanup", api.easyCleanup) &&
            resolve(library, "curl_easy_reset", api.easyReset) &&
            resolve(library, "curl_easy_setopt", api.easySetopt) &&
            resolve(library, "curl_easy_perform", api.easyPerform) &&
            resolve(library, "curl_easy_getinfo", api.easyGetinfo) &&
            resolve(library, "curl_easy_strerror", api.easyStrerror) &&
            resolve(library, "curl_slist_append", api.slistAppend) &&
            resolve(library, "curl_slist_free_all", api.slistFreeAll) &&
            resolve(library, "curl_version_info", api.versionInfo) &&
            resolve(library, "curl_url", api.urlNew) &&
            resolve(library, "curl_url_cleanup", api.urlCleanup) &&
            resolve(library, "curl_url_set", api.urlSet) &&
            resolve(library, "curl_url_get", api.urlGet) && resolve(library, "curl_free", api.free);
  if (!ok || api.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    // The library stays loaded: unloading OpenSSL is unsafe.
    return text::Failure{"cannot use the HTTP library libcurl.so.4"};
  }
  const curl_version_info_data* version = api.versionInfo(CURLVERSION_NOW);
  api.userAgent = std::string("libcurl/") + version->version;
  api.opensslBackend =
      version->ssl_version && std::string_view(version->ssl_version).starts_with("OpenSSL/");
  return api;
}

// The library, loaded once per process and never unloaded.
const text::Result<CurlApi>& curlApi() {
  static const text::Result<CurlApi> api = loadApi();
  return api;
}

// A parsed URL of the library's with its one owner.
class LibraryUrlHandle {
 public:
  explicit LibraryUrlHandle(const CurlApi& api) : api_(api), url_(api.urlNew()) {}
  ~LibraryUrlHandle() {
    if (url_) api_.urlCleanup(url_);
  }
  LibraryUrlHandle(const LibraryUrlHandle&) = delete;
  LibraryUrlHandle& operator=(const LibraryUrlHandle&) = delete;

  // Sets the whole URL, or resolves a reference against the one set before.
  bool set(const std::string& url, unsigned flags) {
    return url_ && api_.urlSet(url_, CURLUPART_URL, url.c_str(), flags) == CURLUE_OK;
  }
  // One part; nullopt when the URL has none.
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (!url_ || api_.urlGet(url_, part, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    std::string out = text;
    api_.free(text);
    return out;
  }

 private:
  const CurlApi& api_;
  CURLU* url_;
};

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
  long limitMs() const {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(limit_).count());
  }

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

// Whether a TLS server asked for a client certificate, which the program
// never sends. A server that demands one ends the connection after the
// handshake, and libcurl then tells only how the connection broke (a broken
// pipe, "getpeername() failed"), unless it happened to read the server's
// alert first. libcurl hands over each connection's OpenSSL context, and
// OpenSSL calls the function set here when a certificate is asked for.
class CertificateWatch {
 public:
  // Called by libcurl with the SSL_CTX of each new TLS connection.
  static CURLcode onContext(CURL*, void* context, void* watch) noexcept {
    const OpenSsl* ssl = openSsl();
    if (ssl) {
      ssl->ctxSetExData(context, ssl->index, watch);
      ssl->setClientCertCb(context, &onRequest);
    }
    return CURLE_OK;
  }
  void reset() { asked_ = false; }
  bool asked() const { return asked_; }

 private:
  // The OpenSSL functions in use, from the copy libcurl loaded.
  struct OpenSsl {
    void (*setClientCertCb)(void*, int (*)(void*, void**, void**));
    void* (*getSslCtx)(const void*);
    int (*ctxSetExData)(void*, int, void*);
    void* (*ctxGetExData)(const void*, int);
    int index;
  };

  static const OpenSsl* openSsl() noexcept {
    static const std::optional<OpenSsl> ssl = loadOpenSsl();
    return ssl ? &*ssl : nullptr;
  }
  static std::optional<OpenSsl> loadOpenSsl() noexcept {
    void* libssl = dlopen("libssl.so.3", RTLD_LAZY | RTLD_NOLOAD);
    void* libcrypto = dlopen("libcrypto.so.3", RTLD_LAZY | RTLD_NOLOAD);
    OpenSsl ssl{};
    int (*newIndex)(int, long, void*, void*, void*, void*) = nullptr;
    if (!libssl || !libcrypto ||
        !resolve(libssl, "SSL_CTX_set_client_cert_cb", ssl.setClientCertCb) ||
        !resolve(libssl, "SSL_get_SSL_CTX", ssl.getSslCtx) ||
        !resolve(libssl, "SSL_CTX_set_ex_data", ssl.ctxSetExData) ||
        !resolve(libssl, "SSL_CTX_get_ex_data", ssl.ctxGetExData) ||
        !resolve(libcrypto, "CRYPTO_get_ex_new_index", newIndex)) {
      return std::nullopt;
    }
    constexpr int kExIndexSslCtx = 1;  // CRYPTO_EX_INDEX_SSL_CTX
    ssl.index = newIndex(kExIndexSslCtx, 0, nullptr, nullptr, nullptr, nullptr);
    if (ssl.index < 0) return std::nullopt;
    return ssl;
  }
  // OpenSSL's client certificate callback: none is given.
  static int onRequest(void* connection, void**, void**) noexcept {
    const OpenSsl* ssl = openSsl();
    void* watch = ssl ? ssl->ctxGetExData(ssl->getSslCtx(connection), ssl->index) : nullptr;
    if (watch) static_cast<CertificateWatch*>(watch)->asked_ = true;
    return 0;
  }

  bool asked_ = false;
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

// REFERENCE resolved against BASE as libcurl resolves a Location it does
// not follow itself.
std::optional<std::string> resolveReference(const CurlApi& api, const std::string& base,
                                            const std::string& reference) {
  LibraryUrlHandle url(api);
  if (!url.set(base, CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) ||
      !url.set(reference, CURLU_NON_SUPPORT_SCHEME)) {
    return std::nullopt;
  }
  return url.get(CURLUPART_URL);
}

}  // namespace

std::optional<LibraryUrl> readUrlAsLibrary(std::string_view text) {
  const text::Result<CurlApi>& api = curlApi();
  if (!api.ok() || text.find('\0') != std::string_view::npos) return std::nullopt;
  LibraryUrlHandle url(*api);
  if (!url.set(std::string(text), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS)) return std::nullopt;
  LibraryUrl parts;
  parts.scheme = url.get(CURLUPART_SCHEME).value_or("");
  parts.user = url.get(CURLUPART_USER);
  parts.password = url.get(CURLUPART_PASSWORD);
  parts.host = url.get(CURLUPART_HOST).value_or("");
  parts.port = url.get(CURLUPART_PORT).value_or("");
  parts.zone = url.get(CURLUPART_ZONEID).value_or("");
  parts.url = url.get(CURLUPART_URL).value_or("");
  return parts;
}

std::optional<std::string> resolveAsLibrary(const std::string& base, const std::string& reference) {
  const text::Result<CurlApi>& api = curlApi();
  if (!api.ok()) return std::nullopt;
  return resolveReference(*api, base, reference);
}

struct HttpHandle::Impl {
  const CurlApi& api;
  CURL* easy;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  CertificateWatch certificates;
  bool lastTransferFailed = false;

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
    if (api.opensslBackend) {
      set(CURLOPT_SSL_CTX_FUNCTION, &CertificateWatch::onContext);
      set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&certificates));
    }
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
    // Each request starts from the fixed options. The reset keeps the
    // handle's connections but also its count of requests sent again after
    // a reused connection turned out dead, which libcurl otherwise keeps
    // across requests: a server that closes each connection just after its
    // answer, without saying so, would use up the count within one chain
    // of redirects.
    api.easyReset(easy);
    setFixedOptions();
    certificates.reset();
    // After a transfer that libcurl failed, the next one opens a connection
    // of its own: an HTTP/2 connection whose stream was reset mid-upload can
    // fail the request that reuses it ("Error in the HTTP2 framing layer").
    if (lastTransferFailed) set(CURLOPT_FRESH_CONNECT, 1L);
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
    // An HTTP/2 server may reset the stream once its answer is complete
    // (one that answers before it has read the request's body does), and
    // libcurl then fails the transfer: the answer still stands.
    lastTransferFailed = code != CURLE_OK;
    if (code != CURLE_OK && answerIsWhole(transfer)) code = CURLE_OK;
    if (code == CURLE_OK) transfer.reader.finish();
    api.easyGetinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
    const ResponseHead& head = transfer.head;
    response.headersArrived = head.complete();
    response.etag = head.etag;
    response.lastModified = head.lastModified;
    response.location = head.location;
    if (head.location) {
      response.redirectUrl = redirectUrl();
      // libcurl names the next URL only for a transfer that succeeded.
      if (response.redirectUrl.empty()) {
        response.redirectUrl = resolveReference(api, request.url, *head.location).value_or("");
      }
    }
    describeFailure(code, transfer, response);
    if (response.failure != WireFailure::None) response.body.clear();
    return response;
  }

  static bool answerIsWhole(const Transfer& transfer) {
    return transfer.head.complete() && !transfer.outOfMemory && !transfer.handshake.timedOut() &&
           transfer.reader.completeByLength();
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
      fail(WireFailure::Other,
           "TLS handshake timed out after " +
               limitText(std::chrono::milliseconds(transfer.handshake.limitMs())));
    } else if (readFault != ReadFault::None) {
      fail(readFault == ReadFault::TimedOut ? WireFailure::TimedOut : WireFailure::Other,
           readFaultText(readFault));
    } else if (code != CURLE_OK && certificates.asked() && !transfer.head.ended()) {
      // The connection ended after the server asked for a certificate: that
      // is the refusal, whatever libcurl saw of it.
      fail(WireFailure::Other,
           "the server requires a TLS client certificate (" +
               std::string(errorBuffer[0] ? errorBuffer : api.easyStrerror(code)) + ")");
    } else if (code != CURLE_OK) {
      fail(failureOf(code), errorBuffer[0] ? errorBuffer : api.easyStrerror(code));
    } else if (!transfer.head.ended()) {
      fail(WireFailure::Other, "connection closed before the response headers were complete");
    }
  }
};

text::Result<std::unique_ptr<HttpHandle>> HttpHandle::open() {
  const text::Result<CurlApi>& api = curlApi();
  if (!api.ok()) return api.failure();
  CURL* easy = api->easyInit();
  if (!easy) return text::Failure{"cannot create an HTTP handle"};
  auto impl = std::unique_ptr<Impl>(new Impl{*api, easy, {}, CertificateWatch{}, false});
  impl->setFixedOptions();
  return std::unique_ptr<HttpHandle>(new HttpHandle(std::move(impl)));
}

HttpHandle::HttpHandle(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpHandle::~HttpHandle() = default;

WireResponse HttpHandle::perform(const WireRequest& request) {
  return impl_->perform(request);
}

}  // namespace client
