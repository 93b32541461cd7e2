// Two clients and the test server program with a kept state (--state), each
// client the whole application in a process of its own: the servers are
// killed and started again with the same command, and nothing is lost.
//
//  1. One (this process) and Two (a peer process) sign in through their
//     login windows and write to each other.
//  2. The servers are killed and started again (on a new IM port: the
//     command asks for any free one, so the clients must ask the
//     configuration again); both clients connect again by themselves and
//     write to each other once more.
//  3. Two quits. One writes while Two is away; the servers are killed and
//     started again; One connects again by itself.
//  4. Two starts anew (a fresh profile) and signs in: One is its friend, the
//     demo group is listed, the message written while it was away arrives,
//     the earlier messages come from the servers' history, and what it
//     writes reaches One.
#include "DemoClients.h"

#include "net/HeldPort.h"
#include "storage/JXUserObject.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace democlients;

namespace {

constexpr char kRoleVariable[] = "QUIB_RESTARTCLIENTS";
const QString kSelf = QStringLiteral("RestartClients.ServersKilledAndStartedAgainLoseNothingAndClientsComeBackByThemselves");
// Reconnecting after a restart takes a few of the session's 10 s attempts.
constexpr int kReconnectMs = 120000;

QString before(const DemoAccount& a) { return "Before the restart, " + a.name; }
QString after(const DemoAccount& a) { return "After the restart, " + a.name; }
const QString kWhileAway = QStringLiteral("Written while you were away");
const QString kBackAgain = QStringLiteral("Back again, with everything");

void tell(const char* marker) {
    std::printf("\n%s\n", marker);
    std::fflush(stdout);
}

// The server program with the state folder and fixed ports but any free IM
// port; answers whether it came up.
bool startKeptServer(QProcess& server, const QStringList& args, QByteArray* log) {
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral(QUIB_TESTSERVER), args);
    if (!server.waitForStarted(5000)) return false;
    return waitUntil([&] {
        *log += server.readAll();
        return log->contains("Demo chats");
    }, 15000);
}

void killServer(QProcess& server) {
    server.kill();   // no chance to write anything more
    server.waitForFinished(5000);
}

int imState(DemoClient& c) {
    return c.app->session() && c.app->session()->im() ? c.app->session()->im()->isLogined() : -1;
}

// Waits for the client's IM session to drop and then to be authenticated again.
bool reconnectsByItself(DemoClient& c) {
    if (!waitUntil([&] { return imState(c) != 1; }, kStepMs)) return false;
    return waitUntil([&] { return imState(c) == 1; }, kReconnectMs);
}

// The chat's own message with this text, once the server acknowledged it.
bool acknowledged(JXChatViewController* chat, const QString& content) {
    FMChatHistoryModel* model = chat->viewModel()->history();
    for (int r = 0; r < model->rowCount(); ++r)
        if (const auto m = model->messageAt(r); m && m->content == content && m->isSend.toInt() == 1) return true;
    return false;
}

// The stored rows of the friend table, to tell why a friend is missing.
QString storedRows() {
    QStringList out;
    if (const auto rows = JXUserObject::sharedInstance()->doFetch(QStringLiteral("select * from friend")))
        for (const auto& r : *rows)
            out << QStringLiteral("%1 status %2 type %3 company '%4' group %5")
                       .arg(r->userId)
                       .arg(r->status)
                       .arg(r->userType())
                       .arg(r->companyId.toString())
                       .arg(r->isGroup());
    return out.join("; ");
}

// Two's first life: chats, comes back after the restart, chats again, quits.
void twoBeforeAndAcrossTheRestart(const QString& api) {
    DemoClient two(kTwo);
    two.launch(api);
    ASSERT_NO_FATAL_FAILURE(two.signInThroughTheLoginWindow());
    JXChatViewController* chat = two.open(kOne.userId);
    ASSERT_TRUE(chat);
    ASSERT_NO_FATAL_FAILURE(DemoClient::write(chat, before(kTwo)));
    ASSERT_TRUE(waitUntil([&] { return hasText(chat, kOne.userId, before(kOne)); }, 3 * kStepMs)) << "One's words";
    ASSERT_TRUE(waitUntil([&] { return acknowledged(chat, before(kTwo)); }, kStepMs));
    tell("QUIB-TWO-CHATTED");
    ASSERT_TRUE(reconnectsByItself(two)) << "Two connected again after the restart";
    tell("QUIB-TWO-RECONNECTED");
    chat = two.shownChat(kOne.userId);
    ASSERT_TRUE(chat) << "the chat stayed open";
    EXPECT_TRUE(hasText(chat, kOne.userId, before(kOne))) << "the history is still there";
    ASSERT_TRUE(waitUntil([&] { return hasText(chat, kOne.userId, after(kOne)); }, 3 * kStepMs))
        << "One's words after the restart";
    ASSERT_NO_FATAL_FAILURE(DemoClient::write(chat, after(kTwo)));
    ASSERT_TRUE(waitUntil([&] { return acknowledged(chat, after(kTwo)); }, kStepMs));
    two.shoot(two.app->window(), "restart-two-reconnected");
}

// Two's second life: a fresh profile, everything from the restarted servers.
void twoAfterTheRestarts(const QString& api) {
    DemoClient two(kTwo);
    two.launch(api);
    ASSERT_NO_FATAL_FAILURE(two.signInThroughTheLoginWindow());
    // The friendship and the group, kept by the servers.
    EXPECT_TRUE(waitUntil([&] {
        const auto one = JXUserObject::sharedInstance()->getUserById(kOne.userId);
        return one && one->status == 2;
    }, kStepMs)) << "One is a friend; stored: " << storedRows().toStdString();
    EXPECT_FALSE(two.groupNamed(QStringLiteral("Demo group")).isEmpty()) << "the demo group is listed";
    JXChatViewController* chat = two.open(kOne.userId);
    ASSERT_TRUE(chat);
    EXPECT_TRUE(waitUntil([&] { return hasText(chat, kOne.userId, kWhileAway); }, 3 * kStepMs))
        << "the message written while Two was away";
    // The conversation's earlier messages, from the server's history.
    EXPECT_TRUE(waitUntil([&] { return hasText(chat, kOne.userId, after(kOne)); }, kStepMs))
        << "history from before the second restart";
    ASSERT_NO_FATAL_FAILURE(DemoClient::write(chat, kBackAgain));
    ASSERT_TRUE(waitUntil([&] { return acknowledged(chat, kBackAgain); }, kStepMs));
    two.shoot(two.app->window(), "restart-two-back");
    tell("QUIB-TWO-BACK");
}

} // namespace

TEST(RestartClients, ServersKilledAndStartedAgainLoseNothingAndClientsComeBackByThemselves) {
    const QString role = qEnvironmentVariable(kRoleVariable);
    if (!role.isEmpty()) {
        const QString which = role.section(',', 0, 0), api = role.section(',', 1);
        if (which == "first") twoBeforeAndAcrossTheRestart(api);
        else twoAfterTheRestarts(api);
        return;
    }

    QTemporaryDir kept;
    ASSERT_TRUE(kept.isValid());
    // The servers' fixed ports, held here for the whole test: while the
    // servers are down they refuse, and no other program's server takes one.
    const quibtest::HeldPort apiPort, filePort, ossPort;
    ASSERT_TRUE(apiPort.port() && filePort.port() && ossPort.port());
    // The same command every time.
    const QStringList args{"--api-port", QString::number(apiPort.port()), "--file-port", QString::number(filePort.port()),
                           "--oss-port", QString::number(ossPort.port()), "--im-port", "0", "--demo", "--demo-chats",
                           "--state", kept.filePath("server")};
    const QString api = QStringLiteral("http://127.0.0.1:%1/").arg(apiPort.port());

    QProcess server;
    QByteArray serverLog;
    ASSERT_TRUE(startKeptServer(server, args, &serverLog)) << serverLog.toStdString();
    QProcess two;
    QByteArray twoLog;
    startPeer(two, kRoleVariable, "first", api, kSelf);
    ASSERT_TRUE(two.waitForStarted(5000));

    DemoClient one(kOne);
    one.launch(api);
    ASSERT_NO_FATAL_FAILURE(one.signInThroughTheLoginWindow());
    JXChatViewController* chat = one.open(kTwo.userId);
    ASSERT_TRUE(chat);
    ASSERT_NO_FATAL_FAILURE(DemoClient::write(chat, before(kOne)));
    ASSERT_TRUE(waitUntil([&] { return hasText(chat, kTwo.userId, before(kTwo)); }, 4 * kStepMs))
        << "Two's words\n" << twoLog.toStdString();
    ASSERT_TRUE(waitUntil([&] { return peerSaid(two, twoLog, "QUIB-TWO-CHATTED"); }, 2 * kStepMs))
        << twoLog.toStdString();

    // --- the first restart: both come back by themselves
    const QString imPortBefore = QRegularExpression("IM server on 127\\.0\\.0\\.1:(\\d+)").match(serverLog).captured(1);
    killServer(server);
    serverLog.clear();
    ASSERT_TRUE(startKeptServer(server, args, &serverLog)) << serverLog.toStdString();
    EXPECT_TRUE(serverLog.contains("restored")) << serverLog.toStdString();
    EXPECT_TRUE(serverLog.contains("Demo chats: kept")) << "seeded once\n" << serverLog.toStdString();
    const QString imPortAfter = QRegularExpression("IM server on 127\\.0\\.0\\.1:(\\d+)").match(serverLog).captured(1);
    EXPECT_NE(imPortBefore, imPortAfter) << "the IM server moved";
    ASSERT_TRUE(reconnectsByItself(one)) << "One connected again after the restart";
    ASSERT_TRUE(waitUntil([&] { return peerSaid(two, twoLog, "QUIB-TWO-RECONNECTED"); }, kReconnectMs))
        << twoLog.toStdString();
    ASSERT_EQ(one.shownChat(kTwo.userId), chat) << "the chat stayed open";
    EXPECT_TRUE(hasText(chat, kTwo.userId, before(kTwo))) << "the history is still there";
    ASSERT_NO_FATAL_FAILURE(DemoClient::write(chat, after(kOne)));
    EXPECT_TRUE(waitUntil([&] { return hasText(chat, kTwo.userId, after(kTwo)); }, 4 * kStepMs))
        << "Two's words after the restart\n" << (twoLog + two.readAll()).toStdString();
    ASSERT_TRUE(waitUntil([&] { return two.state() == QProcess::NotRunning; }, 2 * kStepMs));
    twoLog += two.readAll();
    ASSERT_EQ(two.exitCode(), 0) << twoLog.toStdString();

    // --- Two is away: One writes, the servers restart in between
    ASSERT_NO_FATAL_FAILURE(DemoClient::write(chat, kWhileAway));
    ASSERT_TRUE(waitUntil([&] { return acknowledged(chat, kWhileAway); }, kStepMs)) << "the server took it";
    killServer(server);
    serverLog.clear();
    ASSERT_TRUE(startKeptServer(server, args, &serverLog)) << serverLog.toStdString();
    ASSERT_TRUE(reconnectsByItself(one)) << "One connected again after the second restart";

    // --- Two comes back, on a fresh profile
    QProcess back;
    QByteArray backLog;
    startPeer(back, kRoleVariable, "second", api, kSelf);
    ASSERT_TRUE(back.waitForStarted(5000));
    EXPECT_TRUE(waitUntil([&] { return hasText(chat, kTwo.userId, kBackAgain); }, 6 * kStepMs))
        << "Two's words after coming back\n" << (backLog + back.readAll()).toStdString();
    one.shoot(one.app->window(), "restart-one");
    ASSERT_TRUE(waitUntil([&] { return back.state() == QProcess::NotRunning; }, 4 * kStepMs));
    backLog += back.readAll();
    EXPECT_EQ(back.exitCode(), 0) << backLog.toStdString();
    EXPECT_TRUE(backLog.contains("QUIB-TWO-BACK")) << backLog.toStdString();
    stop(server);
}
