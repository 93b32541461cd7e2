// Two clients against the test server program in demo mode: what happened
// in a group while a member was signed out reaches her at the next sign-in
// as the service holds it, and what came while she was there stays.
//
// Demo One (the test process) invites Demo Three into the demo group through
// the settings panel, writes into it and removes Demo Two. Demo Three (this
// program again, QUIB_AWAYCLIENTS names the role and the API address, one
// profile for all her sign-ins) sees the removal's line as the group's
// preview and signs out; signed in again, the preview stays on the removal,
// and she signs out once more. Then Demo One invites Demo Two back, removes
// Demo Three and writes again. Demo Three signs in: the events
// she missed have their lines, the group is no longer hers, its row shows
// her removal, the text written after it is not shown and no alert came.
#include "GroupPanel.h"

#include "foundation/FMNotificationCenter.h"
#include "foundation/FMNotificationNames.h"
#include "storage/FDBServer.h"
#include "storage/FMUserModel.h"
#include "storage/JXUserObject.h"
#include "ui/kit/FMKit.h"


using namespace democlients;

namespace {

constexpr char kRoleVariable[] = "QUIB_AWAYCLIENTS";
const QString kSelf = QStringLiteral("AwayClients.WhatHappenedInAGroupWhileAMemberWasAwayReachesHerAtTheNextSignIn");
const QString kGroup = QStringLiteral("Demo group");
const QString kBefore = QStringLiteral("Written before anyone went");
const QString kAfterRemoval = QStringLiteral("Written once Three was gone");

QString L(const char* key) { return FMKit::localized(QString::fromUtf8(key)); }

bool hasLine(JXChatViewController* chat, const std::function<bool(const QString&)>& says) {
    const auto rows = rowsOf(chat);
    return std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return r.type == 10 && says(r.content); });
}

QString preview(DemoClient& client, const QString& groupId) {
    return rowData(client, groupId, FMConversationListModel::LastMessageRole).toString();
}

// The line telling that Demo One removed Demo Two.
bool removedTwo(const QString& line) {
    return line.contains(kOne.name) && line.contains(kTwo.name) && line.contains(L("JXMessageObject_KickOut"));
}

// --- Demo Three ---------------------------------------------------------------------

// One sign-in of Demo Three, with the group's chat open.
struct Visit {
    DemoClient three{kThree};
    int pulls = 0; // the group pull's answers (what was held for her comes before them)
    FMSubscription counting;
    QString groupId;
    JXChatViewController* chat = nullptr;
};

// `again`: with what her last sign-out kept; `pulled`: the chat opens once
// the group was pulled.
void signInAndOpen(Visit& v, const QString& api, bool again, bool pulled) {
    v.counting = FMNotificationCenter::defaultCenter().addObserver(
        FMNotificationNames::xmppAllMsgNotifaction, [&v](const FMNotificationInfo&) { ++v.pulls; });
    v.three.launch(api);
    // The launch clears the user defaults; a signed-out account's stay
    // (its database among them, reset once per schema, not at each sign-in).
    if (again) restoreDefaults();
    ASSERT_NO_FATAL_FAILURE(v.three.signInThroughTheLoginWindow());
    if (!again) tell("SIGNED-IN");
    v.groupId = v.three.groupNamed(kGroup, 6 * kStepMs);
    ASSERT_FALSE(v.groupId.isEmpty()) << "the group is listed";
    if (pulled)
        ASSERT_TRUE(waitUntil([&] { return v.pulls > 0 && FMHTTPTransport::requestsInFlight() == 0; }, kStepMs))
            << "the group was pulled";
    v.chat = v.three.open(v.groupId);
    ASSERT_TRUE(v.chat);
}

void firstVisit(const QString& api) {
    Visit v;
    ASSERT_NO_FATAL_FAILURE(signInAndOpen(v, api, false, false));
    tell("JOINED");
    ASSERT_TRUE(waitUntil([&] { return hasText(v.chat, kOne.userId, kBefore) && hasLine(v.chat, removedTwo); },
                          8 * kStepMs)) << "the text and the removal";
    EXPECT_TRUE(waitUntil([&] { return removedTwo(preview(v.three, v.groupId)); }, kStepMs))
        << "the row shows the removal: " << preview(v.three, v.groupId).toStdString();
    signOut(v.three);
}

void secondVisit(const QString& api) {
    Visit v;
    ASSERT_NO_FATAL_FAILURE(signInAndOpen(v, api, true, true));
    EXPECT_TRUE(waitUntil([&] { return hasText(v.chat, kOne.userId, kBefore); }, kStepMs));
    EXPECT_TRUE(removedTwo(preview(v.three, v.groupId))) << "the row stays on the removal: "
                                                         << preview(v.three, v.groupId).toStdString();
    signOut(v.three);
}

void thirdVisit(const QString& api) {
    Visit v;
    ASSERT_NO_FATAL_FAILURE(signInAndOpen(v, api, true, false));
    DemoClient& three = v.three;
    const QString& groupId = v.groupId;
    JXChatViewController* chat = v.chat;
    const QString removedMe = L("JX_OutOfTheGroup").replace(QStringLiteral("%@"), kOne.name);
    const auto row = [&] { return FDBModel::FDB_read<FMUserModel>(groupId); };
    EXPECT_TRUE(waitUntil([&] {
        const auto group = row();
        return hasLine(chat, [&](const QString& l) { return l == removedMe; }) && group &&
               group->groupStatus == FMGroupStatusNotMember;
    }, 2 * kStepMs)) << "her removal: its line and the group no longer hers; status "
                     << (row() ? row()->groupStatus : -1);
    // Demo Two invited back while she was away: its line.
    EXPECT_TRUE(waitUntil([&] {
        return hasLine(chat, [](const QString& l) {
            return l.contains(kTwo.name) && l.contains(L("JXMessageObject_InterFriend"));
        });
    }, kStepMs)) << "Demo Two invited back";
    EXPECT_TRUE(waitUntil([&] {
        const auto rows = rowsOf(chat);
        return std::count_if(rows.begin(), rows.end(), [](const Row& r) { return r.type == 10 && removedTwo(r.content); }) == 1;
    }, kStepMs)) << "Demo Two's removal, once";
    EXPECT_TRUE(waitUntil([&] { return preview(three, groupId) == removedMe; }, kStepMs))
        << "the row shows her removal: " << preview(three, groupId).toStdString();
    ASSERT_TRUE(waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, kStepMs));
    EXPECT_FALSE(hasText(chat, kOne.userId, kAfterRemoval)) << "nothing written after her removal";
    EXPECT_FALSE(chat->viewModel()->canSend()) << "she can no longer write there";
    EXPECT_FALSE(shownWindows().contains(QStringLiteral("not a member"))) << shownWindows().toStdString();
    three.shoot(three.app->window(), "away-clients-" + kThree.userId);
}

// One process, one profile: each visit quits the application, as signing
// out does, and the next starts it again.
void threeWalk(const QString& api) {
    ASSERT_NO_FATAL_FAILURE(firstVisit(api));
    tell("SAW-removedTwo");
    ASSERT_NO_FATAL_FAILURE(secondVisit(api));
    tell("AWAY");
    ASSERT_TRUE(waitUntil([] { return heard("back"); }, 16 * kStepMs));
    ASSERT_NO_FATAL_FAILURE(thirdVisit(api));
    tell("SAW-back");
}

// --- Demo One -----------------------------------------------------------------------

void pickFrom(DemoClient& one, JXChatViewController* chat, FMChatSettingViewController*& panel, int event,
              const DemoAccount& who, int members) {
    ASSERT_NO_FATAL_FAILURE(changeMembers(one, chat, event, who, members));
    panel = FMChatSettingViewController::panelOf(chat->baseView());
}

bool ended(QProcess& peer, QByteArray& log) {
    const bool done = waitUntil([&] { return peer.state() == QProcess::NotRunning; }, 4 * kStepMs);
    stop(peer);
    log += peer.readAll();
    EXPECT_TRUE(done) << "Demo Three finished in time\n" << log.toStdString();
    EXPECT_EQ(peer.exitCode(), 0) << "Demo Three saw what happened\n" << log.toStdString();
    return done && peer.exitCode() == 0;
}

} // namespace

TEST(AwayClients, WhatHappenedInAGroupWhileAMemberWasAwayReachesHerAtTheNextSignIn) {
    const QString role = qEnvironmentVariable(kRoleVariable);
    if (!role.isEmpty()) {
        threeWalk(role.section(',', 1));
        return;
    }
    QProcess server;
    const QString api = startServer(server);
    ASSERT_FALSE(api.isEmpty()) << "the test server started";
    {
        DemoClient one(kOne);
        one.launch(api);
        ASSERT_NO_FATAL_FAILURE(one.signInThroughTheLoginWindow());
        const QString groupId = one.groupNamed(kGroup);
        ASSERT_FALSE(groupId.isEmpty());
        JXChatViewController* chat = one.open(groupId);
        ASSERT_TRUE(chat);
        FMChatSettingViewController* panel = nullptr;

        QProcess three;
        QByteArray log;
        startPeer(three, kRoleVariable, "3", api, kSelf);
        ASSERT_TRUE(three.waitForStarted(5000));
        Acting peer(three, log);
        ASSERT_TRUE(waitUntil([&] { return peer.said("SIGNED-IN") || three.state() == QProcess::NotRunning; },
                              6 * kStepMs)) << log.toStdString();
        ASSERT_NO_FATAL_FAILURE(pickFrom(one, chat, panel, EventInvite, kThree, 3));
        ASSERT_TRUE(waitUntil([&] { return peer.said("JOINED") || three.state() == QProcess::NotRunning; },
                              4 * kStepMs)) << log.toStdString();
        ASSERT_NO_FATAL_FAILURE(DemoClient::write(chat, kBefore));
        ASSERT_TRUE(waitUntil([&] { return hasText(chat, kOne.userId, kBefore); }, kStepMs));
        ASSERT_NO_FATAL_FAILURE(pickFrom(one, chat, panel, EventRemoveMembers, kTwo, 2));
        peer.told("removedTwo");
        ASSERT_TRUE(waitUntil([&] { return peer.said("AWAY") || three.state() == QProcess::NotRunning; },
                              4 * kStepMs)) << log.toStdString();

        // While she is away.
        ASSERT_NO_FATAL_FAILURE(pickFrom(one, chat, panel, EventInvite, kTwo, 3));
        ASSERT_NO_FATAL_FAILURE(pickFrom(one, chat, panel, EventRemoveMembers, kThree, 2));
        ASSERT_NO_FATAL_FAILURE(DemoClient::write(chat, kAfterRemoval));
        ASSERT_TRUE(waitUntil([&] { return hasText(chat, kOne.userId, kAfterRemoval); }, kStepMs));
        peer.told("back");
        ASSERT_TRUE(ended(three, log));
    }
    stop(server);
}
