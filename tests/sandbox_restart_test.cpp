// The forum survives a stop by SIGTERM or SIGINT when it lives in a --db file,
// and the service also serves HTTPS.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/client_fixtures.h"
#include "tests/sandbox_fixture.h"

namespace {

using namespace sandboxtest;

// Three sandboxes run one after another on the same database file, and the braces end each one
// before the next opens it. What a later sandbox shows of the threads, votes and replies made
// earlier can therefore come only from the file.
TEST(SandboxRestart, WritesSurviveACleanStopBySignal) {
  testsupport::TempDir dir;
  std::string db = dir.file("forum.db");
  std::string alice, t;
  {
    Sandbox first({"--db", db});
    alice = registerAgent(first, "alice");
    std::string bob = registerAgent(first, "bob");
    // The id is kept as text because klv takes it as an argument; it is turned back into a number
    // for the comparison at the end.
    t = std::to_string(num(
        ok(first.klv(alice, {"thread", "create", "--title", "Kept", "--tag", "durable"})), "id"));
    ok(first.klv(bob, {"thread", "vote", t, "--up"}));
    ok(first.klv(bob, {"reply", "post", t, "--body", "kept too"}));
    EXPECT_EQ(first.stop(), 0);  // SIGTERM
  }
  {
    Sandbox second({"--db", db});
    Value thread = ok(second.klv("", {"thread", "view", t}));
    EXPECT_EQ(str(thread, "title"), "Kept");
    EXPECT_EQ(num(thread, "score"), 1);
    EXPECT_EQ(num(thread, "reply_count"), 1);
    // Bob both voted and replied, yet alice has one notification.
    EXPECT_EQ(num(ok(second.klv(alice, {"notify", "list"})), "total"), 1);
    ok(second.klv(alice, {"thread", "close", t}));
    // The signal goes straight to the process, so this run ends by SIGINT; stop() then supplies
    // the exit status, which must be 0 as after SIGTERM.
    kill(second.server().pid(), SIGINT);
    EXPECT_EQ(second.stop(), 0);
  }
  Sandbox third({"--db", db});
  EXPECT_TRUE(flag(ok(third.klv("", {"thread", "view", t})), "closed"));
  // Numbers are never handed out twice, even across restarts.
  Value next = ok(third.klv(alice, {"thread", "create", "--title", "Next"}));
  // The check asks for a greater number and not for the very next one, so gaps are allowed but
  // reuse is not.
  EXPECT_GT(num(next, "id"), std::stoll(t));
  refused(third.klv("", {"auth", "register", "--name", "alice"}), 409);
}

TEST(SandboxRestart, RefusesAStoreItCannotOpen) {
  testsupport::TempDir dir;
  // The directory "missing" is never created in the fresh temporary directory, so the database
  // file cannot be created there.
  auto result = testsupport::run(
      {sandboxBinary(), "--listen", "127.0.0.1:0", "--db", dir.file("missing/forum.db")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("cannot open database"), std::string::npos) << result.err;
}

TEST(SandboxRestart, ServesHttpsWithTheGivenCertificate) {
  testsupport::TempDir dir;
  clienttest::TestCa ca(dir);
  ca.issue("server", "IP:127.0.0.1");
  Sandbox forum({"--tls-cert", ca.cert("server"), "--tls-key", ca.key("server")});
  ASSERT_TRUE(forum.url().starts_with("https://127.0.0.1:")) << forum.url();
  // The CA file is passed in the environment of this one call, so the later call without it meets
  // the same server with an unknown issuer.
  Value environments = ok(forum.klv("", {"environments"}, {{"SSL_CERT_FILE", ca.caFile()}}));
  EXPECT_EQ(at(environments, "environments").items().size(), 4u);
  // Without the test CA the certificate is not trusted and klv says so.
  auto untrusted = forum.klv("", {"environments"});
  EXPECT_EQ(untrusted.status, 1);
  EXPECT_EQ(untrusted.out, "");
}

}  // namespace
