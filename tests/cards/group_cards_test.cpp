// The group notices window, the invitation window and the group page on the
// signed-in account's composition against the test servers.
#include "CardsFixture.h"

#include <QApplication>
#include <QMessageBox>
#include "support/ChatOpeningLog.h"

#include "api/FMGroupInfoAPI.h"
#include "api/FMGroupMemberAPI.h"
#include "api/FMGroupSettingsAPI.h"
#include "contacts/roomData.h"
#include "files/FMImageLoader.h"
#include "storage/FMAvatarAddress.h"
#include "storage/FMSQL.h"
#include "support/ManualClock.h"
#include "ui/cards/FMGroupCards.h"
#include "ui/cards/FMGroupNoticeListWindow.h"
#include "ui/kit/FMAvatarProvider.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMGroupHeadImage.h"
#include "ui/kit/FMImageView.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNoDataView.h"
#include "ui/kit/ProfilePhotoView.h"
#include "ui/kit/FMTextField.h"

#include <QBuffer>
#include <QPlainTextEdit>
#include <QTest>

#include <cmath>

using namespace cardstest;

namespace {

// Fixture for the group tests. `room` points at the test service's own record, so a test can check
// what the server really holds, or change it behind the client's back. Tests where the account
// already belongs to the group start with makeGroup; the invitation tests call addRoom directly,
// because there the account must still be outside.
class GroupCards : public CardsTest {
protected:
    // Not owned here. It is null until makeGroup or the test body sets it, and noticeTexts reads
    // it without a check, so set it first.
    quibtest::TestRoomService::Room* room = nullptr;

    // A group owned by `owner` with `members`, stored by the signed-in account
    // through "room/get" (the row made first, as the group list makes it;
    // only the row without `fetch`).
    void makeGroup(const QString& owner, const QStringList& members, bool fetch = true) {
        // The owner is passed apart from the members and counts as one: Ann as owner with Bob and
        // Carol as members gives the list of three that later tests wait for.
        room = &rooms->addRoom("Team", owner, members);
        FMUserModel row;
        // The row carries two ids. The jid goes in userId, which is how stored(room->jid) finds it
        // again; the service's id goes in roomId, which the requests use.
        row.userId = room->jid;
        row.roomId = room->id;
        row.setUserNickname("Team");
        row.setUserType(FMUserTypeGroup);
        row.status = FMFriendStatusFriend;
        // A fatal GoogleTest assertion returns from the function it stands in, so a failure here
        // ends makeGroup and not the calling test. It also requires the function to return void.
        ASSERT_TRUE(row.FDB_write());
        // Stopping here leaves a group row with no stored members, the starting point for the test
        // where the grid is made again.
        if (!fetch) return;
        auto info = std::make_shared<FMGetGroupInfoAPI>();
        info->roomId = room->id;
        ASSERT_TRUE(run(info).isSuccess());
    }
    // Reads the server's notices in the server's order, not the window's model, so a match proves
    // that a write arrived and not just that the screen changed.
    QStringList noticeTexts() const {
        QStringList out;
        for (const QJsonValue& n : room->notices) out << n.toObject().value("text").toString();
        return out;
    }
};

} // namespace

// Takes one notice through its whole life in one window: refused input, publishing, editing, row
// height, deleting. The steps build on each other, so the text left by one is the starting state
// of the next.
TEST_F(GroupCards, OwnerPublishesEditsAndDeletesNotices) {
    makeGroup(ann->userId, {bob->userId});
    auto window = std::make_unique<FMGroupNoticeListWindow>(session.get());
    // The window works from the stored row, which is dereferenced here, so makeGroup has to have
    // written it already.
    window->setGroup(*stored(room->jid));
    window->showWindow();
    settle();
    // The owner may publish, and a group without notices shows the empty view in place of the
    // list.
    EXPECT_TRUE(window->sendButton()->isVisibleTo(window.get()));
    EXPECT_TRUE(window->noDataView()->isVisibleTo(window.get()));

    // "发布" opens the input; an empty field alerts, blanks do nothing.
    window->sendAction();
    EXPECT_TRUE(window->isEdit());
    window->sendAction();
    // The alert is the window's own sheet.
    QMessageBox* alert = nullptr;
    // The alert is looked up by its text among the top-level widgets: a QMessageBox is a window of
    // its own even when it has a parent, which is checked next.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible() && b->text() == L("公告内容不能为空！")) alert = b;
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->parentWidget(), window.get());
    // Closes the sheet from code, without a button being pressed, before the input is used again.
    alert->done(0);
    settle();
    // Two blanks, a newline and a blank are not an empty text, so this takes the other path. The
    // count of zero below covers both attempts.
    window->inputField()->setPlainText("  \n ");
    window->sendAction();
    settle();
    EXPECT_EQ(count("room/update"), 0);

    // Published as typed; the success notice comes 0.2 s after the refresh.
    auto clock = std::make_shared<quibtest::ManualClock>(1700000000.0, quibtest::ManualClock::Loop::Process);
    {
        // While this object lives, timers run on the manual clock, so the 0.2 s delay passes when
        // the test advances it and not by real waiting. The braces end that before the later
        // steps, which wait in real time.
        JXTimerSource::Installed installed(clock);
        // The spy has to exist before sendAction, or an early signal would be missed.
        QSignalSpy published(window->model(), &FMGroupNoticeModel::published);
        window->inputField()->setPlainText("  hello all  ");
        window->sendAction();
        ASSERT_TRUE(waitUntil([&] { return published.count() == 1; }, 10000));
        EXPECT_EQ(window->model()->rowCount(), 1) << "the list is the refreshed one";
        // The blanks around the text are kept. Blanks matter just when there is nothing else, as
        // in the step above.
        EXPECT_EQ(noticeTexts(), QStringList{"  hello all  "});
        EXPECT_TRUE(window->isEdit()) << "the input stays until the notice is shown";
        // One check on each side of the delay: after 0.19 s the input is still open, and another
        // 0.02 s makes 0.21 s, past the 0.2 s, so it has closed and been emptied.
        clock->advance(0.19);
        EXPECT_TRUE(window->isEdit());
        clock->advance(0.02);
        EXPECT_FALSE(window->isEdit());
        EXPECT_TRUE(window->inputField()->toPlainText().isEmpty());
    }
    EXPECT_TRUE(window->tableView()->isVisibleTo(window.get()));

    // Editing replaces that notice instead of adding a second one.
    const QString first = window->model()->valueAt(0).noticeId;
    // Loads the notice into the input and ties the next sendAction to its id, so the same button
    // now edits instead of publishing.
    window->editNotice(first);
    EXPECT_EQ(window->inputField()->toPlainText(), "  hello all  ");
    window->inputField()->setPlainText("hello again");
    window->sendAction();
    // Compares the whole list, so an edit that added a second notice would fail here. The server
    // changes first and the window's list follows with its refresh, hence two waits.
    ASSERT_TRUE(waitUntil([&] { return noticeTexts() == QStringList{"hello again"}; }, 10000));
    ASSERT_TRUE(waitUntil([&] {
        return window->model()->rowCount() == 1 && window->model()->valueAt(0).text == "hello again";
    }, 10000));

    // Row height: the text's wrapped height at width - 40, raised, plus 121.
    const int width = window->tableView()->viewport()->width();
    // The expected heights are built from the row's own font, so the test does not depend on which
    // fonts the machine has.
    const QFontMetricsF m(FMGroupNoticeRowKind::textFont());
    const double oneLine = FMGroupNoticeRowKind::textHeight("hello again", width);
    EXPECT_DOUBLE_EQ(oneLine, m.lineSpacing());
    // The text height is rounded up before the fixed part is added: a line of 16.4 gives 17 + 121
    // = 138. Rounding down would give 137 and leave the last line short of room. The narrowing to
    // float before the ceil is part of the expected value.
    EXPECT_EQ(FMGroupNoticeRowKind::heightFor("hello again", width), int(std::ceil(float(oneLine))) + 121);
    EXPECT_GE(FMGroupNoticeRowKind::heightFor("hello again", width), 121 + oneLine) << "never rounded down";
    // A long word wraps inside itself; words wrap between them.
    EXPECT_GT(FMGroupNoticeRowKind::textHeight(QString(400, 'x'), width), 3 * oneLine);
    // A typed line break starts a new line even when both parts would fit on one, so the height is
    // exactly two lines.
    EXPECT_DOUBLE_EQ(FMGroupNoticeRowKind::textHeight("a\nb", width), 2 * m.lineSpacing());
    // Checks the row as the view lays it out, so heightFor cannot be right in itself and still go
    // unused by the list.
    EXPECT_EQ(window->tableView()->visualRect(window->model()->index(0)).height(),
              FMGroupNoticeRowKind::heightFor("hello again", width));

    // Delete.
    window->deleteNotice(window->model()->valueAt(0).noticeId);
    // Waits for both sides: the notice gone from the server and the row gone from the window.
    ASSERT_TRUE(waitUntil([&] { return room->notices.isEmpty() && window->model()->rowCount() == 0; }, 10000));
}

// Bob owns the group here and Ann is a plain member. The limits are checked at three levels: what
// the window offers, what the model accepts, and what the server answers when both are bypassed.
TEST_F(GroupCards, MembersOnlyReadAndTheServerRefusesTheirWrites) {
    makeGroup(bob->userId, {ann->userId});
    // Put straight into the server's record, since Ann could not publish it, and before the window
    // is shown, so its first fetch finds it.
    room->notices.append(QJsonObject{{"id", "n1"}, {"text", "from the owner"}, {"userId", bob->userId}, {"time", 1700000000}});
    auto window = std::make_unique<FMGroupNoticeListWindow>(session.get());
    window->setGroup(*stored(room->jid));
    window->showWindow();
    ASSERT_TRUE(waitUntil([&] { return window->model()->rowCount() == 1; }, 10000));
    // The role that reached Ann's stored row through "room/get". The window was given this row, so
    // the missing button and canManage can be compared with it.
    EXPECT_EQ(stored(room->jid)->role, 3);
    EXPECT_FALSE(window->sendButton()->isVisibleTo(window.get()));
    EXPECT_FALSE(window->model()->valueAt(0).canManage);
    // The model refuses with a result of its own, so the rule does not rest on the hidden button
    // alone.
    EXPECT_EQ(window->model()->publish("mine"), FMGroupNoticeModel::Publish::NotAllowed);
    window->closeAction();
    settle();
    EXPECT_FALSE(window->isVisible()) << "取消 closes the window outside the input";

    // Sent anyway, the server says no.
    auto publish = std::make_shared<FMSetGroupInfoAPI>();
    // Builds the publish request by hand, past the window and the model, so that the refusal can
    // come from nowhere but the server. The delete request below does the same.
    publish->roomId = room->id;
    publish->notice = "mine";
    EXPECT_FALSE(run(publish).isSuccess());
    auto remove = std::make_shared<FMDeleteGroupNoticeAPI>();
    remove->roomId = room->id;
    remove->noticeId = "n1";
    EXPECT_FALSE(run(remove).isSuccess());
    // Neither refused write left a trace: the owner's notice is still there and "mine" was not
    // added.
    EXPECT_EQ(noticeTexts(), QStringList{"from the owner"});
}

// Follows an invitation from unknown group to joined group. makeGroup is not used, because Ann
// must have no stored row for the room: the row found after joining then proves that the join
// wrote it.
TEST_F(GroupCards, InvitationShowsTheServersGroupAndJoinsIt) {
    room = &rooms->addRoom("Weekend", bob->userId, {carol->userId});
    // Without a waiting invitation the server would not show the group to an outsider, as the next
    // test checks.
    rooms->invite(room->id, ann->userId);
    auto window = std::make_unique<FMGroupInviteConfirmAlert>(session.get());
    window->setUp();
    EXPECT_FALSE(window->confirmButton()->enable) << "nothing to join before the group is known";
    window->setInvitation(room->id, bob->userId, ann->userId);
    ASSERT_TRUE(waitUntil([&] { return window->model()->hasGroup(); }, 10000));
    EXPECT_EQ(window->headView()->nickLabel->text(), "Weekend");
    // The two are Bob, the owner, and Carol. Ann is invited but not yet counted.
    EXPECT_EQ(window->headView()->memberNumLabel->text(), FMGroupHeadView::memberCountText(2));
    EXPECT_TRUE(window->confirmButton()->enable);
    EXPECT_EQ(window->tipsLabel()->text(), FMGroupInvitationRules::nameOf(bob->userId) + L("JX_InviteYouToJoinGroupChat"));
    window->showWindow();

    // Made before the click, so that it is listening when the join opens the chat.
    ChatOpeningLog asked;
    // A reference and not a copy: the waiting lambda has to see the number change.
    const int& opened = asked.times;
    window->confirmButton()->click();
    // The chat opens after the server has accepted the join, so the checks below can read the
    // request and the new member without waiting again.
    ASSERT_TRUE(waitUntil([&] { return opened == 1; }, 10000));
    EXPECT_EQ(server.lastRequest("room/inviteJoinRoom")->param("roomId"), room->id);
    EXPECT_TRUE(room->member(ann->userId));
    const auto row = stored(room->jid);
    ASSERT_TRUE(row) << "the group's row is stored before its room is joined";
    EXPECT_EQ(row->roomId, room->id);
    // Membership on the message server is separate from the room service's member record checked
    // above and comes later, so it gets its own wait.
    ASSERT_TRUE(waitUntil([&] { return im.isRoomMember(room->jid, ann->userId); }, 10000));
    settle();
    EXPECT_FALSE(window->isVisible());

    // Already a member now.
    window->setInvitation(room->id, bob->userId, ann->userId);
    ASSERT_TRUE(waitUntil([&] { return window->model()->hasGroup(); }, 10000));
    // The state follows Ann's present membership and not the invitation itself, so showing the
    // same invitation again leaves nothing to confirm.
    EXPECT_EQ(window->model()->state(), FMGroupInvitationRules::AlreadyMember);
    EXPECT_FALSE(window->confirmButton()->enable);
}

// Goes through the cases in which confirming must do nothing. The window is reused, so each step
// also shows that the one before left nothing behind that enables the button.
TEST_F(GroupCards, InvitationWithoutAWaitingInvitationOrWithABadIdJoinsNothing) {
    room = &rooms->addRoom("Private", bob->userId, {});
    auto window = std::make_unique<FMGroupInviteConfirmAlert>(session.get());
    window->setUp();

    // A message naming a room id that is no id: nothing is asked.
    const int asked = count("room/get");
    // The id is refused before a request is made: the call returns false and the count of
    // "room/get" stays where it was.
    EXPECT_FALSE(window->model()->setInvitation("../../x", bob->userId, ann->userId));
    settle();
    EXPECT_EQ(count("room/get"), asked);
    EXPECT_FALSE(window->model()->join());

    // No invitation waiting: the server shows nothing and refuses a join.
    window->setInvitation(room->id, bob->userId, ann->userId);
    // hasGroup is false before the answer as well, so the test first sees the request arrive and
    // then lets the reply be handled. Checking at once would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return count("room/get") == asked + 1; }));
    settle();
    EXPECT_FALSE(window->model()->hasGroup());
    EXPECT_FALSE(window->confirmButton()->enable);
    EXPECT_FALSE(window->model()->join());
    auto direct = std::make_shared<FMGroupInviteConfirmAPI>();
    // Sent without the model, whose own refusal was checked just above, to show that the server
    // refuses too.
    direct->roomId = room->id;
    EXPECT_FALSE(run(direct).isSuccess());
    EXPECT_FALSE(room->member(ann->userId));

    // Sent by me; and a dissolved group.
    rooms->invite(room->id, ann->userId);
    // The second argument is the inviter and the third the invited. With Ann as the inviter the
    // window speaks to the sender: the button says the invitation was sent, and the tip names
    // Carol and then the group.
    window->setInvitation(room->id, ann->userId, carol->userId);
    ASSERT_TRUE(waitUntil([&] { return window->model()->hasGroup(); }, 10000));
    EXPECT_EQ(window->confirmButton()->text(), L("该邀请已发送"));
    EXPECT_EQ(window->tipsLabel()->text(),
              L("你邀请了%1加入%2").arg(FMGroupInvitationRules::nameOf(carol->userId), "Private"));
    // Changed on the server alone, so the window learns of it through the next fetch. hasGroup is
    // still true for a dissolved group: having a group does not mean that it can be joined.
    room->dissolved = true;
    window->setInvitation(room->id, bob->userId, ann->userId);
    ASSERT_TRUE(waitUntil([&] { return window->model()->hasGroup(); }, 10000));
    EXPECT_EQ(window->confirmButton()->text(), L("群组不存在"));
    EXPECT_FALSE(window->confirmButton()->enable);
    EXPECT_EQ(window->tipsLabel()->text(), "");
}

// Two ways for the group to stay unknown, which the user must be able to tell apart: a lost
// connection is a passing error, a refusal is an alert.
TEST_F(GroupCards, AnInvitationWhoseGroupCannotBeShownSaysWhy) {
    room = &rooms->addRoom("Private", bob->userId, {});
    rooms->invite(room->id, ann->userId);
    auto window = std::make_unique<FMGroupInviteConfirmAlert>(session.get());
    window->setUp();
    struct Case {
        const char* name;
        bool drops;           // the server drops the connection
        bool invited;         // the invitation still waits
        // The exact list of expected messages, each written as the kind of display, a colon and
        // the text.
        QStringList shown;
    } cases[] = {
        {"no answer", true, true, {"hudError:" + L("无法连接服务器，请稍后重试")}},
        // A refusal the client knows: told in the interface's language, not in the service's words.
        {"the invitation was withdrawn", false, false, {"alert:" + L("不是群成员")}},
    };
    // The order of the cases matters: the second takes the invitation away for good, so a case
    // that needs it has to come before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.invited) room->invited.removeAll(ann->userId);
        server.dropConnections("room/get", c.drops);
        // Clears the last case's message; otherwise the wait below would end at once on the old
        // one.
        ui.events.clear();
        window->setInvitation(room->id, bob->userId, ann->userId);
        ASSERT_TRUE(waitUntil([&] { return !ui.shown().isEmpty(); }, 10000));
        EXPECT_EQ(ui.shown(), c.shown);
        EXPECT_FALSE(window->model()->hasGroup());
        EXPECT_FALSE(window->confirmButton()->enable);
        // Undoes the setting of this round, so that a dropped connection does not reach beyond its
        // case.
        server.dropConnections("room/get", false);
    }
}

// The page is given the two ids and no name, so whatever else it shows has to come from the store
// or the server.
TEST_F(GroupCards, GroupPageShowsTheStoredThenTheServersRecord) {
    makeGroup(ann->userId, {bob->userId, carol->userId});
    FMUserModel given;
    given.userId = room->jid;
    given.roomId = room->id;
    auto page = std::make_unique<FMGroupInfoViewController>(given);
    page->setSession(session.get());
    page->view()->resize(700, 600);
    // Checked without any wait: the name comes from the stored row, before the server's answer is
    // handled.
    EXPECT_EQ(page->headView()->nickLabel->text(), "Team");
    // The three members arrive with the server's record, and the count in the header follows them.
    ASSERT_TRUE(waitUntil([&] { return page->group().memberList.size() == 3; }, 10000));
    EXPECT_EQ(page->headView()->memberNumLabel->text(), FMGroupHeadView::memberCountText(3));
    ChatOpeningLog asked;
    const int& opened = asked.times;
    page->chatButton()->click();
    // No wait here, unlike the invitation: there is nothing to join first, so the click itself
    // asks for the chat.
    EXPECT_EQ(opened, 1);
}

// Tests the list of addresses from which the grid is drawn. It has five entries whatever the
// number of members: missing ones are filled with the default picture's name.
TEST_F(GroupCards, GroupAvatarPiecesAreTheFirstFiveMembersThumbnails) {
    makeGroup(ann->userId, {bob->userId, carol->userId});
    // Members in stored order; the service account is left out.
    auto service = std::make_shared<FMUserModel>();
    service->userId = "10000";
    // Adds to the members already stored and does not replace them, as the three addresses below
    // show.
    FMSQL::sharedInstance()->insertGroupMemberList({service}, room->id);
    const QStringList pieces = roomData::roomHeadImageRoomId(room->id);
    ASSERT_EQ(pieces.size(), 5);
    EXPECT_EQ(pieces.at(0), FMAvatarAddress::userHeadImgUrl(ann->userId, false));
    // The folder is the id modulo 10000: user 20000003 gives 3, so the address ends in
    // avatar/t/3/20000003.jpg. The false passed above selects the thumbnail under "t".
    EXPECT_TRUE(pieces.at(0).endsWith("avatar/t/" + QString::number(ann->userId.toLongLong() % 10000) + "/" +
                                      ann->userId + ".jpg"))
        << pieces.at(0).toStdString();
    EXPECT_EQ(pieces.at(1), FMAvatarAddress::userHeadImgUrl(bob->userId, false));
    EXPECT_EQ(pieces.at(2), FMAvatarAddress::userHeadImgUrl(carol->userId, false));
    // Three usable members leave two of the five places to the default.
    EXPECT_EQ(pieces.mid(3), QStringList({"userhead", "userhead"}));

    // More than five: the first five; an unusable room id: five defaults.
    for (int i = 0; i < 4; ++i) {
        // Four more make seven members besides the service account. The list stays at five, and no
        // default is left in it, because real members now fill all the places.
        auto m = std::make_shared<FMUserModel>();
        m->userId = QString::number(20000000 + i);
        FMSQL::sharedInstance()->insertGroupMemberList({m}, room->id);
    }
    EXPECT_EQ(roomData::roomHeadImageRoomId(room->id).size(), 5);
    EXPECT_FALSE(roomData::roomHeadImageRoomId(room->id).contains("userhead"));
    // An id that cannot be used gives the same result as a group without members, so a caller can
    // draw it without a special case.
    EXPECT_EQ(roomData::roomHeadImageRoomId("../x"), QStringList(5, "userhead"));
}

// Pure geometry, so it needs neither the servers nor the fixture.
TEST(GroupHeadImage, PiecesLieInAGridOfSquareCells) {
    struct Case {
        int count;
        QList<QRectF> cells;
    };
    // Cells in a square of 60, as x, y, width, height. Two pieces: the side is 60 / 2 = 30, and
    // the single row starts at (60 - 30) / 2 = 15. Five pieces: the side is 60 / 3 = 20, the two
    // rows take 40 and start at 10, and the second row's two cells also take 40, so they start at
    // x = 10.
    const QList<Case> cases{
        {0, {}},
        {1, {{0, 0, 60, 60}}},
        {2, {{0, 15, 30, 30}, {30, 15, 30, 30}}},
        {4, {{0, 0, 30, 30}, {30, 0, 30, 30}, {0, 30, 30, 30}, {30, 30, 30, 30}}},
        // Three columns; the short second row centred, the two rows too.
        {5, {{0, 10, 20, 20}, {20, 10, 20, 20}, {40, 10, 20, 20}, {10, 30, 20, 20}, {30, 30, 20, 20}}},
    };
    for (const Case& c : cases) EXPECT_EQ(FMGroupHeadImage::cells(c.count, 60), c.cells) << c.count;
}

TEST_F(GroupCards, TheGroupPageShowsItsMembersThumbnailsInAGrid) {
    makeGroup(ann->userId, {bob->userId, carol->userId});
    // Ann's and Bob's thumbnails are in the image cache; Carol's cannot be
    // fetched and shows the default user picture.
    auto png = [](const QColor& colour) {
        // Makes an encoded PNG and not an image, because the loader's cache is filled with file
        // data, as a download would fill it.
        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    const QStringList pieces = roomData::roomHeadImageRoomId(room->id);
    ASSERT_EQ(pieces.size(), 5);
    // The addresses from the pieces list serve as the cache keys. The pictures have to be stored
    // before the page is made, since the page starts drawing its grid from them.
    FMImageLoader::shared()->storeData(pieces.at(0), png(Qt::red));
    FMImageLoader::shared()->storeData(pieces.at(1), png(Qt::green));
    FMUserModel given;
    given.userId = room->jid;
    given.roomId = room->id;
    auto page = std::make_unique<FMGroupInfoViewController>(given);
    page->setSession(session.get());
    page->view()->resize(700, 600);
    FMImageView* head = page->headView()->headImgView;
    ASSERT_TRUE(waitUntil([&] { return page->group().memberList.size() == 3; }, 10000));
    // Five cells although the group has three members, because the pieces are padded to five.
    const QList<QRectF> cells = FMGroupHeadImage::cells(5, 60);
    // Samples the middle of cell i. The cells are laid out on a side of 60 while the picture may
    // have more pixels: at 120 pixels wide the scale is 2, so the first cell's centre (10, 20) is
    // read at (20, 40).
    auto at = [&](int i) {
        const QImage grid = head->image().toImage();
        const qreal scale = grid.width() / 60.0;
        return QColor(grid.pixel((cells.at(i).center() * scale).toPoint()));
    };
    // The null check comes first because at() reads a pixel, which an empty image does not have.
    // Until the grid is ready the view shows the default group picture, so the colour is waited
    // for.
    ASSERT_TRUE(waitUntil([&] { return !head->image().isNull() && at(0) == QColor(Qt::red); }, 10000))
        << "the grid replaces the default group picture";
    EXPECT_EQ(at(1), QColor(Qt::green));
    const QImage user = FMAvatarProvider::localImage(roomData::kUserHeadImage).toImage();
    // Index 4 is the fifth place, beyond the three members. The default picture is scaled into its
    // cell, so middle is compared with middle.
    EXPECT_EQ(at(4), QColor(user.pixel(user.width() / 2, user.height() / 2))) << "an empty place: the default user";
    // Half of the 60 on which the cells are laid out, which makes the square a circle.
    EXPECT_EQ(head->cornerRadius(), 30) << "round, as the other avatars";

    // Without a room: the default group picture alone.
    FMImageView empty;
    FMGroupHeadImage::roomHeadImageToView(QString(), &empty);
    EXPECT_EQ(empty.image().toImage(), FMAvatarProvider::localImage(roomData::kGroupHeadImage).toImage());
}

// Tests the contract between a list row and its picture: rowImage answers at once, with nothing if
// the grid is not ready, and avatarChanged later tells the row to ask again.
TEST_F(GroupCards, AGroupRowGetsItsGridAfterThePaintAndIsToldWhenItIsReady) {
    makeGroup(ann->userId, {bob->userId, carol->userId});
    const QStringList pieces = roomData::roomHeadImageRoomId(room->id);
    ASSERT_EQ(pieces.size(), 5);
    QImage red(40, 40, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    FMImageLoader::shared()->storeData(pieces.at(0), bytes);

    // Set up before the first rowImage call, which is what starts the work.
    QSignalSpy told(&FMAvatarProvider::shared(), &FMAvatarProvider::avatarChanged);
    EXPECT_TRUE(FMGroupHeadImage::rowImage(room->id, room->jid, 30, 1).isNull()) << "nothing is read during a paint";
    // Asking again before the grid is ready is allowed and also returns nothing, since a row may
    // be painted several times in between.
    EXPECT_TRUE(FMGroupHeadImage::rowImage(room->id, room->jid, 30, 1).isNull());
    // The signal is shared by all avatars and names its subject in the first argument, so the test
    // looks for this group's jid and not just for any signal.
    auto toldRow = [&] {
        for (const QList<QVariant>& args : told)
            if (args.value(0).toString() == room->jid) return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(toldRow, 10000));
    const QPixmap grid = FMGroupHeadImage::rowImage(room->id, room->jid, 30, 1);
    ASSERT_FALSE(grid.isNull());
    EXPECT_EQ(grid.size(), QSize(30, 30));
    // On a side of 30 the cells are 10 wide and the rows start at 5, so the first centre is (5,
    // 10).
    const QPointF first = FMGroupHeadImage::cells(5, 30).at(0).center();
    EXPECT_EQ(QColor(grid.toImage().pixel(first.toPoint())), QColor(Qt::red));
    EXPECT_TRUE(FMGroupHeadImage::rowImage(QString(), room->jid, 30, 1).isNull()) << "no room: the group's own picture";
}

// A grid made too early must not stay for good. Two signals are expected after the members arrive:
// one because they changed, one because the new grid is ready.
TEST_F(GroupCards, AGroupRowsGridIsMadeAgainWhenItsMembersChange) {
    // The row is painted before the group's members are stored.
    makeGroup(ann->userId, {bob->userId, carol->userId}, false);
    ASSERT_EQ(roomData::roomHeadImageRoomId(room->id), QStringList(5, "userhead"));
    QImage red(40, 40, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    // Stored under Ann's address, built directly because the pieces list does not contain it yet.
    // Red can then appear in the grid only once Ann is known to be a member.
    FMImageLoader::shared()->storeData(FMAvatarAddress::userHeadImgUrl(ann->userId, false), bytes);

    QSignalSpy told(&FMAvatarProvider::shared(), &FMAvatarProvider::avatarChanged);
    auto toldRow = [&] {
        for (const QList<QVariant>& args : told)
            if (args.value(0).toString() == room->jid) return true;
        return false;
    };
    const QPoint first = FMGroupHeadImage::cells(5, 30).at(0).center().toPoint();
    EXPECT_TRUE(FMGroupHeadImage::rowImage(room->id, room->jid, 30, 1).isNull());
    ASSERT_TRUE(waitUntil(toldRow, 10000));
    const QPixmap defaults = FMGroupHeadImage::rowImage(room->id, room->jid, 30, 1);
    ASSERT_FALSE(defaults.isNull());
    // The first grid is made of defaults even though Ann's picture is already cached, which makes
    // the later change to red meaningful.
    EXPECT_NE(QColor(defaults.toImage().pixel(first)), QColor(Qt::red));

    // "room/get" stores the members: the row is told, keeps its grid until
    // the new one is made, then gets the members' one.
    told.clear();
    auto info = std::make_shared<FMGetGroupInfoAPI>();
    info->roomId = room->id;
    ASSERT_TRUE(run(info).isSuccess());
    // The first signal: the stored members changed. It is cleared below, so that the next wait
    // needs a second one.
    ASSERT_TRUE(waitUntil(toldRow, 10000));
    told.clear();
    // Still the old grid, pixel for pixel, so the row does not go blank while the new one is being
    // made.
    EXPECT_EQ(FMGroupHeadImage::rowImage(room->id, room->jid, 30, 1).toImage(), defaults.toImage());
    ASSERT_TRUE(waitUntil(toldRow, 10000));
    const QPixmap members = FMGroupHeadImage::rowImage(room->id, room->jid, 30, 1);
    EXPECT_EQ(QColor(members.toImage().pixel(first)), QColor(Qt::red));
    // Unchanged members: the same grid, nothing made again.
    told.clear();
    // The result is not needed. The call is made to see whether it starts the work again, which
    // would show up as another signal.
    FMGroupHeadImage::rowImage(room->id, room->jid, 30, 1);
    settle();
    EXPECT_FALSE(toldRow());
}
