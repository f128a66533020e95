// The test rig: what a test drives besides the forum itself, under the
// reserved prefix /_sandbox/ (no forum endpoint uses it). Health, a reset to
// the start, fixtures in and out, the forum's clock, the request journal,
// fault rules and the rate limit; each endpoint is a row of Rig::routes(),
// which the contract lists with the forum's. Only clients on loopback reach
// it, and its writes come as JSON only (the HTTP layer sees to both), so no
// web page can drive it.
//
// The rig also stands between the HTTP layer and the forum for every API
// request: a fault rule or the rate limit may answer it instead of the forum,
// and the journal records it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sandbox/api.h"
#include "sandbox/contract.h"
#include "sandbox/faults.h"
#include "sandbox/forum.h"
#include "sandbox/journal.h"
#include "sandbox/rate_limit.h"

namespace sandbox {

// What the command line sets up, and what a reset returns to.
struct RigStart {
  std::optional<json::Value> seed;  // the fixture loaded at start
  std::optional<int64_t> clock;     // a fixed clock's start, Unix milliseconds
  std::vector<FaultRule> faults;    // armed at start
  RateLimitSetting rateLimit;       // at start
  size_t journalCapacity = 1000;
  std::string version;  // the build's revision, for health
};

// What the rig decided about one API request before the forum sees it.
struct RigCall {
  std::string agent;                  // the name its key gives, or empty
  std::optional<FiredFault> fault;    // the rule that fired for it
  std::optional<ApiResponse> answer;  // the answer instead of the forum's
};

class Rig {
 public:
  Rig(Forum& forum, RigStart start);
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // What becomes of the forum's content when the rig begins.
  enum class Content {
    Keep,   // as the store holds it (at start without --seed)
    Seed,   // the seed in its place
    Empty,  // nothing
  };
  // Puts everything where it starts: the forum's content as CONTENT says,
  // the clock at its start, the rules of the command line, its rate limit,
  // an empty journal. The forum's answer: {"loaded": counts} (none kept),
  // or why the seed cannot be loaded.
  ApiResponse begin(Content content);

  // Answers an admin request (its path starts with /_sandbox).
  ApiResponse admin(const ApiRequest& request);

  // Before the forum: the request's agent, and the answer of a fault rule or
  // of the rate limit, if one takes it.
  RigCall intercept(const std::string& method, const std::string& path, const std::string& bearer);
  // After the answer: keeps the request in the journal.
  void record(JournalEntry entry) { journal_.record(std::move(entry)); }
  bool journaling() const { return journal_.capacity() > 0; }

  // What the web view's rig page shows (see web::RigView).
  json::Value journalView() const;
  json::Value faultsView() const { return faults_.toJson(); }
  json::Value clockView() const;

  // The rows of the rig's routes: what each endpoint is and who answers it.
  using Handler = ApiResponse (Rig::*)(const ApiRequest&, const std::vector<int64_t>& ids);
  struct Route {
    Endpoint endpoint;
    Handler handler;
  };
  static const std::vector<Route>& routes();

  // The endpoints (rig_routes.cpp).
  ApiResponse health(const ApiRequest&, const std::vector<int64_t>&);
  ApiResponse reset(const ApiRequest&, const std::vector<int64_t>&);
  ApiResponse exportFixture(const ApiRequest&, const std::vector<int64_t>&);
  ApiResponse loadFixture(const ApiRequest&, const std::vector<int64_t>&);
  ApiResponse showClock(const ApiRequest&, const std::vector<int64_t>&);
  ApiResponse moveClock(const ApiRequest&, const std::vector<int64_t>&);
  ApiResponse readJournal(const ApiRequest&, const std::vector<int64_t>&);
  ApiResponse clearJournal(const ApiRequest&, const std::vector<int64_t>&);
  ApiResponse listFaults(const ApiRequest&, const std::vector<int64_t>&);
  ApiResponse addFault(const ApiRequest&, const std::vector<int64_t>&);
  ApiResponse clearFaults(const ApiRequest&, const std::vector<int64_t>&);
  ApiResponse removeFault(const ApiRequest&, const std::vector<int64_t>&);
  ApiResponse showRateLimit(const ApiRequest&, const std::vector<int64_t>&);
  ApiResponse setRateLimit(const ApiRequest&, const std::vector<int64_t>&);

 private:
  Forum& forum_;
  const RigStart start_;
  Journal journal_;
  FaultRules faults_;
  RateLimit rateLimit_;
};

// The rig's endpoints, in the contract's order; the shapes of their
// answers; the rule across them.
std::vector<const Endpoint*> rigEndpoints();
std::vector<Shape> rigShapes();
Rule rigRule();

// Whether PATH (as sent, without query) is under the rig's prefix.
bool isRigPath(std::string_view path);

}  // namespace sandbox
