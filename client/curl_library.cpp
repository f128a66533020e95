// The only file that talks to libcurl. The library is opened with dlopen when
// the first request is made, so runs that send nothing never pay for loading
// it and its many dependencies.
#include "client/curl_library.h"

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <new>
#include <string_view>

namespace client {
namespace {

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
  void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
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

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Collects the header block of the final response: a status line starts a new
// block, so interim (1xx) responses leave nothing behind.
struct HeaderState {
  WireResponse* response;
  long blockStatus = 0;
  bool seenEtag = false, seenLastModified = false;

  void line(std::string_view text) {
    if (text.starts_with("HTTP/")) return startBlock(text);
    std::string_view content = trimmed(text);
    if (content.empty()) {
      response->headersArrived = blockStatus >= 200;
      return;
    }
    size_t colon = content.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view name = content.substr(0, colon);
    std::string value(trimmed(content.substr(colon + 1)));
    if (sameName(name, "ETag") && !seenEtag) {
      seenEtag = true;
      response->etag = value;
    } else if (sameName(name, "Last-Modified") && !seenLastModified) {
      seenLastModified = true;
      response->lastModified = value;
    } else if (sameName(name, "Location") && !response->location) {
      response->location = value;
    } else if (sameName(name, "Content-Length") && blockStatus >= 200) {
      reserveBody(value);
    }
  }

  // Room for the body the length announces, so that a large one is not
  // copied again each time it outgrows its buffer. Room is only reserved,
  // never more than kMostReserved whatever a server announces, and going
  // without it is no error (nothing may throw through libcurl).
  void reserveBody(std::string_view length) {
    constexpr size_t kMostReserved = size_t{1} << 30;
    size_t bytes = 0;
    auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), bytes);
    if (error != std::errc() || end != length.data() + length.size()) return;
    try {
      response->body.reserve(std::min(bytes, kMostReserved));
    } catch (const std::bad_alloc&) {
    }
  }

  void startBlock(std::string_view statusLine) {
    size_t space = statusLine.find(' ');
    blockStatus = space == std::string_view::npos
                      ? 0
                      : std::atol(std::string(statusLine.substr(space + 1, 3)).c_str());
    response->headersArrived = false;
    response->etag.clear();
    response->lastModified.clear();
    response->location.reset();
    seenEtag = seenLastModified = false;
  }
};

size_t onHeader(char* data, size_t size, size_t count, void* state) {
  static_cast<HeaderState*>(state)->line(std::string_view(data, size * count));
  return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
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
    set(CURLOPT_ACCEPT_ENCODING, "gzip");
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
    HeaderState headers{&response};
    HeaderList lines(api, request.headers);
    errorBuffer[0] = '\0';
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_HTTPHEADER, lines.get());
    set(CURLOPT_PROXY, request.proxy.c_str());
    set(CURLOPT_TIMEOUT_MS, std::max(1L, request.timeoutMs));
    set(CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, request.connectTimeoutMs));
    set(CURLOPT_HEADERDATA, &headers);
    set(CURLOPT_WRITEDATA, &response.body);
    setMethod(request);
    setRoots(request);
    CURLcode code = api.easyPerform(easy);
    set(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));  // the list dies here
    api.easyGetinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
    if (response.location) response.redirectUrl = redirectUrl();
    response.failure = failureOf(code);
    if (code != CURLE_OK) response.cause = errorBuffer[0] ? errorBuffer : api.easyStrerror(code);
    return response;
  }
};

std::unique_ptr<HttpHandle> HttpHandle::open(std::string& error) {
  const CurlApi* api = curlApi(error);
  if (!api) return nullptr;
  CURL* easy = api->easyInit();
  if (!easy) {
    error = "cannot create an HTTP handle";
    return nullptr;
  }
  auto impl = std::unique_ptr<Impl>(new Impl{*api, easy});
  impl->setFixedOptions();
  return std::unique_ptr<HttpHandle>(new HttpHandle(std::move(impl)));
}

HttpHandle::HttpHandle(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpHandle::~HttpHandle() = default;

WireResponse HttpHandle::perform(const WireRequest& request) {
  return impl_->perform(request);
}

const std::string& HttpHandle::userAgent() const {
  return impl_->api.userAgent;
}

}  // namespace client
