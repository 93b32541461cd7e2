// Start-up: from starting the client's process to its login window being on
// screen, against a bare QApplication process showing one empty window, in
// the same run (offscreen, a fresh home folder for each start). Prints the
// medians and their ratio.

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

std::vector<double> g_client, g_bare;

// Starts the program and answers the milliseconds until it prints `line`
// (negative when it never does).
double timeToLine(const QString& program, const QStringList& arguments, const QByteArray& line) {
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        env.insert(name, home.path() + "/" + name);
    // The client's keychain stays in this run.
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    QByteArray out;
    double shown = -1;
    while (clock.elapsed() < 20000) {
        if (!process.waitForReadyRead(100) && process.state() == QProcess::NotRunning) break;
        out += process.readAllStandardOutput();
        if (out.contains(line)) {
            shown = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    // It must also end by itself once asked to quit.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return shown;
}

void run(benchmark::State& state, const QString& program, const QStringList& arguments, const QByteArray& line,
         std::vector<double>& into) {
    for (auto _ : state) {
        const double ms = timeToLine(program, arguments, line);
        if (ms < 0) {
            state.SkipWithError("the window was never shown, or the process did not quit");
            return;
        }
        into.push_back(ms);
        state.SetIterationTime(ms / 1e3);
    }
}

void BM_ClientToLoginWindow(benchmark::State& state) {
    run(state, QStringLiteral(QUIB_EXECUTABLE), {QStringLiteral("--exit-when-shown")}, "login window shown",
        g_client);
}

void BM_BareApplicationWindow(benchmark::State& state) {
    run(state, QCoreApplication::applicationFilePath(), {QStringLiteral("--bare-window")}, "bare window shown",
        g_bare);
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The reference: a bare application showing one empty window.
int bareWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(400, 500);
    window.show();
    QTimer::singleShot(0, &app, [] {
        QTextStream(stdout) << "bare window shown" << Qt::endl;
        QCoreApplication::quit();
    });
    return app.exec();
}

} // namespace

BENCHMARK(BM_ClientToLoginWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BareApplicationWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]) == "--bare-window") return bareWindow(argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double client = median(g_client), bare = median(g_bare);
    if (client > 0 && bare > 0)
        std::printf("process start to window shown (median): client login window %.1f ms, bare window %.1f ms: "
                    "%.2fx\n",
                    client, bare, client / bare);
    return 0;
}
