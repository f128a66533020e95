// klv-sandbox: a local kelvanto service for trying and testing klv.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "json/read_json.h"
#include "sandbox/forum.h"
#include "sandbox/http_server.h"
#include "sandbox/http_service.h"
#include "sandbox/lean_check.h"
#include "sandbox/notices.h"
#include "sandbox/options.h"
#include "sandbox/rig.h"
#include "sandbox/web/web_view.h"
#include "text/environment.h"

namespace klv {
extern const char kVersion[];  // stamped by the build, the same as klv's
}

namespace {

// Connections held open at once, and the threads that serve them.
constexpr size_t kMaxConnections = 4096;
constexpr unsigned kMaxThreads = 16;

// Lets the process hold as many files as the system allows it, so that
// the connections it accepts are limited by the service, not the default
// limit of 1024.
void raiseFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// Stops SERVICE at SIGINT or SIGTERM. The signals are blocked in every thread
// and taken here synchronously, so stopping runs outside a signal handler.
void stopOnSignal(sandbox::HttpServer& service, const sigset_t& signals) {
  std::thread([&service, signals] {
    int received = 0;
    sigwait(&signals, &received);
    service.stop();
  }).detach();
}

// Stops SERVICE when standard input reaches its end (the parent went away).
void stopOnStdinEof(sandbox::HttpServer& service) {
  std::thread([&service] {
    char buffer[4096];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    service.stop();
  }).detach();
}

// What the rig starts from: the seed read and the rules read from the
// command line; the reason it cannot, naming the file.
text::Result<sandbox::RigStart> rigStart(const sandbox::Options& options) {
  sandbox::RigStart start;
  start.version = klv::kVersion;
  start.journalCapacity = options.journal;
  start.rateLimit = options.rateLimit;
  if (options.clock) start.clock = *options.clock * 1000;
  for (const std::string& words : options.faults) {
    // Checked when the command line was read.
    auto rule = sandbox::readFaultRule(sandbox::faultRuleObject(words).value());
    start.faults.push_back(std::move(rule).value());
  }
  if (!options.seed.empty()) {
    std::ifstream file(options.seed, std::ios::binary);
    if (!file.is_open()) {
      return text::Failure{"--seed " + options.seed + ": cannot be read (" + std::strerror(errno) +
                           ")"};
    }
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto fixture = json::readJson(text);
    if (!fixture) return text::Failure{"--seed " + options.seed + ": is not valid JSON"};
    start.seed = std::move(*fixture);
  }
  return start;
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = sandbox::parseOptions({argv + 1, argv + argc});
  if (!parsed.ok()) {
    // One line for what is wrong and one for where to look: the whole help
    // would bury the error.
    std::fprintf(stderr, "klv-sandbox: %s\n%s\n", parsed.failure().message.c_str(),
                 sandbox::usageHint().c_str());
    return 1;
  }
  const sandbox::Options& options = *parsed;
  if (options.help) {
    std::fputs(sandbox::helpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s\n", klv::kVersion);
    return 0;
  }
  // Warned before binding: the address is a choice worth knowing about even
  // when listening on it then fails.
  if (auto warning = sandbox::exposureWarning(options)) {
    std::fprintf(stderr, "klv-sandbox: %s\n", warning->c_str());
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // Found once, here: a program missing at start is said at start.
  sandbox::LeanCheckSettings checks = options.leanCheck;
  if (checks.mode == sandbox::LeanCheckSettings::Mode::Command) {
    auto program = sandbox::findProgram(checks.words.front(), text::getEnv("PATH"));
    if (!program.ok()) {
      std::fprintf(stderr, "klv-sandbox: --lean-check: %s\n", program.failure().message.c_str());
      return 1;
    }
    checks.program = *program;
  }

  sandbox::Forum forum;
  if (auto error = forum.open(options.db)) {
    std::fprintf(stderr, "klv-sandbox: %s\n", error->c_str());
    return 1;
  }
  // Told before a fixture loads, whose attachments are checked as new ones;
  // what a previous run left is taken up once the clock is set, and the
  // workers start once the sandbox serves.
  std::error_code noTemp;
  std::filesystem::path temp = std::filesystem::temp_directory_path(noTemp);
  sandbox::LeanChecker checker(forum, checks, noTemp ? "/tmp" : temp.string());
  forum.checkAttachments(checks, [&checker] { checker.wake(); });
  auto start = rigStart(options);
  if (!start.ok()) {
    std::fprintf(stderr, "klv-sandbox: %s\n", start.failure().message.c_str());
    return 1;
  }
  sandbox::Rig rig(forum, std::move(*start));
  sandbox::ApiResponse begun =
      rig.begin(options.seed.empty() ? sandbox::Rig::Content::Keep : sandbox::Rig::Content::Seed);
  if (begun.status != 200) {
    const json::Value* message = begun.body.find("message");
    std::fprintf(stderr, "klv-sandbox: --seed %s: %s\n", options.seed.c_str(),
                 message ? message->asString().c_str() : "cannot be loaded");
    return 1;
  }
  forum.resumeChecks();
  sandbox::HttpService service(forum, options.quiet ? nullptr : stderr);
  service.useRig(rig);
  web::WebViewOptions view;
  view.now = [&forum] { return forum.clock().nowSeconds(); };
  view.journal = [&rig] { return rig.journalView(); };
  view.faults = [&rig] { return rig.faultsView(); };
  view.clock = [&rig] { return rig.clockView(); };
  auto pages = web::WebView::create(
      [&forum](const sandbox::ApiRequest& request) { return forum.handle(request); },
      std::move(view));
  if (!pages) {
    std::fprintf(stderr, "klv-sandbox: the system gives no randomness for the web view\n");
    return 1;
  }
  service.showPages(*pages);
  sandbox::HttpLimits limits;
  raiseFileLimit();
  sandbox::HttpServer server(service, limits, kMaxConnections);
  bool tls = !options.tlsCert.empty();
  if (tls) {
    if (auto error = server.useTls(options.tlsCert, options.tlsKey)) {
      std::fprintf(stderr, "klv-sandbox: %s\n", error->c_str());
      return 1;
    }
  }
  int port = 0;
  if (auto reason = server.bind(options.host, options.port, port)) {
    std::fprintf(stderr, "klv-sandbox: cannot listen on %s%s\n",
                 sandbox::listenAddress(options).c_str(), reason->c_str());
    return 1;
  }
  service.listeningOn(options.host, port, tls);
  if (checks.mode == sandbox::LeanCheckSettings::Mode::Command && !checker.start()) {
    std::fprintf(stderr, "klv-sandbox: the system refuses the threads of --lean-check\n");
    return 1;
  }
  std::string url = sandbox::baseUrl(options, port);
  std::printf("%s\n", url.c_str());
  std::fflush(stdout);
  if (!options.quiet) std::fputs(sandbox::startupNotes(options, url, getpid()).c_str(), stderr);
  stopOnSignal(server, signals);
  if (options.exitOnStdinEof) stopOnStdinEof(server);
  server.run(std::clamp(std::thread::hardware_concurrency(), 2u, kMaxThreads));
  // Running checks are ended before the store closes; they wait again at the next start.
  checker.stop();
  forum.close();
  // The watcher threads may still be waiting on stdin or a signal and hold
  // the service: end the process without unwinding what they use.
  std::fflush(stdout);
  std::exit(0);
}
