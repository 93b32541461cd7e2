// The main of a benchmark runner: several bench/<name>.cpp in one executable,
// each with its main renamed (bench/CMakeLists.txt). Which one runs:
//   bench_<name> [benchmark arguments]           (the build's link to the runner)
//   <runner> <name> [benchmark arguments]
// or, for a benchmark that starts its own executable again in another mode,
// the one named by QUIB_BENCH, which the runner sets before it starts one.

#include "BenchRegistry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BenchRunnerEntries.h"

namespace quibbench {
namespace {
std::map<std::string, std::vector<::benchmark::internal::Benchmark*>>& kept() {
    static std::map<std::string, std::vector<::benchmark::internal::Benchmark*>> byName;
    return byName;
}

using Main = int (*)(int, char**);
struct Entry {
    const char* name;
    Main main;
};
#define QUIB_BENCH_ENTRY(name) {#name, &quib_bench_main_##name},
const Entry kEntries[] = {QUIB_BENCH_ENTRIES};
#undef QUIB_BENCH_ENTRY

const Entry* find(const char* name) {
    if (!name) return nullptr;
    for (const Entry& entry : kEntries)
        if (std::strcmp(entry.name, name) == 0) return &entry;
    return nullptr;
}
} // namespace

::benchmark::internal::Benchmark* keep(const char* name, ::benchmark::internal::Benchmark* benchmark) {
    kept()[name].push_back(benchmark);
    return benchmark;
}
} // namespace quibbench

int main(int argc, char** argv) {
    using namespace quibbench;
    const char* base = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
    base = base ? base + 1 : (argc > 0 ? argv[0] : "");
    const Entry* entry = std::strncmp(base, "bench_", 6) == 0 ? find(base + 6) : nullptr;
    std::vector<char*> args(argv, argv + argc);
    if (!entry && argc > 1 && (entry = find(argv[1]))) args.erase(args.begin() + 1);
    if (!entry) entry = find(std::getenv("QUIB_BENCH"));
    if (!entry) {
        std::fprintf(stderr, "usage: %s NAME [benchmark arguments], NAME one of:", base);
        for (const Entry& e : kEntries) std::fprintf(stderr, " %s", e.name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    setenv("QUIB_BENCH", entry->name, 1);
    for (::benchmark::internal::Benchmark* benchmark : kept()[entry->name])
        ::benchmark::internal::RegisterBenchmarkInternal(benchmark);
    args.push_back(nullptr);
    return entry->main(int(args.size()) - 1, args.data());
}
