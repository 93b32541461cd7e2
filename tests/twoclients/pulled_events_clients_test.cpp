// What the owner does in the demo group while a member is signed out shows
// at the member's next sign-in as it would have shown her live, against the
// test server program in demo mode: the group's events come to her in the
// group pull that follows the sign-in.
//
// Demo Two (this program again, QUIB_PULLEDEVENTS names the role and the API
// address; a plain member) opens the group once, so her client holds its
// members, and signs out. Demo One (this process, the owner) takes a name
// of her own in the group from the chat's settings panel and writes a text.
// Demo Two signs in again: before she opens anything, her list's row of the
// group shows the text under Demo One's name in the group, and counts the
// text alone unread, as it would had she been signed in; the chat she then
// opens holds the name's line and the text, and its panel shows Demo One's
// head under that name.
#include "GroupPanel.h"

#include "foundation/FMNotificationCenter.h"
#include "foundation/FMNotificationNames.h"
#include "presentation/FMConversationRow.h"
#include "presentation/FMRowModel.h"
#include "storage/FMMessageTexts.h"
#include "ui/kit/FMKit.h"

using namespace democlients;

namespace {

constexpr char kRoleVariable[] = "QUIB_PULLEDEVENTS";
const QString kSelf = QStringLiteral("PulledEventsClients.WhatTheOwnerDidWhileAMemberWasSignedOutShowsAtHerSignInAsLive");
const QString kGroup = QStringLiteral("Demo group");
const QString kNickInGroup = QStringLiteral("Walker One");
const QString kText = QStringLiteral("Written under my new name");

QString L(const char* key) { return FMKit::localized(QString::fromUtf8(key)); }

// --- Demo Two --------------------------------------------------------------------------

FMConversationRowValue listed(DemoClient& client, const QString& groupId) {
    return rowData(client, groupId, FMRowModel::RowValueRole).value<FMConversationRowValue>();
}

void member(const QString& api) {
    {
        DemoClient two(kTwo);
        two.launch(api);
        ASSERT_NO_FATAL_FAILURE(two.signInThroughTheLoginWindow());
        JXChatViewController* chat = openDemoGroup(two);
        ASSERT_TRUE(chat);
        // Counted from the members her client now holds.
        ASSERT_TRUE(waitUntil([&] { return titleOf(chat) == kGroup + "(2)"; }, kStepMs)) << titleOf(chat).toStdString();
        signOut(two);
    }
    tell("SIGNED-OUT");
    ASSERT_TRUE(waitUntil([] { return heard("acted"); }, 16 * kStepMs));

    DemoClient two(kTwo);
    int pulls = 0;
    const FMSubscription counting = FMNotificationCenter::defaultCenter().addObserver(
        FMNotificationNames::xmppAllMsgNotifaction, [&pulls](const FMNotificationInfo&) { ++pulls; });
    two.launch(api);
    restoreDefaults();
    ASSERT_NO_FATAL_FAILURE(two.signInThroughTheLoginWindow());
    const QString groupId = two.groupNamed(kGroup);
    ASSERT_FALSE(groupId.isEmpty()) << "the group is listed";
    // "Name: text", in the interface's words.
    const QString underHerName = FMMessageTexts::Lf(QStringLiteral("%@:%@"), {kNickInGroup, kText});
    EXPECT_TRUE(waitUntil([&] {
        const FMConversationRowValue row = listed(two, groupId);
        return pulls > 0 && row.previewText == underHerName && row.unreadCount == 1;
    }, 2 * kStepMs)) << "the row: \"" << listed(two, groupId).previewText.toStdString() << "\", "
                     << listed(two, groupId).unreadCount << " unread";
    two.shoot(two.app->window(), "pulled-events-row-" + kTwo.userId);

    JXChatViewController* chat = two.open(groupId);
    ASSERT_TRUE(chat);
    const auto nameLine = [&] {
        const auto rows = rowsOf(chat);
        return std::any_of(rows.begin(), rows.end(), [](const Row& r) {
            return r.type == 10 && r.content.contains(L("JXMessageObject_UpdateNickName")) &&
                   r.content.endsWith(kNickInGroup);
        });
    };
    EXPECT_TRUE(waitUntil([&] { return nameLine() && hasText(chat, kOne.userId, kText); }, kStepMs))
        << "the name's line " << nameLine() << ", the text " << hasText(chat, kOne.userId, kText);
    FMChatSettingViewController* panel = openSettings(chat);
    ASSERT_TRUE(panel);
    const auto headOf = [&](const QString& userId) {
        for (const auto& head : panelRows(panel, EventMemberCard))
            if (head.userId == userId) return head.secondValue;
        return QString();
    };
    EXPECT_TRUE(waitUntil([&] { return headOf(kOne.userId) == kNickInGroup; }, kStepMs))
        << "Demo One's head: " << headOf(kOne.userId).toStdString();
    two.shoot(two.app->window(), "pulled-events-chat-" + kTwo.userId);
    tell("SAW-acted");
}

// --- Demo One --------------------------------------------------------------------------

// Whether the chat shows my text `content` as taken by the server.
bool acknowledged(JXChatViewController* chat, const QString& content) {
    FMChatHistoryModel* model = chat->viewModel()->history();
    for (int r = 0; r < model->rowCount(); ++r)
        if (const auto m = model->messageAt(r); m && m->getIsMySend() && m->content == content)
            return m->isSend.toInt() == 1;
    return false;
}

void act(DemoClient& one, Acting& peer) {
    JXChatViewController* chat = openDemoGroup(one);
    ASSERT_TRUE(chat);
    FMChatSettingViewController* panel = openSettings(chat);
    ASSERT_TRUE(panel);
    clickPanelRow(panel, EventNickInGroup);
    FMTextField* editor = panel->editor();
    ASSERT_TRUE(editor && editor->isVisible()) << "the nickname row edits";
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, kNickInGroup);
    QTest::keyClick(editor, Qt::Key_Return);
    const auto nickRow = [&] {
        const auto rows = panelRows(panel, EventNickInGroup);
        return rows.isEmpty() ? QString() : rows.first().thirdValue;
    };
    ASSERT_TRUE(waitUntil([&] { return nickRow() == kNickInGroup; }, kStepMs))
        << "the server took my name in the group: " << nickRow().toStdString();
    ASSERT_NO_FATAL_FAILURE(DemoClient::write(chat, kText));
    ASSERT_TRUE(waitUntil([&] { return acknowledged(chat, kText); }, kStepMs)) << "the server took it";
    one.shoot(one.app->window(), "pulled-events-acted-" + kOne.userId);
    peer.told("acted");
}

} // namespace

TEST(PulledEventsClients, WhatTheOwnerDidWhileAMemberWasSignedOutShowsAtHerSignInAsLive) {
    const QString role = qEnvironmentVariable(kRoleVariable);
    if (!role.isEmpty()) {
        member(role.section(',', 1));
        return;
    }
    QProcess server;
    const QString api = startServer(server);
    ASSERT_FALSE(api.isEmpty()) << "the test server started";
    QProcess two;
    startPeer(two, kRoleVariable, "2", api, kSelf);
    ASSERT_TRUE(two.waitForStarted(5000));
    QByteArray log;
    {
        DemoClient one(kOne);
        one.launch(api);
        ASSERT_NO_FATAL_FAILURE(one.signInThroughTheLoginWindow());
        Acting peer(two, log);
        ASSERT_TRUE(waitUntil([&] { return peer.said("SIGNED-OUT") || two.state() == QProcess::NotRunning; },
                              8 * kStepMs))
            << log.toStdString();
        ASSERT_TRUE(peer.said("SIGNED-OUT")) << log.toStdString();
        ASSERT_NO_FATAL_FAILURE(act(one, peer));
    }
    waitUntil([&] { return two.state() == QProcess::NotRunning; }, 4 * kStepMs);
    const bool ended = two.state() == QProcess::NotRunning;
    stop(two);
    log += two.readAll();
    EXPECT_TRUE(ended) << "Demo Two finished in time\n" << log.toStdString();
    EXPECT_EQ(two.exitCode(), 0) << "Demo Two saw what was done\n" << log.toStdString();
    stop(server);
}
