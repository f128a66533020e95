// Client::Do against HTTP/2 servers that do what real ones do and a
// well-behaved test server never would (tests/servers/h2faults.py): answer a
// POST before reading its body and then reset the stream, relay a status
// that is no status, demand a client certificate; and nghttpd answering
// early or lowering the flow-control window. Races are run many times so that an intermittent
// failure shows; each test prints its counts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "client/test_server.h"
#include "tests/client_fixtures.h"
#include "tests/support/client_outcome.h"

namespace {

using namespace clienttest;
using testsupport::DoOutcome;
using testsupport::outcomeOf;

constexpr int kRounds = 40;

class ClientHttp2 : public ::testing::Test {
 protected:
  void SetUp() override {
    ca_.issue("server", "DNS:localhost,IP:127.0.0.1");
    setenv("SSL_CERT_FILE", ca_.caFile().c_str(), 1);
  }
  std::unique_ptr<Server> start(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     testsupport::serverScript("h2faults.py"),
                                     "--cert",
                                     ca_.cert("server"),
                                     "--key",
                                     ca_.key("server")};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<Server>(argv);
  }
  // libcurl's major version, as a server sees it in the User-Agent.
  static int libraryMajor() {
    client::testing::TestServer server({{"/", client::testing::answerWith("")}});
    (void)clientFor(server.url()).Do("GET", "/");
    std::string agent = server.requests().at(0).header("User-Agent").value_or("");
    return agent.starts_with("libcurl/") ? std::atoi(agent.c_str() + 8) : 0;
  }

  TempDir dir_;
  TestCa ca_{dir_};
};

// What ROUNDS POSTs of BODY to PATH came to: each distinct outcome (the
// body, or the error) and how often.
std::map<std::string, int> outcomes(const std::string& base, const std::string& path,
                                    const std::string& body, int rounds = kRounds) {
  std::map<std::string, int> seen;
  for (int i = 0; i < rounds; ++i) {
    client::Client c = clientFor(base, "key");  // a new connection each time
    DoOutcome result = outcomeOf(c.Do("POST", path, &body));
    ++seen[result.error.value_or(result.body)];
  }
  return seen;
}

std::string shown(const std::map<std::string, int>& seen) {
  std::string out;
  for (const auto& [what, count] : seen) out += "  " + std::to_string(count) + "x " + what + "\n";
  return out;
}

const std::string kSmallBody = R"({"title":"t"})";
const std::string kAfterRedirect = R"({"method":"GET","received":0,"agent":")";

// The answer arrived whole (its Content-Length reached), or a redirect's
// status and Location did; the reset that follows changes nothing.
TEST_F(ClientHttp2, AWholeAnswerStandsWhenTheStreamIsThenReset) {
  auto server = start();
  std::map<std::string, int> answered =
      outcomes(server->firstLine(), "/answer-then-cancel", kSmallBody, kRounds / 4);
  std::map<std::string, int> followed =
      outcomes(server->firstLine(), "/redirect-cut-by-cancel", kSmallBody, kRounds / 4);
  std::cout << "answer then CANCEL:\n"
            << shown(answered) << "redirect cut by CANCEL:\n"
            << shown(followed);
  EXPECT_EQ(answered, (std::map<std::string, int>{{"HTTP 503: busy", kRounds / 4}}));
  ASSERT_EQ(followed.size(), 1u) << shown(followed);
  EXPECT_TRUE(followed.begin()->first.starts_with(kAfterRedirect)) << shown(followed);
}

// Every outcome in SEEN is ANSWER, or, with libcurl before 8 (MAJOR), a
// failure of the transfer at URL in libcurl's own words (one line).
void expectAnswersOrOldLibraryFailures(const std::map<std::string, int>& seen,
                                       const std::string& answer, int major,
                                       const std::string& url) {
  for (const auto& [what, count] : seen) {
    if (what.starts_with(answer)) continue;
    EXPECT_LT(major, 8) << what;
    EXPECT_TRUE(what.starts_with("Post \"" + url + "\": ")) << what;
    EXPECT_EQ(what.find('\n'), std::string::npos) << what;
  }
}

// Answers sent as soon as the request's HEADERS arrive, the reset in the
// same write. libcurl 7 sometimes drops such an answer before the client
// sees any of it, and fails the transfer in its own words: that much is
// let pass there, and counted. Whatever reaches the client is the answer.
TEST_F(ClientHttp2, EarlyAnswersFollowedByAResetAreTheAnswer) {
  auto server = start();
  const std::string& base = server->firstLine();
  int major = libraryMajor();
  struct Case {
    std::string path, answer;
  } cases[] = {
      {"/early-redirect", kAfterRedirect},
      {"/early-503", "HTTP 503: busy"},
      {"/early-403-cancel", "HTTP 403: forbidden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::map<std::string, int> seen = outcomes(base, c.path, kSmallBody);
    std::cout << c.path << " with libcurl " << major << ":\n" << shown(seen);
    expectAnswersOrOldLibraryFailures(seen, c.answer, major, base + c.path);
  }
}

// nghttpd's own early response (it answers a POST from the file, then
// resets the stream) and its lowered window, each many times.
TEST_F(ClientHttp2, NghttpdAnsweringEarlyOrWithASmallWindow) {
  testsupport::writeFile(dir_.file("threads"), R"({"id":1})");
  std::vector<std::string> argv = {KLV_PYTHON3, testsupport::serverScript("h2server.py"),
                                   "--htdocs",  dir_.path(),
                                   "--cert",    ca_.cert("server"),
                                   "--key",     ca_.key("server")};
  auto run = [&](std::vector<std::string> options, const std::string& body) {
    std::vector<std::string> all = argv;
    all.insert(all.end(), options.begin(), options.end());
    Server server(all);
    int major = libraryMajor();
    std::map<std::string, int> seen = outcomes(server.firstLine(), "/threads", body);
    std::cout << options[0] << " with libcurl " << major << ":\n" << shown(seen);
    expectAnswersOrOldLibraryFailures(seen, R"({"id":1})", major, server.firstLine() + "/threads");
  };
  run({"--early-response"}, kSmallBody);
  run({"--window-bits", "14"}, R"({"text":")" + std::string(100000, 'x') + R"("})");
}

TEST_F(ClientHttp2, AnAnswerCutOffByAResetStaysAFailure) {
  auto server = start();
  client::Result result = clientFor(server->firstLine()).Do("GET", "/cut-503");
  ASSERT_FALSE(result.ok()) << result->status;
  EXPECT_EQ(result.failure().message.find('\n'), std::string::npos);
}

TEST_F(ClientHttp2, AStatusOutsideTheRangeIsAMalformedStatusLine) {
  auto server = start();
  const std::string& base = server->firstLine();
  for (std::string status : {"000", "099"}) {
    DoOutcome result = outcomeOf(clientFor(base).Do("GET", "/status/" + status));
    EXPECT_EQ(result.error, "Get \"" + base + "/status/" + status +
                                "\": malformed status line \"HTTP/2 " + status + "\"");
  }
  EXPECT_EQ(outcomeOf(clientFor(base).Do("GET", "/status/999")).error, "HTTP 999: relayed");
}

// TLS 1.3 ends the handshake before the server has judged the (missing)
// certificate; the error names the demand however the connection then broke.
TEST_F(ClientHttp2, AServerThatDemandsAClientCertificateIsNamed) {
  auto server = start({"--verify-client", ca_.caFile()});
  std::map<std::string, int> seen = outcomes(server->firstLine(), "/done", kSmallBody);
  std::cout << shown(seen);
  for (const auto& [what, count] : seen) {
    EXPECT_TRUE(what.starts_with("Post \"" + server->firstLine() +
                                 "/done\": the server requires a TLS client certificate ("))
        << what;
  }
}

}  // namespace
