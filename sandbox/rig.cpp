/*
 * Brings the test rig to its starting state, sends admin requests to their handlers, and decides
 * for each API request whether something answers before the forum does. begin() restores the
 * settings kept in start_ and then the content; intercept() asks the fault rules first and the
 * rate limit only while no answer stands. The admin handlers change the same faults_, rateLimit_
 * and journal_, so what one sets counts from the next intercepted request on.
 */
#include "sandbox/rig.h"

#include <variant>

#include "sandbox/router.h"
#include "sandbox/timestamp.h"

namespace sandbox {
namespace {

constexpr std::string_view kPrefix = "/_sandbox";

}  // namespace

bool isRigPath(std::string_view path) {
  // The prefix must end the path or be followed by a slash, so /_sandboxes is no rig path.
  return path.starts_with(kPrefix) &&
         (path.size() == kPrefix.size() || path[kPrefix.size()] == '/');
}

std::vector<const Endpoint*> rigEndpoints() {
  std::vector<const Endpoint*> out;
  // Binds by reference, since the pointers must lead into the static table and not to a copy in
  // the loop.
  for (const Rig::Route& route : Rig::routes()) out.push_back(&route.endpoint);
  return out;
}

// start_ must stay declared before journal_, which reads it here.
Rig::Rig(Forum& forum, RigStart start)
    : forum_(forum), start_(std::move(start)), journal_(start_.journalCapacity) {}

ApiResponse Rig::begin(Content content) {
  // Fixture times left out default to the clock, so it is set before the content loads.
  forum_.clock().startAt(start_.clock);
  faults_.clear();
  for (const FaultRule& rule : start_.faults) faults_.add(rule);
  rateLimit_.set(start_.rateLimit);
  journal_.clear();
  if (content == Content::Keep) return answer(json::Value::object());
  // Loading nothing empties the forum and counts alike.
  return forum_.loadFixture(content == Content::Seed && start_.seed ? *start_.seed
                                                                    : json::Value::object());
}

ApiResponse Rig::admin(const ApiRequest& request) {
  static const Router router(rigEndpoints());
  auto routed = router.find(request.method, request.path, [](const Endpoint&) { return true; });
  if (auto* refused = std::get_if<ApiResponse>(&routed)) return std::move(*refused);
  const Router::Match& match = std::get<Router::Match>(routed);
  // The index fits because rigEndpoints() keeps the order of routes().
  return (this->*(routes()[match.index].handler))(request, match.ids);
}

RigCall Rig::intercept(const std::string& method, const std::string& path,
                       const std::string& bearer) {
  RigCall call;
  bool looked = false;
  // The key is looked up once, and only when something needs the name.
  auto agent = [&]() -> std::string {
    if (!looked && !bearer.empty()) call.agent = forum_.agentNameOf(bearer).value_or("");
    looked = true;
    return call.agent;
  };
  call.fault = faults_.fire(method, path, agent);
  if (call.fault) {
    const FaultRule& rule = call.fault->rule;
    std::string by = "fault rule " + std::to_string(call.fault->id);
    if (rule.status) {
      call.answer =
          rule.body
              ? answer(*rule.body, *rule.status)
              : failure(*rule.status, "answered by the sandbox's " + by + " in place of the forum");
      if (*rule.status == 429 || *rule.status == 503)
        call.answer->retryAfter = rule.retryAfter.value_or(1);
    } else if (!rule.reachesForum()) {
      // Nothing of this answer is sent: the connection breaks instead.
      call.answer = failure(503, "the connection was broken by the sandbox's " + by);
    }
  }
  RateLimitSetting limit = rateLimit_.setting();
  // A request a fault already answered spends no budget, and one without a known name is not
  // limited.
  if (!call.answer && limit.requests > 0 && !agent().empty()) {
    if (auto wait = rateLimit_.take(call.agent, forum_.clock().nowMillis())) {
      call.answer = failure(
          429, "agent \"" + call.agent + "\" sent more than " + std::to_string(limit.requests) +
                   " requests in " + std::to_string(limit.windowSeconds) +
                   " seconds: try again in " + std::to_string(*wait) + " seconds");
      call.answer->retryAfter = *wait;
    }
  }
  // Looks the name up for the journal if neither the rules nor the limit needed it.
  if (journaling()) agent();
  return call;
}

json::Value Rig::journalView() const {
  JournalQuery query;
  query.limit = 50;
  return journal_.read(query);
}

json::Value Rig::clockView() const {
  const ForumClock& clock = forum_.clock();
  json::Value out = json::Value::object();
  out.set("now", formatTimestamp(clock.nowSeconds()));
  out.set("unix_ms", clock.nowMillis());
  out.set("fixed", clock.fixed());
  auto start = clock.start();
  out.set("start", start ? json::Value(formatTimestamp(floorSeconds(*start))) : json::Value());
  return out;
}

}  // namespace sandbox
