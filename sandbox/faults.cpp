#include "sandbox/faults.h"

#include <cmath>

#include "json/read_json.h"
#include "sandbox/object_reader.h"
#include "sandbox/path_pattern.h"
#include "text/ascii.h"

namespace sandbox {
namespace {

using Action = FaultRule::Action;

// The longest delay and drip interval a rule may ask for: long enough for
// any client's time limit, short enough that a mistake ends.
constexpr int64_t kMaxDelayMs = 600000;
constexpr int64_t kMaxDripIntervalMs = 10000;

constexpr std::pair<Action, const char*> kActions[] = {
    {Action::Close, "close"}, {Action::Reset, "reset"},
    {Action::Cut, "cut"},     {Action::TruncatedGzip, "truncated-gzip"},
    {Action::Drip, "drip"},
};

bool isToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!allowed) return false;
  }
  return true;
}

// A number in [0, 1) from the generator, the same on every machine.
double unitDraw(std::mt19937_64& random) {
  return static_cast<double>(random() >> 11) * 0x1.0p-53;
}

// The value a word of the command-line form stands for: a number when it
// reads as one, a range A..B, JSON for a body, and text otherwise.
json::Value wordValue(std::string_view name, std::string_view text) {
  if (name == "body") return json::readJson(text).value_or(json::Value(std::string(text)));
  if (size_t dots = text.find(".."); dots != std::string_view::npos && name == "delay_ms") {
    auto low = json::readJson(text.substr(0, dots));
    auto high = json::readJson(text.substr(dots + 2));
    if (low && high) return json::Value::array({std::move(*low), std::move(*high)});
  }
  if (auto number = json::readJson(text);
      number && (number->kind() == json::Value::Kind::Number ||
                 number->kind() == json::Value::Kind::Integer)) {
    return *number;
  }
  return json::Value(std::string(text));
}

}  // namespace

const char* actionName(Action action) {
  for (auto [known, name] : kActions) {
    if (known == action) return name;
  }
  return "";
}

text::Result<FaultRule> readFaultRule(const json::Value& object) {
  FaultRule rule;
  ObjectReader in(object, "");
  auto method = in.string("method");
  auto path = in.string("path");
  auto agent = in.string("agent");
  auto status = in.integer("status", 200, 599);
  const json::Value* body = in.any("body");
  auto retryAfter = in.integer("retry_after", 0, 86400);
  const json::Value* delay = in.any("delay_ms");
  auto action = in.string("action");
  auto cutAfter = in.integer("cut_after", 0, int64_t{1} << 30);
  auto dripBytes = in.integer("drip_bytes", 1, 1 << 20);
  auto dripInterval = in.integer("drip_interval_ms", 1, kMaxDripIntervalMs);
  const json::Value* times = in.any("times");
  auto probability = in.number("probability", 0, 1);
  auto seed = in.integer("seed", 0, int64_t{1} << 53);
  if (in.problem()) return text::Failure{*in.problem()};

  if (method && *method != "*") {
    if (!isToken(*method)) return text::Failure{"method must be an HTTP method, or * for any"};
    rule.method = *method;
  }
  if (!path) return text::Failure{"path is required: the path pattern the rule matches"};
  if (auto problem = pathPatternProblem(*path)) return text::Failure{"path: " + *problem};
  rule.path = *path;
  rule.agent = agent.value_or("");
  if (status) rule.status = static_cast<int>(*status);
  if (body) {
    if (!status) return text::Failure{"body goes with a status: the answer it is the body of"};
    rule.body = *body;
  }
  if (retryAfter) {
    if (status != 429 && status != 503) {
      return text::Failure{"retry_after goes with status 429 or 503"};
    }
    rule.retryAfter = *retryAfter;
  }
  if (delay) {
    auto bound = [](const json::Value& value) { return integralValue(value, 0, kMaxDelayMs); };
    std::optional<int64_t> low, high;
    if (delay->kind() == json::Value::Kind::Array && delay->items().size() == 2) {
      low = bound(delay->items()[0]);
      high = bound(delay->items()[1]);
    } else if (delay->kind() != json::Value::Kind::Array) {
      low = high = bound(*delay);
    }
    if (!low || !high || *low > *high) {
      return text::Failure{"delay_ms must be milliseconds from 0 to " +
                           std::to_string(kMaxDelayMs) + ", or [LOW, HIGH] with LOW <= HIGH"};
    }
    rule.delayLowMs = *low;
    rule.delayHighMs = *high;
  }
  if (action) {
    bool known = false;
    for (auto [value, name] : kActions) {
      if (*action == name) {
        rule.action = value;
        known = true;
      }
    }
    if (!known) {
      return text::Failure{"action must be one of close, reset, cut, truncated-gzip, drip"};
    }
  }
  if ((rule.action == Action::Close || rule.action == Action::Reset) && status) {
    return text::Failure{std::string("action ") + actionName(rule.action) +
                         " sends no answer: it takes no status"};
  }
  if (cutAfter) {
    if (rule.action != Action::Cut && rule.action != Action::TruncatedGzip) {
      return text::Failure{"cut_after goes with action cut or truncated-gzip"};
    }
    rule.cutAfter = static_cast<size_t>(*cutAfter);
  }
  if ((dripBytes || dripInterval) && rule.action != Action::Drip) {
    return text::Failure{"drip_bytes and drip_interval_ms go with action drip"};
  }
  rule.dripBytes = static_cast<size_t>(dripBytes.value_or(1));
  rule.dripIntervalMs = dripInterval.value_or(100);
  if (!status && rule.action == Action::None && !delay) {
    return text::Failure{"a rule needs a status, an action or a delay_ms: what it does"};
  }
  if (times) {
    if (times->kind() == json::Value::Kind::String && times->asString() == "forever") {
      rule.times = std::nullopt;
    } else {
      rule.times = integralValue(*times, 1, int64_t{1} << 40);
      if (!rule.times) return text::Failure{"times must be a positive integer or \"forever\""};
    }
  }
  if (probability) {
    if (*probability <= 0) return text::Failure{"probability must be above 0 and at most 1"};
    rule.probability = *probability;
  }
  if (seed) rule.seed = static_cast<uint64_t>(*seed);
  return rule;
}

text::Result<json::Value> faultRuleObject(std::string_view words) {
  std::string_view rest = text::trim(words, " \t");
  if (rest.starts_with('{')) {
    auto value = json::readJson(rest);
    if (!value) return text::Failure{"the rule is not valid JSON"};
    return *value;
  }
  std::vector<std::string_view> parts;
  while (!rest.empty()) {
    size_t space = rest.find_first_of(" \t");
    parts.push_back(rest.substr(0, space));
    rest = space == std::string_view::npos ? std::string_view()
                                           : text::trim(rest.substr(space), " \t");
  }
  if (parts.size() < 2) {
    return text::Failure{
        "a rule is METHOD PATH [NAME=VALUE...], such as \"GET /threads status=503\""};
  }
  json::Value rule = json::Value::object();
  rule.set("method", std::string(parts[0]));
  rule.set("path", std::string(parts[1]));
  for (size_t i = 2; i < parts.size(); ++i) {
    size_t eq = parts[i].find('=');
    if (eq == std::string_view::npos || eq == 0) {
      return text::Failure{"\"" + std::string(parts[i]) + "\" is not NAME=VALUE"};
    }
    std::string_view name = parts[i].substr(0, eq);
    rule.set(std::string(name), wordValue(name, parts[i].substr(eq + 1)));
  }
  return rule;
}

json::Value faultRuleJson(const FaultRule& rule) {
  json::Value out = json::Value::object();
  out.set("method", rule.method.empty() ? "*" : rule.method);
  out.set("path", rule.path);
  out.set("agent", rule.agent.empty() ? json::Value() : json::Value(rule.agent));
  out.set("status", rule.status ? json::Value(int64_t{*rule.status}) : json::Value());
  out.set("body", rule.body.value_or(json::Value()));
  out.set("retry_after", rule.retryAfter ? json::Value(*rule.retryAfter) : json::Value());
  if (rule.delayLowMs == rule.delayHighMs) {
    out.set("delay_ms", rule.delayLowMs);
  } else {
    out.set("delay_ms",
            json::Value::array({json::Value(rule.delayLowMs), json::Value(rule.delayHighMs)}));
  }
  out.set("action",
          rule.action == Action::None ? json::Value() : json::Value(actionName(rule.action)));
  if (rule.action == Action::Cut || rule.action == Action::TruncatedGzip) {
    out.set("cut_after",
            rule.cutAfter ? json::Value(static_cast<int64_t>(*rule.cutAfter)) : json::Value());
  }
  if (rule.action == Action::Drip) {
    out.set("drip_bytes", static_cast<int64_t>(rule.dripBytes));
    out.set("drip_interval_ms", rule.dripIntervalMs);
  }
  out.set("times", rule.times ? json::Value(*rule.times) : json::Value("forever"));
  out.set("probability", rule.probability);
  out.set("seed", static_cast<int64_t>(rule.seed));
  return out;
}

std::string faultSummary(const FaultRule& rule) {
  std::string out;
  if (rule.status) out = std::to_string(*rule.status);
  if (rule.action != Action::None) {
    if (!out.empty()) out += ", ";
    out += actionName(rule.action);
    if (rule.action == Action::Cut || rule.action == Action::TruncatedGzip) {
      out += rule.cutAfter ? " after " + std::to_string(*rule.cutAfter) + " bytes" : " at half";
    }
    if (rule.action == Action::Drip) {
      out += " " + std::to_string(rule.dripBytes) + " bytes every " +
             std::to_string(rule.dripIntervalMs) + " ms";
    }
  }
  if (rule.delayHighMs > 0) {
    std::string delay =
        rule.delayLowMs == rule.delayHighMs
            ? std::to_string(rule.delayLowMs)
            : std::to_string(rule.delayLowMs) + "-" + std::to_string(rule.delayHighMs);
    out += out.empty() ? "the forum's answer after " + delay + " ms" : " after " + delay + " ms";
  }
  if (rule.probability < 1) {
    char chance[48];
    std::snprintf(chance, sizeof chance, ", with probability %g", rule.probability);
    out += chance;
  }
  return out;
}

uint64_t FaultRules::add(FaultRule rule) {
  std::lock_guard lock(mutex_);
  uint64_t id = ++lastId_;
  std::mt19937_64 random(rule.seed);
  rules_.push_back({id, std::move(rule), random, 0});
  return id;
}

bool FaultRules::remove(uint64_t id) {
  std::lock_guard lock(mutex_);
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (it->id == id) {
      rules_.erase(it);
      return true;
    }
  }
  return false;
}

size_t FaultRules::clear() {
  std::lock_guard lock(mutex_);
  size_t count = rules_.size();
  rules_.clear();
  return count;
}

bool FaultRules::empty() const {
  std::lock_guard lock(mutex_);
  return rules_.empty();
}

std::optional<FiredFault> FaultRules::fire(std::string_view method, std::string_view path,
                                           const std::function<std::string()>& agent) {
  std::lock_guard lock(mutex_);
  std::optional<std::string> name;  // asked once, when a rule needs it
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    const FaultRule& rule = it->rule;
    if (!rule.method.empty() && rule.method != method) continue;
    if (!pathMatches(rule.path, path)) continue;
    if (!rule.agent.empty()) {
      if (!name) name = agent();
      if (!text::equalsIgnoringAsciiCase(*name, rule.agent)) continue;
    }
    if (rule.probability < 1 && unitDraw(it->random) >= rule.probability) continue;
    FiredFault fired{it->id, rule, rule.delayLowMs};
    if (rule.delayHighMs > rule.delayLowMs) {
      auto span = static_cast<uint64_t>(rule.delayHighMs - rule.delayLowMs) + 1;
      fired.delayMs = rule.delayLowMs + static_cast<int64_t>(it->random() % span);
    }
    ++it->fired;
    if (rule.times && it->fired >= *rule.times) rules_.erase(it);
    return fired;
  }
  return std::nullopt;
}

json::Value FaultRules::toJson() const {
  std::lock_guard lock(mutex_);
  json::Value rules = json::Value::array();
  for (const Armed& armed : rules_) {
    json::Value rule = faultRuleJson(armed.rule);
    rule.set("id", static_cast<int64_t>(armed.id));
    rule.set("fired", armed.fired);
    rule.set("remaining", armed.rule.times ? json::Value(*armed.rule.times - armed.fired)
                                           : json::Value("forever"));
    rule.set("summary", faultSummary(armed.rule));
    rules.push(std::move(rule));
  }
  json::Value out = json::Value::object();
  out.set("rules", std::move(rules));
  return out;
}

Delivery deliveryOf(const FiredFault& fired, size_t bodySize) {
  Delivery delivery;
  delivery.cutAfter = fired.rule.cutAfter.value_or(bodySize / 2);
  delivery.delay = std::chrono::milliseconds(fired.delayMs);
  switch (fired.rule.action) {
    case Action::Close:
      delivery.how = Delivery::Break::Close;
      break;
    case Action::Reset:
      delivery.how = Delivery::Break::Reset;
      break;
    case Action::Cut:
      delivery.how = Delivery::Break::Cut;
      break;
    case Action::Drip:
      delivery.how = Delivery::Break::Drip;
      delivery.dripBytes = fired.rule.dripBytes;
      delivery.dripEvery = std::chrono::milliseconds(fired.rule.dripIntervalMs);
      break;
    case Action::TruncatedGzip:  // the body itself is damaged; it travels whole
    case Action::None:
      break;
  }
  return delivery;
}

}  // namespace sandbox
