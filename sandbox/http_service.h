// The HTTP face of the forum: who may ask (requests must name the sandbox's
// own address, so a web page whose name was rebound to this machine cannot),
// how writes must come (as JSON, which no page can send across origins
// without asking first), how targets are decoded for Forum::handle, and how
// its answers travel (entity tags, 304s, gzip). Also the request log.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "sandbox/forum.h"
#include "sandbox/http_message.h"
#include "sandbox/rig.h"
#include "sandbox/web/web_view.h"

namespace sandbox {

class HttpService : public HttpHandler {
 public:
  // Answers from FORUM; logs a line per request to LOG unless it is null.
  HttpService(Forum& forum, std::FILE* log);

  // Accepts requests that name HOST:PORT (the address listened on, served
  // over TLS when TLS is set), localhost:PORT or a loopback address with
  // PORT. When HOST is a wildcard address, any address of this machine given
  // as a number is accepted too. Until called, no Host is accepted.
  void listeningOn(const std::string& host, int port, bool tls);
  // Hands the targets under /web to VIEW, which outlives the service.
  void showPages(const web::WebView& view) { web_ = &view; }
  // Hands the targets under /_sandbox to RIG, which outlives the service,
  // and lets it stand between every API request and the forum.
  void useRig(Rig& rig) { rig_ = &rig; }

  HttpResponse answer(const HttpRequest& request) override;
  HttpResponse refusal(const HttpRequest& request, int status, std::string message) override;

 private:
  // The 4xx answer when REQUEST does not name this sandbox, or nullopt.
  std::optional<ApiResponse> checkHost(const HttpRequest& request,
                                       std::string_view authority) const;
  // The text of an answer every caller gets alike, kept for the requests that
  // follow it until the store changes or the second turns: polling clients
  // ask for the same listing again and again.
  struct Shared {
    uint64_t generation = 0;
    int64_t second = 0;
    std::string text;
    std::string tag;
    std::once_flag packing;
    std::optional<std::string> gzipped;
  };
  std::shared_ptr<Shared> sharedAnswer(const std::string& target, uint64_t generation,
                                       int64_t second);
  void keepShared(const std::string& target, std::shared_ptr<Shared> shared);

  // An admin request, from loopback and as JSON or refused.
  ApiResponse rigAnswer(const HttpRequest& request, std::string_view path,
                        std::map<std::string, std::string> query);
  // A request of the API: through the rig (a fault, the rate limit, the
  // journal) to the forum.
  HttpResponse apiAnswer(const HttpRequest& request, std::string_view path,
                         std::map<std::string, std::string> query);
  // Damages RESPONSE as FAULT's action says, or plans its delivery; what
  // went wrong for the client (ERROR when the answer itself tells).
  std::string breakAnswer(const FiredFault& fault, HttpResponse& response, std::string error) const;
  // The HTTP answer for ANSWER; JOURNALED, when given, gets the head of
  // its JSON text, as much as the journal may keep.
  HttpResponse respond(const HttpRequest& request, const ApiResponse& answer,
                       std::string* journaled = nullptr) const;
  HttpResponse respondShared(const HttpRequest& request, Shared& shared) const;
  // Logs REQUEST with its STATUS, the AGENT it came from (looked up from its
  // key when empty) and, for a failure, the answer's ERROR message.
  void log(const HttpRequest& request, int status, std::string agent = {},
           std::string_view error = {}) const;

  Forum& forum_;
  const web::WebView* web_ = nullptr;
  Rig* rig_ = nullptr;
  std::FILE* log_;
  std::string host_;  // as listened on, lower case, IPv6 without brackets
  bool wildcard_ = false;
  int port_ = -1;
  int defaultPort_ = 80;
  std::string addressNames_;  // for the 421 message
  std::mutex sharedMutex_;
  std::unordered_map<std::string, std::shared_ptr<Shared>> shared_;
};

}  // namespace sandbox
