// Benchmarks of geometry that makes a build grow out of proportion (fans, doubled bodies,
// a floor beside a detailed body, long n-gons), each beside an even scene of its size.
#pragma once

namespace bench {

// Registers the Adversarial/... benchmarks with Google Benchmark.
void registerAdversarialBenchmarks();

}  // namespace bench
