// Signing in with many conversations: the application's composition signs in
// through its login window against the test server program seeding the
// account with N conversations (one waiting message each) and 5 N friends,
// for N = 100, 1,000 and 10,000. Each sign-in runs in a process of its own
// (offscreen, a fresh home) and reports
//   - the milliseconds from the sign-in (the click; the main window shown)
//     to the conversation list holding the N rows,
//   - the longest the main thread went without serving its event loop from
//     the click until the list is full and 3 s more have passed (a timer
//     every 2 ms measures the gaps),
//   - the peak resident size,
//   - on a loaded machine the waits above grow with the load: the CPU time
//     the process spent from the click until the list is full, and the most
//     CPU time the main thread spent between two turns of its loop (the
//     longest stall an idle machine would see),
//   - the milliseconds from the start of the recent-conversation list's
//     merge (its first slice, which the store logs) to the full list; 0 when
//     the list was full before the merge began.
// A second sign-in of the same account in the same home (its database kept
// from the first) is measured the same way ("again").
// The reference in the same run is a bare QApplication filling a plain list
// with N strings in one go; the login window alone (no sign-in, in a process
// of its own) gives the memory the sign-in adds.

#include "support/SpinUntil.h"
#include "support/TestServerProcess.h"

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

#include <QAbstractItemModel>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <optional>

namespace {

qint64 statusKiB(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong();
    return -1;
}

qint64 nsOf(clockid_t id) {
    timespec t{};
    clock_gettime(id, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The longest gap between two turns of the main thread's event loop, in
// time and in the main thread's CPU time.
struct StallWatch {
    QTimer tick;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    qint64 lastCpu = 0;
    qint64 longestCpu = 0;
    StallWatch() {
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(2);
        QObject::connect(&tick, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            const qint64 cpu = nsOf(CLOCK_THREAD_CPUTIME_ID);
            longest = std::max(longest, now - last);
            longestCpu = std::max(longestCpu, cpu - lastCpu);
            last = now;
            lastCpu = cpu;
        });
    }
    void start() {
        clock.start();
        last = 0;
        longest = 0;
        lastCpu = nsOf(CLOCK_THREAD_CPUTIME_ID);
        longestCpu = 0;
        tick.start();
    }
    double longestMs() const { return double(longest) / 1e6; }
    double longestCpuMs() const { return double(longestCpu) / 1e6; }
};

int report(double fromClickMs, double fromMainMs, double stallMs, int rows, double cpuMs = 0, double stallCpuMs = 0,
           double mergeMs = -1) {
    QTextStream(stdout) << "click " << fromClickMs << " main " << fromMainMs << " stall " << stallMs << " peak "
                        << statusKiB("VmHWM") << " rows " << rows << " cpu " << cpuMs << " stallcpu " << stallCpuMs
                        << " merge " << mergeMs << Qt::endl;
    return 0;
}

// When the store began merging the recent-conversation list (the log line
// of its first slice), in the clock's nanoseconds; -1 before.
QElapsedTimer* g_mergeClock = nullptr;
qint64 g_mergeStarted = -1;
QtMessageHandler g_previousHandler = nullptr;

void watchLog(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (g_mergeClock && g_mergeStarted < 0 && text.contains(QLatin1String("merging the recent-conversation list")))
        g_mergeStarted = g_mergeClock->nsecsElapsed();
    if (g_previousHandler) g_previousHandler(type, context, text);
}

int bareList(int argc, char** argv, int count) {
    QApplication app(argc, argv);
    QListView view;
    view.resize(1000, 700);
    view.show();
    StallWatch watch;
    watch.start();
    QElapsedTimer clock;
    clock.start();
    QStringList names;
    for (int i = 1; i <= count; ++i) names << QStringLiteral("Friend %1 - Message %1 from Friend %1").arg(i);
    QStringListModel model(names);
    view.setModel(&model);
    spinUntil([] { return false; }, 200);
    const double ms = double(clock.nsecsElapsed()) / 1e6 - 200;
    return report(ms, ms, watch.longestMs(), model.rowCount());
}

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
    if (!spinUntil([&] { return client.loginShown(); }, 30000)) return 2;
    spinUntil([] { return false; }, 1000);
    return report(0, 0, 0, 0);
}

int signedIn(int argc, char** argv, const QString& api, int count) {
    QApplication app(argc, argv);
    FMTheme::apply();
    Client client(api);
    if (!spinUntil([&] { return client.loginShown(); }, 30000)) return 2;
    QElapsedTimer clock;
    qint64 mainShown = -1;
    FMLoginView* form = client.login()->mainView();
    form->accountField->setText(QStringLiteral("13800000001"));
    form->passwordField->setStringValue(QStringLiteral("demo1234"));
    StallWatch watch;
    watch.start();
    clock.start();
    g_mergeClock = &clock;
    g_previousHandler = qInstallMessageHandler(watchLog);
    const qint64 cpuAtClick = nsOf(CLOCK_PROCESS_CPUTIME_ID);
    form->confirmButton->click();
    auto rows = [&] {
        // The main screens replace the login stack on the window.
        if (mainShown < 0 && client.app->mainNavigation()) mainShown = clock.nsecsElapsed();
        JXMainViewController* main = client.app->mainVC();
        auto* list = main ? main->conversationList() : nullptr;
        return list && list->model() ? list->model()->rowCount() : 0;
    };
    if (!spinUntil([&] { return rows() >= count; }, 600000)) {
        QTextStream(stdout) << "rows " << rows() << " only" << Qt::endl;
        return 3;
    }
    const double fromClick = double(clock.nsecsElapsed()) / 1e6;
    const double cpu = double(nsOf(CLOCK_PROCESS_CPUTIME_ID) - cpuAtClick) / 1e6;
    const double fromMain = mainShown < 0 ? -1 : fromClick - double(mainShown) / 1e6;
    const double fromMerge = g_mergeStarted < 0 ? 0 : fromClick - double(g_mergeStarted) / 1e6;
    // What follows the list (the rest of the backlog's work) counts for the stall too.
    spinUntil([] { return false; }, 3000);
    return report(fromClick, fromMain, watch.longestMs(), rows(), cpu, watch.longestCpuMs(), fromMerge);
}

struct Figure {
    double fromClickMs = 0, fromMainMs = 0, stallMs = 0, peakMiB = 0;
    int rows = -1;
    double cpuMs = 0, stallCpuMs = 0, fromMergeMs = -1;
};

std::optional<Figure> measure(const QString& home, const QStringList& arguments, QString* log) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        env.insert(name, home + "/" + name);
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QCoreApplication::applicationFilePath(), arguments);
    if (!process.waitForFinished(660000)) {
        process.kill();
        process.waitForFinished();
    }
    const QString out = QString::fromUtf8(process.readAll());
    if (log) *log = out;
    const auto m =
        QRegularExpression(
            "click (\\S+) main (\\S+) stall (\\S+) peak (\\d+) rows (-?\\d+) cpu (\\S+) stallcpu (\\S+) merge (\\S+)")
            .match(out);
    if (!m.hasMatch()) return std::nullopt;
    return Figure{m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                  m.captured(4).toDouble() / 1024, m.captured(5).toInt(), m.captured(6).toDouble(),
                  m.captured(7).toDouble(), m.captured(8).toDouble()};
}

// With `chats` > 0, a loaded account of that many conversations (five friends each).
QStringList serverArguments(int chats) {
    QStringList arguments{"--demo"};
    if (chats > 0) arguments << "--load-friends" << QString::number(5 * chats) << "--load-chats" << QString::number(chats);
    return arguments;
}

struct Server : TestServerProcess {
    explicit Server(int chats)
        : TestServerProcess(serverArguments(chats), chats > 0 ? "Loaded:" : "Demo account: +86 13800000002") {}
};

std::map<std::pair<int, int>, Figure> g_figures; // (count, 0 first / 1 again / 2 bare / 3 login window)

void setCounters(benchmark::State& state, const Figure& f) {
    state.counters["list_ms"] = f.fromClickMs;
    state.counters["after_main_ms"] = f.fromMainMs;
    state.counters["stall_ms"] = f.stallMs;
    state.counters["peak_MiB"] = f.peakMiB;
    state.counters["rows"] = f.rows;
    state.counters["cpu_ms"] = f.cpuMs;
    state.counters["stall_cpu_ms"] = f.stallCpuMs;
    state.counters["merge_to_list_ms"] = f.fromMergeMs;
}

void BM_SignIn(benchmark::State& state) {
    const int chats = int(state.range(0));
    for (auto _ : state) {
        Server server(chats);
        if (server.api.isEmpty()) {
            state.SkipWithError("the test server did not start");
            return;
        }
        QTemporaryDir home;
        for (int pass = 0; pass < 2; ++pass) {
            QString log;
            const auto figure = measure(home.path(), {"--signed-in", server.api, QString::number(chats)}, &log);
            if (!figure) {
                std::fprintf(stderr, "%s\n", qPrintable(log.right(2000)));
                state.SkipWithError("the measured process gave no figure");
                return;
            }
            g_figures[{chats, pass}] = *figure;
        }
        setCounters(state, g_figures[{chats, 0}]);
        state.counters["again_list_ms"] = g_figures[{chats, 1}].fromClickMs;
        state.counters["again_stall_ms"] = g_figures[{chats, 1}].stallMs;
        state.counters["again_cpu_ms"] = g_figures[{chats, 1}].cpuMs;
        state.counters["again_stall_cpu_ms"] = g_figures[{chats, 1}].stallCpuMs;
        state.counters["again_merge_to_list_ms"] = g_figures[{chats, 1}].fromMergeMs;
    }
}

void BM_BareList(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        QTemporaryDir home;
        QString log;
        const auto figure = measure(home.path(), {"--bare-list", QString(), QString::number(count)}, &log);
        if (!figure) {
            state.SkipWithError("the measured process gave no figure");
            return;
        }
        g_figures[{count, 2}] = *figure;
        setCounters(state, *figure);
    }
}

void BM_LoginWindowAlone(benchmark::State& state) {
    for (auto _ : state) {
        Server server(0);
        QTemporaryDir home;
        QString log;
        const auto figure = server.api.isEmpty() ? std::nullopt
                                                 : measure(home.path(), {"--login-window", server.api, "0"}, &log);
        if (!figure) {
            std::fprintf(stderr, "%s\n", qPrintable(log.right(2000)));
            state.SkipWithError("the measured process gave no figure");
            return;
        }
        g_figures[{0, 3}] = *figure;
        state.counters["peak_MiB"] = figure->peakMiB;
    }
}

} // namespace

BENCHMARK(BM_SignIn)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareList)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoginWindowAlone)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (argc >= 4) {
        const QByteArray mode = argv[1];
        const QString api = QString::fromLocal8Bit(argv[2]);
        const int count = QByteArray(argv[3]).toInt();
        QCoreApplication::setOrganizationName("quib");
        QCoreApplication::setApplicationName("quib");
        if (mode == "--bare-list") return bareList(argc, argv, count);
        if (mode == "--signed-in") return signedIn(argc, argv, api, count);
        if (mode == "--login-window") return loginWindow(argc, argv, api);
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [key, f] : g_figures) {
        if (key.second == 3) {
            std::printf("login window alone: peak %.1f MiB\n", f.peakMiB);
            continue;
        }
        const char* what = key.second == 0 ? "first sign-in" : key.second == 1 ? "again" : "bare list";
        std::printf("%6d conversations, %-13s: list %.0f ms after the click (%.0f ms after the main window), "
                    "longest stall %.1f ms, peak %.1f MiB, %d rows; CPU %.0f ms until the list, "
                    "longest stall %.1f ms of the main thread's CPU",
                    key.first, what, f.fromClickMs, f.fromMainMs, f.stallMs, f.peakMiB, f.rows, f.cpuMs,
                    f.stallCpuMs);
        if (key.second < 2) std::printf("; the list full %.0f ms after the recent list's merge began", f.fromMergeMs);
        std::printf("\n");
    }
    return 0;
}
