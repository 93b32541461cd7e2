// A full reload of 200 news-flash cards into the list: with the cards'
// height cache warm (the second and later reloads of the same items), with
// the cache emptied before every reload (every card laid out again), and a
// plain QListView over a QStringListModel of the same texts with word wrap
// as the reference, all in the same run. The figures that matter are the
// ratios printed at the end.

#include "presentation/FMNewsFlash.h"
#include "support/RatioReporter.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMTheme.h"
#include "ui/newsflash/FMQuickMsgViewController.h"

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kItems = 200;

QList<FMNewsFlashRow> rows() {
    QList<FMNewsFlashRow> out;
    for (int i = 0; i < kItems; ++i) {
        FMNewsFlashRow r;
        r.item.msgId = QString::number(1000 + i);
        r.item.title = QStringLiteral("快讯 %1: market update with a headline that may wrap onto a second line").arg(i);
        r.item.content = QStringLiteral("Body text of the item. ").repeated(3 + i % 12);
        r.item.currencyName = QStringLiteral("BTC");
        r.item.currencyPrice = 100 + i;
        r.item.currencyChange = (i % 2 ? -1 : 1) * 0.5 * i;
        r.item.createTime = 1800000000 - i * 60;
        r.item.isFoldContent = i % 3 != 0;
        out << r;
    }
    return out;
}

struct Screen {
    FMQuickMsgViewController controller{nullptr};
    FMListView* list = nullptr;
    Screen() {
        QWidget* view = controller.view();
        view->resize(600, 760);
        view->show();
        list = controller.tableView();
    }
};

void reload(Screen& s, const QList<FMNewsFlashRow>& data) {
    s.controller.model()->setRows(data);
    s.list->doItemsLayout();
    benchmark::DoNotOptimize(s.list->contentHeight());
}

void BM_Reload200_Cached(benchmark::State& state) {
    Screen s;
    const auto data = rows();
    reload(s, data); // warms the cache
    for (auto _ : state) reload(s, data);
}

void BM_Reload200_Uncached(benchmark::State& state) {
    Screen s;
    const auto data = rows();
    for (auto _ : state) {
        FMQuickMsgCell::clearCache();
        reload(s, data);
    }
}

void BM_Reload200_PlainQListView(benchmark::State& state) {
    QStringList texts;
    for (const auto& r : rows()) texts << r.item.title + QLatin1Char('\n') + r.item.content;
    QListView view;
    view.setWordWrap(true);
    view.setUniformItemSizes(false);
    view.resize(600, 760);
    view.show();
    QStringListModel model;
    view.setModel(&model);
    for (auto _ : state) {
        model.setStringList(texts);
        view.doItemsLayout();
        benchmark::DoNotOptimize(view.verticalScrollBar()->maximum());
    }
}

} // namespace

BENCHMARK(BM_Reload200_Cached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reload200_Uncached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reload200_PlainQListView)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setPalette(FMTheme::palette());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double cached = reporter.time("BM_Reload200_Cached");
    const double uncached = reporter.time("BM_Reload200_Uncached");
    const double plain = reporter.time("BM_Reload200_PlainQListView");
    if (cached > 0 && uncached > 0 && plain > 0)
        std::printf("reload of 200 cards (CPU time): cached / uncached %.2fx, cached / plain QListView %.2fx\n",
                    cached / uncached, cached / plain);
    return 0;
}
