// A group made from a friend's chat settings: the friend's head "添加",
// friends picked, the group created and the friends invited (the friend of
// the conversation first); the server's note is shown, the new group's
// members are asked for and its chat opens.
#include "ChatSettingsFixture.h"

#include "support/ChatOpeningLog.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMHUD.h"
#include "ui/pickers/FMFriendPickerViews.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <optional>

using namespace chatsettingstest;

namespace {

// Adds nothing to the fixture; TEST_F names the suite after the class, so these tests get a suite
// of their own with the same set-up.
class CreateGroupFromAFriend : public ChatSettingsTest {};

// Finds a row by its key and not by its position or text. It returns -1 while the row is missing,
// so it can be polled as a list fills.
int rowWithKey(QAbstractItemModel* model, const QString& key) {
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, 0).data(FMRowModel::RowKeyRole).toString() == key) return r;
    return -1;
}

} // namespace

TEST_F(CreateGroupFromAFriend, InvitesTheFriendFirstShowsTheNoteAsksForMembersAndOpensTheChat) {
    // Created before the first click, so that no opened chat is missed.
    ChatOpeningLog opened;
    const QString carol = addAccount(uniqueUserId(), "Carol").userId;
    friends->setRelation(me, carol, 2);
    friends->setRelation(carol, me, 2);
    // The second friend needs a local row as well as the relation on the server, as friendRow does
    // for the first.
    auto carolRow = std::make_shared<FMUserModel>();
    carolRow->userId = carol;
    carolRow->setUserNickname("Carol");
    carolRow->status = FMFriendStatusFriend;
    ASSERT_TRUE(carolRow->FDB_write());
    rooms->setInviteMessage("Carol has to approve");

    FMChatSettingViewController* panel = open(friendRow());
    ASSERT_NE(panel, nullptr);
    clickRow(panel, EventCreateGroup);
    // The picker lies over the window, not in one of its own.
    FMMultipleSelectFriendViewController* picker = nullptr;
    // Being a child of the window, the picker is searched for below each top-level widget;
    // isPresented passes over one that is not on show.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            for (auto* p : w->findChildren<FMMultipleSelectFriendViewController*>())
                if (p->isPresented()) picker = p;
        return picker != nullptr;
    }));
    FMListView* list = picker->mainView()->listTableView;
    int row = -1;
    // The list may fill after the picker appears, so the row is looked up again at each poll and
    // kept once it is 0 or more.
    ASSERT_TRUE(waitUntil([&] { return (row = rowWithKey(list->model(), carol)) >= 0; }, 10000));
    // visualRect is in the viewport's coordinates, so the click goes to the viewport and not to
    // the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
    QTest::mouseClick(picker->mainView()->confirmButton, Qt::LeftButton);

    ASSERT_TRUE(waitForRequest("room/member/update")) << "invited after room/add";
    // The invitation needs the new group's id, so by now exactly one group must have been created.
    ASSERT_EQ(requestCount("room/add"), 1);
    // The friend of the conversation was never clicked here, yet must come first of the two ids.
    const QJsonArray invited = QJsonDocument::fromJson(api.requestsFor("room/member/update").first().param("text").toUtf8()).array();
    ASSERT_EQ(invited.size(), 2);
    EXPECT_EQ(invited.at(0).toString(), peer) << "the friend of the conversation first";
    EXPECT_EQ(invited.at(1).toString(), carol);

    QMessageBox* note = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) note = b;
        return note != nullptr;
    }, 10000));
    EXPECT_EQ(note->text(), "Carol has to approve");
    // A second box could come a moment later, so they are counted only after settling.
    ASSERT_TRUE(quibtest::waitSettled());
    int notes = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible() && b->text() == note->text()) ++notes;
    EXPECT_EQ(notes, 1) << "told once";
    EXPECT_TRUE(waitForRequest("room/member/list")) << "the new group's members asked for";
    // Read from the request, since the client learns the id from the server. The local name hides
    // the fixture's roomId, which only groupRow fills.
    const QString roomId = api.requestsFor("room/member/update").first().param("roomId");
    ASSERT_TRUE(waitUntil([&] { return !opened.opened.isEmpty(); }, 10000));
    // The log gives the key of the opened conversation; the stored row links it to the room id
    // used in the invitation.
    const auto group = FMUserModel::FDB_read<FMUserModel>(opened.opened.first());
    ASSERT_TRUE(group);
    EXPECT_EQ(group->roomId, roomId) << "the new group's chat";
    // The note is shown once: no second box with it, now or after the chat opened.
    ASSERT_TRUE(quibtest::waitSettled());
    int notesAfter = 0;
    // Covers child widgets too, so a box embedded in a window would be counted as well.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible() && b->text() == "Carol has to approve") ++notesAfter;
    EXPECT_EQ(notesAfter, 1);
    QTest::mouseClick(note->buttons().first(), Qt::LeftButton);
    ASSERT_TRUE(quibtest::waitIdle());
    // Dismissing the note must not bring up another box, whatever its text.
    for (QWidget* w : QApplication::allWidgets()) {
        if (auto* b = qobject_cast<QMessageBox*>(w)) {
            EXPECT_FALSE(b->isVisible()) << b->text().toStdString();
        }
    }
}

TEST_F(CreateGroupFromAFriend, ARefusedInvitationStillOpensTheNewGroupAndSaysWhy) {
    struct Case {
        const char* name;
        std::optional<CannedReply> invitation; // the server's answer to "room/member/update"; none: it drops the connection
        QString alert;                         // the refusal said in an alert
        QString notice;                        // or in a notice
    };
    // Each case fills either alert or notice, and that decides which check runs: a refusal with
    // the server's own words gives an alert, a lost connection gives a notice.
    const Case cases[] = {
        {"refused", CannedReply::error(1040305, "Bob does not accept group invitations"),
         "Bob does not accept group invitations", {}},
        {"no answer", std::nullopt, {}, L("无法连接服务器，请稍后重试")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FMChatSettingViewController* panel = open(friendRow());
        ASSERT_NE(panel, nullptr);
        // Made inside the loop, so the chat opened in the first case cannot satisfy the second.
        ChatOpeningLog opened;
        // This is 0 in the first case and 1 in the second, so each waits for a group of its own.
        const int made = requestCount("room/add");
        if (c.invitation) api.queueReply("room/member/update", *c.invitation);
        // Set in both cases: off when a reply is queued, on when there is none.
        api.dropConnections("room/member/update", !c.invitation);
        clickRow(panel, EventCreateGroup);
        FMMultipleSelectFriendViewController* picker = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                for (auto* p : w->findChildren<FMMultipleSelectFriendViewController*>())
                    if (p->isPresented()) picker = p;
            return picker != nullptr;
        }));
        // The friend of the conversation is chosen already: OK makes the group.
        QTest::mouseClick(picker->mainView()->confirmButton, Qt::LeftButton);
        ASSERT_TRUE(waitForRequest("room/add", made + 1));
        ASSERT_TRUE(waitUntil([&] { return !opened.opened.isEmpty(); }, 10000)) << "the new group's chat opens";
        const auto group = FMUserModel::FDB_read<FMUserModel>(opened.opened.first());
        ASSERT_TRUE(group);
        // Takes the last invitation, since the first case's request is still on record during the
        // second.
        EXPECT_EQ(group->roomId, api.requestsFor("room/member/update").last().param("roomId"));
        if (!c.alert.isEmpty()) {
            QMessageBox* box = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                for (QWidget* w : QApplication::allWidgets())
                    if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
                return box != nullptr;
            }, 5000));
            EXPECT_EQ(box->text(), c.alert);
            QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
        } else {
            QStringList shown;
            EXPECT_TRUE(waitUntil([&] {
                // Moves time by a hundredth of a second per poll: with the clock still, a delayed
                // notice would not appear, and a big step could run past its showing and hiding at
                // once.
                clock->advance(0.01);
                // Emptied at each poll, so a failure prints the texts of the last poll and not a
                // pile of repeats.
                shown.clear();
                for (QWidget* w : QApplication::allWidgets())
                    if (auto* hud = qobject_cast<FMHUD*>(w); hud && !hud->isHidden()) shown << hud->text();
                return shown.contains(c.notice);
            }, 5000)) << shown.join(" | ").toStdString();
        }
        // Switched back off so that dropped connections do not outlast the case.
        api.dropConnections("room/member/update", false);
    }
}
