// The chat window's message list on a 100,000-message conversation: the
// history model paged to 1,020 mixed rows (texts of many lengths, quoted
// replies, notice lines, red packets), laid out and scrolled through with a
// paint at every step, against a plain QListView with the default delegate
// over the same texts, in the same run (target: within 3x). A second pass
// over the same rows uses the heights measured by the first: its speed-up
// is printed too.

#include "support/ScreenBenchMain.h"

#include "foundation/FMFileManager.h"
#include "presentation/FMChatHistoryModel.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBServer.h"
#include "storage/FDBTableName.h"
#include "storage/JXMessageObject.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMTheme.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QStringListModel>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr int kMessages = 100000;
constexpr int kPages = 50; // 1,020 rows
constexpr int kStep = 120; // pixels scrolled between paints
const QSize kListSize(700, 600);
const QString kMe = QStringLiteral("10001");
const QString kPeer = QStringLiteral("20002");

void buildConversation() {
    const QString table = seedConversation(kMe, kPeer);
    FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral(
            "INSERT INTO %1 (fromUserId,toUserId,content,objectId,type,messageId,timeSend,isRead,isSend,isDelete,seqNo) "
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?3) "
            "SELECT CASE WHEN i%3=0 THEN ?1 ELSE ?2 END, CASE WHEN i%3=0 THEN ?2 ELSE ?1 END, "
            "substr('message '||i||' '||replace(hex(zeroblob(120)),'00','word '),1,5+(i*37)%300), "
            "CASE WHEN i%10=3 THEN '{\"fromUserId\":\"20002\",\"fromUserName\":\"bob\",\"type\":1,\"content\":\"quoted '||i||'\"}' "
            "ELSE NULL END, "
            "CASE WHEN i%50=0 THEN 26 WHEN i%10=3 THEN 94 WHEN i%10=7 THEN 10 WHEN i%23=0 THEN 28 ELSE 1 END, "
            "printf('%032x',i), 1600000000.0+i*100, 1, 1, 0, i FROM n")
            .arg(table),
        {kMe, kPeer, kMessages});
    FDBServer::ensureMessageIndexes(FDBTableName::messageTable(kPeer));
}

struct Lists {
    FMChatHistoryModel history{kPeer};
    QStringListModel texts;
    std::unique_ptr<FMListView> chat;
    QListView plain;

    Lists() {
        JXBaseChatCell::registerKinds();
        history.setPagesOnlyOnRequest(true);
        for (int i = 0; i < kPages; ++i) history.fetchOlder();
        QStringList all;
        for (int row = 0; row < history.rowCount(); ++row)
            all << history.data(history.index(row), FMChatHistoryModel::ContentRole).toString();
        texts.setStringList(all);
        plain.setModel(&texts);
        plain.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        plain.setWordWrap(true);
        plain.resize(kListSize);
        plain.show();
        freshChat();
    }

    // A chat list with nothing measured yet.
    void freshChat() {
        chat = std::make_unique<FMListView>();
        chat->setModel(&history);
        FMChatHistoryModel* h = &history;
        chat->rowDelegate()->setHeightAdjustment([h](const QModelIndex& index, int height) {
            return index.row() == h->rowCount() - 1 && height > 1 ? height + JXBaseChatCell::kLastRowExtra : height;
        });
        chat->rowDelegate()->setMeasureWidth(kListSize.width());
        chat->resize(kListSize);
        chat->show();
        QCoreApplication::processEvents();
    }
};

std::unique_ptr<Lists> g_lists;
Lists& lists() {
    if (!g_lists) g_lists = std::make_unique<Lists>();
    return *g_lists;
}

// Lays the list out and scrolls from top to bottom, painting at every step.
int scrollThrough(QListView* list) {
    list->doItemsLayout();
    QScrollBar* bar = list->verticalScrollBar();
    QImage canvas(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    int paints = 0;
    for (int at = 0; at <= bar->maximum(); at += kStep) {
        bar->setValue(at);
        canvas.fill(Qt::white);
        list->viewport()->render(&canvas);
        ++paints;
    }
    return paints;
}

// First pass: every row measured.
void BM_ChatRows_FirstPass(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        lists().freshChat();
        state.ResumeTiming();
        benchmark::DoNotOptimize(scrollThrough(lists().chat.get()));
    }
    state.counters["rows"] = lists().history.rowCount();
    state.counters["measured"] = lists().chat->rowDelegate()->measureCount();
}

// Second pass over the same rows: the heights come from the cache.
void BM_ChatRows_SecondPass(benchmark::State& state) {
    lists().freshChat();
    scrollThrough(lists().chat.get());
    const int before = lists().chat->rowDelegate()->measureCount();
    for (auto _ : state) benchmark::DoNotOptimize(scrollThrough(lists().chat.get()));
    state.counters["measured"] = lists().chat->rowDelegate()->measureCount() - before;
}

// Reference: a plain QListView with its default delegate over the same texts.
void BM_PlainListView(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        lists().plain.reset();
        state.ResumeTiming();
        benchmark::DoNotOptimize(scrollThrough(&lists().plain));
    }
}


} // namespace

BENCHMARK(BM_ChatRows_FirstPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatRows_SecondPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainListView)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return runScreenBenchmarksInTempHome(argc, argv, kMe, buildConversation, [](const RatioReporter& reporter) {
        g_lists.reset();
        const double first = reporter.time("BM_ChatRows_FirstPass"), second = reporter.time("BM_ChatRows_SecondPass"),
                     plain = reporter.time("BM_PlainListView");
        if (first > 0 && plain > 0)
            std::printf("chat rows, first pass / plain QListView %.2fx (target within 3x); second pass / plain %.2fx; "
                        "cached heights speed-up %.2fx\n",
                        first / plain, second / plain, second > 0 ? first / second : 0.0);
    });
}
