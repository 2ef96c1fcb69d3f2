// Throughput of each SHA-256 engine at a few message sizes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "crypto/sha256.h"

namespace {

void HashBuffer(benchmark::State& state, crypto::Sha256Engine engine) {
  // Sha256Of takes no engine, so the choice is forced before the loop; an engine that cannot run
  // is reported as an error instead of being timed under the wrong name.
  if (!crypto::ForceSha256Engine(engine)) {
    state.SkipWithError("engine not available on this machine");
    return;
  }
  const std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)), 0x5a);
  for (auto _ : state) {
    crypto::Sha256Digest d = crypto::Sha256Of(data.data(), data.size());
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Portable(benchmark::State& state) { HashBuffer(state, crypto::Sha256Engine::Portable); }
void BM_ShaNi(benchmark::State& state) { HashBuffer(state, crypto::Sha256Engine::ShaNi); }

// At 64 bytes the padding needs a second block, doubling the work; at 64 KiB it is one block on
// top of 1024.
BENCHMARK(BM_Portable)->Arg(64)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);
BENCHMARK(BM_ShaNi)->Arg(64)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20);

}  // namespace

BENCHMARK_MAIN();
