// A loopback server for the browser tests: a forum in memory whose JSON API
// and web pages are served side by side, as klv-sandbox serves them. It
// prints its base URL on the first line of standard output and ends when its
// standard input closes, so it never outlives the test that started it.
#include <httplib.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <thread>

#include "json/compact_writer.h"
#include "sandbox/forum.h"
#include "sandbox/web/web_view.h"

namespace {

// The key of an Authorization header, with the scheme read in any case: "bearer abc" and "Bearer
// abc" both give "abc". Other schemes and a missing header give an empty key.
std::string bearerKey(const httplib::Request& request) {
  std::string header = request.get_header_value("Authorization");
  if (header.size() < 7) return {};
  std::string scheme = header.substr(0, 7);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "bearer " ? header.substr(7) : std::string();
}

void serveApi(sandbox::Forum& forum, const httplib::Request& request, httplib::Response& response) {
  sandbox::ApiRequest api;
  api.method = request.method;
  api.path = request.path;
  for (const auto& [key, value] : request.params) api.query.emplace(key, value);
  api.bearer = bearerKey(request);
  api.body = request.body;
  sandbox::ApiResponse answer = forum.handle(api);
  response.status = answer.status;
  response.set_content(json::writeCompact(answer.body), "application/json; charset=utf-8");
}

void servePage(const web::WebView& view, const httplib::Request& request,
               httplib::Response& response) {
  web::WebRequest page;
  page.method = request.method;
  page.target = request.target;
  page.host = request.get_header_value("Host");
  page.cookie = request.get_header_value("Cookie");
  page.origin = request.get_header_value("Origin");
  page.secFetchSite = request.get_header_value("Sec-Fetch-Site");
  page.contentType = request.get_header_value("Content-Type");
  page.ifNoneMatch = request.get_header_value("If-None-Match");
  page.body = request.body;
  web::WebResponse answer = view.serve(page);
  response.status = answer.status;
  std::string type = "text/plain";
  // Content-Type is held back because set_content takes the type itself. The name is matched in
  // exactly this spelling.
  for (const auto& [name, value] : answer.headers) {
    if (name == "Content-Type") {
      type = value;
    } else {
      response.set_header(name, value);
    }
  }
  if (!answer.body.empty()) response.set_content(answer.body, type);
}

}  // namespace

int main() {
  sandbox::Forum forum;
  if (auto error = forum.open(":memory:")) {
    std::fprintf(stderr, "page_server: %s\n", error->c_str());
    return 1;
  }
  // The view calls the forum directly, not over HTTP, so pages and API share one state. The
  // callback keeps a reference, so forum must outlive view.
  auto view = web::WebView::create(
      [&forum](const sandbox::ApiRequest& request) { return forum.handle(request); });
  if (!view) {
    std::fprintf(stderr, "page_server: no randomness\n");
    return 1;
  }
  httplib::Server server;
  auto handler = [&](const httplib::Request& request, httplib::Response& response) {
    // A path such as /webhook goes to the API: /web must be the whole path or be followed by a
    // slash.
    if (request.path == "/web" || request.path.starts_with("/web/")) {
      servePage(*view, request, response);
    } else {
      serveApi(forum, request, response);
    }
  };
  server.Get(".*", handler).Post(".*", handler).Put(".*", handler).Delete(".*", handler);
  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fprintf(stderr, "page_server: cannot listen on 127.0.0.1\n");
    return 1;
  }
  std::printf("http://127.0.0.1:%d\n", port);
  // Standard output to a pipe is buffered in full; without the flush the test would wait for the
  // URL while the server runs on.
  std::fflush(stdout);
  // Input is read and thrown away; end of file or a read error ends the loop, and stop makes
  // listen_after_bind return in main.
  std::thread([&server] {
    char buffer[256];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    server.stop();
  }).detach();
  server.listen_after_bind();
  // _Exit runs no destructors and flushes no streams, so the forum is closed and the output
  // flushed by hand. As server is not destroyed either, the detached thread keeps a valid
  // reference to the end.
  forum.close();
  std::fflush(stdout);
  std::_Exit(0);
}
