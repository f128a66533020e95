/*
 * Checks the choice of proxy from both ends: how the variables are read and what a given URL then
 * gets. Tests about reading go through settingsFrom, which stands in a map for the process
 * environment, so they do not depend on the machine they run on. The others fill ProxySettings
 * directly, in the field order httpsProxy, httpProxy, noProxy, cgi. An empty successful result
 * stands for a direct connection.
 */
#include "client/proxy.h"

#include <gtest/gtest.h>

#include <map>

namespace client {
namespace {

ProxySettings settingsFrom(std::map<std::string, std::string> variables) {
  // Capturing by reference is enough because readProxySettings calls this only before it returns,
  // and it copies each value out of the map's strings. A missing name gives a null pointer, as
  // std::getenv does.
  return readProxySettings([&](const char* name) -> const char* {
    auto found = variables.find(name);
    return found == variables.end() ? nullptr : found->second.c_str();
  });
}

TEST(Proxy, UpperCaseNamesWinAndEmptyOnesDoNotCount) {
  ProxySettings s = settingsFrom({{"HTTPS_PROXY", "http://upper:1"},
                                  {"https_proxy", "http://lower:1"},
                                  {"HTTP_PROXY", ""},
                                  {"http_proxy", "http://lower:2"},
                                  {"no_proxy", "a.test"}});
  EXPECT_EQ(s.httpsProxy, "http://upper:1");
  EXPECT_EQ(s.httpProxy, "http://lower:2");
  EXPECT_EQ(s.noProxy, "a.test");
  EXPECT_FALSE(s.cgi);
}

TEST(Proxy, EachSchemeHasItsOwnVariable) {
  ProxySettings s{"http://secure:3128", "plain:8080", "", false};
  EXPECT_EQ(chooseProxy(s, "https://forum.test/x").value(), "http://secure:3128");
  EXPECT_EQ(chooseProxy(s, "http://forum.test/x").value(), "http://plain:8080");
  ProxySettings onlyHttp{"", "http://plain:8080", "", false};
  // An https request does not fall back to HTTP_PROXY.
  EXPECT_EQ(chooseProxy(onlyHttp, "https://forum.test/x").value(), "");
}

TEST(Proxy, LoopbackIsNeverProxied) {
  // Both variables hold a proxy and NO_PROXY is empty, so neither a missing value nor an exclusion
  // can account for a direct connection.
  ProxySettings s{"http://p:1", "http://p:1", "", false};
  for (const char* url :
       {"http://localhost:8/x", "https://127.0.0.1/x", "http://[::1]:9/", "http://a.localhost/",
        // as libcurl reads them: escapes decoded, IPv4 in any form
        "http://%6cocalhost/", "http://%2e.localhost/", "http://2130706433/", "http://0x7f.1/"}) {
    EXPECT_EQ(chooseProxy(s, url).value(), "") << url;
  }
}

TEST(Proxy, NoProxyEntries) {
  struct Case {
    const char* noProxy;
    const char* url;
    bool direct;
  } cases[] = {
      {"*", "https://forum.test/", true},
      {"forum.test", "https://forum.test/", true},
      {"forum.test", "https://api.forum.test/", true},
      {"forum.test", "https://myforum.test/", false},
      {".forum.test", "https://forum.test/", false},
      {".forum.test", "https://api.forum.test/", true},
      {"*.forum.test", "https://api.forum.test/", true},
      {" other.test , FORUM.test ", "https://forum.test/", true},
      {"forum.test:443", "https://forum.test/", true},
      {"forum.test:8443", "https://forum.test/", false},
      {"forum.test:8443", "https://forum.test:8443/", true},
      {"10.0.0.0/8", "http://10.1.2.3/", true},
      {"10.0.0.0/8", "http://11.1.2.3/", false},
      {"10.0.0.0/8", "http://0xa.1/", true},  // 10.0.0.1, as libcurl reads it
      {"10.1.2.3", "http://10.1.2.3:99/", true},
      {"fd00::/8", "http://[fd12::1]/", true},
      {"", "https://forum.test/", false},
  };
  for (const Case& c : cases) {
    // The same proxy for both schemes leaves NO_PROXY as the only setting that varies between
    // rows.
    ProxySettings s{"http://p:1", "http://p:1", c.noProxy, false};
    EXPECT_EQ(chooseProxy(s, c.url).value().empty(), c.direct) << c.noProxy << " " << c.url;
  }
}

TEST(Proxy, ProxyValues) {
  struct Case {
    const char* value;
    const char* proxy;
    bool error;
  } cases[] = {
      {"127.0.0.1:3128", "http://127.0.0.1:3128", false},
      {"proxy.test:3128", "http://proxy.test:3128", false},
      {"https://proxy.test", "https://proxy.test", false},
      {"socks5://proxy.test:1080", "socks5h://proxy.test:1080", false},
      {"ftp://proxy.test", "", true},
  };
  for (const Case& c : cases) {
    // The value stands in for HTTPS_PROXY, so the target must be an https URL that is neither
    // loopback nor excluded; otherwise it would never be parsed.
    text::Result<std::string> choice = chooseProxy({c.value, "", "", false}, "https://forum.test/");
    EXPECT_EQ(!choice.ok(), c.error) << c.value;
    // A failed choice has no value to read, so the proxy column of an error row is not compared.
    if (choice.ok()) {
      EXPECT_EQ(*choice, c.proxy) << c.value;
    }
  }
}

// An error text is one line, whatever the variable holds.
TEST(Proxy, ErrorsShowTheValueQuoted) {
  EXPECT_EQ(chooseProxy({"://\n", "", "", false}, "https://forum.test/").failure().message,
            "invalid proxy address \"://\\n\"");
  // Here the value does parse as a URL, so the message names only its scheme.
  EXPECT_EQ(chooseProxy({"gopher://p", "", "", false}, "https://forum.test/").failure().message,
            "unsupported proxy scheme \"gopher\"");
}

TEST(Proxy, CgiRequestsRefuseHttpProxy) {
  // The method's content does not matter, only that it is not empty. NO_PROXY stays unset because
  // an excluded host would connect directly before the CGI check.
  ProxySettings s = settingsFrom({{"HTTP_PROXY", "http://p:1"}, {"REQUEST_METHOD", "GET"}});
  EXPECT_FALSE(chooseProxy(s, "http://forum.test/").ok());
}

}  // namespace
}  // namespace client
