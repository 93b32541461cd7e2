// The main screen's conversation list and its search, each against a
// reference in the same run:
//  - Traffic: 2,000 stored conversations while 100 messages arrive (one
//    "second" of traffic) for random rows, each in its own turn of the event
//    loop: the conversation row written (outside the timing, as the store
//    writes it for both), its change announced, the list model brought up to
//    date and the visible rows repainted, through the main screen's list
//    (FMConversationListModel, FMListView, the conversation row kind).
//    Reference: a plain QListView over a QStringListModel receiving the same
//    100 row changes (setData) and repaints. Full reloads (model resets) of
//    our list are counted, and so are its full reads of the stored list.
//  - Search: one keystroke's search over 5,000 stored friends
//    (FMConversationSearchModel) against the raw LIKE query on the same table
//    (one prepared sqlite3 statement, every column of every match read).
//  - Read: the whole stored list read as the main screen's list model reads
//    it (FMConversationListModel made over the store: the rows read, decoded
//    and arranged, a slice per turn of the loop, which turns until the model
//    holds every row) with 500, 5,000 and 50,000 conversations, an account of
//    their own each; "us/row" must not grow with the row count. Reload: the
//    same list read again by a model that shows it, until its last slice.
//    Reference: the same query through one prepared sqlite3 statement, every
//    column of every row read.
// Prints the ratios at the end.

#include "foundation/FMChanges.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMIdentity.h"
#include "foundation/JXSliceScheduler.h"
#include "presentation/FMConversationListModel.h"
#include "presentation/FMConversationSearchModel.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBLike.h"
#include "storage/FMSQL.h"
#include "storage/FMUserModel.h"
#include "ui/conversations/FMMsgListCell2.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMTheme.h"
#include "support/BenchMain.h"
#include "support/RatioReporter.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QListView>
#include <QRandomGenerator>
#include <QSettings>
#include <QStringListModel>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

constexpr int kConversations = 2000;
constexpr int kArrivalsPerSecond = 100;
constexpr int kFriends = 5000;
const QSize kListSize(260, 640);
const QStringList kKeystrokes{QStringLiteral("F"), QStringLiteral("Fr"), QStringLiteral("Fri"),
                              QStringLiteral("Frie"), QStringLiteral("Friend 4")};


QString conversationId(int i) { return QString::number(50000000 + i); }

void seed() {
    FDBDatabase::shared()->FDB_inTransaction([] {
        for (int i = 0; i < kFriends; ++i) {
            FMUserModel u;
            u.userId = conversationId(i);
            u.setUserNickname(QStringLiteral("Friend %1").arg(i));
            u.status = FMFriendStatusFriend;
            // The first 2,000 have conversations.
            if (i < kConversations) {
                u.content = QStringLiteral("The last message of conversation %1").arg(i);
                u.setTimeSend(1700000000.0 + i);
                u.unReadMsgs = i % 5;
            }
            u.FDB_write();
        }
        return true;
    });
}

// One message for a random conversation, written as the store writes it.
QString writeArrival(QRandomGenerator& random, double& clock) {
    const QString id = conversationId(int(random.bounded(kConversations)));
    FMUserModel u;
    u.userId = id;
    u.content = QStringLiteral("A new message at %1").arg(clock);
    u.setTimeSend(clock += 1);
    u.unReadMsgs = 1;
    u.FDB_updateWithKeys({QStringLiteral("content"), QStringLiteral("timeSend"), QStringLiteral("unReadMsgs")});
    return id;
}

void repaint(QListView* list, QImage& canvas) { list->viewport()->render(&canvas); }

void BM_Traffic_ConversationList(benchmark::State& state) {
    FMConversationKinds::registerKinds();
    FMConversationListModel model;
    FMListView list;
    list.resize(kListSize);
    list.setModel(&model);
    list.show();
    QCoreApplication::processEvents();
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QImage canvas(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator random(42);
    double clock = 1800000000.0;
    for (auto _ : state) {
        for (int n = 0; n < kArrivalsPerSecond; ++n) {
            state.PauseTiming();
            const QString id = writeArrival(random, clock);
            state.ResumeTiming();
            FMChangeHub::postConversation(id, FMConversationUpdate::Changed | FMConversationUpdate::Unread);
            QCoreApplication::processEvents();
            repaint(&list, canvas);
        }
    }
    state.counters["full reloads"] = resets;
    state.counters["full reads"] = model.fullReads();
    state.counters["rows"] = model.rowCount();
    state.SetLabel("main screen's list");
}

void BM_Traffic_PlainQListView(benchmark::State& state) {
    QStringList rows;
    for (int i = 0; i < kConversations; ++i) rows << QStringLiteral("Friend %1: a message").arg(i);
    QStringListModel model(rows);
    QListView list;
    list.resize(kListSize);
    list.setModel(&model);
    list.show();
    QCoreApplication::processEvents();
    QImage canvas(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator random(42);
    double clock = 1900000000.0;
    for (auto _ : state) {
        for (int n = 0; n < kArrivalsPerSecond; ++n) {
            state.PauseTiming();
            const QString id = writeArrival(random, clock);
            state.ResumeTiming();
            const int row = id.toInt() - 50000000;
            model.setData(model.index(row), QStringLiteral("Friend %1: a new message").arg(row));
            QCoreApplication::processEvents();
            repaint(&list, canvas);
        }
    }
    state.SetLabel("QListView + QStringListModel");
}

void BM_Search_ConversationSearch(benchmark::State& state) {
    FMConversationSearchModel search([] { return QString(); }, FMSQL::sharedInstance());
    int matches = 0;
    for (auto _ : state)
        for (const QString& text : kKeystrokes) {
            search.setSearchText(text);
            matches += search.rowCount();
        }
    benchmark::DoNotOptimize(matches);
    state.counters["keystrokes"] = benchmark::Counter(double(state.iterations() * kKeystrokes.size()));
}

void BM_Search_RawLikeQuery(benchmark::State& state) {
    sqlite3* db = FDBDatabase::shared()->db();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "select * from friend where status=2 and isGroup=0 and userNickname like ? ESCAPE '\\' "
                       "order by status desc, timeCreate desc",
                       -1, &stmt, nullptr);
    qint64 read = 0;
    for (auto _ : state)
        for (const QString& text : kKeystrokes) {
            const QByteArray pattern = FDBLike::containsPattern(text).toUtf8();
            sqlite3_bind_text(stmt, 1, pattern.constData(), int(pattern.size()), SQLITE_TRANSIENT);
            while (sqlite3_step(stmt) == SQLITE_ROW)
                for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                    read += sqlite3_column_type(stmt, c) == SQLITE_TEXT ? sqlite3_column_bytes(stmt, c)
                                                                        : sqlite3_column_int64(stmt, c);
            sqlite3_reset(stmt);
        }
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(read);
}


QString g_dataRoot;

// A database of its own holding `count` conversations (seeded once); an
// empty path goes back to the signed-in account's.
void useDatabase(const QString& folder) {
    FDBDatabase::shared()->close();
    FMFileManager::sharedManager()->setFileDBPath(folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("DB")));
}

void useListAccount(int count) {
    const QString folder = QDir(g_dataRoot).filePath(QStringLiteral("read%1").arg(count));
    QDir().mkpath(folder);
    useDatabase(folder);
    const auto have = FDBDatabase::shared()->FDB_executeQuery(QStringLiteral("SELECT count(*) AS n FROM friend"));
    if (have && !have->isEmpty() && have->first().value(QStringLiteral("n")).toInt() >= count) return;
    FDBDatabase::shared()->FDB_inTransaction([count] {
        for (int i = 0; i < count; ++i) {
            FMUserModel u;
            u.userId = conversationId(i);
            u.setUserNickname(QStringLiteral("Friend %1").arg(i));
            u.status = FMFriendStatusFriend;
            u.content = QStringLiteral("The last message of conversation %1").arg(i);
            u.setTimeSend(1700000000.0 + (i * 7919) % count);
            u.unReadMsgs = i % 5;
            u.FDB_write();
        }
        return true;
    });
}

// Microseconds of CPU time per row.
benchmark::Counter perRow(const benchmark::State& state, int rows) {
    return benchmark::Counter(double(rows) * double(state.iterations()) / 1e6,
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Turns the loop until `model` holds `rows` rows (it reads a slice per turn).
void fillTo(FMConversationListModel& model, int rows) {
    if (model.rowCount() >= rows) return;
    QEventLoop loop;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &loop, [&] {
        if (model.rowCount() >= rows) loop.quit();
    });
    loop.exec();
}

// Turns the loop until no slice of work is left.
void runSlices() {
    while (JXSliceScheduler::shared().pending() > 0) QCoreApplication::processEvents();
}

void BM_Read_ConversationList(benchmark::State& state) {
    const int count = int(state.range(0));
    useListAccount(count);
    int rows = 0;
    for (auto _ : state) {
        FMConversationListModel model;
        fillTo(model, count);
        rows = model.rowCount();
    }
    state.counters["rows"] = rows;
    state.counters["us/row"] = perRow(state, count);
    useDatabase(QString());
}

// A whole-list reload of a list already shown (nothing changed).
void BM_Reload_ConversationList(benchmark::State& state) {
    const int count = int(state.range(0));
    useListAccount(count);
    {
        FMConversationListModel model;
        fillTo(model, count);
        for (auto _ : state) {
            model.refresh();
            runSlices();
        }
        state.counters["rows"] = model.rowCount();
    }
    state.counters["us/row"] = perRow(state, count);
    useDatabase(QString());
}

void BM_Read_RawQuery(benchmark::State& state) {
    const int count = int(state.range(0));
    useListAccount(count);
    sqlite3* db = FDBDatabase::shared()->db();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT * FROM friend WHERE ((userType=0 AND status==2) OR userType=6 OR userType=10 OR "
                       "userId=?) AND hideChatSwitch=0 AND LENGTH(content)>0 ORDER BY openTopChatTime DESC, "
                       "timeSend DESC",
                       -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, "10000", -1, SQLITE_STATIC);
    qint64 read = 0;
    for (auto _ : state) {
        while (sqlite3_step(stmt) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                read += sqlite3_column_type(stmt, c) == SQLITE_TEXT ? sqlite3_column_bytes(stmt, c)
                                                                    : sqlite3_column_int64(stmt, c);
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(read);
    state.counters["us/row"] = perRow(state, count);
    useDatabase(QString());
}

} // namespace

BENCHMARK(BM_Traffic_ConversationList)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Traffic_PlainQListView)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Search_ConversationSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search_RawLikeQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_ConversationList)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Reload_ConversationList)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Read_RawQuery)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QString root;
    if (!useTempHome(root)) return 1;
    g_dataRoot = root;
    {
        QApplication app(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("quib-bench"));
        QCoreApplication::setApplicationName(QStringLiteral("quib-bench"));
        QApplication::setPalette(FMTheme::palette());
        benchSignIn(QStringLiteral("benchlist1"));
        FMScopedWiring<FMIdentity> signedIn(&benchAccount());
        seed();
        benchmark::Initialize(&argc, argv);
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        const auto ratio = [&](const char* ours, const char* reference) {
            const double b = reporter.time(reference);
            return b > 0 ? reporter.time(ours) / b : 0.0;
        };
        std::printf("traffic (CPU time): main screen's list / plain QListView %.2fx\n",
                    ratio("BM_Traffic_ConversationList/iterations:5", "BM_Traffic_PlainQListView/iterations:5"));
        std::printf("search per keystroke (CPU time): conversation search / raw LIKE query %.2fx\n",
                    ratio("BM_Search_ConversationSearch", "BM_Search_RawLikeQuery"));
        for (const char* rows : {"500", "5000", "50000"})
            std::printf("list read of %s rows (CPU time): list model / raw query %.2fx\n", rows,
                        ratio(("BM_Read_ConversationList/" + std::string(rows) + "/iterations:5").c_str(),
                              ("BM_Read_RawQuery/" + std::string(rows) + "/iterations:5").c_str()));
        FDBDatabase::shared()->close();
    }
    QDir(root).removeRecursively();
    return 0;
}
