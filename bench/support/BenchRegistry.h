#pragma once

// Given to every benchmark source of a runner (bench/CMakeLists.txt): its
// BENCHMARK(...)s are kept back, under the source's name (QUIB_BENCH_NAME),
// and only the benchmarks of the source the runner starts are registered, so
// a runner of several sources runs each one's as its own executable did.

#include <benchmark/benchmark.h>

namespace quibbench {
// Keeps `benchmark` for the source `name`; answers it so its settings chain.
::benchmark::internal::Benchmark* keep(const char* name, ::benchmark::internal::Benchmark* benchmark);
} // namespace quibbench

#undef BENCHMARK
#define BENCHMARK(...)                                                                                             \
    BENCHMARK_PRIVATE_DECLARE(_benchmark_) =                                                                       \
        (::quibbench::keep(QUIB_BENCH_NAME, new ::benchmark::internal::FunctionBenchmark(#__VA_ARGS__, &__VA_ARGS__)))
