// Peak memory of a signed-in client: the application's composition signs in
// through its login window, against the test server program seeding the
// account with 5,000 friends and 1,000 conversations, and reads its peak
// resident size (VmHWM) once the conversation list shows the 1,000 rows.
// Each figure comes from a process of its own (offscreen, a fresh home):
//   the client signed in, the client's login window alone, and the
//   reference, a bare QApplication showing a plain list of 1,000 strings.
// Prints the figures and the ratios.

#include "app/AppDelegate.h"
#include "app/AppWiring.h"
#include "foundation/FMReachability.h"
#include "foundation/versionManage.h"
#include "http/JXSessionSecrets.h"
#include "presentation/FMConversationListModel.h"
#include "session/FMLoginManager.h"
#include "ui/conversations/JXMessageViewController.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMSecureTextField.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMTheme.h"
#include "ui/login/FMLoginView.h"
#include "ui/login/FMLoginViewController.h"
#include "ui/main/JXMainViewController.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <optional>

namespace {

// One executable plays two roles, chosen in main by the first argument: with a mode it is the
// measured client, without one it runs the benchmarks. For each benchmark, run starts a Server,
// and measure launches this same binary again with a mode and parses the line that report printed.
// The result goes into the benchmark's counters and a global Figure, from which main prints the
// comparison at the end. The mode strings, the report line and the regular expression in measure
// must change together. Separate processes are needed because a peak never falls again within one
// process.
constexpr int kFriends = 5000;
constexpr int kChats = 1000;

// A line of /proc/self/status in KiB ("VmHWM", "VmRSS").
qint64 statusKiB(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    // The -1 does not match the digits measure expects after "peak" and "rss", so an unreadable
    // status ends as no figure instead of a wrong one.
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    // A line such as "VmHWM:   153600 kB" loses its prefix and padding, and the first word,
    // 153600, is returned.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Keeps the event loop turning while it waits, since the client's work runs on this same thread.
// The condition is tested before the deadline, so it is checked at least once; the short sleep
// stops an idle wait from taking a whole core.
bool spinUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::usleep(500);
    }
    return true;
}

// The condition never holds, so this serves events for the full time and the false result is
// dropped.
void spin(int ms) { spinUntil([] { return false; }, ms); }

// Callers invoke this while their windows and models are still alive, so the current resident size
// includes them. Its 0 becomes the exit code of the process.
int report(const char* what, int rows = -1) {
    QTextStream(stdout) << "peak " << statusKiB("VmHWM") << " rss " << statusKiB("VmRSS") << " rows " << rows
                        << " " << what << Qt::endl;
    return 0;
}

// --- the measured processes -------------------------------------------------

int bareList(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList names;
    for (int i = 1; i <= kChats; ++i) names << QStringLiteral("Friend %1 - Message %1 from Friend %1").arg(i);
    QStringListModel model(names);
    QListView view;
    view.setModel(&model);
    view.resize(1000, 700);
    view.show();
    spin(1000);
    return report("bare list", model.rowCount());
}

// Needs a QApplication to exist already. The API address, the keychain switch and the network
// state are all set before applicationDidFinishLaunching, so that start-up finds them in place.
struct Client {
    std::unique_ptr<AppDelegate> app;
    explicit Client(const QString& api) {
        JXSessionSecrets::setUseKeychain(false);
        versionManage::sharedInstance()->didReceive(QVariantMap{{"apiUrl", api}});
        AppWiring::install();
        app = std::make_unique<AppDelegate>();
        FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusViaWiFi);
        app->applicationDidFinishLaunching();
    }
    FMLoginViewController* login() const {
        return app->loginNavigation() ? qobject_cast<FMLoginViewController*>(app->loginNavigation()->topViewController())
                                      : nullptr;
    }
    bool loginShown() const { return login() && FMLoginManager::sharedManager()->isRequestConfig; }
};

int loginWindow(int argc, char** argv, const QString& api) {
    QApplication app(argc, argv);
    FMTheme::apply();
    Client client(api);
    // Leaving without a report line is how a measured process signals failure: the parent finds no
    // match and skips the benchmark.
    if (!spinUntil([&] { return client.loginShown(); }, 20000)) return 2;
    spin(1000);
    return report("login window");
}

int signedIn(int argc, char** argv, const QString& api) {
    QApplication app(argc, argv);
    FMTheme::apply();
    Client client(api);
    if (!spinUntil([&] { return client.loginShown(); }, 20000)) return 2;
    FMLoginView* form = client.login()->mainView();
    form->accountField->setText(QStringLiteral("13800000001"));
    form->passwordField->setStringValue(QStringLiteral("demo1234"));
    form->confirmButton->click();
    // Looks everything up afresh on each poll and answers 0 while the main controller, its list or
    // the model is absent, so polling can begin right after the click.
    auto rows = [&] {
        JXMainViewController* main = client.app->mainVC();
        auto* list = main ? main->conversationList() : nullptr;
        return list && list->model() ? list->model()->rowCount() : 0;
    };
    if (!spinUntil([&] { return rows() >= kChats; }, 180000)) {
        QTextStream(stdout) << "rows " << rows() << " only" << Qt::endl;
        return 3;
    }
    spin(1000);
    return report("signed in", rows());
}

// --- the runs ---------------------------------------------------------------

struct Figure {
    // A peak of 0 means not measured; main tests for it before printing the comparison.
    double peakMiB = 0;
    double rssMiB = 0;
    int rows = -1;
};
Figure g_signedIn, g_login, g_bare;

// Runs this program in a mode; its "peak ..." line, or nothing.
std::optional<Figure> measure(const QStringList& arguments, QString* log) {
    // Removed when this function returns, by which time the process has finished or been killed.
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        env.insert(name, home.path() + "/" + name);
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QCoreApplication::applicationFilePath(), arguments);
    // Longer than the waits of the signed-in mode added up (20 s, 180 s and 1 s), so a client that
    // times out can still print its row count before it is killed.
    if (!process.waitForFinished(240000)) {
        process.kill();
        process.waitForFinished();
    }
    const QString out = QString::fromUtf8(process.readAll());
    if (log) *log = out;
    // Searches the whole merged output, so log lines around the report do no harm. The minus sign
    // is allowed for rows because the login window reports -1.
    const auto m = QRegularExpression("peak (\\d+) rss (\\d+) rows (-?\\d+)").match(out);
    if (!m.hasMatch()) return std::nullopt;
    return Figure{m.captured(1).toDouble() / 1024, m.captured(2).toDouble() / 1024, m.captured(3).toInt()};
}

// The test server program with the seeded account; its API address.
struct Server {
    QProcess process;
    QString api;
    explicit Server(bool loaded) {
        process.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments{"--demo"};
        if (loaded) arguments << "--load-friends" << QString::number(kFriends) << "--load-chats" << QString::number(kChats);
        process.start(QStringLiteral(QUIB_TESTSERVER), arguments);
        QByteArray out;
        // Output may arrive in pieces, so it is collected until the marker appears. With a loaded
        // account the marker is "Loaded:", so the client does not sign in before the server
        // announces its data.
        spinUntil([&] {
            process.waitForReadyRead(50);
            out += process.readAll();
            return out.contains(loaded ? "Loaded:" : "Demo account: +86 13800000002");
        }, 30000);
        const auto m = QRegularExpression("API server on (\\S+)").match(QString::fromUtf8(out));
        if (m.hasMatch()) api = m.captured(1);
    }
    ~Server() {
        // Asks first, kills after 3 s, and waits again so that the process is gone before the
        // QProcess member is destroyed.
        process.terminate();
        if (!process.waitForFinished(3000)) process.kill();
        process.waitForFinished();
    }
};

// The bare list ignores the server, so a missing address only stops the other modes. On any error
// the target Figure keeps its zero peak.
void run(benchmark::State& state, bool loaded, const QString& mode, Figure& into) {
    for (auto _ : state) {
        Server server(loaded);
        if (mode != "--bare-list" && server.api.isEmpty()) {
            state.SkipWithError("the test server did not start");
            return;
        }
        QString log;
        const auto figure = measure({mode, server.api}, &log);
        if (!figure) {
            std::fprintf(stderr, "%s\n", qPrintable(log.right(2000)));
            state.SkipWithError("the measured process gave no figure");
            return;
        }
        into = *figure;
        state.counters["peak_MiB"] = figure->peakMiB;
        state.counters["rss_MiB"] = figure->rssMiB;
        state.counters["rows"] = figure->rows;
    }
}

void BM_SignedIn_5000Friends_1000Chats(benchmark::State& state) { run(state, true, "--signed-in", g_signedIn); }
void BM_LoginWindowAlone(benchmark::State& state) { run(state, false, "--login-window", g_login); }
void BM_BareListOf1000Strings(benchmark::State& state) { run(state, false, "--bare-list", g_bare); }

} // namespace

// One iteration is enough: the results are the memory counters, and each pass costs a server and a
// client start.
BENCHMARK(BM_SignedIn_5000Friends_1000Chats)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoginWindowAlone)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareListOf1000Strings)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Checked before the benchmark library sees the arguments; its own flags match no mode and
    // fall through to the normal run.
    if (argc >= 2) {
        const QByteArray mode = argv[1];
        const QString api = argc >= 3 ? QString::fromLocal8Bit(argv[2]) : QString();
        QCoreApplication::setOrganizationName("quib");
        QCoreApplication::setApplicationName("quib");
        if (mode == "--bare-list") return bareList(argc, argv);
        if (mode == "--login-window") return loginWindow(argc, argv, api);
        if (mode == "--signed-in") return signedIn(argc, argv, api);
    }
    // measure needs this object for applicationFilePath, and the parent shows no window, so the
    // core application is sufficient.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Skips the summary when a benchmark failed or was filtered out, which also avoids dividing by
    // zero. Peaks of 120, 90 and 40 MiB for signed in, login and bare list would print 3.00x and
    // 30.0 MiB.
    if (g_signedIn.peakMiB > 0 && g_bare.peakMiB > 0 && g_login.peakMiB > 0)
        std::printf("peak RSS (VmHWM): signed in with %d rows %.1f MiB (target <= 150), login window alone %.1f MiB, "
                    "bare list of %d strings %.1f MiB; signed in / bare list %.2fx, signed in - login window %.1f MiB\n",
                    g_signedIn.rows, g_signedIn.peakMiB, g_login.peakMiB, kChats, g_bare.peakMiB,
                    g_signedIn.peakMiB / g_bare.peakMiB, g_signedIn.peakMiB - g_login.peakMiB);
    return 0;
}
