/*
 * Runs a step at once unless an installed hook takes it over; with no hook, every step runs
 * immediately.
 */
#include "foundation/FMAfterCommit.h"

#include <atomic>

namespace FMAfterCommit {
namespace {
std::atomic<Hook> g_hook{nullptr};
} // namespace

void install(Hook hook) { g_hook.store(hook); }

void run(std::function<void()> step) {
    if (!step) return;
    const Hook hook = g_hook.load();
    if (hook && hook(step)) return;
    step();
}

} // namespace FMAfterCommit
