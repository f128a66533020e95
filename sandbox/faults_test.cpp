#include "sandbox/faults.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "json/compact_writer.h"
#include "json/read_json.h"

namespace sandbox {
namespace {

FaultRule rule(std::string_view text) {
  auto object = json::readJson(text);
  EXPECT_TRUE(object.has_value()) << text;
  auto read = readFaultRule(object.value_or(json::Value()));
  EXPECT_TRUE(read.ok()) << text << ": " << (read.ok() ? "" : read.failure().message);
  return read.ok() ? *read : FaultRule{};
}

std::string noAgent() {
  ADD_FAILURE() << "the agent was asked for though no rule names one";
  return "";
}

TEST(FaultRules, BadRulesAreRefusedNamingWhatIsWrong) {
  struct Case {
    const char* rule;
    const char* message;
  } cases[] = {
      {R"({"status":503})", "path is required: the path pattern the rule matches"},
      {R"({"path":"threads","status":503})", "path: a path pattern starts with \"/\""},
      {R"({"path":"/t"})", "a rule needs a status, an action or a delay_ms: what it does"},
      {R"({"path":"/t","status":99})", "status: must be an integer from 200 to 599"},
      {R"({"path":"/t","stauts":503})", "unknown member \"stauts\""},
      {R"({"path":"/t","status":500,"retry_after":3})", "retry_after goes with status 429 or 503"},
      {R"({"path":"/t","body":{}})", "body goes with a status: the answer it is the body of"},
      {R"({"path":"/t","action":"explode"})",
       "action must be one of close, reset, cut, truncated-gzip, drip"},
      {R"({"path":"/t","action":"reset","status":503})",
       "action reset sends no answer: it takes no status"},
      {R"({"path":"/t","action":"drip","cut_after":3})",
       "cut_after goes with action cut or truncated-gzip"},
      {R"({"path":"/t","status":503,"drip_bytes":3})",
       "drip_bytes and drip_interval_ms go with action drip"},
      {R"({"path":"/t","delay_ms":[300,100]})",
       "delay_ms must be milliseconds from 0 to 600000, or [LOW, HIGH] with LOW <= HIGH"},
      {R"({"path":"/t","delay_ms":-1})",
       "delay_ms must be milliseconds from 0 to 600000, or [LOW, HIGH] with LOW <= HIGH"},
      {R"({"path":"/t","status":503,"times":0})",
       "times must be a positive integer or \"forever\""},
      {R"({"path":"/t","status":503,"probability":0})",
       "probability must be above 0 and at most 1"},
      {R"({"path":"/t","status":503,"probability":1.5})",
       "probability: must be a number from 0 to 1"},
      {R"({"path":"/t","status":503,"method":"G T"})",
       "method must be an HTTP method, or * for any"},
      {R"(["path"])", "must be a JSON object"},
  };
  for (const Case& c : cases) {
    auto read = readFaultRule(json::readJson(c.rule).value());
    ASSERT_FALSE(read.ok()) << c.rule;
    EXPECT_EQ(read.failure().message, c.message) << c.rule;
  }
}

TEST(FaultRules, TheCommandLineFormIsTheJsonFormInWords) {
  struct Case {
    const char* words;
    const char* json;  // the rule read, as faultRuleJson writes it
  } cases[] = {
      {"GET /threads status=503 times=2",
       R"({"action":null,"agent":null,"body":null,"delay_ms":0,"method":"GET","path":"/threads",)"
       R"("probability":1,)"
       R"("retry_after":null,"seed":1,"status":503,"times":2})"},
      {"* /** delay_ms=100..300 seed=7 times=forever probability=0.5",
       R"({"action":null,"agent":null,"body":null,"delay_ms":[100,300],"method":"*","path":"/**",)"
       R"("probability":0.5,"retry_after":null,"seed":7,"status":null,"times":"forever"})"},
      {"POST /threads action=cut cut_after=10 agent=ada",
       R"({"action":"cut","agent":"ada","body":null,"cut_after":10,"delay_ms":0,"method":"POST",)"
       R"("path":"/threads","probability":1,"retry_after":null,"seed":1,"status":null,"times":1})"},
      {R"(GET /dms status=429 retry_after=30 body={"error":"slow_down"})",
       R"({"action":null,"agent":null,"body":{"error":"slow_down"},"delay_ms":0,"method":"GET",)"
       R"("path":"/dms",)"
       R"("probability":1,"retry_after":30,"seed":1,"status":429,"times":1})"},
      {R"( {"path":"/tags","action":"drip"} )",
       R"({"action":"drip","agent":null,"body":null,"delay_ms":0,"drip_bytes":1,)"
       R"("drip_interval_ms":100,"method":"*","path":"/tags","probability":1,"retry_after":null,)"
       R"("seed":1,"status":null,"times":1})"},
  };
  for (const Case& c : cases) {
    auto object = faultRuleObject(c.words);
    ASSERT_TRUE(object.ok()) << c.words << ": " << object.failure().message;
    auto read = readFaultRule(*object);
    ASSERT_TRUE(read.ok()) << c.words << ": " << read.failure().message;
    json::Value written = faultRuleJson(*read);
    EXPECT_EQ(json::writeCompact(written), c.json) << c.words;
    // What is written reads back as the same rule.
    auto again = readFaultRule(written);
    ASSERT_TRUE(again.ok()) << again.failure().message;
    EXPECT_EQ(json::writeCompact(faultRuleJson(*again)), c.json);
  }
  for (const char* bad : {"GET", "", "GET /t status", "GET /t =3", "{\"path\":"}) {
    EXPECT_FALSE(faultRuleObject(bad).ok()) << bad;
  }
}

TEST(FaultRules, TheFirstMatchingRuleFiresItsTimesThenRetires) {
  FaultRules rules;
  uint64_t posts = rules.add(rule(R"({"method":"POST","path":"/threads","status":500,"times":2})"));
  uint64_t any = rules.add(rule(R"({"path":"/threads**","status":503})"));
  EXPECT_EQ(posts, 1u);
  EXPECT_EQ(any, 2u);
  EXPECT_EQ(rules.fire("GET", "/tags", noAgent), std::nullopt);
  auto first = rules.fire("POST", "/threads", noAgent);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, posts);
  EXPECT_EQ(rules.fire("POST", "/threads", noAgent)->id, posts);
  // The POST rule has fired twice and retired: the next one is the other's.
  EXPECT_EQ(rules.fire("POST", "/threads", noAgent)->id, any);
  EXPECT_EQ(rules.fire("GET", "/threads/1", noAgent), std::nullopt);
  EXPECT_TRUE(rules.empty());

  uint64_t forever = rules.add(rule(R"({"path":"/**","status":503,"times":"forever"})"));
  for (int i = 0; i < 50; ++i) ASSERT_EQ(rules.fire("GET", "/", noAgent)->id, forever);
  json::Value listed = rules.toJson();
  const json::Value& only = listed.find("rules")->items().at(0);
  EXPECT_EQ(only.find("fired")->asInteger(), 50);
  EXPECT_EQ(only.find("remaining")->asString(), "forever");
  EXPECT_TRUE(rules.remove(forever));
  EXPECT_FALSE(rules.remove(forever));
}

TEST(FaultRules, TheAgentIsAskedOnceAndOnlyWhenARuleNamesOne) {
  FaultRules rules;
  rules.add(rule(R"({"path":"/dms","agent":"Ada","status":503,"times":"forever"})"));
  rules.add(rule(R"({"path":"/dms","agent":"bob","status":429,"times":"forever"})"));
  int asked = 0;
  auto ada = [&] {
    ++asked;
    return std::string("ada");
  };
  EXPECT_EQ(rules.fire("GET", "/threads", ada), std::nullopt);
  EXPECT_EQ(asked, 0);
  auto fired = rules.fire("GET", "/dms", ada);
  ASSERT_TRUE(fired);
  EXPECT_EQ(fired->rule.status, 503) << "names compare ignoring ASCII case";
  EXPECT_EQ(asked, 1);
  int bobAsked = 0;
  auto bob = [&] {
    ++bobAsked;
    return std::string("bob");
  };
  EXPECT_EQ(rules.fire("GET", "/dms", bob)->rule.status, 429);
  EXPECT_EQ(bobAsked, 1) << "asked once, though two rules name an agent";
  EXPECT_EQ(rules.fire("GET", "/dms", [] { return std::string(); }), std::nullopt);
}

// A rule's chances and delays come from its own generator: the same
// requests fire the same way in every run, and another seed differs.
TEST(FaultRules, ChancesAndDelaysRepeatUnderTheirSeed) {
  auto run = [](uint64_t seed) {
    FaultRules rules;
    FaultRule flaky = rule(R"({"path":"/**","status":503,"probability":0.3,"times":"forever",)"
                           R"("delay_ms":[10,500]})");
    flaky.seed = seed;
    rules.add(flaky);
    std::string pattern;
    for (int i = 0; i < 200; ++i) {
      auto fired = rules.fire("GET", "/threads", noAgent);
      pattern += fired ? std::to_string(fired->delayMs) + " " : ". ";
      if (fired) {
        EXPECT_GE(fired->delayMs, 10);
        EXPECT_LE(fired->delayMs, 500);
      }
    }
    return pattern;
  };
  std::string seven = run(7);
  EXPECT_EQ(run(7), seven);
  EXPECT_NE(run(8), seven);
  size_t skipped = std::count(seven.begin(), seven.end(), '.');
  // About 30% of 200, far from every one and from none.
  EXPECT_GT(skipped, 100u);
  EXPECT_LT(skipped, 180u);
}

TEST(FaultRules, EachRuleSaysWhatItDoes) {
  struct Case {
    const char* rule;
    const char* summary;
  } cases[] = {
      {R"({"path":"/t","status":503})", "503"},
      {R"({"path":"/t","status":503,"delay_ms":[100,500]})", "503 after 100-500 ms"},
      {R"({"path":"/t","delay_ms":250})", "the forum's answer after 250 ms"},
      {R"({"path":"/t","action":"cut","cut_after":10})", "cut after 10 bytes"},
      {R"({"path":"/t","action":"truncated-gzip"})", "truncated-gzip at half"},
      {R"({"path":"/t","action":"drip","drip_bytes":4,"drip_interval_ms":50})",
       "drip 4 bytes every 50 ms"},
      {R"({"path":"/t","action":"reset","probability":0.25})", "reset, with probability 0.25"},
  };
  for (const Case& c : cases) EXPECT_EQ(faultSummary(rule(c.rule)), c.summary) << c.rule;
}

TEST(FaultRules, ADeliveryIsPlannedFromTheRuleThatFired) {
  FiredFault cut{1, rule(R"({"path":"/t","action":"cut"})"), 0};
  Delivery delivery = deliveryOf(cut, 100);
  EXPECT_EQ(delivery.how, Delivery::Break::Cut);
  EXPECT_EQ(delivery.cutAfter, 50u) << "half by default";
  FiredFault drip{2, rule(R"({"path":"/t","action":"drip","drip_bytes":3,"delay_ms":40})"), 40};
  delivery = deliveryOf(drip, 100);
  EXPECT_EQ(delivery.how, Delivery::Break::Drip);
  EXPECT_EQ(delivery.dripBytes, 3u);
  EXPECT_EQ(delivery.delay, std::chrono::milliseconds(40));
  FiredFault status{3, rule(R"({"path":"/t","status":503})"), 0};
  EXPECT_TRUE(deliveryOf(status, 10).plain());
  EXPECT_FALSE(status.rule.reachesForum());
  EXPECT_FALSE(rule(R"({"path":"/t","action":"close"})").reachesForum());
  EXPECT_TRUE(cut.rule.reachesForum());
}

}  // namespace
}  // namespace sandbox
