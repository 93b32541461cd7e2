// The transient overlay under load: 10,000 loading show/hide pairs posted
// from 4 threads while the main thread runs its loop, against the same
// number of empty queued calls from 4 threads, in the same run. Measures the
// main thread's longest stall (the longest gap between two turns of its
// loop) and prints the ratio.

#include "foundation/FMDispatch.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMKit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 4;
constexpr int kPairs = 10000;

qint64 g_overlayStall = 0, g_referenceStall = 0;

// Runs the loop while the workers post; answers the longest gap (ns).
qint64 longestStall(const std::function<void()>& pair) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed(), longest = 0;
    QTimer beat;
    beat.setInterval(0);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    beat.start();
    QEventLoop loop;
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < kPairs / kThreads; ++i) pair();
            // The last worker queues the end behind everything posted.
            if (++finished == kThreads) FMDispatch::mainAsync([&loop] { loop.quit(); });
        });
    loop.exec();
    for (auto& w : workers) w.join();
    beat.stop();
    return longest;
}

void BM_OverlayShowHidePairs(benchmark::State& state) {
    QWidget window;
    window.resize(400, 500);
    window.show();
    FMKit::ScopedMainWindow main(&window);
    for (auto _ : state) {
        const qint64 stall = longestStall([] {
            FMHUD::showLoading();
            FMHUD::hideLoading();
        });
        g_overlayStall = std::max(g_overlayStall, stall);
        state.counters["longest_stall_us"] = double(stall) / 1e3;
    }
    if (FMHUD::loadingCount() != 0) state.SkipWithError("loading requests left over");
}

void BM_EmptyQueuedCalls(benchmark::State& state) {
    for (auto _ : state) {
        // Two empty calls per pair: as many queued calls as the overlay's.
        const qint64 stall = longestStall([] {
            FMDispatch::mainAsync([] {});
            FMDispatch::mainAsync([] {});
        });
        g_referenceStall = std::max(g_referenceStall, stall);
        state.counters["longest_stall_us"] = double(stall) / 1e3;
    }
}

} // namespace

BENCHMARK(BM_OverlayShowHidePairs)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EmptyQueuedCalls)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_overlayStall > 0 && g_referenceStall > 0)
        std::printf("longest main-thread stall: overlay pairs %.3f ms, empty queued calls %.3f ms: %.2fx\n",
                    double(g_overlayStall) / 1e6, double(g_referenceStall) / 1e6,
                    double(g_overlayStall) / double(g_referenceStall));
    return 0;
}
