// The two checksums of the engine's files: the SHA-256 that names a pilot plug-in's
// file (once per load) and the CRC-32 that guards a sweep's results (once per row).
//
// Each runs over buffers of a pilot's size (about 16 KB, 1 MiB for a large one) and of
// a row's size (about 200 bytes), and reports bytes per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "engine/Checksum.h"
#include "engine/FileHash.h"

namespace {

// A buffer of `size` bytes that differ from one another, as a binary's do.
std::string bytesOfSize(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t value = 1;
  for (char& byte : bytes) {
    value = value * 1664525u + 1013904223u;
    byte = static_cast<char>(value >> 24);
  }
  return bytes;
}

void BM_Sha256(benchmark::State& state) {
  const std::string bytes = bytesOfSize(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(engine::sha256Hex(bytes));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sha256)->Arg(16 << 10)->Arg(1 << 20);

void BM_Crc32(benchmark::State& state) {
  const std::string bytes = bytesOfSize(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(engine::crc32(bytes));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(200)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
