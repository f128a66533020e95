// Client::Do through proxies chosen from the environment. Loopback is never
// proxied, so the requests name forum.test, which only the proxy fixture
// (mapping every name to 127.0.0.1) can reach.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/client_fixtures.h"
#include "tests/support/client_outcome.h"

namespace {

using testsupport::DoOutcome;
using testsupport::outcomeOf;

using namespace clienttest;

const std::string kOk = R"([{"status": 200, "body": "{\"ok\":true}"}])";

class ClientProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY",
                             "no_proxy", "ALL_PROXY", "all_proxy"}) {
      unsetenv(name);
    }
  }
  Server startProxy(const std::string& name) {
    return Server(
        {KLV_PYTHON3, testsupport::serverScript("proxy.py"), "--log", dir_.file(name + ".log")});
  }
  std::vector<LoggedRequest> proxied(const std::string& name) {
    return readRequestLog(dir_.file(name + ".log"));
  }
  std::string deadProxy() { return "http://127.0.0.1:" + std::to_string(closedPort()); }

  TempDir dir_;
};

TEST_F(ClientProxy, ForwardProxyCarriesPlainRequests) {
  Recorder server(dir_, "s", kOk);
  Server proxy = startProxy("proxy");
  setenv("HTTP_PROXY", proxy.firstLine().c_str(), 1);
  setenv("http_proxy", deadProxy().c_str(), 1);
  setenv("HTTPS_PROXY", deadProxy().c_str(), 1);
  std::string base = "http://forum.test:" + server.port();
  client::Client c = clientFor(base, "key");
  DoOutcome result = outcomeOf(c.Do("GET", "/threads"));
  EXPECT_EQ(result.error, std::nullopt);
  auto log = proxied("proxy");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].target, base + "/threads");
  ASSERT_EQ(server.requests().size(), 1u);
}

TEST_F(ClientProxy, ConnectTunnelNeverCarriesTheKey) {
  TestCa ca(dir_);
  ca.issue("forum", "DNS:forum.test");
  setenv("SSL_CERT_FILE", ca.caFile().c_str(), 1);
  Recorder server(dir_, "s", kOk, {"--tls", ca.cert("forum"), ca.key("forum")});
  Server proxy = startProxy("proxy");
  setenv("https_proxy", deadProxy().c_str(), 1);
  setenv("HTTPS_PROXY", proxy.firstLine().c_str(), 1);
  setenv("HTTP_PROXY", deadProxy().c_str(), 1);
  client::Client c = clientFor("https://forum.test:" + server.port(), "key");
  DoOutcome result = outcomeOf(c.Do("POST", "/threads"));
  EXPECT_EQ(result.error, std::nullopt);
  auto log = proxied("proxy");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "CONNECT");
  EXPECT_EQ(log[0].target, "forum.test:" + server.port());
  EXPECT_EQ(log[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(log[0].header("Content-Type"), std::nullopt);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer key");
}

TEST_F(ClientProxy, LowerCaseNamesServeWhenUpperCaseAreUnset) {
  Recorder server(dir_, "s", kOk);
  Server proxy = startProxy("proxy");
  setenv("http_proxy", proxy.firstLine().c_str(), 1);
  client::Client c = clientFor("http://forum.test:" + server.port());
  EXPECT_EQ(outcomeOf(c.Do("GET", "/tags")).error, std::nullopt);
  EXPECT_EQ(proxied("proxy").size(), 1u);
}

// Hosts excluded by NO_PROXY, loopback hosts, and variables this client does
// not read (ALL_PROXY) all mean a direct connection.
TEST_F(ClientProxy, DirectConnections) {
  Recorder server(dir_, "s", kOk);
  setenv("HTTP_PROXY", deadProxy().c_str(), 1);
  setenv("ALL_PROXY", deadProxy().c_str(), 1);
  client::Client loopback = clientFor(server.url());
  EXPECT_EQ(outcomeOf(loopback.Do("GET", "/x")).error, std::nullopt);
  client::Client named = clientFor("http://localhost:" + server.port());
  EXPECT_EQ(outcomeOf(named.Do("GET", "/x")).error, std::nullopt);

  // 0.0.0.0 is no loopback address to the proxy rules, yet the kernel
  // connects it to this machine: an excluded host that needs no name lookup.
  Server proxy = startProxy("proxy");
  setenv("HTTP_PROXY", proxy.firstLine().c_str(), 1);
  const std::string anyAddress = "http://0.0.0.0:" + server.port();
  EXPECT_EQ(outcomeOf(clientFor(anyAddress).Do("GET", "/x")).error, std::nullopt);
  ASSERT_EQ(proxied("proxy").size(), 1u);  // without an exclusion it goes through the proxy
  setenv("NO_PROXY", "other.test,0.0.0.0", 1);
  EXPECT_EQ(outcomeOf(clientFor(anyAddress).Do("GET", "/x")).error, std::nullopt);
  EXPECT_EQ(proxied("proxy").size(), 1u);
}

}  // namespace
