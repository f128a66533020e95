// Client::Do over TLS: a test CA trusted through SSL_CERT_FILE, HTTP/2 by ALPN,
// certificates that must be refused, and the key kept off plain HTTP.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/client_fixtures.h"
#include "tests/support/client_outcome.h"

namespace {

using testsupport::DoOutcome;
using testsupport::outcomeOf;

using namespace clienttest;

const std::string kOk = R"([{"status": 200, "body": "{\"ok\":true}"}])";

class ClientTls : public ::testing::Test {
 protected:
  void SetUp() override {
    ca_.issue("server", "DNS:localhost,IP:127.0.0.1");
    ca_.issue("elsewhere", "DNS:elsewhere.test");
    setenv("SSL_CERT_FILE", ca_.caFile().c_str(), 1);
  }
  std::vector<std::string> tls(const std::string& name) {
    return {"--tls", ca_.cert(name), ca_.key(name)};
  }

  TempDir dir_;
  TestCa ca_{dir_};
};

TEST_F(ClientTls, TrustedCertificateOverHttp1) {
  Recorder server(dir_, "s", kOk, tls("server"));
  client::Client c = clientFor(server.url(), "key");
  DoOutcome result = outcomeOf(c.Do("POST", "/auth/rotate"));
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_EQ(result.body, R"({"ok":true})");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer key");
}

// nghttpd speaks nothing but HTTP/2, so an answer proves h2 was negotiated.
TEST_F(ClientTls, Http2IsNegotiated) {
  testsupport::writeFile(dir_.file("environments"), R"(["lean4"])");
  Server server({KLV_PYTHON3, testsupport::serverScript("h2server.py"), "--htdocs", dir_.path(),
                 "--cert", ca_.cert("server"), "--key", ca_.key("server")});
  client::Client c = clientFor(server.firstLine(), "key");
  DoOutcome result = outcomeOf(c.Do("GET", "/environments"));
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_EQ(result.body, R"(["lean4"])");
  EXPECT_FALSE(c.LastModified.empty());
  // The validators go with the second request, and the file has not changed.
  result = outcomeOf(c.Do("GET", "/environments"));
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_EQ(result.body, "");
  EXPECT_EQ(outcomeOf(c.Do("GET", "/missing")).error.value_or("").substr(0, 9), "HTTP 404:");
}

TEST_F(ClientTls, CertificatesThatCannotBeTrustedAreRefused) {
  Recorder wrongHost(dir_, "wrong", kOk, tls("elsewhere"));
  client::Client c = clientFor(wrongHost.url(), "key");
  DoOutcome result = outcomeOf(c.Do("GET", "/x"));
  ASSERT_TRUE(result.error);
  EXPECT_TRUE(result.error->starts_with("Get \"" + wrongHost.url() + "/x\": ")) << *result.error;

  TempDir otherDir;
  TestCa stranger(otherDir, "stranger");
  stranger.issue("server", "DNS:localhost,IP:127.0.0.1");
  Recorder untrusted(dir_, "untrusted", kOk,
                     {"--tls", stranger.cert("server"), stranger.key("server")});
  client::Client d = clientFor(untrusted.url(), "key");
  result = outcomeOf(d.Do("GET", "/x"));
  ASSERT_TRUE(result.error);
  EXPECT_TRUE(result.error->starts_with("Get \"" + untrusted.url() + "/x\": ")) << *result.error;
  EXPECT_TRUE(wrongHost.requests().empty());
  EXPECT_TRUE(untrusted.requests().empty());
}

// Going from https to http, even on the same host, would send the key in the
// clear: it is left off, and so is the Referer.
TEST_F(ClientTls, DowngradeToHttpDropsTheKeyAndTheReferer) {
  Recorder plain(dir_, "plain", kOk);
  Recorder secure(dir_, "secure",
                  R"([{"status": 302, "headers": [["Location", "http://127.0.0.1:)" + plain.port() +
                      R"(/plain"]]}])",
                  tls("server"));
  client::Client c = clientFor(secure.url(), "key");
  EXPECT_EQ(outcomeOf(c.Do("GET", "/secure")).error, std::nullopt);
  auto requests = plain.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(requests[0].header("Referer"), std::nullopt);
}

}  // namespace
