// Throughput of re-indenting (what --text does to a response body) on
// generated API-like JSON, and of the compact writer on a request body.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "json/compact_writer.h"
#include "json/reindent.h"

namespace {

// API-like JSON of about `size` bytes from the shared generator, cached per size.
const std::string& apiJson(size_t size) {
  static std::map<size_t, std::string> cache;
  auto found = cache.find(size);
  if (found != cache.end()) return found->second;
  std::string path = "/tmp/klv-json-bench-" + std::to_string(size) + ".json";
  std::string command = "python3 " KLV_SOURCE_DIR "/../shared/tools/gen_api_json.py " +
                        std::to_string(size) + " " + path;
  if (std::system(command.c_str()) != 0) std::abort();
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(path.c_str());
  return cache.emplace(size, text.str()).first->second;
}

void BM_IndentJson(benchmark::State& state) {
  const std::string& body = apiJson(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto indented = json::indentJson(body);
    if (!indented) state.SkipWithError("generated body was refused");
    benchmark::DoNotOptimize(indented);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_IndentJson)->Arg(1 << 20)->Arg(20 << 20)->Unit(benchmark::kMillisecond);

// What `klv --text` does: the text goes out in pieces as it is produced.
void BM_WriteIndentedJson(benchmark::State& state) {
  const std::string& body = apiJson(static_cast<size_t>(state.range(0)));
  size_t written = 0;
  auto sink = [&written](std::string_view piece) { written += piece.size(); };
  for (auto _ : state) {
    if (!json::writeIndentedJson(body, sink)) state.SkipWithError("generated body was refused");
  }
  benchmark::DoNotOptimize(written);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_WriteIndentedJson)->Arg(1 << 20)->Arg(20 << 20)->Unit(benchmark::kMillisecond);

void BM_WriteRequestBody(benchmark::State& state) {
  json::Value body = json::Value::object();
  body.set("title", "Ring lemma <draft> & notes");
  body.set("body", "Proof sketch\nwith a line break and caf\xc3\xa9");
  body.set("tags", json::Value::array({"lean", "algebra", "rings"}));
  json::Value formal = json::Value::object();
  formal.set("code", "theorem t : 1 + 1 = 2 := by norm_num");
  formal.set("env", "lean-4.28.0-mathlib");
  body.set("formal", formal);
  for (auto _ : state) benchmark::DoNotOptimize(json::writeCompact(body));
}
BENCHMARK(BM_WriteRequestBody);

}  // namespace

BENCHMARK_MAIN();
