// Verifying a 64 MiB package signed in the prehashed form ("ED"): the
// BLAKE2b-512 hash of the package and two Ed25519 checks. Goal: under 150 ms.
#include <benchmark/benchmark.h>

#include "cv/updater/minisign.hpp"
#include "signer.hpp"

namespace {

void BM_VerifyPrehashed64MiB(benchmark::State& state) {
  const cv::updater::test::Signer signer;
  const std::string package(std::size_t{64} << 20, '\x5a');
  const std::string signature = signer.sign(package, "ED", "version:0.9.1");
  const auto key = *cv::updater::read_public_key(signer.public_key_file());
  for (auto _ : state) {
    auto verified = cv::updater::verify_package(package, signature, key, "0.9.1");
    if (!verified) state.SkipWithError(verified.error().text.c_str());
    benchmark::DoNotOptimize(verified);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(package.size()));
}
BENCHMARK(BM_VerifyPrehashed64MiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
