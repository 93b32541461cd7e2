// Three clients against the test server program in demo mode: a member
// removed from a group and added back sees on her screen nothing that was
// written while she was out, whichever road would bring it, and everything
// written while she was in.
//
// Demo One (the test process) invites Demo Three into the demo group, then
// three times removes her and adds her back through the chat's settings
// panel; each time Demo Two (this program again, QUIB_PERIODSCLIENTS names
// the role and the API address) writes once while she is out and once
// after she is back. The first time Demo Three (this program again, one
// profile for all her sign-ins) stays online with the group's chat open;
// the second she is removed while signed out and added back once she is
// in again; the third both happen while she is signed out. Each time her
// chat shows what Two wrote after her return and nothing of what he wrote
// while she was out: not by the live road, not by the sequence repair the
// later text sets off, not by the group pull at her sign-in, not by the
// history the chat asks for as it opens.
//
// A second walk delays the service's answer "not a member" to the look-up
// Demo Three's chat makes as it opens, right after her removal, until One
// has added her back: the group stays hers, and her text is sent.
#include "GroupPanel.h"

#include "storage/FDBServer.h"
#include "storage/FMUserModel.h"
#include "storage/JXUserObject.h"
#include "ui/kit/FMKit.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScrollBar>
#include <QUrlQuery>

using namespace democlients;

namespace {

constexpr char kRoleVariable[] = "QUIB_PERIODSCLIENTS";
const QString kWalk = QStringLiteral("PeriodsClients.AReturningMemberSeesNothingWrittenWhileSheWasOut");
const QString kSlowWalk = QStringLiteral("PeriodsClients.ASlowRefusalLandingAfterHerReturnLeavesTheGroupHers");
const QString kGroup = QStringLiteral("Demo group");

QString L(const char* key) { return FMKit::localized(QString::fromUtf8(key)); }

QString gapText(char round) { return QStringLiteral("Written while Three was out, round %1").arg(QLatin1Char(round)); }
QString backText(char round) { return QStringLiteral("Written once Three was back, round %1").arg(QLatin1Char(round)); }
constexpr char kRounds[] = {'A', 'B', 'C'};

int statusOf(const QString& groupId) {
    const auto row = FDBModel::FDB_read<FMUserModel>(groupId);
    return row ? row->groupStatus : -1;
}

bool hasLine(JXChatViewController* chat, const std::function<bool(const QString&)>& says) {
    const auto rows = rowsOf(chat);
    return std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return r.type == 10 && says(r.content); });
}

// None of what Two wrote while Three was out, in any round.
QString gapsShown(JXChatViewController* chat) {
    QStringList shown;
    for (const char round : kRounds)
        if (hasText(chat, kTwo.userId, gapText(round))) shown << gapText(round);
    return shown.join("; ");
}

bool idle() { return waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, kStepMs); }

// A control action of the test server (unsigned, local); its reply's data.
QJsonObject control(const QString& api, const QString& action, const QList<QPair<QString, QString>>& params) {
    return serverControl(api, action, params);
}

// --- Demo Two: writes when told -------------------------------------------------------

void writeWhenTold(const QString& api) {
    DemoClient two(kTwo);
    two.launch(api);
    ASSERT_NO_FATAL_FAILURE(two.signInThroughTheLoginWindow());
    JXChatViewController* chat = openDemoGroup(two);
    ASSERT_TRUE(chat);
    tell("READY");
    for (const char round : kRounds)
        for (const bool gap : {true, false}) {
            const QByteArray word = QByteArray(gap ? "gap-" : "back-") + round;
            ASSERT_TRUE(waitUntil([&] { return heard(word); }, 16 * kStepMs)) << word.constData();
            const QString words = gap ? gapText(round) : backText(round);
            ASSERT_NO_FATAL_FAILURE(DemoClient::write(chat, words));
            ASSERT_TRUE(waitUntil([&] { return sentByMe(chat, words); }, kStepMs)) << "the server took it";
            tell("SAW-" + word);
        }
}

// --- Demo Three: out and back, three times -----------------------------------------------

struct Visit {
    DemoClient three{kThree};
    QString groupId;
    JXChatViewController* chat = nullptr;
};

void signIn(Visit& v, const QString& api, bool again) {
    v.three.launch(api);
    // A signed-out account's defaults stay (its database among them).
    if (again) restoreDefaults();
    ASSERT_NO_FATAL_FAILURE(v.three.signInThroughTheLoginWindow());
}

void openGroup(Visit& v) {
    v.groupId = v.three.groupNamed(kGroup, 6 * kStepMs);
    ASSERT_FALSE(v.groupId.isEmpty()) << "the group is listed";
    v.chat = v.three.open(v.groupId);
    ASSERT_TRUE(v.chat);
}

void signInAndOpen(Visit& v, const QString& api, bool again) {
    ASSERT_NO_FATAL_FAILURE(signIn(v, api, again));
    ASSERT_NO_FATAL_FAILURE(openGroup(v));
}

bool removedMe(const QString& line) { return line == L("JX_OutOfTheGroup").replace(QStringLiteral("%@"), kOne.name); }

// What Two wrote after her return is there, nothing of the gaps, and she can write.
void looksBack(Visit& v, char round) {
    ASSERT_TRUE(waitUntil([&] { return hasText(v.chat, kTwo.userId, backText(round)); }, 4 * kStepMs))
        << "round " << round << ": what was written after her return";
    ASSERT_TRUE(idle());
    EXPECT_EQ(gapsShown(v.chat), QString()) << "round " << round;
    EXPECT_EQ(statusOf(v.groupId), FMGroupStatusMember) << "round " << round;
    EXPECT_TRUE(v.chat->viewModel()->canSend()) << "round " << round;
}

void threeWalk(const QString& api) {
    {
        // A: online throughout, the group's chat open.
        Visit v;
        ASSERT_NO_FATAL_FAILURE(signIn(v, api, false));
        tell("SIGNED-IN");
        ASSERT_TRUE(waitUntil([] { return heard("invited"); }, 8 * kStepMs));
        ASSERT_NO_FATAL_FAILURE(openGroup(v));
        tell("SAW-invited");
        ASSERT_TRUE(waitUntil([] { return heard("removed-A"); }, 8 * kStepMs));
        EXPECT_TRUE(waitUntil([&] { return statusOf(v.groupId) == FMGroupStatusNotMember && hasLine(v.chat, removedMe); },
                              2 * kStepMs))
            << "her removal; status " << statusOf(v.groupId);
        tell("SAW-removed-A");
        ASSERT_TRUE(waitUntil([] { return heard("back-A"); }, 8 * kStepMs));
        EXPECT_TRUE(waitUntil([&] { return statusOf(v.groupId) == FMGroupStatusMember; }, 2 * kStepMs));
        tell("SAW-back-A");
        ASSERT_TRUE(waitUntil([] { return heard("look-A"); }, 8 * kStepMs));
        ASSERT_NO_FATAL_FAILURE(looksBack(v, 'A'));
        signOut(v.three);
        tell("SAW-look-A");
    }
    {
        // B: removed while signed out, added back once she is in again.
        ASSERT_TRUE(waitUntil([] { return heard("come-B"); }, 16 * kStepMs));
        Visit v;
        ASSERT_NO_FATAL_FAILURE(signInAndOpen(v, api, true));
        EXPECT_TRUE(waitUntil([&] { return statusOf(v.groupId) == FMGroupStatusNotMember; }, 4 * kStepMs))
            << "her removal, pulled at the sign-in; status " << statusOf(v.groupId);
        ASSERT_TRUE(idle());
        EXPECT_EQ(gapsShown(v.chat), QString());
        tell("SAW-come-B");
        ASSERT_TRUE(waitUntil([] { return heard("look-B"); }, 8 * kStepMs));
        ASSERT_NO_FATAL_FAILURE(looksBack(v, 'B'));
        signOut(v.three);
        tell("SAW-look-B");
    }
    {
        // C: removed and added back while signed out.
        ASSERT_TRUE(waitUntil([] { return heard("come-C"); }, 16 * kStepMs));
        const auto historyAsked = [&] {
            return control(api, "test/requestCount", {{"action", "tigase/chat_muc_msgs"}, {"userId", kThree.userId}})
                .value("count")
                .toInt(-1);
        };
        const int historyBefore = historyAsked();
        ASSERT_GE(historyBefore, 0);
        Visit v;
        ASSERT_NO_FATAL_FAILURE(signInAndOpen(v, api, true));
        // The chat asks the service for its history as it opens.
        ASSERT_TRUE(waitUntil([&] { return historyAsked() > historyBefore; }, 2 * kStepMs))
            << "the chat asked for its history";
        ASSERT_NO_FATAL_FAILURE(looksBack(v, 'C'));
        // Scrolled up to its first stored row: none of it there either.
        FMChatHistoryModel* history = v.chat->viewModel()->history();
        QScrollBar* bar = v.chat->tableView()->verticalScrollBar();
        for (int page = 0; page < 20 && (history->hasOlder() || bar->value() > 0); ++page) {
            bar->setValue(0);
            waitUntil([&] { return !history->hasOlder() || bar->value() > 0; }, 1000);
        }
        EXPECT_FALSE(history->hasOlder()) << "the chat scrolled to its top";
        EXPECT_EQ(gapsShown(v.chat), QString()) << "scrolled to the top";
        v.three.shoot(v.three.app->window(), "periods-clients-" + kThree.userId);
        tell("SAW-come-C");
    }
}

// --- Demo One: removes and adds back ----------------------------------------------------------

void pick(DemoClient& one, JXChatViewController* chat, FMChatSettingViewController*& panel, int event,
          const DemoAccount& who, int members) {
    ASSERT_NO_FATAL_FAILURE(changeMembers(one, chat, event, who, members));
    panel = FMChatSettingViewController::panelOf(chat->baseView());
}

bool ended(QProcess& peer, QByteArray& log, const char* who) {
    const bool done = waitUntil([&] { return peer.state() == QProcess::NotRunning; }, 4 * kStepMs);
    stop(peer);
    log += peer.readAll();
    EXPECT_TRUE(done) << who << " finished in time\n" << log.toStdString();
    EXPECT_EQ(peer.exitCode(), 0) << who << " saw what she was told\n" << log.toStdString();
    return done && peer.exitCode() == 0;
}

// --- the slow refusal --------------------------------------------------------------------------

// Demo Three: her chat opens right after her removal; its look-up's refusal
// lands once she is back.
void slowRefusalWalk(const QString& api) {
    Visit v;
    ASSERT_NO_FATAL_FAILURE(signIn(v, api, false));
    tell("SIGNED-IN");
    ASSERT_TRUE(waitUntil([] { return heard("invited"); }, 8 * kStepMs));
    v.groupId = v.three.groupNamed(kGroup, 6 * kStepMs);
    ASSERT_FALSE(v.groupId.isEmpty()) << "the group is listed";
    tell("SAW-invited");
    ASSERT_TRUE(waitUntil([] { return heard("removed"); }, 8 * kStepMs));
    ASSERT_TRUE(waitUntil([&] { return statusOf(v.groupId) == FMGroupStatusNotMember; }, 2 * kStepMs));
    ASSERT_TRUE(idle());
    tell("SAW-removed");
    // She opens the group's chat: its look-up goes out.
    ASSERT_TRUE(waitUntil([] { return heard("open"); }, 8 * kStepMs));
    ASSERT_NO_FATAL_FAILURE(openGroup(v));
    tell("SAW-open");
    ASSERT_TRUE(waitUntil([] { return heard("back"); }, 8 * kStepMs));
    ASSERT_TRUE(waitUntil([&] { return statusOf(v.groupId) == FMGroupStatusMember && v.chat->viewModel()->canSend(); },
                          2 * kStepMs))
        << "she is back; status " << statusOf(v.groupId);
    tell("SAW-back");
    ASSERT_TRUE(waitUntil([] { return heard("released"); }, 8 * kStepMs));
    ASSERT_TRUE(idle()) << "the late refusal landed";
    EXPECT_EQ(statusOf(v.groupId), FMGroupStatusMember) << "the late refusal left the group hers";
    const QString mine = QStringLiteral("Still here after the late answer");
    ASSERT_NO_FATAL_FAILURE(DemoClient::write(v.chat, mine));
    EXPECT_TRUE(waitUntil([&] { return sentByMe(v.chat, mine); }, kStepMs))
        << "her text was sent; shown: " << shownWindows().toStdString();
    EXPECT_FALSE(shownWindows().contains(L("JX_OutOfTheGroup1"))) << shownWindows().toStdString();
    tell("SAW-released");
}

} // namespace

TEST(PeriodsClients, AReturningMemberSeesNothingWrittenWhileSheWasOut) {
    const QString role = qEnvironmentVariable(kRoleVariable);
    if (!role.isEmpty()) {
        if (role.section(',', 0, 0) == "2") writeWhenTold(role.section(',', 1));
        else threeWalk(role.section(',', 1));
        return;
    }
    QProcess server;
    const QString api = startServer(server);
    ASSERT_FALSE(api.isEmpty()) << "the test server started";
    {
        DemoClient one(kOne);
        one.launch(api);
        ASSERT_NO_FATAL_FAILURE(one.signInThroughTheLoginWindow());
        JXChatViewController* chat = openDemoGroup(one);
        ASSERT_TRUE(chat);
        FMChatSettingViewController* panel = nullptr;

        QProcess two, three;
        QByteArray twoLog, threeLog;
        startPeer(two, kRoleVariable, "2", api, kWalk);
        startPeer(three, kRoleVariable, "3", api, kWalk);
        ASSERT_TRUE(two.waitForStarted(5000) && three.waitForStarted(5000));
        Acting writer(two, twoLog), member(three, threeLog);
        ASSERT_TRUE(waitUntil([&] {
            return (writer.said("READY") && member.said("SIGNED-IN")) || two.state() == QProcess::NotRunning ||
                   three.state() == QProcess::NotRunning;
        }, 6 * kStepMs)) << twoLog.toStdString() << "\n" << threeLog.toStdString();
        ASSERT_NO_FATAL_FAILURE(pick(one, chat, panel, EventInvite, kThree, 3));
        member.told("invited");

        const auto outAndBack = [&](char round) {
            ASSERT_NO_FATAL_FAILURE(pick(one, chat, panel, EventRemoveMembers, kThree, 2));
            if (round == 'A') member.told("removed-A");
            writer.told(QByteArray("gap-") + round);
            if (round == 'B') member.told("come-B");
            ASSERT_NO_FATAL_FAILURE(pick(one, chat, panel, EventInvite, kThree, 3));
            if (round == 'A') member.told("back-A");
            writer.told(QByteArray("back-") + round);
            if (round == 'C') member.told("come-C");
            else member.told(QByteArray("look-") + round);
        };
        for (const char round : kRounds) {
            SCOPED_TRACE(round);
            ASSERT_NO_FATAL_FAILURE(outAndBack(round));
        }
        ended(three, threeLog, "Demo Three");
        ended(two, twoLog, "Demo Two");
    }
    stop(server);
}

TEST(PeriodsClients, ASlowRefusalLandingAfterHerReturnLeavesTheGroupHers) {
    const QString role = qEnvironmentVariable(kRoleVariable);
    if (!role.isEmpty()) {
        slowRefusalWalk(role.section(',', 1));
        return;
    }
    QProcess server;
    const QString api = startServer(server);
    ASSERT_FALSE(api.isEmpty()) << "the test server started";
    {
        DemoClient one(kOne);
        one.launch(api);
        ASSERT_NO_FATAL_FAILURE(one.signInThroughTheLoginWindow());
        JXChatViewController* chat = openDemoGroup(one);
        ASSERT_TRUE(chat);
        FMChatSettingViewController* panel = nullptr;

        QProcess three;
        QByteArray log;
        startPeer(three, kRoleVariable, "3", api, kSlowWalk);
        ASSERT_TRUE(three.waitForStarted(5000));
        Acting member(three, log);
        ASSERT_TRUE(waitUntil([&] { return member.said("SIGNED-IN") || three.state() == QProcess::NotRunning; },
                              6 * kStepMs)) << log.toStdString();
        ASSERT_NO_FATAL_FAILURE(pick(one, chat, panel, EventInvite, kThree, 3));
        member.told("invited");
        ASSERT_NO_FATAL_FAILURE(pick(one, chat, panel, EventRemoveMembers, kThree, 2));
        member.told("removed");

        // Her chat's look-up is answered as things stand (not a member) and held.
        const QString getGroup = QStringLiteral("room/get");
        control(api, "test/holdReplies", {{"action", getGroup}, {"on", "1"}});
        member.told("open");
        EXPECT_TRUE(waitUntil([&] {
            return control(api, "test/holdReplies", {{"action", getGroup}, {"on", "1"}}).value("held").toInt() > 0;
        }, kStepMs)) << "her chat asked about the group";
        control(api, "test/holdReplies", {{"action", getGroup}, {"on", "0"}});

        ASSERT_NO_FATAL_FAILURE(pick(one, chat, panel, EventInvite, kThree, 3));
        member.told("back");
        EXPECT_GE(control(api, "test/releaseHeldReplies", {{"action", getGroup}}).value("released").toInt(), 1);
        member.told("released");
        ended(three, log, "Demo Three");
    }
    stop(server);
}
