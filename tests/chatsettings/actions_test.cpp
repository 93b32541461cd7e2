// What the rows send, against the test servers: expiry choices, the
// confirmation sheets, private mode with its password window, followed
// members, invitations, loads, the encryption type; and the server's own
// refusal of what a plain member may not do.

#include "ChatSettingsFixture.h"
#include "support/EndpointOutcome.h"
#include "support/InterfaceLanguage.h"

#include "api/FMGroupSettingsAPI.h"
#include "storage/FMHiddenChats.h"
#include "storage/JXMessageObject.h"
#include "storage/JXUserObject.h"
#include "ui/chatsettings/FMEncryptTypeListPanel.h"
#include "ui/chatsettings/FMSetPayPasswordWindow.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMPayPasswordTextField.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

using namespace chatsettingstest;

namespace {

// Looks once, without waiting, and sees visible windows only, so null also serves as proof that no
// password was asked for.
FMSetPayPasswordWindow* passwordWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<FMSetPayPasswordWindow*>(w); window && window->isVisible()) return window;
    return nullptr;
}

// Keys go straight to the field whatever has the focus, and non-digits are sent too, to exercise
// the field's own filter.
void typeDigits(FMSetPayPasswordWindow* window, const QString& digits) {
    QTest::keyClicks(window->mainView->passwordField, digits);
    QCoreApplication::processEvents();
}

} // namespace

TEST_F(ChatSettingsTest, ExpiryRowsSendTheirLifetimes) {
    FMChatSettingViewController* panel = open(groupRow(1));
    ASSERT_NE(panel, nullptr);
    // The position in this list is the row passed to setExpiry: row 1 sends "0.04", row 3 sends
    // "7".
    const QStringList values{"-1", "0.04", "1", "7", "30", "90", "365"};
    for (int row = 0; row < 7; ++row) {
        panel->reactor()->setExpiry(row);
        // Each choice sends one request, so at row 2 the wait is for a total of three and the last
        // must carry "1". Waiting in every pass keeps lastRequest from returning the previous
        // choice.
        ASSERT_TRUE(waitForRequest("room/update", row + 1));
        EXPECT_EQ(api.lastRequest("room/update")->param("chatRecordTimeOut"), values[row]);
        EXPECT_EQ(api.lastRequest("room/update")->param("roomId"), roomId);
    }
    EXPECT_EQ(rooms->room(roomId)->chatRecordTimeOut, "365");
}

TEST_F(ChatSettingsTest, FriendExpiryIsChosenBesideTheRowAndLeavesA932AndALocalNotice) {
    auto user = friendRow();
    // Stored before the panel opens, so that the chooser starts on the row for "7", which is row 3
    // counted from 0.
    user->chatRecordTimeOut = "7";
    ASSERT_TRUE(user->FDB_write());
    FMChatSettingViewController* panel = open(user);
    ASSERT_NE(panel, nullptr);
    clickRow(panel, EventExpiry);
    FMEncryptTypeListPanel* chooser = panel->expiryChooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->currentSelectRow(), 3); // "1周"
    EXPECT_EQ(chooser->dataSource(), FMChatSettings::expiryLabels());
    chooser->pickRow(1);
    ASSERT_TRUE(waitForRequest("friends/update"));
    const auto sent = api.lastRequest("friends/update");
    EXPECT_EQ(sent->param("toUserId"), peer);
    EXPECT_EQ(sent->param("chatRecordTimeOut"), "0.04");
    ASSERT_TRUE(waitUntil([&] { return !panel->isOpen(); })); // the panel closes

    // The friend is told with a 932; the notice line comes half a second later.
    auto ofType = [&](int type) {
        // Counts the messages of one type in the local conversation with the friend. It reads the
        // store anew at each call, so it can be polled.
        int n = 0;
        for (const auto& m : JXMessageObject().fetchAllMessageListWithUser(peer))
            if (m->type.toInt() == type) ++n;
        return n;
    };
    ASSERT_TRUE(waitUntil([&] { return ofType(932) == 1; }));
    // The clock has not moved since the choice, so the notice of type 10 must still be absent,
    // however long the wait for the 932 took in real time.
    EXPECT_EQ(ofType(10), 0);
    clock->advance(0.5);
    EXPECT_EQ(ofType(10), 1);
}

TEST_F(ChatSettingsTest, ThePlainMembersAsksAreRefusedByTheServer) {
    auto group = groupRow(3);
    FMChatSettingViewController* panel = open(group);
    ASSERT_NE(panel, nullptr);
    // Role 3 gets neither row, so the calls further down go to the reactor directly, past what the
    // panel offers.
    EXPECT_EQ(rowOf(panel, EventExpiry), -1);
    EXPECT_EQ(rowOf(panel, EventRemoveMembers), -1);
    auto* room = rooms->room(roomId);
    const int members = int(room->members.size());
    // Asked all the same (an old or altered client): the server says no.
    panel->reactor()->setExpiry(2);
    panel->reactor()->removeMembers({room->members.first().userId});
    // The reactor calls give the test no result, so a third request is built by hand and its
    // completion shows that the server answered with an error and not, say, a lost connection.
    auto notice = std::make_shared<FMSetGroupInfoAPI>();
    notice->roomId = roomId;
    notice->notice = "hello";
    notice->reportsFailure = false;
    bool refused = false;
    notice->completion = [&](const FMAPIResult& r) {
        if (quibtest::outcomeName(r) == "error") refused = true;
    };
    notice->request()();
    // Two "room/update" requests are expected, one from setExpiry and one from the notice. The
    // server's state is compared only after all three requests are in, since before that it would
    // be unchanged anyway.
    ASSERT_TRUE(waitUntil([&] { return refused && requestCount("room/member/delete") == 1 && requestCount("room/update") == 2; }));
    EXPECT_TRUE(room->chatRecordTimeOut.isEmpty());
    EXPECT_EQ(int(room->members.size()), members);
    EXPECT_TRUE(room->notices.isEmpty());
    // Each pass dismisses one box; the last one waits out the full limit, finds none and ends the
    // loop.
    while (answerSheet(true)) {} // the request layer's error texts
}

TEST_F(ChatSettingsTest, AnAdministratorRemovesOnlyLowerRanks) {
    // Role 2 for me and three others: 500000 owns the group, 500001 and 500002 are plain members.
    FMChatSettingViewController* panel = open(groupRow(2, 3));
    ASSERT_NE(panel, nullptr);
    QStringList offered;
    // Takes the place of the picker and answers at once with every candidate, so offered is filled
    // by the time clickRow returns.
    panel->pickMembers = [&](const QList<std::shared_ptr<FMUserModel>>& candidates, const QStringList&,
                             std::function<void(const QStringList&)> done) {
        for (const auto& c : candidates) offered << c->userId;
        done(offered);
    };
    clickRow(panel, EventRemoveMembers);
    // The owner (500000) and I are not offered; the two members are.
    EXPECT_EQ(offered, (QStringList{"500001", "500002"}));
    // Members are removed with one request each, so two picks make two requests, and four members
    // become two: the owner and me.
    ASSERT_TRUE(waitForRequest("room/member/delete", 2));
    ASSERT_TRUE(waitUntil([&] { return rooms->room(roomId)->members.size() == 2; }));
    // The server refuses the owner, whatever a client asks.
    panel->reactor()->removeMembers({"500000"});
    ASSERT_TRUE(waitForRequest("room/member/delete", 3));
    // The count is also 2 before the server has answered, so it proves something only once traffic
    // has settled.
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(rooms->room(roomId)->members.size(), 2);
    while (answerSheet(true)) {}
}

TEST_F(ChatSettingsTest, SheetsConfirmBeforeBlacklistDeleteLeaveAndClear) {
    // One row of the panel with the request it sends and one parameter to check. An empty value
    // means the expected id is known only at run time and is worked out from the parameter's name.
    struct Case {
        bool group;
        int event;
        const char* action;
        const char* param;
        const char* value;
        bool closesConversation;
    };
    // The first two cases share an action and differ in type alone, "0" against "2". Leaving a
    // group uses the same action as removing a member, with my own id.
    for (const Case& c : QList<Case>{{false, EventClearHistory, "tigase/emptyMyMsg", "type", "0", false},
                                     {false, EventClearBothSides, "tigase/emptyMyMsg", "type", "2", false},
                                     {true, EventClearGroupHistory, "room/member/setBeginMsgTime", "roomId", "", false},
                                     {false, EventBlacklist, "friends/blacklist/add", "toUserId", "", true},
                                     {false, EventDeleteFriend, "friends/delete", "toUserId", "", true},
                                     {true, EventLeaveGroup, "room/member/delete", "userId", "", true}}) {
        SCOPED_TRACE(c.action);
        FMChatSettingViewController* panel = open(c.group ? groupRow(3) : friendRow());
        ASSERT_NE(panel, nullptr);
        // Made anew for each panel and before any click, so its count starts at 0 in every case.
        QSignalSpy closed(panel, &FMChatSettingViewController::conversationClosed);
        // Needed because an action can come up twice: in the second case one "tigase/emptyMyMsg"
        // has already been recorded, so before is 1 and the confirmed click must bring it to 2.
        const int before = requestCount(c.action);
        clickRow(panel, c.event);
        ASSERT_TRUE(answerSheet(false)); // "取消": nothing sent
        // Gives a request sent by mistake time to arrive, or the unchanged count would prove
        // nothing.
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_EQ(requestCount(c.action), before);
        clickRow(panel, c.event);
        ASSERT_TRUE(answerSheet(true));
        ASSERT_TRUE(waitForRequest(c.action, before + 1));
        // With an empty value, "roomId" expects the group's id, "userId" expects me, and
        // "toUserId" falls through to the friend.
        const QString expected = QString::fromUtf8(c.value).isEmpty()
                                     ? (QString(c.param) == "roomId" ? roomId : QString(c.param) == "userId" ? me : peer)
                                     : QString::fromUtf8(c.value);
        EXPECT_EQ(api.lastRequest(c.action)->param(c.param), expected);
        ASSERT_TRUE(waitUntil([&] { return !panel->isOpen(); })); // every one hides the panel
        if (c.closesConversation) {
            ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; }));
            // A conversation is named by its userId, which for a group is the room's jid from
            // groupRow and not its roomId.
            EXPECT_EQ(closed.first().first().toString(), c.group ? panel->reactor()->user()->userId : peer);
        } else {
            // The panel may close before a stray signal comes, so absence is checked only after
            // things have settled.
            ASSERT_TRUE(quibtest::waitSettled());
            EXPECT_EQ(closed.count(), 0);
        }
        // Lets delays of up to half a second run out here, so they do not fall into the next case.
        clock->advance(0.5);
    }
}

// The password window's warning shows whole, every line of it inside the
// window, in either language.
TEST_F(ChatSettingsTest, ThePasswordWindowShowsItsWholeWarning) {
    for (const char* language : {"en", "zh"}) {
        SCOPED_TRACE(language);
        // Set before the panel opens, so that the panel, the sheet, the window and the expected
        // texts from L all use this language.
        quibtest::InterfaceLanguage shownIn{QString::fromLatin1(language)};
        FMChatSettingViewController* panel = open(friendRow());
        ASSERT_NE(panel, nullptr);
        clock->advance(0.5);
        clickRow(panel, EventFriendHidden);
        ASSERT_TRUE(answerSheet(true));
        FMSetPayPasswordWindow* window = passwordWindow();
        ASSERT_NE(window, nullptr);
        QCoreApplication::processEvents();
        const QLabel* warning = window->mainView->subTitleLabel;
        EXPECT_EQ(warning->text(), L("请牢记此密码，如果您忘记了您的密码，所有被隐藏的对话将会丢失。"));
        // heightForWidth gives the height the wrapped text needs at the label's present width; a
        // lower label would cut it off.
        EXPECT_GE(warning->height(), warning->heightForWidth(warning->width())) << "no line cut at top or bottom";
        // The label sits inside nested widgets, so its position is translated to the window's
        // coordinates before comparing.
        const QRect inWindow(warning->mapTo(window, QPoint(0, 0)), warning->size());
        EXPECT_TRUE(window->rect().contains(inWindow));
        const QWidget* field = window->mainView->passwordField;
        // QRect's bottom is top plus height minus 1: a label at 40 with height 30 ends at 69, and
        // a field starting at 70 passes.
        EXPECT_GE(field->mapTo(window, QPoint(0, 0)).y(), inWindow.bottom()) << "the field below the warning";
        window->closeWindow();
        panel->hidePanel();
        // The slide runs on the manual clock, so without this step the panel would not finish
        // closing and the wait below would fail.
        clock->advance(FMChatSettingViewController::kSlideSeconds);
        ASSERT_TRUE(waitUntil([&] { return !panel->isOpen(); }));
    }
}

TEST_F(ChatSettingsTest, PrivateModeWithoutAPasswordAsksTwiceOnItsOwnWindowThenHides) {
    FMChatSettingViewController* panel = open(friendRow());
    ASSERT_NE(panel, nullptr);
    clock->advance(0.5);
    // "取消" puts the switch back and sends nothing.
    clickRow(panel, EventFriendHidden);
    ASSERT_TRUE(answerSheet(false));
    EXPECT_EQ(passwordWindow(), nullptr);
    clock->advance(0.5);

    clickRow(panel, EventFriendHidden);
    ASSERT_TRUE(answerSheet(true));
    FMSetPayPasswordWindow* window = passwordWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->mainView->titleLabel->text(), L("设置密码"));
    // Eight keys but six digits: the "a" and the "-" are dropped, and the sixth digit completes
    // 123456 without a confirming key.
    typeDigits(window, "12a34-56");
    EXPECT_EQ(window->mainView->titleLabel->text(), L("再次输入密码"));
    EXPECT_TRUE(window->mainView->passwordField->text().isEmpty());
    typeDigits(window, "654321"); // different: said here, on the password window
    EXPECT_EQ(window->mainView->errorLabel->text(), L("两次密码输入不一致"));
    EXPECT_TRUE(window->isVisible());
    // Nothing may go out while the two entries disagree.
    EXPECT_EQ(requestCount("user/setHideChatPassword"), 0);
    // The first entry still stands after the mismatch, so typing it once more is enough to finish.
    typeDigits(window, "123456");
    EXPECT_FALSE(window->isVisible());

    ASSERT_TRUE(waitForRequest("friends/member/setHideChatSwitch"));
    // Checked as soon as the switch request is in: the password must have been sent by then, and
    // only once.
    EXPECT_EQ(requestCount("user/setHideChatPassword"), 1);
    // The wire form is the endpoint's (the six digits); the local side keeps
    // only a salted digest of them.
    EXPECT_EQ(api.lastRequest("user/setHideChatPassword")->param("password"), "123456");
    EXPECT_EQ(api.lastRequest("friends/member/setHideChatSwitch")->param("hideChatSwitch"), "1");
    EXPECT_EQ(api.lastRequest("friends/member/setHideChatSwitch")->param("toUserId"), peer);
    const QString kept = session->profile()->hideChatPassword;
    // Searches for the digits anywhere in the kept text, so a prefix or suffix around them would
    // not hide them.
    EXPECT_FALSE(kept.contains("123456"));
    EXPECT_TRUE(FMHiddenChats::matchesPassword("123456", kept));
    EXPECT_FALSE(FMHiddenChats::matchesPassword("654321", kept));
    QSettings settings;
    // Goes through all keys and not one known name, so a copy of the digits saved under a new key
    // fails too.
    for (const QString& key : settings.allKeys()) EXPECT_FALSE(settings.value(key).toString().contains("123456")) << key.toStdString();
    ASSERT_TRUE(waitUntil([&] { return !panel->isOpen(); }));
}

TEST_F(ChatSettingsTest, PrivateModeWithAPasswordActsAtOnce) {
    // Filled in before the panel opens; with it the switch sends its request straight away, with
    // no sheet to answer and no password request.
    session->profile()->hideChatPassword = "kept";
    FMChatSettingViewController* panel = open(groupRow(3));
    ASSERT_NE(panel, nullptr);
    clock->advance(0.5);
    clickRow(panel, EventGroupHidden);
    ASSERT_TRUE(waitForRequest("room/member/setHideChatSwitch"));
    EXPECT_EQ(api.lastRequest("room/member/setHideChatSwitch")->param("hideChatSwitch"), "1");
    EXPECT_EQ(requestCount("user/setHideChatPassword"), 0);
}

TEST_F(ChatSettingsTest, ThePasswordPageReportsEachEntryWithItsType) {
    FMPayPasswordViewController page;
    QList<QPair<quint64, QString>> reports;
    page.didInputFinishAction = [&](quint64 type, const QString& digits) { reports << qMakePair(type, digits); };
    page.setType(1);
    QWidget* view = page.view();
    view->show();
    view->activateWindow();
    // A widget has keyboard focus only in an active window, so the focus check has to wait for
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view));
    EXPECT_EQ(page.mainView()->titleLabel->text(), L("再次输入密码"));
    EXPECT_TRUE(page.mainView()->passwordField->hasFocus()) << "typing goes to the digits at once";
    // Typed into whatever holds the focus, unlike typeDigits, to show that the page needs no click
    // first. The letter, dash and space are dropped, which leaves 123456 and a single report.
    QTest::keyClicks(QApplication::focusWidget(), "1x2-34 56");
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first(), qMakePair(quint64(1), QString("123456")));
    page.setType(0);
    EXPECT_EQ(page.mainView()->titleLabel->text(), L("设置密码"));
    page.setType(7); // other values keep the title
    EXPECT_EQ(page.mainView()->titleLabel->text(), L("设置密码"));
}

TEST_F(ChatSettingsTest, FollowChangesDeleteThenAddThenSaySoOnce) {
    auto group = groupRow(3, 3);
    FMChatSettingViewController* panel = open(group);
    ASSERT_NE(panel, nullptr);
    auto* room = rooms->room(roomId);
    // Added after the panel's first load, and expected to reach the picker as its preselection.
    room->follows << QJsonObject{{"id", "f1"}, {"userId", me}, {"toUserId", "500001"}};
    QStringList preselected;
    // Starting from 500001 and answering with 500002 alone forces both a removal and an addition
    // in one go.
    panel->pickMembers = [&](const QList<std::shared_ptr<FMUserModel>>&, const QStringList& chosen,
                             std::function<void(const QStringList&)> done) {
        preselected = chosen;
        done({"500002"}); // one off, one on
    };
    panel->reactor()->updateDataSource();
    auto stored = panel->reactor()->user();
    // The flag is set on the user object the reactor holds, so updateDataSource has to run again
    // before the row is looked up and clicked.
    stored->offlineNoPushMsg = true;
    panel->reactor()->updateDataSource();
    clickRow(panel, EventFollowMembers);
    ASSERT_TRUE(waitForRequest("room/member/follow"));
    EXPECT_EQ(preselected, QStringList{"500001"});
    QStringList order;
    // Keeps the follow requests and leaves out other member calls such as the list. The wait above
    // was for the last of the three, so the order is complete here.
    for (const auto& r : api.requests())
        if (r.action.startsWith("room/member/") && r.action.contains("follow")) order << r.action;
    EXPECT_EQ(order, (QStringList{"room/member/get/follow", "room/member/delete/follow", "room/member/follow"}));
    ASSERT_TRUE(waitUntil([&] { return !panel->isOpen(); }));
}

TEST_F(ChatSettingsTest, InvitationBodyAndOneLoadAtATime) {
    FMChatSettingViewController* panel = open(groupRow(1));
    ASSERT_NE(panel, nullptr);
    FMChatSettingReactor* reactor = panel->reactor();
    // Opening has already loaded once, so the later counts are taken relative to this.
    const int loads = requestCount("room/get");
    panel->reactor()->invite({peer, "600001"});
    ASSERT_TRUE(waitForRequest("room/member/update"));
    const auto body = api.lastRequest("room/member/update");
    EXPECT_EQ(body->param("roomId"), roomId);
    EXPECT_EQ(body->param("inviteUserId"), me);
    // The ids travel as a JSON array inside a text parameter; parsing it makes the check
    // independent of spacing.
    EXPECT_EQ(QJsonDocument::fromJson(body->param("text").toUtf8()).array(), (QJsonArray{peer, "600001"}));
    EXPECT_EQ(body->param("version"), "1");
    EXPECT_EQ(body->param("operationType"), "2");
    ASSERT_TRUE(waitForRequest("room/get", loads + 1)); // the rows follow the new members
    ASSERT_TRUE(waitUntil([&] { return !reactor->isLoading(); }));

    EXPECT_TRUE(reactor->loadData());
    EXPECT_FALSE(reactor->loadData()); // refused while one runs
    ASSERT_TRUE(waitUntil([&] { return !reactor->isLoading(); }));
    // One load came from the invitation and one from the accepted loadData, so the refused call
    // sent nothing.
    EXPECT_EQ(requestCount("room/get"), loads + 2);

    // Meant for the next "room/get" only; the load after it runs normally again.
    api.queueReply("room/get", CannedReply::error(1040103, "no"));
    EXPECT_TRUE(reactor->loadData());
    ASSERT_TRUE(answerSheet(true)) << "the refusal is said";
    ASSERT_TRUE(waitUntil([&] { return !reactor->isLoading(); }));
    EXPECT_EQ(requestCount("room/get"), loads + 3);
    EXPECT_TRUE(reactor->loadData()); // runs again after a failure
    ASSERT_TRUE(waitUntil([&] { return !reactor->isLoading(); }));
    while (answerSheet(true)) {}
}

TEST_F(ChatSettingsTest, EncryptionTypeChoicesSendForAFriendOnly) {
    FMChatSettingViewController* panel = open(friendRow());
    ASSERT_NE(panel, nullptr);
    // Opened directly and not by a click; the first item's rectangle only gives the place.
    panel->showEncryptTypeChooser(panel->itemRect(0));
    FMEncryptTypeListPanel* chooser = panel->encryptTypeChooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->dataSource(), panel->reactor()->encryptTypeDataSource());
    EXPECT_EQ(chooser->currentSelectRow(), 0);
    chooser->pickRow(1);
    ASSERT_TRUE(waitForRequest("friends/modify/encryptType"));
    EXPECT_EQ(api.lastRequest("friends/modify/encryptType")->param("encryptType"), "1");
    EXPECT_EQ(api.lastRequest("friends/modify/encryptType")->param("toUserId"), peer);

    panel->hidePanel();
    // The friend's panel slides away before the group's opens over the same host.
    clock->advance(0.25);
    FMChatSettingViewController* groupPanel = open(groupRow(1));
    groupPanel->showEncryptTypeChooser(groupPanel->itemRect(0));
    groupPanel->encryptTypeChooser()->pickRow(1);
    ASSERT_TRUE(quibtest::waitSettled());
    // Still 1 from the friend's choice: the group's chooser accepts a pick but sends neither
    // request.
    EXPECT_EQ(requestCount("friends/modify/encryptType"), 1);
    EXPECT_EQ(requestCount("room/updateEncryptType"), 0);
}
