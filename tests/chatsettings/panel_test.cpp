// The settings panel as a user meets it: opened over its host for a friend
// or a group, sliding, refusing the system conversations and oneself,
// closing on a click elsewhere, the switches' half-second lock, and the
// choosers' sizes.

#include "ChatSettingsFixture.h"

#include "im/Message.pb.h"
#include "support/ChatRecord.h"
#include "support/InterfaceLanguage.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMKit.h"
#include "ui/chatsettings/FMEncryptTypeListPanel.h"
#include "ui/kit/FMListPanel.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMTheme.h"

#include <QScrollBar>
#include <QSignalSpy>

using namespace chatsettingstest;

namespace {

// Flattens the shown rows to their event numbers as text, in shown order, so one comparison with a
// split string checks which rows exist, how many there are and how they are ordered.
QStringList eventsShown(FMChatSettingViewController* panel) {
    QStringList events;
    for (const auto& r : panel->shownRows()) events << QString::number(r.eventType);
    return events;
}

} // namespace

// Checks the friend panel's place, rows and cell sizes together, because the sizes are all derived
// from the panel's fixed width of 265.
TEST_F(ChatSettingsTest, FriendPanelSlidesInOnTheHostsRightEdgeWithTheFriendsRows) {
    FMChatSettingViewController* panel = open(friendRow());
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    // The left edge is 800 - 265 = 535, so the panel ends at x = 800; from 50 down, a height of
    // 550 ends it at y = 600.
    EXPECT_EQ(panel->geometry(), QRect(800 - 265, 50, 265, 550));
    EXPECT_EQ(panel->content()->pos(), QPoint(0, 0)); // the slide has ended
    // Twelve rows in exactly this order; a row added, dropped or moved for friends has to be
    // changed here too.
    EXPECT_EQ(eventsShown(panel), QString("1 4 12 13 15 17 20 21 23 24 26 27").split(' '));
    // Heads are (W - 125) / 4 wide and two lines of names higher (at least
    // 20); rows W - 80 wide.
    const QRect add = itemRect(panel, EventCreateGroup);
    const QRect friendHead = itemRect(panel, EventMemberCard);
    EXPECT_GE(FMChatSettingsRows::headNameHeight(), 20);
    // The division is a whole-number one: (265 - 125) / 4 = 35, so a head is 35 wide and 35 plus
    // the height of its name lines high.
    EXPECT_EQ(add.size(), QSize((265 - 125) / 4, (265 - 125) / 4 + FMChatSettingsRows::headNameHeight()));
    EXPECT_EQ(friendHead.top(), add.top());
    // QRect's right() is the last column inside the rectangle, so the 1 is taken off to get the
    // free columns between the two heads.
    EXPECT_EQ(friendHead.left() - add.right() - 1, 15);
    EXPECT_EQ(itemRect(panel, EventExpiry).width(), 265 - 80);
    EXPECT_EQ(itemRect(panel, EventExpiry).height(), 25);
    EXPECT_EQ(itemRect(panel, EventBlacklist).height(), 40);
    // The one friend's name, from the reloaded record.
    EXPECT_EQ(panel->gridModel()->valueAt(rowOf(panel, EventMemberCard)).secondValue, "Bob");
    EXPECT_EQ(FMChatSettingViewController::panelOf(host.get()), panel);
}

// Checks the owner's grid: two action heads followed by six members make eight cells, which fill
// two lines of four.
TEST_F(ChatSettingsTest, GroupOwnerSeesFourHeadsToALine) {
    FMChatSettingViewController* panel = open(groupRow(1, 5));
    ASSERT_NE(panel, nullptr);
    const auto rows = panel->shownRows();
    // An assertion rather than an expectation, because the indexes 0 to 7 are read below without
    // further checks.
    ASSERT_GE(rows.size(), 8);
    // "添加", "删除", then the six members, owner first.
    EXPECT_EQ(rows[0].eventType, EventInvite);
    EXPECT_EQ(rows[1].eventType, EventRemoveMembers);
    EXPECT_EQ(rows[2].userId, me);
    QList<int> tops;
    for (int i = 0; i < 8; ++i) tops << panel->itemRect(i).top();
    // Comparing the first and last cell of each line is enough: 0 and 3 share a top, 4 lies lower,
    // and 4 and 7 share the next top.
    EXPECT_EQ(tops[0], tops[3]);
    EXPECT_LT(tops[3], tops[4]);
    EXPECT_EQ(tops[4], tops[7]);
    EXPECT_NE(rowOf(panel, EventExpiry), -1);
}

// The last two ids are the user's own, bare and with a "/mac" suffix; both count as oneself, so a
// plain comparison with the user's id would not be enough.
TEST_F(ChatSettingsTest, SystemConversationsAndOneselfHaveNoPanel) {
    for (const QString& id : {QString("10000"), QString("1100"), QString("1300"), QString("1400"),
                              QString("LOCAL_10001"), QString("LOCAL_10003"), QString("LOCAL_10004"),
                              QString("LOCAL_10005"), QString("LOCAL_10007"), me, me + "/mac"}) {
        // Only the id is set on each model, so a refusal can come from nothing but the id.
        auto user = std::make_shared<FMUserModel>();
        user->userId = id;
        EXPECT_EQ(FMChatSettingViewController::show(host.get(), user, session), nullptr) << id.toStdString();
    }
    // Beyond returning null, a refused call must not leave a panel behind that can be found on the
    // host.
    EXPECT_EQ(FMChatSettingViewController::panelOf(host.get()), nullptr);
}

// Shows that a show or hide arriving during a slide is dropped and not queued: after the running
// slide ends, the panel is in the state that slide led to.
TEST_F(ChatSettingsTest, SlidesWithinTwoTenthsOfASecondAreDropped) {
    FMChatSettingViewController* panel = open(friendRow());
    ASSERT_NE(panel, nullptr);
    panel->hidePanel();
    // 0.125 s is inside the 0.2 s slide; the second step brings the total to 0.25 s, past its end.
    clock->advance(0.125);
    panel->showView(); // still sliding out: dropped
    clock->advance(0.125);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_FALSE(panel->isOpen());
    // By now the slide out is over, so this call is accepted and starts a new slide, which in turn
    // makes the hide on the next line come too early.
    panel->showView();
    panel->hidePanel(); // at once: dropped
    clock->advance(0.2);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->isOpen());
}

// Both clicks go through real mouse events, so the test covers how the panel notices clicks on its
// host as well as the hiding itself.
TEST_F(ChatSettingsTest, AMouseUpOutsideThePanelHidesItOneInsideKeepsIt) {
    FMChatSettingViewController* panel = open(friendRow());
    ASSERT_NE(panel, nullptr);
    clickAt(panel, itemRect(panel, EventQRCode).topLeft() + QPoint(2, 2) - QPoint(0, 0)); // a row: inside
    // Longer than the 0.2 s slide, so a hide wrongly started by the click would have finished and
    // would be seen here.
    clock->advance(0.3);
    EXPECT_TRUE(panel->isVisible());
    // x = 100 is well left of the panel, which starts at 535 on the 800 wide host.
    QTest::mouseClick(host.get(), Qt::LeftButton, {}, QPoint(100, 300)); // the chat's messages
    clock->advance(0.2);
    EXPECT_TRUE(panel->isHidden());
}

// Mend: a friend's reload that answers after the panel was closed leaves it closed.
TEST_F(ChatSettingsTest, ALateFriendReloadNeverSlidesAClosedPanelBack) {
    auto user = friendRow();
    // Shown directly so that the test can act while the friend's reload is still under way; the
    // loading assertion below makes sure that it is.
    FMChatSettingViewController* panel = FMChatSettingViewController::show(host.get(), user, session);
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->reactor()->isLoading());
    // Lets the slide in finish first; a hide during it would be dropped and the panel would stay
    // open for the wrong reason.
    clock->advance(0.2);
    panel->hidePanel(); // before "user/get" answers
    clock->advance(0.2);
    ASSERT_TRUE(waitUntil([&] { return !panel->reactor()->isLoading(); }));
    // Gives a slide started by the late answer more than enough time to finish, so a reopened
    // panel could not be missed.
    clock->advance(0.5);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_FALSE(panel->isOpen());
    // The rows did follow the answer.
    EXPECT_EQ(panel->shownRows().size(), 12);
}

// Covers both halves of the switch rule: a click within half a second of a fill does nothing, and
// a later click asks for the opposite of what is stored, not of what was last clicked.
TEST_F(ChatSettingsTest, SwitchesAreLockedHalfASecondAfterEveryFillAndSendTheOppositeOfTheStoredFlag) {
    auto user = friendRow();
    FMChatSettingViewController* panel = FMChatSettingViewController::show(host.get(), user, session);
    ASSERT_TRUE(waitUntil([&] { return !panel->reactor()->isLoading(); }));
    // Ends the slide but stays 0.3 s short of the lock's half second, so the click below lands
    // while the switches are still locked.
    clock->advance(0.2);
    clickRow(panel, EventFriendMute); // just filled: nothing happens
    // Waits for outstanding work before counting, since a request sent a moment late would
    // otherwise slip past the zero below.
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(requestCount("friends/update/OfflineNoPushMsg"), 0);

    // With the earlier 0.2 s this makes 0.7 s since the fill, so the lock is over.
    clock->advance(0.5);
    clickRow(panel, EventFriendMute);
    ASSERT_TRUE(waitForRequest("friends/update/OfflineNoPushMsg"));
    auto sent = api.lastRequest("friends/update/OfflineNoPushMsg");
    // Mute and pin share one request and differ only in "type": 0 here for mute, 2 below for pin.
    EXPECT_EQ(sent->param("type"), "0");
    EXPECT_EQ(sent->param("offlineNoPushMsg"), "1"); // stored off: asks for on
    // The stored row comes back through the hub: the switch shows on.
    ASSERT_TRUE(waitUntil([&] { return panel->gridModel()->valueAt(rowOf(panel, EventFriendMute)).flag; }));
    // Still one request: filling the switch from the stored row must not count as a click and send
    // the change back.
    EXPECT_EQ(requestCount("friends/update/OfflineNoPushMsg"), 1);

    // The stored change filled the rows anew and so started the lock again; without this step the
    // pin click would be ignored.
    clock->advance(0.5);
    clickRow(panel, EventFriendPin);
    ASSERT_TRUE(waitForRequest("friends/update/OfflineNoPushMsg", 2));
    sent = api.lastRequest("friends/update/OfflineNoPushMsg");
    EXPECT_EQ(sent->param("type"), "2");
    EXPECT_EQ(sent->param("offlineNoPushMsg"), "1");
}

// The switch shows the stored flag, so after a refusal it must read off again although the request
// asked for on.
TEST_F(ChatSettingsTest, ARefusedSwitchSpringsBack) {
    FMChatSettingViewController* panel = open(groupRow(3));
    ASSERT_NE(panel, nullptr);
    // Queued before the click, so that the refusal is already waiting when the request arrives.
    api.queueReply("room/member/setOfflineNoPushMsg", CannedReply::error(1040103, "refused"));
    clock->advance(0.5);
    clickRow(panel, EventGroupMute);
    ASSERT_TRUE(waitForRequest("room/member/setOfflineNoPushMsg"));
    ASSERT_TRUE(answerSheet(true)) << "the request layer's own error text";
    EXPECT_EQ(api.lastRequest("room/member/setOfflineNoPushMsg")->param("offlineNoPushMsg"), "1");
    EXPECT_FALSE(panel->gridModel()->valueAt(rowOf(panel, EventGroupMute)).flag);
    EXPECT_EQ(rowOf(panel, EventFollowMembers), -1);
}

// Checks the size rule by numbers, then how rows are marked and how a pick is reported.
TEST_F(ChatSettingsTest, ChoosersAreAsWideAsTheirWidestTextAndShowAtMostFiveRows) {
    struct Case {
        QStringList texts;
        int height;
    };
    // Rows are 30 high and at most five are shown: three give 90, the seven expiry labels stop at
    // 5 * 30 = 150, one gives 30. These texts are narrow, so the width stays at its least, 150 +
    // 20 = 170.
    for (const Case& c : QList<Case>{{{"a", "b", "c"}, 90}, {FMChatSettings::expiryLabels(), 150}, {{"x"}, 30}}) {
        const QSize size = FMEncryptTypeListPanel::listSizeFor(c.texts);
        EXPECT_EQ(size, QSize(170, c.height));
    }
    const QString wide = QString("w").repeated(60);
    // Measured in the medium theme font, so the expected width follows whatever font the machine
    // has instead of a fixed number.
    const int widest = QFontMetrics(FMTheme::font(FMTheme::Font::Medium))
                           .boundingRect(QRect(0, 0, 300, 20), Qt::AlignLeft, wide)
                           .width();
    // Without this the wide text could fall under the 150 minimum, and the width expected below
    // would be wrong for a reason unrelated to the rule.
    ASSERT_GT(widest, 150);
    // The text's width is capped at 300 before the margin of 20 is added, so the list is never
    // wider than 320.
    EXPECT_EQ(FMEncryptTypeListPanel::listSizeFor({"a", wide}).width(), std::min(widest, 300) + 20);

    auto* chooser = FMWindow::make<FMEncryptTypeListPanel>();
    chooser->setDataSource(FMChatSettings::expiryLabels());
    // The labels fill rows 0 to 6, so 9 lies outside them; the selection must accept it without
    // marking another row instead.
    chooser->setCurrentSelectRow(9); // not a row: nothing marked
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(chooser->tableView()->model()->index(i, 0).data(FMRowModel::RowValueRole).value<FMListPanelRow>().isSelect);
    chooser->setCurrentSelectRow(3);
    EXPECT_TRUE(chooser->tableView()->model()->index(3, 0).data(FMRowModel::RowValueRole).value<FMListPanelRow>().isSelect);
    // Starts at -1, which is no row, so a callback that never runs cannot look like a pick of row
    // 0.
    qint64 picked = -1;
    chooser->didSelectRow = [&](qint64 row) { picked = row; };
    chooser->pickRow(3); // the current row is reported like any other
    EXPECT_EQ(picked, 3);
    // The test made the chooser without a parent to delete it, so it deletes it itself, while the
    // captured variable is still alive.
    delete chooser;
}

// Three rules for the name in one run: it is cut while typing, an empty one is not sent, and
// spaces at both ends are trimmed before sending.
TEST_F(ChatSettingsTest, GroupNameEditsAreCutToSixteenAndNeverEmpty) {
    FMChatSettingViewController* panel = open(groupRow(1));
    ASSERT_NE(panel, nullptr);
    clickRow(panel, EventGroupName);
    FMTextField* editor = panel->editor();
    ASSERT_TRUE(editor->isVisible());
    editor->selectAll();
    // Seventeen letters, A to Q; the field keeps the first sixteen and the Q never gets in.
    QTest::keyClicks(editor, "ABCDEFGHIJKLMNOPQ"); // 17
    EXPECT_EQ(editor->text(), "ABCDEFGHIJKLMNOP");
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClick(editor, Qt::Key_Return); // empty: refused
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(requestCount("room/update"), 0);

    // The refused Return ended the edit, so the row is clicked again; the panel reuses the same
    // editor, and the pointer taken above stays good.
    clickRow(panel, EventGroupName);
    editor->selectAll();
    QTest::keyClicks(editor, "  New name ");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(waitForRequest("room/update"));
    EXPECT_EQ(api.lastRequest("room/update")->param("roomName"), "New name");
    // The sent name must also reach the local room record, not only the server.
    EXPECT_EQ(rooms->room(roomId)->name, "New name");
}

// A group name typed past sixteen characters stops there, and the panel says
// so in the interface's language; Return sends what the field holds.
TEST_F(ChatSettingsTest, AGroupNameStopsAtSixteenCharactersAndSaysSo) {
    const struct {
        const char* language;
        QString notice;
    } cases[] = {{"en", "At most 16 characters"}, {"zh", "最多可输入16个字"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // Set before the panel is opened and kept for the whole pass, so everything the panel says
        // in this pass is in this language.
        quibtest::InterfaceLanguage language(QString::fromLatin1(c.language));
        FMChatSettingViewController* panel = open(groupRow(1));
        ASSERT_NE(panel, nullptr);
        clickRow(panel, EventGroupName);
        FMTextField* editor = panel->editor();
        ASSERT_TRUE(editor->isVisible());
        // Collects the texts of all notices in the editor's window, so the check does not depend
        // on which one is on top or on how many there are.
        const auto shown = [&] {
            QStringList texts;
            for (FMHUD* hud : FMHUD::shownIn(editor->window())) texts << hud->text();
            return texts;
        };
        editor->selectAll();
        // Exactly sixteen characters, spaces included: 4 + 1 + 5 + 1 + 5. The limit is reached but
        // not passed, so no notice is due yet.
        QTest::keyClicks(editor, "Walk group renam");
        EXPECT_FALSE(shown().contains(c.notice)) << "nothing to say within the limit";
        QTest::keyClicks(editor, "ed");
        EXPECT_EQ(editor->text(), "Walk group renam");
        ASSERT_TRUE(waitUntil([&] {
            clock->advance(0.01); // the notice shows on the next turn of the clock
            return shown().contains(c.notice);
        })) << shown().join(" | ").toStdString();
        // Requests add up over both passes, so the wait below looks for one more than before, not
        // for a fixed count.
        const int sent = requestCount("room/update");
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return requestCount("room/update") == sent + 1; }, 10000));
        EXPECT_EQ(api.lastRequest("room/update")->param("roomName"), "Walk group renam");
        panel->hidePanel();
        // Runs past the notice's life, so that the next language starts with a window free of old
        // notices.
        clock->advance(FMHUD::kNoticeDuration + 1); // the notice goes
        QCoreApplication::processEvents();
    }
}

// Another member's change reaches the open panel while the user types in a
// row: the row shows the new value underneath, the editor stays with what
// was typed, and Return sends it.
TEST_F(ChatSettingsTest, ARowBeingEditedKeepsItsTypingThroughAnotherMembersChange) {
    const auto group = groupRow(1);
    FMChatSettingViewController* panel = open(group);
    ASSERT_NE(panel, nullptr);
    for (const QString& member : {me, QStringLiteral("500000")}) im.addRoomMember(group->userId, member);
    // The rename is posted only once this client is online, so that it has a connection to arrive
    // on.
    ASSERT_TRUE(waitUntil([&] { return im.isOnline(me); }));

    clickRow(panel, EventGroupName);
    FMTextField* editor = panel->editor();
    ASSERT_TRUE(editor->isVisible());
    editor->selectAll();
    QTest::keyClicks(editor, "Our draft");

    // An administrator renames the group meanwhile (902 in the room).
    auto rename = quibtest::chatRecord("500000", group->userId, 902, "Their name",
                                       QDateTime::currentMSecsSinceEpoch(), 2);
    rename.set_objectid(group->userId.toStdString());
    im.postGroupMessage(rename);
    // Looks the row up afresh on every poll, because a refill may move it; a missing row gives an
    // empty text, which keeps the wait going instead of indexing with -1.
    const auto nameRow = [&] {
        const auto& rows = panel->gridModel()->rows();
        const int at = rowOf(panel, EventGroupName);
        return at < 0 ? QString() : rows[at].thirdValue;
    };
    ASSERT_TRUE(waitUntil([&] { return nameRow() == "Their name"; }, 10000)) << nameRow().toStdString();
    EXPECT_TRUE(editor->isVisible()) << "the editor stays open";
    EXPECT_EQ(editor->text(), "Our draft");
    // A refill lays the rows out again, so the editor must still lie over the name row and not
    // over whatever took its old place.
    EXPECT_TRUE(itemRect(panel, EventGroupName).contains(editor->geometry().center())) << "over its row";

    // The typed draft wins over the newer name: Return sends the editor's text, not the value now
    // in the row.
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(waitForRequest("room/update"));
    EXPECT_EQ(api.lastRequest("room/update")->param("roomName"), "Our draft");
}

// Unlike the name, a description has its own editor of several lines, no sixteen character limit,
// and may be sent empty.
TEST_F(ChatSettingsTest, GroupDescriptionsAreEditedWrappedAndMayBeCleared) {
    FMChatSettingViewController* panel = open(groupRow(1));
    ASSERT_NE(panel, nullptr);
    // Kept as a baseline: once the long text is stored, the row has to be higher than this.
    const int oneLineRow = itemRect(panel, EventGroupDesc).height();
    clickRow(panel, EventGroupDesc);
    FMChatSettingTextView* editor = panel->descriptionEditor();
    ASSERT_TRUE(editor->isVisible());
    EXPECT_FALSE(panel->editor()->isVisible());
    EXPECT_TRUE(editor->hasFocus());
    const int oneLine = editor->height();
    const QString text = "A long description of the group that runs over several lines of the panel, "
                         "with no length limit at all";
    editor->selectAll();
    QTest::keyClicks(editor, text);
    EXPECT_GT(editor->height(), oneLine * 2) << "the editor grows with its lines";
    EXPECT_EQ(editor->horizontalScrollBar()->maximum(), 0) << "wrapped, not scrolled sideways";
    // Return ends the edit and sends it; it does not add a line, although the editor wraps over
    // several.
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(editor->isVisible());
    ASSERT_TRUE(waitForRequest("room/update"));
    EXPECT_EQ(api.lastRequest("room/update")->param("desc"), text);
    // The row grows only after the change has been stored and filled back in, hence the wait
    // instead of a direct check.
    EXPECT_TRUE(waitUntil([&] { return itemRect(panel, EventGroupDesc).height() > oneLineRow; }))
        << "the row shows the whole description";

    // Emptied and left with Tab: an empty description is sent.
    clickRow(panel, EventGroupDesc);
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->toPlainText(), text);
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClick(editor, Qt::Key_Tab);
    ASSERT_TRUE(waitForRequest("room/update", 2));
    // Checked apart from the value, because a missing field could also read as an empty text, and
    // then the description would not be cleared.
    EXPECT_TRUE(api.lastRequest("room/update")->hasParam("desc"));
    EXPECT_EQ(api.lastRequest("room/update")->param("desc"), "");
    EXPECT_TRUE(waitUntil([&] { return rooms->room(roomId)->desc.isEmpty(); }));
}

// Judges the arrow by its pixels, since it is only painted and there is no widget to ask for.
TEST_F(ChatSettingsTest, AnArrowShowsOnlyUnderThePointer) {
    FMChatSettingViewController* panel = open(friendRow());
    ASSERT_NE(panel, nullptr);
    const QRect row = itemRect(panel, EventQRCode);
    // A 15 by 15 square at the row's right end; 7 above and 7 below the centre line, with the line
    // itself, make the 15.
    const QRect arrow(row.right() - 15, row.center().y() - 7, 15, 15);
    auto darkPixels = [&] {
        QCoreApplication::processEvents();
        // Grabbed anew on each call, after pending events have run, so a repaint caused by the
        // hover is in the picture.
        const QImage image = panel->grid()->viewport()->grab().toImage();
        int dark = 0;
        for (int y = arrow.top(); y <= arrow.bottom(); ++y)
            for (int x = arrow.left(); x <= arrow.right(); ++x)
                if (qGray(image.pixel(x, y)) < 128) ++dark;
        return dark;
    };
    EXPECT_EQ(darkPixels(), 0);
    QTest::mouseMove(panel->grid()->viewport(), row.center());
    // The hover event is also sent by hand, so the view gets one whether or not the simulated
    // mouse move leads to it.
    QHoverEvent hover(QEvent::HoverMove, row.center(), row.center(), QPoint(0, 0));
    QCoreApplication::sendEvent(panel->grid()->viewport(), &hover);
    EXPECT_GT(darkPixels(), 0);
}
