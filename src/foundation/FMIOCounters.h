#pragma once

#include <atomic>
#include <cstdint>

// Counts of the store's queries and of the file-system probes of message
// files, for the benchmarks and tests that check a path (painting) does
// neither. Counting costs one relaxed increment.
namespace FMIOCounters {

inline std::atomic<std::int64_t>& storeReads() {
    static std::atomic<std::int64_t> count{0};
    return count;
}
inline std::atomic<std::int64_t>& fileChecks() {
    static std::atomic<std::int64_t> count{0};
    return count;
}
inline void noteStoreRead() { storeReads().fetch_add(1, std::memory_order_relaxed); }
inline void noteFileCheck() { fileChecks().fetch_add(1, std::memory_order_relaxed); }

} // namespace FMIOCounters
