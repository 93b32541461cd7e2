// Scrolling 500 image rows of a conversation (own pictures, each its own
// 480 × 360 JPEG file) with a paint at every step: the longest main-thread
// stall of a step, cold (no picture decoded yet: they decode on workers while
// the scroll goes on) and warm (every picture ready), against the same scroll
// over 500 text rows in the same run. Pictures never decode on the main
// thread: a cold step paints placeholders.
#include "support/ScreenBenchMain.h"

#include "foundation/FMFileManager.h"
#include "presentation/FMChatHistoryModel.h"
#include "storage/FDBDatabase.h"
#include "storage/JXMessageObject.h"
#include "ui/chat/FMChatImageStore.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/kit/FMListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QThreadPool>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr int kRows = 500;
constexpr int kStep = 120;
const QSize kListSize(700, 600);
const QString kMe = QStringLiteral("10001");
const QString kPictures = QStringLiteral("30003");
const QString kTexts = QStringLiteral("30004");
// Each benchmark writes its own slot, and main reads all three after the run.
double gStall[3] = {0, 0, 0}; // cold, warm, text (ms)

// Fills both conversations with the same number of rows at the same send times, so the two scrolls
// differ in what the rows show.
void buildConversations() {
    seedConversation(kMe, kPictures);
    seedConversation(kMe, kTexts);
    const QString folder = FMFileManager::sharedManager()->fileCachePath();
    for (int i = 0; i < kRows; ++i) {
        QImage image(480, 360, QImage::Format_RGB32);
        // Hues repeat after 360 rows, for example row 360 has the hue of row 0, but the number
        // drawn below still makes each picture different.
        image.fill(QColor::fromHsv((i * 37) % 360, 160, 220));
        // The painter is a temporary that ends with this statement, so painting is finished before
        // the image is saved.
        QPainter(&image).drawText(20, 40, QString::number(i));
        const QString path = QDir(folder).filePath(QStringLiteral("bench-%1.jpg").arg(i));
        image.save(path, "JPG", 85);
        auto m = std::make_shared<JXMessageObject>();
        m->messageId = QStringLiteral("p%1").arg(i);
        m->setFromUserId(kMe);
        m->setToUserId(kPictures);
        m->type = qint64(2);
        m->content = QStringLiteral("https://example.invalid/%1.jpg").arg(i);
        m->setFileName(path);
        // The same width and height as the saved JPEG; keep them in step with the image above.
        m->location_x = 480;
        m->location_y = 360;
        m->timeSend = 1600000000.0 + i;
        m->isUpload = qint64(1);
        m->insert();
        auto t = std::make_shared<JXMessageObject>();
        t->messageId = QStringLiteral("t%1").arg(i);
        t->setFromUserId(i % 2 ? kMe : kTexts);
        t->setToUserId(i % 2 ? kTexts : kMe);
        t->type = qint64(1);
        // Between one and nine copies of the phrase, so text rows differ in length: row 8 gets
        // nine copies and row 9 one.
        t->content = QStringLiteral("message %1 ").arg(i).repeated(1 + i % 9);
        t->timeSend = 1600000000.0 + i;
        t->insert();
    }
}

// The measuring width is set before the list is shown, and the pending events run here so that
// this setup is done before a caller starts timing.
std::unique_ptr<FMListView> listOf(FMChatHistoryModel* history) {
    auto list = std::make_unique<FMListView>();
    list->setModel(history);
    list->rowDelegate()->setMeasureWidth(kListSize.width());
    list->resize(kListSize);
    list->show();
    QCoreApplication::processEvents();
    return list;
}

// Scrolls top to bottom painting every step, the event loop running in
// between (finished decodes come in); answers the longest step in ms.
double longestStep(QListView* list) {
    // Lays out now, so that the scroll bar's maximum covers the rows before the loop reads it.
    list->doItemsLayout();
    QScrollBar* bar = list->verticalScrollBar();
    QImage canvas(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    double longest = 0;
    QElapsedTimer timer;
    // The maximum is read again at every step, so the loop follows a range that changes while
    // scrolling. With a maximum of 1000 it stops at 0, 120 and so on up to 960, nine steps in all.
    for (int at = 0; at <= bar->maximum(); at += kStep) {
        // Restarted for each step. The measured span takes in the scroll, the paint and the events
        // handled afterwards, so work done on this thread when a decode arrives counts as part of
        // the stall.
        timer.start();
        bar->setValue(at);
        canvas.fill(Qt::white);
        list->viewport()->render(&canvas);
        QCoreApplication::processEvents();
        longest = std::max(longest, timer.nsecsElapsed() / 1e6);
    }
    return longest;
}

// Loads the rows up front by asking for older pages until 500 are in or none are left. Callers
// keep the result in a static, so it is loaded once and outlives the lists that show it.
FMChatHistoryModel* history(const QString& peer) {
    JXBaseChatCell::registerKinds();
    auto* h = new FMChatHistoryModel(peer);
    h->setPagesOnlyOnRequest(true);
    while (h->rowCount() < kRows && h->hasOlder()) h->fetchOlder();
    return h;
}

void BM_ImageRows_Cold(benchmark::State& state) {
    static FMChatHistoryModel* h = history(kPictures);
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The order matters: running decodes finish first, then their results are delivered, then
        // the store is emptied. Cleared earlier, the store could be filled again by a late result
        // and the scroll would not be cold.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        FMChatImageStore::shared().clear();
        auto list = listOf(h);
        state.ResumeTiming();
        worst = std::max(worst, longestStep(list.get()));
    }
    gStall[0] = worst;
    state.counters["longest_step_ms"] = worst;
    state.counters["rows"] = h->rowCount();
}

void BM_ImageRows_Warm(benchmark::State& state) {
    static FMChatHistoryModel* h = history(kPictures);
    auto list = listOf(h);
    // This untimed scroll asks for the pictures; the wait and the event pass after it let them
    // arrive before timing starts.
    longestStep(list.get());
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    double worst = 0;
    // The same list is scrolled each time, and the worst step of all the scrolls is kept, not a
    // mean.
    for (auto _ : state) worst = std::max(worst, longestStep(list.get()));
    gStall[1] = worst;
    state.counters["longest_step_ms"] = worst;
}

void BM_TextRows(benchmark::State& state) {
    static FMChatHistoryModel* h = history(kTexts);
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto list = listOf(h);
        state.ResumeTiming();
        worst = std::max(worst, longestStep(list.get()));
    }
    gStall[2] = worst;
    state.counters["longest_step_ms"] = worst;
    state.counters["rows"] = h->rowCount();
}

} // namespace

// A fixed iteration count runs each function without the library's search for a suitable one, so
// every figure is the worst of three scrolls.
BENCHMARK(BM_ImageRows_Cold)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageRows_Warm)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextRows)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return runScreenBenchmarksInTempHome(argc, argv, kMe, buildConversations, [](const RatioReporter&) {
        // The reporter's mean times are not used, since the stalls are what is compared. If the
        // text rows did not run, their slot is 0 and the ratios print as 0.00 instead of dividing
        // by zero.
        std::printf("longest main-thread step: image rows cold %.2f ms, warm %.2f ms; text rows %.2f ms "
                    "(cold/text %.2fx, warm/text %.2fx)\n",
                    gStall[0], gStall[1], gStall[2], gStall[2] > 0 ? gStall[0] / gStall[2] : 0.0,
                    gStall[2] > 0 ? gStall[1] / gStall[2] : 0.0);
    });
}
