// Cost of framing a full download data frame and its checksum: the per-chunk CPU work a
// transfer adds on top of the socket.
#include <benchmark/benchmark.h>

#include "mychron/stcp.h"

static void BM_ChecksumFullChunk(benchmark::State& state) {
  zek::Bytes payload(zek::CHUNK_SIZE + 4, 0xA5);
  for (auto _ : state) benchmark::DoNotOptimize(zek::compute_checksum(payload));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * payload.size());
}
BENCHMARK(BM_ChecksumFullChunk);

static void BM_BuildAck(benchmark::State& state) {
  std::uint32_t offset = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zek::build_ack_packet(offset));
    offset += zek::CHUNK_SIZE;
  }
}
BENCHMARK(BM_BuildAck);
