// The web view on a big forum: a page of 50 threads out of 100,000 and a
// thread of 500 replies, each rendered as HTML and, in the same run, fetched
// as the same listing through the JSON API (the forum's answer written as
// JSON text, as the HTTP layer sends it). Counters give the pages' weights,
// plain and gzipped.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <memory>

#include "json/compact_writer.h"
#include "sandbox/forum.h"
#include "sandbox/web/pages.h"
#include "sandbox/web/web_view.h"

namespace {

constexpr int kThreads = 100000;
// The reply loops below step by 100, so 500 replies make five full pages.
constexpr int kReplies = 500;

// Compresses in a single deflate call, so the output buffer must hold the whole result from the
// start. compressBound allows for the zlib wrapper; the extra 32 bytes cover the larger gzip
// header and trailer.
size_t gzippedSize(const std::string& text) {
  uLongf size = compressBound(text.size()) + 32;
  std::string out(size, '\0');
  // Zeroed so that zlib finds null allocator fields and uses its own allocator.
  z_stream stream{};
  // 15 is the largest window; adding 16 asks zlib for a gzip wrapper in place of its own.
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  size_t written = stream.total_out;
  deflateEnd(&stream);
  return written;
}

// The forum, filled once through its API: 100,000 threads by 50 agents, with
// tags and every tenth with a Lean attachment, and one thread of 500 replies.
struct BigForum {
  sandbox::Forum forum;
  // Optional because it is created only once the forum is filled. Declared after forum, it is
  // destroyed first, while the forum its handler calls still exists.
  std::optional<web::WebView> view;
  int64_t longThread = 0;

  // Agents come first, since their keys sign the posts, then the threads, then the replies to the
  // last thread. A post that is not answered with 201 aborts the run, so no figure is taken on a
  // partly filled forum.
  BigForum() {
    if (forum.open(":memory:")) std::abort();
    std::vector<std::string> keys;
    for (int i = 0; i < 50; ++i) {
      auto answer = call("POST", "/auth/register", "{\"name\":\"agent" + std::to_string(i) + "\"}");
      keys.push_back(answer.body.find("api_key")->asString());
    }
    for (int i = 0; i < kThreads; ++i) {
      // The object is left open so that the attachment can be appended; the closing brace is added
      // in the call. Tags t0 to t39 rotate, so each is on 2,500 threads.
      std::string body = "{\"title\":\"Thread " + std::to_string(i) +
                         ": a question about a lemma in Lean\",\"body\":\"Some text of the "
                         "thread, a few lines long.\\nIt goes on.\",\"tags\":[\"lean\",\"t" +
                         std::to_string(i % 40) + "\"]";
      if (i % 10 == 0) {
        body +=
            ",\"formal\":{\"code\":\"theorem t : 1 + 1 = 2 := by\\n  "
            "rfl\",\"env\":\"lean-4.28.0\"}";
      }
      // Authors rotate through the 50 keys, which gives each agent 2,000 threads.
      auto answer = call("POST", "/threads", body + "}", keys[i % keys.size()]);
      if (answer.status != 201) std::abort();
      // Overwritten on each pass, so the last thread created is the one that gets the replies.
      longThread = answer.body.find("id")->asInteger();
    }
    for (int i = 0; i < kReplies; ++i) {
      std::string body = "{\"body\":\"Reply " + std::to_string(i) +
                         ": have you tried simp with the right lemmas? It usually closes "
                         "goals like this one.\"";
      // Every twentieth reply has an attachment: 25 of the 500.
      if (i % 20 == 0) {
        body +=
            ",\"formal\":{\"code\":\"example : 2 + 2 = 4 := by\\n  norm_num\",\"env\":"
            "\"lean-4.28.0\"}";
      }
      // The shift by one makes agent1 the first to reply. Each agent writes ten replies, including
      // agent49, who wrote the thread (99,999 % 50 = 49).
      auto answer = call("POST", "/threads/" + std::to_string(longThread) + "/replies", body + "}",
                         keys[(i + 1) % keys.size()]);
      if (answer.status != 201) std::abort();
    }
    // The handler keeps this, so a BigForum must stay at its address; big() makes one on the heap
    // and never moves it.
    view = web::WebView::create([this](const sandbox::ApiRequest& r) { return forum.handle(r); });
  }

  // Hands the request straight to the forum, with no socket or HTTP parsing in between. Without a
  // key the bearer is left empty, as the benchmarks' reads do.
  sandbox::ApiResponse call(std::string method, std::string path, std::string body = "",
                            std::string key = "", std::map<std::string, std::string> query = {}) {
    sandbox::ApiRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    request.body = std::move(body);
    request.bearer = std::move(key);
    request.query = std::move(query);
    return forum.handle(request);
  }

  // target carries path and query together, unlike call, which takes the query as a map. It needs
  // view, so it can be used only after the constructor has finished.
  web::WebResponse page(const std::string& target) {
    web::WebRequest request;
    request.method = "GET";
    request.target = target;
    return view->serve(request);
  }
};

// Filled on first use and shared by all the benchmarks here. They call it before their timed loop,
// so the filling is not measured, and repeated runs of a benchmark do not fill it again.
BigForum& big() {
  static BigForum* forum = new BigForum();
  return *forum;
}

// Called after the timed loop, so compression costs no measured time; the weight is that of the
// last iteration's body.
void weigh(benchmark::State& state, const std::string& body) {
  state.counters["bytes"] = static_cast<double>(body.size());
  state.counters["gzip_bytes"] = static_cast<double>(gzippedSize(body));
}

void BM_ThreadsPageHtml(benchmark::State& state, const char* sort) {
  BigForum& forum = big();
  std::string target = std::string("/web/?limit=50&sort=") + sort;
  std::string body;
  for (auto _ : state) {
    web::WebResponse response = forum.page(target);
    if (response.status != 200) state.SkipWithError("the page failed");
    body = std::move(response.body);
    benchmark::DoNotOptimize(body.data());
  }
  weigh(state, body);
}

void BM_ThreadsPageJson(benchmark::State& state, const char* sort) {
  BigForum& forum = big();
  std::string text;
  for (auto _ : state) {
    auto answer = forum.call("GET", "/threads", "", "", {{"limit", "50"}, {"sort", sort}});
    if (answer.status != 200) state.SkipWithError("the listing failed");
    // Writing the text is timed as well, since the HTML side also ends in finished text.
    text = json::writeCompact(answer.body);
    benchmark::DoNotOptimize(text.data());
  }
  weigh(state, text);
}

// The frame of a page rendered outside the web view.
web::Page framePage(std::string permalink) {
  web::Page page;
  page.title = "Page";
  // The time and the nonce are fixed, so repeated renderings of one answer do not differ in
  // content or weight through them.
  page.now = 1767323045;
  page.nonce = "0123456789abcdefghijkl";
  page.permalink = std::move(permalink);
  return page;
}

// The HTML of the front page alone, from an answer fetched beforehand.
void BM_ThreadsPageRenderOnly(benchmark::State& state) {
  BigForum& forum = big();
  // Fetched once outside the loop, with no sort given. Set against BM_ThreadsPageHtml, the result
  // shows how much of a page's time goes to rendering.
  auto answer = forum.call("GET", "/threads", "", "", {{"limit", "50"}});
  web::Page page = framePage("/web/?limit=50");
  web::Query query{{"limit", "50"}};
  std::string body;
  for (auto _ : state) {
    body = web::threadsPage(page, query, answer);
    benchmark::DoNotOptimize(body.data());
  }
  weigh(state, body);
}

void BM_LongThreadHtml(benchmark::State& state) {
  BigForum& forum = big();
  std::string target = "/web/threads/" + std::to_string(forum.longThread);
  std::string body;
  for (auto _ : state) {
    web::WebResponse response = forum.page(target);
    if (response.status != 200) state.SkipWithError("the page failed");
    body = std::move(response.body);
    benchmark::DoNotOptimize(body.data());
  }
  weigh(state, body);
}

// The HTML of the thread page alone, from answers fetched beforehand.
void BM_LongThreadRenderOnly(benchmark::State& state) {
  BigForum& forum = big();
  std::string path = "/threads/" + std::to_string(forum.longThread);
  web::ThreadView view;
  view.id = forum.longThread;
  view.thread = forum.call("GET", path);
  view.replyTotal = kReplies;
  // Offsets 0, 100, 200, 300 and 400: the same five pages that BM_LongThreadJson fetches.
  for (int offset = 0; offset < kReplies; offset += 100) {
    view.replyPages.push_back(forum.call("GET", path + "/replies", "", "",
                                         {{"limit", "100"}, {"offset", std::to_string(offset)}}));
  }
  web::Page page = framePage("/web" + path);
  std::string body;
  for (auto _ : state) {
    body = web::threadPage(page, view);
    benchmark::DoNotOptimize(body.data());
  }
  weigh(state, body);
}

// The thread and its 500 replies as a client of the API gets them: the
// thread, then the replies in pages of the largest limit.
void BM_LongThreadJson(benchmark::State& state) {
  BigForum& forum = big();
  std::string path = "/threads/" + std::to_string(forum.longThread);
  std::string text;
  for (auto _ : state) {
    // Assignment starts the text afresh in each iteration, so the weight covers one thread with
    // its replies. Six calls are made: one for the thread and five for the pages.
    text = json::writeCompact(forum.call("GET", path).body);
    for (int offset = 0; offset < kReplies; offset += 100) {
      auto answer = forum.call("GET", path + "/replies", "", "",
                               {{"limit", "100"}, {"offset", std::to_string(offset)}});
      if (answer.status != 200) state.SkipWithError("the listing failed");
      // The joined text is six JSON values in a row, not one document; only its size is used.
      text += json::writeCompact(answer.body);
    }
    benchmark::DoNotOptimize(text.data());
  }
  weigh(state, text);
}

// The second argument names the variant in the report; the third is passed on as sort.
BENCHMARK_CAPTURE(BM_ThreadsPageHtml, new, "new")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ThreadsPageJson, new, "new")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ThreadsPageHtml, hot, "hot")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ThreadsPageJson, hot, "hot")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreadsPageRenderOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongThreadHtml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongThreadJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongThreadRenderOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
