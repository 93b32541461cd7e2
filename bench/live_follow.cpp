// How soon the other screen follows: two clients, each the application's
// composition in a process of its own (offscreen, a fresh home), signed in
// through their login windows against the test server program in demo mode.
// Demo Two keeps its chat with Demo One open; Demo One types a line into its
// chat with Demo Two and sends it with Return, 50 times, one after the other
// has shown. Measured for each line: from the Return (the sender's clock)
// to the first paint of Demo Two's chat list that shows the line's row (the
// watcher's clock); both clocks are the machine's monotonic one. The
// reference in the same run is the bare round trip of a frame of the same
// line over loopback (a plain socket to a plain echoing server, in this
// process). Prints the median, the 90th percentile and the longest of each,
// and the ratio of the medians.

#include "support/SpinUntil.h"
#include "support/TestServerProcess.h"

#include "app/AppDelegate.h"
#include "app/AppWiring.h"
#include "foundation/FMReachability.h"
#include "foundation/versionManage.h"
#include "http/JXSessionSecrets.h"
#include "im/JXPacket.h"
#include "im/JXXMPP.h"
#include "im/Message.pb.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatViewModel.h"
#include "presentation/FMConversationListModel.h"
#include "session/FMAccountSession.h"
#include "session/FMLoginManager.h"
#include "storage/JXMessageObject.h"
#include "ui/chat/JXChatViewController.h"
#include "ui/chat/input/FMChatInputView.h"
#include "ui/chat/input/FMChatTextView.h"
#include "ui/chat/input/FMMentionListViewController.h"
#include "ui/conversations/JXMessageViewController.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMSecureTextField.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMTheme.h"
#include "ui/login/FMLoginView.h"
#include "ui/login/FMLoginViewController.h"
#include "ui/main/JXMainViewController.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kLines = 50;
constexpr int kRoundTrips = 1000;
const QString kOneId = QStringLiteral("10000001");
const QString kTwoId = QStringLiteral("10000002");

QString line(int i) { return QStringLiteral("live follow %1").arg(i); }

// The machine's monotonic clock, the same in every process.
qint64 monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void say(const QString& text) {
    QTextStream(stdout) << text << Qt::endl;
}

// --- a client: signs in, opens its chat with the other ---------------------------

struct Client {
    std::unique_ptr<AppDelegate> app;
    JXChatViewController* chat = nullptr;

    bool signIn(const QString& api, const QString& phone, const QString& peer) {
        JXSessionSecrets::setUseKeychain(false);
        versionManage::sharedInstance()->didReceive(QVariantMap{{"apiUrl", api}});
        AppWiring::install();
        app = std::make_unique<AppDelegate>();
        FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusViaWiFi);
        app->applicationDidFinishLaunching();
        FMLoginViewController* login = nullptr;
        if (!spinUntil([&] {
                login = app->loginNavigation()
                            ? qobject_cast<FMLoginViewController*>(app->loginNavigation()->topViewController())
                            : nullptr;
                return login && FMLoginManager::sharedManager()->isRequestConfig;
            }, 60000))
            return false;
        FMLoginView* form = login->mainView();
        form->accountField->setText(phone);
        form->passwordField->setStringValue(QStringLiteral("demo1234"));
        form->confirmButton->click();
        if (!spinUntil([&] { return app->mainVC() && app->session() && app->session()->im() &&
                                    app->session()->im()->isLogined() == 1; }, 60000))
            return false;
        if (!spinUntil([&] {
                auto* list = app->mainVC()->conversationList();
                return list && list->model() && list->model()->rowOfConversation(peer) >= 0;
            }, 60000))
            return false;
        app->mainVC()->openConversation(peer);
        return spinUntil([&] {
            const auto shown = app->mainVC()->detailsNavigationController()->childViewControllers();
            chat = shown.isEmpty() ? nullptr : qobject_cast<JXChatViewController*>(shown.first());
            return chat && chat->conversationId() == peer && chat->tableView()->model() && chat->baseView()->isVisible();
        }, 60000);
    }
};

// Demo Two: prints "ROW <i> <ns>" at the first paint of its chat list that
// shows the row of line i.
int watch(int argc, char** argv, const QString& api) {
    QApplication qapp(argc, argv);
    FMTheme::apply();
    Client two;
    if (!two.signIn(api, QStringLiteral("13800000002"), kOneId)) return 2;
    FMChatHistoryModel* history = two.chat->viewModel()->history();
    FMListView* table = two.chat->tableView();
    struct Painted : QObject {
        FMChatHistoryModel* history = nullptr;
        FMListView* table = nullptr;
        int told = -1; // the last line told
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() != QEvent::Paint) return false;
            const QRegion region = static_cast<QPaintEvent*>(e)->region();
            for (int r = history->rowCount() - 1; r >= 0; --r) {
                const auto m = history->messageAt(r);
                if (!m || m->fromUserId() != kOneId || !m->content.startsWith(QLatin1String("live follow "))) continue;
                const int i = m->content.mid(12).toInt();
                if (i > told && region.intersects(table->visualRect(history->index(r)))) {
                    told = i;
                    say(QStringLiteral("ROW %1 %2").arg(i).arg(monotonicNs()));
                }
                break;
            }
            return false;
        }
    } painted;
    painted.history = history;
    painted.table = table;
    table->viewport()->installEventFilter(&painted);
    say(QStringLiteral("READY"));
    spinUntil([&] { return painted.told >= kLines; }, 600000);
    return 0;
}

// Demo One: on "GO <i>" from its input, types line i and presses Return,
// printing "SENT <i> <ns>" at the Return.
int send(int argc, char** argv, const QString& api) {
    QApplication qapp(argc, argv);
    FMTheme::apply();
    Client one;
    if (!one.signIn(api, QStringLiteral("13800000001"), kTwoId)) return 2;
    FMChatTextView* text = one.chat->inputArea()->findChild<FMChatInputView*>()->textView();
    QByteArray input;
    int last = -1;
    QSocketNotifier stdinReady(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinReady, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            stdinReady.setEnabled(false);
            return;
        }
        input.append(buffer, n);
        for (int end; (end = input.indexOf('\n')) >= 0; input.remove(0, end + 1)) {
            const QByteArray word = input.left(end).trimmed();
            if (!word.startsWith("GO ")) continue;
            last = word.mid(3).toInt();
            text->setFocus();
            text->insertTextInSelectRange(line(last));
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
            const qint64 at = monotonicNs();
            QCoreApplication::sendEvent(text, &press);
            QCoreApplication::sendEvent(text, &release);
            say(QStringLiteral("SENT %1 %2").arg(last).arg(at));
        }
    });
    say(QStringLiteral("READY"));
    spinUntil([&] { return last >= kLines || !stdinReady.isEnabled(); }, 600000);
    // What was sent last is taken before the client goes.
    spinUntil([] { return false; }, 1000);
    return 0;
}

// --- the measuring process -------------------------------------------------------

// A child process whose printed lines are read as they come.
struct Child {
    QProcess process;
    QByteArray out;
    QTemporaryDir home;
    void start(const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            env.insert(name, home.path() + "/" + name);
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QCoreApplication::applicationFilePath(), arguments);
    }
    // The time of the printed line "<word> <i> <ns>", -1 until it is printed.
    qint64 timeOf(const char* word, int i) {
        out += process.readAll();
        const auto m = QRegularExpression(QStringLiteral("%1 %2 (\\d+)").arg(QLatin1String(word)).arg(i))
                           .match(QString::fromUtf8(out));
        return m.hasMatch() ? m.captured(1).toLongLong() : -1;
    }
    bool said(const QByteArray& word) {
        out += process.readAll();
        return out.contains(word);
    }
    ~Child() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(5000)) process.kill();
        process.waitForFinished();
    }
};

struct Server : TestServerProcess {
    Server() : TestServerProcess({"--demo", "--demo-chats"}, "Demo chats") {}
};

struct Figures {
    double medianMs = 0, p90Ms = 0, longestMs = 0;
    int count = 0;
};
Figures figuresOf(std::vector<double> ms) {
    Figures f;
    f.count = int(ms.size());
    if (ms.empty()) return f;
    std::sort(ms.begin(), ms.end());
    f.medianMs = ms[ms.size() / 2];
    f.p90Ms = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
    f.longestMs = ms.back();
    return f;
}

Figures g_follow, g_roundTrip;

void setCounters(benchmark::State& state, const Figures& f) {
    state.counters["median_ms"] = f.medianMs;
    state.counters["p90_ms"] = f.p90Ms;
    state.counters["longest_ms"] = f.longestMs;
    state.counters["samples"] = f.count;
}

void BM_OtherScreenFollows(benchmark::State& state) {
    for (auto _ : state) {
        Server server;
        if (server.api.isEmpty()) {
            state.SkipWithError("the test server did not start");
            return;
        }
        Child two, one;
        two.start({"--watch", server.api});
        if (!spinUntil([&] { return two.said("READY") || two.process.state() == QProcess::NotRunning; }, 180000) ||
            !two.said("READY")) {
            std::fprintf(stderr, "%s\n", two.out.right(2000).constData());
            state.SkipWithError("Demo Two did not sign in");
            return;
        }
        one.start({"--send", server.api});
        if (!spinUntil([&] { return one.said("READY") || one.process.state() == QProcess::NotRunning; }, 180000) ||
            !one.said("READY")) {
            std::fprintf(stderr, "%s\n", one.out.right(2000).constData());
            state.SkipWithError("Demo One did not sign in");
            return;
        }
        // Line 0 warms both up (the first row, the first paint); not counted.
        std::vector<double> ms;
        for (int i = 0; i <= kLines; ++i) {
            one.process.write(QStringLiteral("GO %1\n").arg(i).toLatin1());
            qint64 sent = -1, shown = -1;
            if (!spinUntil([&] { return (sent = one.timeOf("SENT", i)) >= 0 && (shown = two.timeOf("ROW", i)) >= 0; },
                           60000)) {
                std::fprintf(stderr, "%s\n%s\n", one.out.right(1000).constData(), two.out.right(1000).constData());
                state.SkipWithError("a line did not show on the other screen");
                return;
            }
            if (i > 0) ms.push_back(double(shown - sent) / 1e6);
        }
        g_follow = figuresOf(ms);
        setCounters(state, g_follow);
    }
}

// The reference: a frame of the same line written to a plain echoing
// server on 127.0.0.1 (a thread of its own, blocking) and read back whole,
// the reader blocking too.
void BM_LoopbackFrameRoundTrip(benchmark::State& state) {
    Message::ChatMessage m;
    m.mutable_messagehead()->set_from((kOneId + QStringLiteral("/mac")).toStdString());
    m.mutable_messagehead()->set_messageid("0123456789abcdef0123456789abcdef");
    m.mutable_messagehead()->set_chattype(1);
    m.set_fromuserid(kOneId.toStdString());
    m.set_touserid(kTwoId.toStdString());
    m.set_type(1);
    m.set_content(line(1).toStdString());
    const QByteArray frame = JXPacket::encode(JXPacketCmdChat, QByteArray::fromStdString(m.SerializeAsString()), QString());
    for (auto _ : state) {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            state.SkipWithError("no loopback server");
            return;
        }
        std::thread echo([listener] {
            const int served = ::accept(listener, nullptr, nullptr);
            char buffer[4096];
            for (ssize_t n; served >= 0 && (n = ::recv(served, buffer, sizeof buffer, 0)) > 0;)
                if (::send(served, buffer, size_t(n), MSG_NOSIGNAL) != n) break;
            if (served >= 0) ::close(served);
        });
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, ntohs(address.sin_port));
        const bool connected = client.waitForConnected(10000);
        client.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        std::vector<double> ms;
        for (int i = 0; connected && i < kRoundTrips; ++i) {
            const qint64 at = monotonicNs();
            client.write(frame);
            client.flush();
            QByteArray back;
            while (back.size() < frame.size() && client.waitForReadyRead(10000)) back += client.readAll();
            if (back.size() < frame.size()) break;
            ms.push_back(double(monotonicNs() - at) / 1e6);
        }
        client.close();
        echo.join();
        ::close(listener);
        if (int(ms.size()) < kRoundTrips) {
            state.SkipWithError("the frame did not come back");
            return;
        }
        g_roundTrip = figuresOf(ms);
        setCounters(state, g_roundTrip);
    }
}

} // namespace

BENCHMARK(BM_OtherScreenFollows)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoopbackFrameRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    if (argc >= 3) {
        const QByteArray mode = argv[1];
        const QString api = QString::fromLocal8Bit(argv[2]);
        QCoreApplication::setOrganizationName("quib");
        QCoreApplication::setApplicationName("quib");
        if (mode == "--watch") return watch(argc, argv, api);
        if (mode == "--send") return send(argc, argv, api);
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto print = [](const char* what, const Figures& f) {
        std::printf("%-46s median %.3f ms, 90th percentile %.3f ms, longest %.3f ms (%d samples)\n", what, f.medianMs,
                    f.p90Ms, f.longestMs, f.count);
    };
    print("send to the row on the other screen:", g_follow);
    print("reference, a frame's round trip over loopback:", g_roundTrip);
    if (g_roundTrip.medianMs > 0 && g_follow.count > 0)
        std::printf("ratio of the medians: %.0f\n", g_follow.medianMs / g_roundTrip.medianMs);
    return 0;
}
