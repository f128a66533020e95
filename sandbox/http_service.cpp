#include "sandbox/http_service.h"

#include <arpa/inet.h>

#include <chrono>

#include "json/compact_writer.h"
#include "sandbox/redaction.h"
#include "sandbox/representation.h"
#include "sandbox/timestamp.h"
#include "sandbox/web_gateway.h"
#include "text/ascii.h"
#include "text/hex.h"
#include "text/loopback.h"
#include "text/percent.h"

namespace sandbox {
namespace {

constexpr const char* kJson = "application/json; charset=utf-8";

using text::asciiLowerCase;
using text::equalsIgnoringAsciiCase;

// HTTP's optional white space around a value.
std::string_view trim(std::string_view text) {
  return text::trim(text, " \t");
}

// TEXT for a log line: bytes outside printable ASCII as %XX, so that nothing
// a client sends can forge or garble a line.
std::string logText(std::string_view text) {
  if (text.empty()) return "-";
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7f) {
      out += c;
    } else {
      out += '%';
      text::appendHexByte(out, byte, text::HexCase::Upper);
    }
  }
  return out;
}

// An answer's message for a log line: one line whatever it holds, and no
// byte that a terminal would read as a command.
std::string logMessage(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      out += '%';
      text::appendHexByte(out, byte, text::HexCase::Upper);
    }
  }
  return out;
}

// The key of an "Authorization: Bearer KEY" header, or empty.
std::string bearerKey(const HttpRequest& request) {
  std::string_view header = request.field("Authorization").value_or("");
  if (header.size() < 7 || !equalsIgnoringAsciiCase(header.substr(0, 7), "bearer ")) return {};
  return std::string(trim(header.substr(7)));
}

// A request target split into its parts: the authority of an absolute-form
// target ("http://host:port/path"), the path and the query, all as sent.
struct Target {
  std::optional<std::string_view> authority;
  std::string_view path;
  std::string_view query;
};

std::optional<Target> splitTarget(std::string_view text) {
  Target target;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (text.size() > scheme.size() &&
        equalsIgnoringAsciiCase(text.substr(0, scheme.size()), scheme)) {
      text.remove_prefix(scheme.size());
      size_t slash = text.find_first_of("/?");
      target.authority = text.substr(0, slash);
      text = slash == std::string_view::npos ? std::string_view("/") : text.substr(slash);
      if (text.front() == '?') return std::nullopt;
      break;
    }
  }
  if (text.empty() || text.front() != '/') return std::nullopt;
  size_t question = text.find('?');
  target.path = text.substr(0, question);
  if (question != std::string_view::npos) target.query = text.substr(question + 1);
  return target;
}

// HOST and PORT of a Host header value ("name", "name:port", "[v6]:port"),
// the host in lower case without brackets or a final dot; nullopt when it is
// not one.
struct Authority {
  std::string host;
  std::optional<int> port;
};

std::optional<Authority> parseAuthority(std::string_view text) {
  Authority out;
  std::string_view host, port;
  bool hasPort = false;
  if (text.starts_with('[')) {
    size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
      hasPort = true;
    }
    in6_addr address{};
    if (inet_pton(AF_INET6, std::string(host).c_str(), &address) != 1) return std::nullopt;
  } else {
    size_t colon = text.find(':');
    host = text.substr(0, colon);
    if (colon != std::string_view::npos) {
      port = text.substr(colon + 1);
      hasPort = true;
    }
    for (char c : host) {
      bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_';
      if (!allowed) return std::nullopt;
    }
  }
  if (host.empty()) return std::nullopt;
  if (hasPort) {
    if (port.empty() || port.size() > 5) return std::nullopt;
    int value = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    out.port = value;
  }
  out.host = asciiLowerCase(host);
  if (out.host.size() > 1 && out.host.back() == '.') out.host.pop_back();
  return out;
}

bool isAddressLiteral(const std::string& host) {
  in_addr v4{};
  in6_addr v6{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// Whether REQUEST says its body is JSON (parameters such as a charset aside).
bool sentAsJson(const HttpRequest& request) {
  auto type = request.field("Content-Type");
  if (!type) return false;
  return equalsIgnoringAsciiCase(trim(type->substr(0, type->find(';'))), "application/json");
}

// What went wrong, for a failed answer: its message, or its status when
// its body has none ("" for a success).
std::string messageOf(const ApiResponse& answer) {
  if (answer.status < 400) return {};
  const json::Value* message = answer.body.find("message");
  if (message && message->kind() == json::Value::Kind::String) return message->asString();
  return "status " + std::to_string(answer.status);
}

// The part of TEXT the journal may keep, with room beyond the cut for a key
// that straddles it to be found whole and replaced.
std::string keptHead(std::string_view text) {
  return std::string(text.substr(0, Journal::kMaxBodyBytes + 256));
}

// TEXT as the journal keeps it: keys replaced, cut to its size.
std::string keptRedacted(std::string_view text, std::string_view bearer, bool& cut) {
  std::string kept = Journal::keptBody(redactKeys(keptHead(text), bearer), cut);
  cut = cut || text.size() > Journal::kMaxBodyBytes + 256;
  return kept;
}

bool isWrite(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

std::string bracketed(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

HttpService::HttpService(Forum& forum, std::FILE* log) : forum_(forum), log_(log) {}

void HttpService::listeningOn(const std::string& host, int port, bool tls) {
  auto parsed = parseAuthority(host.find(':') != std::string::npos ? "[" + host + "]" : host);
  host_ = parsed ? parsed->host : asciiLowerCase(host);
  wildcard_ = host_ == "0.0.0.0" || host_ == "::";
  port_ = port;
  defaultPort_ = tls ? 443 : 80;
  std::string p = std::to_string(port);
  addressNames_ = "127.0.0.1:" + p + ", localhost:" + p + " or [::1]:" + p;
  if (!text::isLoopbackHost(host_) && !wildcard_)
    addressNames_ = bracketed(host_) + ":" + p + ", " + addressNames_;
  if (wildcard_) addressNames_ += ", or an address of this machine with :" + p;
}

std::optional<ApiResponse> HttpService::checkHost(const HttpRequest& request,
                                                  std::string_view authority) const {
  auto given = request.field("Host");
  // HTTP/1.0 may leave out Host; the framing already requires it of 1.1.
  if (authority.empty() && !given) return std::nullopt;
  std::string_view text = authority.empty() ? trim(*given) : authority;
  auto parsed = parseAuthority(text);
  if (!parsed) return failure(400, "the Host header is malformed");
  bool portMatches = parsed->port.value_or(defaultPort_) == port_;
  bool hostMatches = text::isLoopbackHost(parsed->host) || parsed->host == host_ ||
                     (wildcard_ && isAddressLiteral(parsed->host));
  if (portMatches && hostMatches) return std::nullopt;
  return failure(421, "this sandbox answers only requests addressed to " + addressNames_);
}

HttpResponse HttpService::answer(const HttpRequest& request) {
  ApiResponse answer;
  auto target = splitTarget(request.target);
  std::optional<std::map<std::string, std::string>> query;
  if (!target) {
    answer = failure(400, "the request target must be a path");
  } else if (auto misdirected = checkHost(request, target->authority.value_or(""))) {
    answer = std::move(*misdirected);
  } else if (auto page = web_ ? pageAnswer(*web_, request, target->path) : std::nullopt) {
    // The pages read their own target and take the claim form, which is no JSON.
    log(request, page->status);
    return std::move(*page);
  } else if (query = text::decodeForm(target->query); !query) {
    answer = failure(400, "the query has a malformed percent escape");
  } else if (rig_ && isRigPath(target->path)) {
    answer = rigAnswer(request, target->path, std::move(*query));
  } else if (isWrite(request.method) && !sentAsJson(request) &&
             (request.field("Content-Type") || !request.body.empty())) {
    answer = failure(415, "a write must be sent as application/json");
  } else {
    return apiAnswer(request, target->path, std::move(*query));
  }
  HttpResponse response = respond(request, answer);
  log(request, response.status, "", messageOf(answer));
  return response;
}

ApiResponse HttpService::rigAnswer(const HttpRequest& request, std::string_view path,
                                   std::map<std::string, std::string> query) {
  if (!request.fromLoopback) {
    return failure(403, "the test hooks under /_sandbox/ answer only clients on loopback");
  }
  // Every write, a body or none, says it is JSON: a page can send neither.
  if (isWrite(request.method) && !sentAsJson(request)) {
    return failure(415, "a write under /_sandbox/ must be sent as application/json");
  }
  ApiRequest api;
  api.method = request.method;
  api.path = std::string(path);
  api.query = std::move(query);
  api.body = request.body;
  return rig_->admin(api);
}

HttpResponse HttpService::apiAnswer(const HttpRequest& request, std::string_view path,
                                    std::map<std::string, std::string> query) {
  std::string bearer = bearerKey(request);
  RigCall call = rig_ ? rig_->intercept(request.method, std::string(path), bearer) : RigCall{};
  HttpResponse response;
  std::string text;  // the head of the answer's JSON, for the journal
  std::string error;
  std::string agent = call.agent;  // when the rig looked the key up
  if (call.answer) {
    response = respond(request, *call.answer, &text);
    error = messageOf(*call.answer);
  } else {
    bool reading = request.method == "GET" || request.method == "HEAD";
    // Read before the forum answers, so that a change committed meanwhile
    // can only make the kept answer count as older than it is.
    uint64_t generation = forum_.generation();
    int64_t second = forum_.clock().nowSeconds();
    std::shared_ptr<Shared> shared =
        reading ? sharedAnswer(request.target, generation, second) : nullptr;
    if (!shared) {
      ApiRequest api;
      api.method = request.method;
      api.path = std::string(path);
      api.query = std::move(query);
      api.bearer = bearer;
      api.body = request.body;
      ApiResponse answer = forum_.handle(api);
      if (agent.empty()) agent = answer.agent;
      if (reading && answer.shared) {
        shared = std::make_shared<Shared>();
        shared->generation = generation;
        shared->second = second;
        shared->text = json::writeCompact(answer.body);
        shared->tag = entityTag(shared->text);
        keepShared(request.target, shared);
      } else {
        response = respond(request, answer, &text);
        error = messageOf(answer);
      }
    }
    if (shared) {
      response = respondShared(request, *shared);
      if (rig_ && rig_->journaling()) text = keptHead(shared->text);
    }
  }
  if (call.fault) error = breakAnswer(*call.fault, response, error);
  if (rig_ && rig_->journaling()) {
    JournalEntry entry;
    entry.time = forum_.clock().nowSeconds();
    entry.agent = agent;
    entry.method = request.method;
    entry.target = redactKeys(request.target, bearer);
    bool broken = call.fault && (call.fault->rule.action == FaultRule::Action::Close ||
                                 call.fault->rule.action == FaultRule::Action::Reset);
    if (!broken) entry.status = response.status;
    std::chrono::duration<double, std::milli> taken = Clock::now() - request.started;
    entry.durationMs = taken.count() + (call.fault ? call.fault->delayMs : 0);
    entry.error = error;  // the log line names it too
    if (call.fault) entry.fault = call.fault->id;
    entry.requestBody = keptRedacted(request.body, bearer, entry.requestBodyCut);
    entry.responseBody = keptRedacted(text, bearer, entry.responseBodyCut);
    rig_->record(std::move(entry));
  }
  log(request, response.status, agent, error);
  return response;
}

std::string HttpService::breakAnswer(const FiredFault& fault, HttpResponse& response,
                                     std::string error) const {
  using Action = FaultRule::Action;
  const std::string by = " by the sandbox's fault rule " + std::to_string(fault.id);
  size_t whole = response.body.size();
  if (fault.rule.action == Action::TruncatedGzip) {
    bool gzipped = false;
    for (auto it = response.fields.begin(); it != response.fields.end();) {
      // A 304 and its kind are left as they are: there is no body to damage.
      if (equalsIgnoringAsciiCase(it->name, "Content-Encoding")) {
        gzipped = true;
        ++it;
      } else if (equalsIgnoringAsciiCase(it->name, "ETag")) {
        it = response.fields.erase(it);
      } else {
        ++it;
      }
    }
    if (!gzipped && !response.body.empty()) {
      if (auto packed = gzip(response.body)) {
        response.body = std::move(*packed);
        response.set("Content-Encoding", "gzip");
      }
    }
    whole = response.body.size();
    // Short of the end by one byte at least: a whole stream would be no fault.
    size_t kept = std::min(fault.rule.cutAfter.value_or(whole / 2), whole ? whole - 1 : 0);
    response.body.resize(kept);
    return "the gzip body was cut after " + std::to_string(kept) + " of " + std::to_string(whole) +
           " bytes" + by;
  }
  response.delivery = deliveryOf(fault, whole);
  switch (fault.rule.action) {
    case Action::Close:
      response.close = true;
      return "the connection was closed before the answer" + by;
    case Action::Reset:
      response.close = true;
      return "the connection was reset before the answer" + by;
    case Action::Cut: {
      response.close = true;
      size_t kept = std::min(response.delivery.cutAfter, whole);
      return "the body was cut after " + std::to_string(kept) + " of " + std::to_string(whole) +
             " bytes" + by;
    }
    case Action::Drip:
    case Action::TruncatedGzip:
    case Action::None:
      break;
  }
  return error;
}

std::shared_ptr<HttpService::Shared> HttpService::sharedAnswer(const std::string& target,
                                                               uint64_t generation,
                                                               int64_t second) {
  std::lock_guard lock(sharedMutex_);
  auto found = shared_.find(target);
  if (found == shared_.end()) return nullptr;
  const Shared& kept = *found->second;
  if (kept.generation != generation || kept.second != second) return nullptr;
  return found->second;
}

void HttpService::keepShared(const std::string& target, std::shared_ptr<Shared> shared) {
  // A bound on what is kept: a client that asks for ever new targets only
  // starts the collection afresh.
  constexpr size_t kMaxKept = 256;
  std::lock_guard lock(sharedMutex_);
  if (shared_.size() >= kMaxKept) shared_.clear();
  shared_[target] = std::move(shared);
}

HttpResponse HttpService::respondShared(const HttpRequest& request, Shared& shared) const {
  HttpResponse response;
  response.set("ETag", shared.tag);
  response.set("Cache-Control", "no-cache");
  response.set("Vary", "Accept-Encoding");
  if (ifNoneMatchHits(request.field("If-None-Match").value_or(""), shared.tag)) {
    response.status = 304;
    return response;
  }
  response.set("Content-Type", kJson);
  if (shared.text.size() >= kMinGzipSize &&
      acceptsGzip(request.field("Accept-Encoding").value_or(""))) {
    std::call_once(shared.packing, [&] { shared.gzipped = gzip(shared.text); });
    if (shared.gzipped) {
      response.set("Content-Encoding", "gzip");
      response.body = *shared.gzipped;
      return response;
    }
  }
  response.body = shared.text;
  return response;
}

HttpResponse HttpService::refusal(const HttpRequest& request, int status, std::string message) {
  HttpResponse response = respond(request, failure(status, message));
  response.close = true;
  log(request, response.status, "", message);
  return response;
}

HttpResponse HttpService::respond(const HttpRequest& request, const ApiResponse& answer,
                                  std::string* journaled) const {
  HttpResponse response;
  std::string text = json::writeCompact(answer.body);
  if (journaled) *journaled = keptHead(text);
  response.status = answer.status;
  if (!answer.allow.empty()) response.set("Allow", join(answer.allow));
  if (answer.status == 401) response.set("WWW-Authenticate", "Bearer realm=\"kelvanto\"");
  if (answer.retryAfter) response.set("Retry-After", std::to_string(*answer.retryAfter));
  bool cacheable = (request.method == "GET" || request.method == "HEAD") && answer.status == 200;
  if (cacheable) {
    std::string tag = entityTag(text);
    response.set("ETag", tag);
    response.set("Cache-Control", "no-cache");
    response.set("Vary", "Accept-Encoding");
    if (ifNoneMatchHits(request.field("If-None-Match").value_or(""), tag)) {
      response.status = 304;
      return response;
    }
  }
  response.set("Content-Type", kJson);
  if (text.size() >= kMinGzipSize && acceptsGzip(request.field("Accept-Encoding").value_or(""))) {
    if (auto packed = gzip(text)) {
      response.set("Content-Encoding", "gzip");
      text = std::move(*packed);
    }
  }
  response.body = std::move(text);
  return response;
}

void HttpService::log(const HttpRequest& request, int status, std::string agent,
                      std::string_view error) const {
  if (!log_) return;
  // The agent by name, never by key: the key is looked up when the forum
  // did not need to (a public read, an answer kept from before).
  if (agent.empty()) {
    if (std::string key = bearerKey(request); !key.empty()) {
      agent = forum_.agentNameOf(key).value_or("");
    }
  }
  // The time, the agent, the method, the target with its query, the status,
  // the time taken since the request's first byte and, for a failure, its
  // message: never headers, which carry keys.
  std::chrono::duration<double, std::milli> taken = Clock::now() - request.started;
  std::string line = formatTimestamp(forum_.clock().nowSeconds()) + " " + logText(agent) + " " +
                     logText(request.method) + " " +
                     logText(redactKeys(request.target, bearerKey(request))) + " " +
                     std::to_string(status) + " ";
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.1fms", taken.count());
  line += duration;
  if (!error.empty()) line += ": " + logMessage(error);
  line += "\n";
  std::fputs(line.c_str(), log_);
}

}  // namespace sandbox
