// Opening the chat settings panel of a group of 2,000 members: the view
// model reads the member table and builds the rows, the grid lays out every
// head and paints what is in view (avatars lazily, from the shared
// provider), against a raw sqlite3 read of the same member rows in the same
// run. Prints the ratio and how many statements one opening runs.

#include "foundation/FMIdentity.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBServer.h"
#include "storage/FDBTableName.h"
#include "storage/FMUserModel.h"
#include "support/BenchMain.h"
#include "ui/chatsettings/FMChatSettingViewController.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMTheme.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

// Times repeated refills of one chat settings panel that stays built and shown, and divides the
// CPU time by that of a bare read of the member table. main prepares a throwaway home directory
// and the application, then setUpGroup stores the group, builds the panel and starts counting
// statements; both benchmarks rely on that state, held in globals. RatioReporter collects the
// figures under each benchmark's name while the library prints them, and main reads them back for
// the closing line. Widgets, database and directory are then released in that order.
constexpr int kMembers = 2000;
const QString kRoom = QStringLiteral("5f0c2a9d4e4f1a8b7c6d5e4f");
const QString kJid = QStringLiteral("0f3c5d2b9a8e4f7c6b5a4d3e2f1a0b9c");
const QString kMe = QStringLiteral("20000000");

// The fields follow the column order of the query in readMembersRaw, which fills them by index 0
// to 3.
struct RawMember {
    QString userId;
    QString nickname;
    QString userHead;
    int role = 0;
};

// g_host is the owner held here; g_panel is a borrowed pointer into it, not to be used once g_host
// is reset.
std::unique_ptr<QWidget> g_host;
FMChatSettingViewController* g_panel = nullptr;
std::shared_ptr<FMUserModel> g_group;
// A global because the trace callback is a plain C function pointer, so its lambda cannot capture
// anything. It only grows; readers take differences.
int g_statements = 0;

// Members get ids from 20000000 up, so member 0 is kMe and has role 1, the same role the group
// record carries. Members 1 to 4 get role 2 and the other 1,995 role 3. The member list is stored
// under kRoom, which the group record repeats as its roomId, while its userId is kJid.
void setUpGroup() {
    benchSignIn(kMe);
    FDBDatabase::shared()->setAccountId(kMe);
    QVariantList members;
    for (int i = 0; i < kMembers; ++i)
        members << QVariantMap{{"userId", QString::number(20000000 + i)},
                               {"nickname", QStringLiteral("Member %1").arg(i)},
                               {"role", i == 0 ? 1 : (i < 5 ? 2 : 3)}};
    FDBServer::writeGroupMemberList(kRoom, members);
    g_group = std::make_shared<FMUserModel>();
    g_group->userId = kJid;
    g_group->roomId = kRoom;
    g_group->setUserNickname(QStringLiteral("Big group"));
    g_group->setUserType(FMUserTypeGroup);
    g_group->role = 1;
    g_group->FDB_write();

    g_host = std::make_unique<QWidget>();
    g_host->resize(735, 700);
    g_panel = FMView::make<FMChatSettingViewController>(g_host.get(), nullptr);
    // Flush with the host's right edge and reaching down to its bottom.
    g_panel->setGeometry(735 - FMChatSettingViewController::kWidth, FMChatSettingViewController::kTop, FMChatSettingViewController::kWidth,
                         700 - FMChatSettingViewController::kTop);
    // The qualified call runs QWidget's own show, whatever the panel class may declare under that
    // name.
    g_panel->QWidget::show();
    g_host->show();
    // Installed after the seeding, so the statements that store the group are not counted. The
    // hook belongs to this connection and also fires for the raw reads.
    sqlite3_trace_v2(
        FDBDatabase::shared()->db(), SQLITE_TRACE_STMT,
        [](unsigned, void*, void*, void*) {
            ++g_statements;
            return 0;
        },
        nullptr);
}

// The reference: the member rows as they are stored, read with one statement.
[[gnu::noinline]] QList<RawMember> readMembersRaw(sqlite3* db) {
    QList<RawMember> out;
    out.reserve(kMembers);
    // A table name cannot be bound as a parameter, so it is quoted and put into the text.
    const QByteArray sql = QStringLiteral("SELECT userId, userNickname, userHead, role FROM %1 ORDER BY role ASC, rowid ASC")
                               .arg(FDBTableName::quoted(FDBTableName::groupMemberTable(kRoom)))
                               .toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        std::abort();
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        RawMember m;
        // SQLite's text pointer is valid only until the next step, so fromUtf8 copies it; a NULL
        // column gives a null QString.
        m.userId = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        m.nickname = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
        m.userHead = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)));
        m.role = sqlite3_column_int(stmt, 3);
        out << m;
    }
    sqlite3_finalize(stmt);
    return out;
}

void BM_RawMemberRead(benchmark::State& state) {
    sqlite3* db = FDBDatabase::shared()->db();
    qsizetype rows = 0;
    for (auto _ : state) {
        const auto members = readMembersRaw(db);
        rows = members.size();
        benchmark::DoNotOptimize(members);
    }
    state.counters["rows"] = double(rows);
}

void BM_OpenPanel(benchmark::State& state) {
    // Made once outside the loop, so allocating the image is not timed.
    QImage canvas(g_panel->grid()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    int statements = 0;
    for (auto _ : state) {
        const int before = g_statements;
        g_panel->reactor()->setUser(g_group);
        g_panel->reactor()->updateDataSource(); // the rows, and the grid filled
        g_panel->grid()->doItemsLayout();
        QPainter painter(&canvas);
        g_panel->grid()->viewport()->render(&painter); // what is in view
        // The difference leaves out the raw reads and earlier openings; the counter reports the
        // last iteration's value.
        statements = g_statements - before;
    }
    state.counters["statements"] = statements;
    state.counters["heads"] = double(g_panel->reactor()->memberIds().size());
}

// Keeps the adjusted CPU time of plain iteration runs, skipping aggregates and failed runs, and
// still passes everything on to the console output. With repetitions the last run wins. Both
// benchmarks use milliseconds, so their times can be divided directly.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                // The key is the full benchmark name. A modifier such as Iterations(3) would make
                // it "BM_OpenPanel/iterations:3", and the lookup in main would then find nothing.
                times[run.benchmark_name()] = run.GetAdjustedCPUTime();
                if (run.counters.count("statements")) statements = run.counters.at("statements");
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    double statements = -1;
};

} // namespace

BENCHMARK(BM_RawMemberRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPanel)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, which picks the platform then; a value
    // already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/quib-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) return 1;
    const QString root = QString::fromLocal8Bit(made);
    for (const char* name : {"data", "cache", "config"}) QDir().mkpath(root + "/" + name);
    setenv("XDG_DATA_HOME", (root + "/data").toLocal8Bit().constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("quib-bench"));
    QCoreApplication::setApplicationName(QStringLiteral("quib-bench"));
    QApplication::setPalette(FMTheme::palette());
    FMScopedWiring<FMIdentity> signedIn(&benchAccount());
    setUpGroup();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // A benchmark left out by a filter yields 0 here, and the check below then skips the line,
    // avoiding a division by zero.
    const double raw = reporter.times["BM_RawMemberRead"];
    const double open = reporter.times["BM_OpenPanel"];
    if (raw > 0 && open > 0)
        std::printf("opening the panel of %d members / raw member read (CPU time): %.2fx; statements per opening: %.0f\n",
                    kMembers, open / raw, reporter.statements);
    // Widgets have to go while the QApplication still exists; left to static destruction, the host
    // would outlive it. The database is closed before its directory is deleted.
    g_host.reset();
    FDBDatabase::shared()->close();
    QDir(root).removeRecursively();
    return 0;
}
