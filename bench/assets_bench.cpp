// Serving the embedded web files: one page request as the shell makes it, lookup and Brotli
// decoding included, for the main script and for the page with its policy.
#include <benchmark/benchmark.h>
#include <brotli/encode.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/asset_provider.hpp"
#include "config/shell_config.hpp"

namespace {

const cv::app::EmbeddedAssetProvider& provider() {
  static const cv::app::EmbeddedAssetProvider p(cv::app::embedded_assets(),
                                                cv::app::shell_config().content_security_policy);
  return p;
}

std::string main_script_path() {
  for (const auto& a : cv::app::embedded_assets().assets) {
    if (a.path.starts_with("/assets/index-") && a.path.ends_with(".js")) return std::string(a.path);
  }
  return {};
}

void serve(benchmark::State& state, const std::string& path) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto asset = provider().get(path);
    if (!asset) {
      state.SkipWithError(("nothing served for " + path).c_str());
      return;
    }
    bytes = asset->bytes.size();
    benchmark::DoNotOptimize(asset);
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void BM_ServeMainScript(benchmark::State& state) { serve(state, main_script_path()); }
void BM_ServePage(benchmark::State& state) { serve(state, "/"); }

// The main script is small while the pages are a stub; this one is the size the finished UI's
// main script will have (about 315 KB of minified code with its catalogues), compressed as
// the build compresses.
void BM_ServeFullSizeScript(benchmark::State& state) {
  static const std::string stream = [] {
    std::string text;
    for (std::uint32_t i = 0; text.size() < 315'000; ++i) {
      text += "function f" + std::to_string(i) + "(a,b){return a.map(x=>x*" + std::to_string(i * 2654435761u % 977) +
              ").filter(Boolean).join(\"" + std::to_string(i % 13) + "\")+b}";
    }
    std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    return out;
  }();
  static const std::vector<cv::app::EmbeddedAsset> files = {{"/assets/index-FullSize.js", stream},
                                                            {"/index.html", stream}};
  static const cv::app::EmbeddedAssetProvider full(cv::app::EmbeddedAssets{files, {}, {}}, "");
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto asset = full.get("/assets/index-FullSize.js");
    if (!asset) {
      state.SkipWithError("nothing served");
      return;
    }
    bytes = asset->bytes.size();
    benchmark::DoNotOptimize(asset);
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.counters["stored_bytes"] = static_cast<double>(stream.size());
}

}  // namespace

BENCHMARK(BM_ServeMainScript)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServePage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServeFullSizeScript)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
