// A group chat of 10,000 rows mixing user cards, group notices, pictures and
// texts of many lengths (with senders' names), scrolled top to bottom with a
// paint at every step once every height is measured, against a plain
// QListView with the default delegate over the same texts, in the same run
// (target: within 2x). The row values are computed when the rows are read;
// the counters say how many store queries, message-file probes and row values
// the painting itself made (all zero).

#include "support/ScreenBenchMain.h"

#include "foundation/FMIOCounters.h"
#include "presentation/FMChatHistoryModel.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBServer.h"
#include "storage/FDBTableName.h"
#include "storage/FMNoticeModel.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/kit/FMListView.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QStringListModel>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr int kRows = 10000;
constexpr int kStep = 120; // pixels scrolled between paints
const QSize kListSize(700, 600);
const QString kMe = QStringLiteral("10001");
const QString kGroup = QStringLiteral("group0000000000001"); // a room id: 13 or more characters

void buildConversation() {
    // The group, with one listed notice, and a few friends the cards name.
    FMUserModel group;
    group.userId = kGroup;
    group.roomId = QStringLiteral("room1");
    group.setUserNickname(QStringLiteral("Bench group"));
    group.notices = QVariantList{QVariantMap{{QStringLiteral("id"), QStringLiteral("n9")}}};
    group.FDB_write();
    for (int i = 0; i < 5; ++i) {
        FMUserModel friendRecord;
        friendRecord.userId = QString::number(30000 + i);
        friendRecord.setUserNickname(QStringLiteral("Friend %1").arg(i));
        friendRecord.FDB_write();
    }
    const QString table = seedConversation(kMe, kGroup);
    QString error;
    const bool ok = FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral(
            "INSERT INTO %1 (fromUserId,toUserId,content,objectId,fileName,type,messageId,timeSend,isRead,isSend,"
            "isDelete,seqNo,location_x,location_y) "
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?3) "
            "SELECT CASE WHEN i%4=0 THEN ?1 ELSE '3000'||(i%5) END, ?2, "
            "CASE WHEN i%10=3 THEN 'Friend '||(i%5) "
            "WHEN i%10=7 THEN 'https://127.0.0.1:9/pic'||i||'.jpg' "
            "WHEN i%10=9 THEN 'notice '||i "
            "ELSE substr('message '||i||' '||replace(hex(zeroblob(120)),'00','word '),1,5+(i*37)%300) END, "
            "CASE WHEN i%10=3 THEN '3000'||(i%5) WHEN i%10=9 THEN ?2 ELSE NULL END, "
            "CASE WHEN i%10=9 THEN 'n'||i WHEN i%10=7 THEN '/nonexistent/pic'||i||'.jpg' ELSE NULL END, "
            "CASE WHEN i%10=3 THEN 8 WHEN i%10=7 THEN 2 WHEN i%10=9 THEN 905 ELSE 1 END, "
            "printf('%032x',i), 1600000000.0+i*100, 1, 1, 0, i, "
            "CASE WHEN i%10=7 THEN 400 ELSE NULL END, CASE WHEN i%10=7 THEN 300 ELSE NULL END FROM n")
            .arg(table),
        {kMe, kGroup, kRows - 1}, &error);
    if (!ok) std::fprintf(stderr, "the conversation was not stored: %s\n", qPrintable(error));
    FDBServer::ensureMessageIndexes(FDBTableName::messageTable(kGroup));
}

struct Lists {
    FMChatHistoryModel history{kGroup};
    QStringListModel texts;
    FMListView chat;
    QListView plain;

    Lists() {
        JXBaseChatCell::registerKinds();
        history.setPagesOnlyOnRequest(true);
        while (history.hasOlder()) history.fetchOlder();
        QStringList all;
        for (int row = 0; row < history.rowCount(); ++row)
            all << history.data(history.index(row), FMChatHistoryModel::ContentRole).toString();
        texts.setStringList(all);
        plain.setModel(&texts);
        plain.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        plain.setWordWrap(true);
        plain.resize(kListSize);
        plain.show();
        chat.setModel(&history);
        FMChatHistoryModel* h = &history;
        chat.rowDelegate()->setHeightAdjustment([h](const QModelIndex& index, int height) {
            return index.row() == h->rowCount() - 1 && height > 1 ? height + JXBaseChatCell::kLastRowExtra : height;
        });
        chat.rowDelegate()->setMeasureWidth(kListSize.width());
        chat.resize(kListSize);
        chat.show();
        QCoreApplication::processEvents();
    }
};

std::unique_ptr<Lists> g_lists;
Lists& lists() {
    if (!g_lists) g_lists = std::make_unique<Lists>();
    return *g_lists;
}

// Scrolls from top to bottom, painting at every step.
int scrollThrough(QListView* list) {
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

// The chat's rows, every height measured by a first pass before timing.
void BM_MixedChatRows(benchmark::State& state) {
    Lists& l = lists();
    l.chat.doItemsLayout();
    scrollThrough(&l.chat);
    const int measured = l.chat.rowDelegate()->measureCount();
    const auto reads = FMIOCounters::storeReads().load();
    const auto files = FMIOCounters::fileChecks().load();
    const int values = l.history.valuesComputed();
    for (auto _ : state) benchmark::DoNotOptimize(scrollThrough(&l.chat));
    state.counters["rows"] = l.history.rowCount();
    state.counters["measured_while_timed"] = l.chat.rowDelegate()->measureCount() - measured;
    state.counters["store_reads"] = double(FMIOCounters::storeReads().load() - reads);
    state.counters["file_checks"] = double(FMIOCounters::fileChecks().load() - files);
    state.counters["values_computed"] = l.history.valuesComputed() - values;
}

// Reference: a plain QListView with its default delegate over the same texts.
void BM_PlainListView(benchmark::State& state) {
    Lists& l = lists();
    l.plain.doItemsLayout();
    scrollThrough(&l.plain);
    for (auto _ : state) benchmark::DoNotOptimize(scrollThrough(&l.plain));
}

} // namespace

BENCHMARK(BM_MixedChatRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainListView)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return runScreenBenchmarksInTempHome(argc, argv, kMe, buildConversation, [](const RatioReporter& reporter) {
        g_lists.reset();
        const double chat = reporter.time("BM_MixedChatRows"), plain = reporter.time("BM_PlainListView");
        if (chat > 0 && plain > 0)
            std::printf("mixed chat rows (cached heights) / plain QListView %.2fx (target within 2x)\n", chat / plain);
    });
}
