// Avatar refresh announcements: 5,000 avatar views over 1,000 ids (five
// views each) and 100 announcements of changed avatars, each of which must
// reload only the five views showing that id, against one pass over the
// 5,000 views (what a single announcement would cost if every view heard
// it), in the same run. Pictures come from the loader's memory cache, so the
// figures are the toolkit's own work.

#include "files/FMImageLoader.h"
#include "foundation/FMChanges.h"
#include "foundation/FMChanges.h"
#include "foundation/versionManage.h"
#include "ui/kit/ProfilePhotoView.h"

#include "support/Pictures.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kViews = 5000;
constexpr int kIds = 1000;
constexpr int kAnnouncements = 100;

double g_announceNs = 0, g_passNs = 0;

struct Wall {
    QTemporaryDir cache;
    std::vector<std::unique_ptr<ProfilePhotoView>> views;
    Wall() {
        versionManage::sharedInstance()->setUploadType("local");
        versionManage::sharedInstance()->setDownloadAvatarUrl("http://127.0.0.1:9/");
        FMImageLoader::shared()->setDiskFolder(cache.path());
        const QByteArray picture = filledPng(Qt::red, 16);
        for (int id = 0; id < kIds; ++id)
            FMImageLoader::shared()->storeData(
                ProfilePhotoView::getUserHeadImgUrlStringWithUserID(QVariant(100000 + id), false), picture);
        views.reserve(kViews);
        for (int i = 0; i < kViews; ++i) {
            auto view = std::make_unique<ProfilePhotoView>();
            view->resize(40, 40);
            view->setUserObj(QVariant(100000 + i % kIds));
            views.push_back(std::move(view));
        }
    }
    long totalLoads() const {
        long n = 0;
        for (const auto& v : views) n += v->loadCount();
        return n;
    }
};

Wall& wall() {
    static Wall w;
    return w;
}

void BM_AnnounceChangedAvatars(benchmark::State& state) {
    Wall& w = wall();
    for (auto _ : state) {
        const long before = w.totalLoads();
        for (int i = 0; i < kAnnouncements; ++i) FMChangeHub::postAvatar(QString::number(100000 + (i * 7) % kIds));
        state.PauseTiming();
        if (w.totalLoads() - before != kAnnouncements * (kViews / kIds))
            state.SkipWithError("an announcement reloaded views of another id");
        state.ResumeTiming();
    }
}

void BM_OnePassOverAllViews(benchmark::State& state) {
    Wall& w = wall();
    const QString id = QString::number(100000 + 17);
    for (auto _ : state) {
        int matching = 0;
        for (const auto& v : w.views)
            if (v->userObj().isValid() && v->userId() == id) ++matching;
        benchmark::DoNotOptimize(matching);
    }
}

// Keeps each benchmark's mean time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0) continue;
            const double ns = run.GetAdjustedRealTime() * (run.time_unit == benchmark::kMicrosecond ? 1e3 : 1.0);
            if (run.benchmark_name().find("Announce") != std::string::npos) g_announceNs = ns;
            if (run.benchmark_name().find("OnePass") != std::string::npos) g_passNs = ns;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(BM_AnnounceChangedAvatars)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OnePassOverAllViews)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (g_announceNs > 0 && g_passNs > 0)
        std::printf("100 announcements (500 reloads) %.1f us, one pass over 5,000 views %.1f us: %.2fx\n",
                    g_announceNs / 1e3, g_passNs / 1e3, g_announceNs / g_passNs);
    wall().views.clear();
    return 0;
}
