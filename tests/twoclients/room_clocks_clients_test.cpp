// Two clients against the test server program in demo mode list the demo
// group alike, in the order written, when a member whose clock is an hour
// slow writes into it while one of them is away. Demo One (the test process)
// stays online; Demo Two (this program again, QUIB_ROOMCLOCKS names the role
// and the API address) loses its network. Meanwhile Demo One writes, Demo
// Three writes twice an hour slow (the server's control action
// "test/roomMessage", as the service relays what his client stamped), and
// Demo One writes again; in the second round nobody writes after him. Then
// Demo Two's network comes back, and it prints the ids its group chat
// shows, in order; Demo One compares them with its own. Neither chat is
// opened again.
#include "DemoClients.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

using namespace democlients;

namespace {

constexpr char kRoleVariable[] = "QUIB_ROOMCLOCKS";
const QString kGroup = QStringLiteral("Demo group");
constexpr qint64 kHourSlowMs = -3600 * 1000;

struct Round {
    int n;
    bool oneAfter; // Demo One writes after the slow member
};
constexpr Round kRounds[] = {{1, true}, {2, false}};

QString text(const Round& r, const char* what) { return QStringLiteral("Round %1: %2").arg(r.n).arg(QLatin1String(what)); }
// The last of the round, as written.
QString lastOf(const Round& r) { return text(r, r.oneAfter ? "One after" : "Three two"); }
QString lastFrom(const Round& r) { return r.oneAfter ? kOne.userId : kThree.userId; }

// The servers' control action: Demo Three writes in the room, his clock an
// hour slow.
bool threeWrites(const QString& api, const QString& jid, const QString& id, const QString& words) {
    QNetworkAccessManager http;
    QNetworkRequest request{QUrl(api + QStringLiteral("test/roomMessage"))};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QUrlQuery body;
    body.addQueryItem("roomJid", jid);
    body.addQueryItem("from", kThree.userId);
    body.addQueryItem("offsetMs", QString::number(kHourSlowMs));
    body.addQueryItem("messageId", id);
    body.addQueryItem("content", words);
    QNetworkReply* reply = http.post(request, body.toString(QUrl::FullyEncoded).toUtf8());
    const bool ok = waitUntil([&] { return reply->isFinished(); }, kStepMs) && reply->readAll().contains("\"resultCode\":1");
    delete reply;
    return ok;
}

// --- Demo Two: away and back each round, then says what it shows ----------

void awayAndBack(const QString& api) {
    DemoClient two(kTwo);
    two.launch(api);
    ASSERT_NO_FATAL_FAILURE(two.signInThroughTheLoginWindow());
    const QString jid = two.groupNamed(kGroup);
    ASSERT_FALSE(jid.isEmpty());
    JXChatViewController* chat = two.open(jid);
    ASSERT_TRUE(chat);
    tell("READY");
    for (const Round& r : kRounds) {
        const QByteArray n = QByteArray::number(r.n);
        ASSERT_TRUE(waitUntil([&] { return heard("away-" + n); }, 4 * kStepMs));
        FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusNotReachable);
        ASSERT_TRUE(waitUntil([&] { return two.app->session()->im()->isLogined() != 1; }, kStepMs));
        tell("SAW-away-" + n);
        ASSERT_TRUE(waitUntil([&] { return heard("back-" + n); }, 8 * kStepMs));
        FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusViaWiFi);
        ASSERT_TRUE(waitUntil([&] { return hasText(chat, lastFrom(r), lastOf(r)); }, 4 * kStepMs))
            << "the round came back with the network";
        tell("ORDER-" + n + " " + shownIds(chat).join(',').toUtf8() + " END");
        tell("SAW-back-" + n);
    }
}

} // namespace

TEST(RoomClocksClients, AClientAwayListsTheRoomAsOneOnlineWhateverAMembersClock) {
    const QString role = qEnvironmentVariable(kRoleVariable);
    if (!role.isEmpty()) {
        awayAndBack(role.section(',', 1));
        return;
    }
    QProcess server;
    const QString api = startServer(server);
    ASSERT_FALSE(api.isEmpty()) << "the test server started";
    QProcess two;
    startPeer(two, kRoleVariable, "2", api, "RoomClocksClients.AClientAwayListsTheRoomAsOneOnlineWhateverAMembersClock");
    ASSERT_TRUE(two.waitForStarted(5000));
    QByteArray log;
    {
        DemoClient one(kOne);
        one.launch(api);
        ASSERT_NO_FATAL_FAILURE(one.signInThroughTheLoginWindow());
        Acting peer(two, log);
        ASSERT_TRUE(waitUntil([&] { return peer.said("READY") || two.state() == QProcess::NotRunning; }, 6 * kStepMs))
            << "Demo Two opened the group\n" << log.toStdString();
        const QString jid = one.groupNamed(kGroup);
        ASSERT_FALSE(jid.isEmpty());
        JXChatViewController* chat = one.open(jid);
        ASSERT_TRUE(chat);
        const auto sent = [&](const QString& words) {
            return waitUntil([&] {
                FMChatHistoryModel* model = chat->viewModel()->history();
                for (int r = 0; r < model->rowCount(); ++r)
                    if (const auto m = model->messageAt(r); m && m->content == words) return m->isSend.toInt() == 1;
                return false;
            }, kStepMs);
        };
        for (const Round& r : kRounds) {
            SCOPED_TRACE(r.n);
            const QByteArray n = QByteArray::number(r.n);
            peer.told("away-" + n);
            QStringList written{text(r, "One before"), text(r, "Three one"), text(r, "Three two")};
            ASSERT_NO_FATAL_FAILURE(DemoClient::write(chat, written[0]));
            ASSERT_TRUE(sent(written[0]));
            for (const char* what : {"Three one", "Three two"})
                ASSERT_TRUE(threeWrites(api, jid, QStringLiteral("r%1-%2").arg(r.n).arg(QLatin1String(what)).toLower().replace(' ', '-'),
                                        text(r, what)));
            // Online, what he wrote is there before Demo One writes again.
            ASSERT_TRUE(waitUntil([&] { return hasText(chat, kThree.userId, written[2]); }, kStepMs));
            if (r.oneAfter) {
                written << text(r, "One after");
                ASSERT_NO_FATAL_FAILURE(DemoClient::write(chat, written.last()));
                ASSERT_TRUE(sent(written.last()));
            }
            peer.told("back-" + n);

            const auto order =
                QRegularExpression("QUIB-PEER-ORDER-" + QString::number(r.n) + " (\\S*) END").match(QString::fromUtf8(log));
            ASSERT_TRUE(order.hasMatch()) << log.toStdString();
            const QStringList mine = shownIds(chat);
            EXPECT_EQ(mine, order.captured(1).split(',')) << "Demo One: " << mine.join(',').toStdString()
                                                          << "\nDemo Two: " << order.captured(1).toStdString();
            // The round, as Demo One reads it: in the order written.
            QStringList shown;
            for (const Row& row : rowsOf(chat))
                if (row.content.startsWith(text(r, ""))) shown << row.content;
            EXPECT_EQ(shown, written);
        }
        one.shoot(one.app->window(), "room-clocks-" + kOne.userId);
    }
    waitUntil([&] { return two.state() == QProcess::NotRunning; }, 4 * kStepMs);
    const bool ended = two.state() == QProcess::NotRunning;
    stop(two);
    log += two.readAll();
    stop(server);
    ASSERT_TRUE(ended) << "Demo Two finished in time\n" << log.toStdString();
    EXPECT_EQ(two.exitCode(), 0) << log.toStdString();
}
