// Fault rules: what a test arms so that the API fails the way a real
// service can (an error answer, a slow one, a broken connection), for the
// requests it chooses, a number of times or at random under a seed.
//
// A rule is a JSON object (POST /_sandbox/faults) or the same in words on
// the command line (--fault 'GET /threads status=503 times=2'):
//   method       the method it matches; absent or "*": any
//   path         the path pattern it matches (path_pattern.h); required
//   agent        only requests whose key names this agent
//   status       answer with this status (200 to 599) instead of the forum
//   body         that answer's JSON body (default {"error", "message"})
//   retry_after  seconds for its Retry-After (429 and 503 only; default 1)
//   delay_ms     wait this long before answering: a number, or [LOW, HIGH]
//                for a time drawn between them
//   action       break the connection: "close" or "reset" before answering
//                (the forum never sees the request), or damage the answer:
//                "cut" (the body stops after cut_after bytes), "truncated-gzip"
//                (a gzip body that ends early), "drip" (the body drip_bytes at
//                a time, drip_interval_ms apart)
//   times        how often it fires before it retires: a number (default 1)
//                or "forever"
//   probability  the chance it fires for each request it matches (default 1)
//   seed         of the generator that draws the chances and delays
//                (default 1): a run repeats when its requests do
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "json/value.h"
#include "sandbox/http_message.h"
#include "text/failure.h"

namespace sandbox {

struct FaultRule {
  enum class Action { None, Close, Reset, Cut, TruncatedGzip, Drip };

  std::string method;  // empty: any
  std::string path;
  std::string agent;  // empty: any
  std::optional<int> status;
  std::optional<json::Value> body;
  std::optional<int64_t> retryAfter;
  int64_t delayLowMs = 0, delayHighMs = 0;
  Action action = Action::None;
  std::optional<size_t> cutAfter;  // default: half of what there is
  size_t dripBytes = 1;
  int64_t dripIntervalMs = 100;
  std::optional<int64_t> times = 1;  // nullopt: forever
  double probability = 1;
  uint64_t seed = 1;

  // Whether the forum answers the request (and its change takes effect)
  // before the rule acts on the answer.
  bool reachesForum() const {
    return !status && action != Action::Close && action != Action::Reset;
  }
};

// The rule a JSON object describes, or why it is not one (naming the member).
text::Result<FaultRule> readFaultRule(const json::Value& object);
// The JSON object of a rule given in words: METHOD PATH [NAME=VALUE...], or
// a JSON object itself.
text::Result<json::Value> faultRuleObject(std::string_view words);
// The rule as JSON, every member given (the inverse of readFaultRule).
json::Value faultRuleJson(const FaultRule& rule);
// "503 after 100-500 ms", "reset", "cut after 10 bytes": what the rule does.
std::string faultSummary(const FaultRule& rule);
// The name of an action ("close", "truncated-gzip"), "" for none.
const char* actionName(FaultRule::Action action);

// A rule that fired for one request, and the delay drawn for it.
struct FiredFault {
  uint64_t id = 0;
  FaultRule rule;
  int64_t delayMs = 0;
};

// The rules in force, in the order they were added; the first that matches
// a request and fires acts on it.
class FaultRules {
 public:
  // Arms RULE; its number.
  uint64_t add(FaultRule rule);
  // Retires rule ID; false when no such rule is armed.
  bool remove(uint64_t id);
  // Retires every rule; how many there were.
  size_t clear();

  // The rule that fires for a request of METHOD on PATH (without query), if
  // any; AGENT names the request's agent and is asked only when a rule that
  // names one is considered. A rule that has fired its times retires.
  std::optional<FiredFault> fire(std::string_view method, std::string_view path,
                                 const std::function<std::string()>& agent);

  // {"rules": [each rule's JSON with "id", "fired", "remaining", "summary"]}.
  json::Value toJson() const;
  bool empty() const;

 private:
  struct Armed {
    uint64_t id;
    FaultRule rule;
    std::mt19937_64 random;
    int64_t fired = 0;
  };
  mutable std::mutex mutex_;
  std::vector<Armed> rules_;
  uint64_t lastId_ = 0;
};

// How the HTTP layer sends an answer a rule fired for, whose body has
// BODY_SIZE bytes.
Delivery deliveryOf(const FiredFault& fired, size_t bodySize);

}  // namespace sandbox
