// Failures the signed-in user meets in the main window, each reached by
// clicks and keys: a request that gets no usable reply says so in the
// interface's language; the loading overlay stays while a request the user
// waits for runs, whatever background requests end meanwhile; the own
// avatar without a picture opens no empty viewer; alerts raised while the
// group-creation window is in front outlive it (the server's note on the
// invitation, and an ended login that still relaunches).
#include "ChatControlsFixture.h"

#include "api/TestMeetingService.h"
#include "app/AppWiring.h"
#include "app/FMWidgetsUserInterface.h"
#include "files/FMImageLoader.h"
#include "foundation/versionManage.h"
#include "support/InterfaceLanguage.h"
#include "ui/cards/FMUserInfoPanel.h"
#include "ui/chat/FMChatWindowActions.h"
#include "ui/chatsettings/FMChatSettingViewController.h"
#include "ui/chatsettings/FMChatSettingsRows.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMImagePreview.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/kit/FMSearchNavView.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/ProfilePhotoView.h"
#include "ui/pickers/FMFriendPickerViews.h"
#include "support/ShownWindows.h"

#include <QBuffer>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <utility>

using namespace chatcontrols;

namespace {

// A text as the interface shows it in `language` ("zh", "en").
QString textIn(const char* language, const char* key) {
    // The lookup has to run while `scoped` is alive. The returned QString is built before the
    // scope object is destroyed, so callers get the text of `language` whatever language they are
    // in themselves.
    quibtest::InterfaceLanguage scoped{QString::fromLatin1(language)};
    return L(key);
}

// Boxes that were closed but not yet deleted still turn up in allWidgets(); the visibility check
// keeps them out, so the count is of alerts the user can see.
QList<QMessageBox*> shownAlerts() {
    QList<QMessageBox*> out;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) out << box;
    return out;
}

using quibtest::shownWindow;

class FailureNotices : public ChatControls {
protected:
    // Filled by beforeSignIn. Tests look the room up again by its id rather than keeping the
    // reference addRoom returned.
    QString groupJid, groupRoomId;
    // Alice owns a group with Bob before she signs in.
    void beforeSignIn(const QString& alice) override {
        // The group has to be set up on both sides: `rooms` holds its record with name and id,
        // `im` holds its members under the same jid.
        const auto& room = rooms->addRoom("Team", alice, {bob});
        im.addRoomMember(room.jid, alice);
        im.addRoomMember(room.jid, bob);
        groupJid = room.jid;
        groupRoomId = room.id;
    }

    // The group, listed by Bob's message in it.
    QString listedGroup(QString* roomId = nullptr) {
        // Needs beforeSignIn to have run, since the looked-up room is dereferenced at once.
        const auto& room = *rooms->room(groupRoomId);
        im.postGroupMessage(mainwindowtest::textMessage(bob, room.jid, "hello team", "fn-group-1"));
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void. On a timeout the failure is recorded and the jid is still returned.
        EXPECT_TRUE(waitUntil([&] { return rowOf(room.jid) >= 0; }, 10000));
        if (roomId) *roomId = room.id;
        return room.jid;
    }

    // The chat's settings panel, opened with its title bar button and slid in.
    FMChatSettingViewController* openSettings(JXChatViewController* chat) {
        QTest::mouseClick(chat->navigationBar()->rightButton(), Qt::LeftButton);
        FMChatSettingViewController* panel = nullptr;
        // The panel is looked up again on each poll, as it need not exist right after the click.
        // The order of the conditions matters: each pointer is checked before it is used.
        waitUntil([&] {
            panel = FMChatSettingViewController::panelOf(chat->baseView());
            return panel && panel->isOpen() && panel->reactor() && !panel->reactor()->isLoading() &&
                   panel->gridModel()->rowCount() > 0 && panel->grid()->isVisible();
        }, 10000);
        // Slid in, its rows refilled by whatever the opening fetched, and past
        // the switches' lock after the last filling.
        if (!panel) return nullptr;
        // Starts at the present moment, not at zero: the last filling may have happened just
        // before the connection below was made. Even if no further reset comes, the whole lock
        // time is waited out; each reset starts it anew.
        double filledAt = FMKit::clock().monotonic();
        // Context object for the connection. It is declared after `filledAt` and so destroyed
        // before it, which ends the connection before the variable the lambda refers to is gone.
        QObject fills;
        QObject::connect(panel->gridModel(), &QAbstractItemModel::modelReset, &fills,
                         [&] { filledAt = FMKit::clock().monotonic(); });
        // The lock is only polled once the application has settled. If either wait fails the
        // caller gets null, and its ASSERT_TRUE stops the test before it clicks switches that
        // would not react.
        const bool ready = quibtest::waitSettled() && waitUntil([&] {
            return !panel->isSliding() &&
                   FMKit::clock().monotonic() - filledAt >= FMChatSettingViewController::kSwitchLockSeconds;
        }, 5000);
        return ready ? panel : nullptr;
    }

    // Clicks the first cell with this event type. A missing cell is recorded as a test failure,
    // but the caller goes on, so its next wait or check will usually fail as well.
    static void clickCell(FMChatSettingViewController* panel, int eventType) {
        const auto& cells = panel->gridModel()->rows();
        for (int i = 0; i < cells.size(); ++i) {
            if (cells[i].eventType != eventType) continue;
            const QRect r = panel->itemRect(i);
            const auto cell = panel->gridModel()->valueAt(i);
            // Switches and buttons are hit in the middle of their own drawn area, which is only
            // part of the cell; for other cells the middle of the whole cell will do.
            const QPoint at = cell.cellType == CellSwitch   ? FMChatSettingsRows::switchRect(r).center()
                              : cell.cellType == CellButton ? FMChatSettingsRows::buttonRect(r).center()
                                                            : r.center();
            QTest::mouseClick(panel->grid()->viewport(), Qt::LeftButton, {}, at);
            QCoreApplication::processEvents();
            return;
        }
        ADD_FAILURE() << "no cell " << eventType;
    }

    // The loading overlay is up.
    static bool loadingShown() { return FMHUD::shared()->isVisible(); }
};

} // namespace

// Runs three failures one after the other on the same open panel. Each pass puts the service back
// in order before the next, so the passes depend on the clean-up inside the loop.
TEST_F(FailureNotices, ARenameWithoutAUsableReplySaysWhyInTheInterfacesLanguage) {
    QString roomId;
    const QString group = listedGroup(&roomId);
    JXChatViewController* chat = openByClick(group);
    ASSERT_TRUE(chat);
    FMChatSettingViewController* panel = openSettings(chat);
    ASSERT_TRUE(panel);

    // Set only by the case that stops the service, so that the loop resumes it after that case and
    // leaves it alone after the others.
    bool stopped = false;
    struct Case {
        const char* name;
        const char* language;
        std::function<void()> fail; // how the service fails the next "room/update"
        const char* said;
    };
    const Case cases[] = {
        {"the connection dropped", "zh", [&] { api.dropConnections("room/update", true); },
         "无法连接服务器，请稍后重试"},
        {"the server's port closed", "en",
         [&] {
             api.stop();
             stopped = true;
         },
         "无法连接服务器，请稍后重试"},
        {"an error page", "en",
         [&] { api.queueReply("room/update", quibtest::CannedReply::raw("<html>bad gateway</html>", "text/html", 502)); },
         "请求失败，请稍后重试"},
    };
    int attempt = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Worked out before the loop's own `language` exists, so the two language scopes follow
        // each other and do not overlap. The first case expects the Chinese text; the second
        // expects the English text for the same key.
        const QString expected = textIn(c.language, c.said);
        quibtest::InterfaceLanguage language{QString::fromLatin1(c.language)};
        clickCell(panel, EventGroupName);
        FMTextField* editor = panel->editor();
        ASSERT_TRUE(editor && editor->isVisible());
        // Typing then replaces the old name instead of adding to it. The passes send "Renamed 1",
        // "Renamed 2" and "Renamed 3".
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("Renamed %1").arg(++attempt));
        // The failure is set up only now, between typing and Return, so that it meets the rename
        // itself and not the requests that filled the panel.
        c.fail();
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_TRUE(waitUntil([&] { return notices().contains(expected); }, 20000))
            << "shown: " << notices().join(" | ").toStdString();
        api.dropConnections("room/update", false);
        // Reads the flag and clears it in one step, so one stop leads to one resume. It is fatal
        // if the service does not come back, because the next case needs it to answer.
        if (std::exchange(stopped, false)) {
            ASSERT_TRUE(api.resume());
        }
        EXPECT_EQ(rooms->room(roomId)->name, "Team") << "nothing was renamed";
        // The notice goes by itself; the next attempt starts on a clear window.
        ASSERT_TRUE(waitUntil([&] { return !notices().contains(expected); }, 10000));
    }
}

// The order is the point here: one awaited request is held open, other requests start and end
// during that time, and only then is the overlay checked, first for being there and then for going
// away.
TEST_F(FailureNotices, TheLoadingOverlayStaysUntilTheRequestTheUserWaitsForEnds) {
    ASSERT_NO_FATAL_FAILURE(bobWrites());
    sendText(carol, me, "hi from Carol", "fn-carol-1");
    ASSERT_TRUE(waitUntil([&] { return rowOf(carol) >= 0; }, 10000));
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMChatSettingViewController* panel = openSettings(chat);
    ASSERT_TRUE(panel);
    // Pinning's answer is held until the test has seen the overlay.
    api.holdReplies("friends/update/OfflineNoPushMsg", true);
    clickCell(panel, EventFriendPin);
    ASSERT_TRUE(waitUntil([&] { return api.requestsFor("friends/update/OfflineNoPushMsg").size() == 1; }, 10000));
    // Meanwhile Carol's chat opens: its own requests run in the background
    // (nobody waits for them) and end at once.
    const auto askedForCarol = [&] {
        // The path alone would prove nothing, since "user/get" can be asked about other users too;
        // only a request carrying Carol's id counts.
        for (const auto& r : api.requestsFor("user/get"))
            if (r.param("userId") == carol) return true;
        return false;
    };
    ASSERT_TRUE(openByClick(carol));
    ASSERT_TRUE(waitUntil(askedForCarol, 5000));
    // Their answers arrived and were handled: only the pinning's request is out.
    ASSERT_TRUE(waitUntil([] { return FMHTTPTransport::requestsInFlight() == 1; }, 5000));
    // Lets whatever the finished requests queued run first. If their ending took the overlay down,
    // it would be down before the check that follows.
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_TRUE(waitUntil([&] { return loadingShown(); }, 5000)) << "shown a second after the pinning started, while it waits";
    EXPECT_EQ(FMHTTPTransport::requestsInFlight(), 1) << "the pinning still waits";
    // The count shows that exactly one reply was held, so the overlay's disappearance below can be
    // put down to the pinning's answer.
    ASSERT_EQ(api.releaseHeldReplies("friends/update/OfflineNoPushMsg"), 1);
    EXPECT_TRUE(waitUntil([&] { return !loadingShown(); }, 10000)) << "gone when the pinning ended";
}

// The same click is made twice, before and after the service has a file at the picture's path, so
// the only thing that differs is the picture.
TEST_F(FailureNotices, TheOwnAvatarOpensItsPictureLargerAndNothingWithoutOne) {
    const auto openOwnCard = [&]() -> FMUserInfoPanel* {
        QTest::mouseClick(main()->avatarView(), Qt::LeftButton);
        FMUserInfoPanel* card = nullptr;
        // The assignment inside the condition keeps the latest card. On a timeout the result may
        // be null, which the callers check.
        waitUntil([&] { return (card = main()->avatarCard()) && card->isVisible(); }, 5000);
        return card;
    };
    const auto previews = [] {
        int n = 0;
        // Each widget adds 1 if it is a visible preview and 0 otherwise: three top-level windows
        // with one visible preview among them give 1.
        for (QWidget* w : QApplication::topLevelWidgets()) n += qobject_cast<FMImagePreview*>(w) && w->isVisible();
        return n;
    };

    const QString address = ProfilePhotoView::getUserHeadImgUrlStringWithUserID(me, false);
    ASSERT_TRUE(address.startsWith(api.fileUrl(QString()))) << address.toStdString();
    // What is left after the service's base address, in the form the service uses for its requests
    // and files. With a base of 25 characters, an address of 60 leaves the last 35.
    const QString path = address.mid(api.fileUrl(QString()).size());

    // No picture on the server: the click opens nothing.
    quibtest::DeliveredReplies pictures(FMImageLoader::shared()->network());
    // Opened only after `pictures` is watching the loader's network, so that the answer to this
    // card's request is counted.
    FMUserInfoPanel* card = openOwnCard();
    ASSERT_TRUE(card);
    ProfilePhotoView* avatar = card->mainView()->headImgView;
    ASSERT_TRUE(waitUntil([&] { return !api.requestsFor(path).isEmpty(); }, 10000)) << "the card asked for the picture";
    // Having asked is not enough: until the answer is in, an avatar without a picture could just
    // be one still loading, and the click would test the wrong state.
    ASSERT_TRUE(waitUntil([&] { return pictures.count(path) > 0; }, 10000)) << "and got its answer";
    ASSERT_TRUE(quibtest::waitIdle());
    ASSERT_FALSE(avatar->hasPicture());
    QTest::mouseClick(avatar, Qt::LeftButton);
    // A viewer could open a little after the click. Counting zero only means something once the
    // pending work is done.
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_EQ(previews(), 0) << "no empty viewer for a user without a picture";
    // Closing may hide the card or delete it. The guarded pointer turns null on deletion, so the
    // wait accepts both without touching a dead object.
    QPointer<FMUserInfoPanel> closing(card);
    QTest::keyClick(card, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !closing || !closing->isVisible(); }, 5000));

    // With a picture: the same click shows it larger.
    QImage picture(64, 64, QImage::Format_RGB32);
    // A new QImage of this size has undefined pixels until it is filled.
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    picture.save(&out, "PNG");
    // Stored under the very path that gave no picture before, so the card's address stays the same
    // and only the answer changes.
    api.setFile(path, png, "image/png");
    card = openOwnCard();
    ASSERT_TRUE(card);
    avatar = card->mainView()->headImgView;
    // Passes only if the empty result of the first opening is not kept for the second.
    ASSERT_TRUE(waitUntil([&] { return avatar->hasPicture(); }, 10000)) << "the card shows the picture";
    QTest::mouseClick(avatar, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return previews() == 1; }, 5000));
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* preview = qobject_cast<FMImagePreview*>(w); preview && preview->isVisible()) {
            EXPECT_EQ(preview->url(), address);
            // Closed here so that no viewer is left standing after the test. topLevelWidgets()
            // returned its own list, so closing a window does not disturb the loop.
            preview->closeWindow();
        }
}

TEST_F(FailureNotices, AlertsRaisedOverTheGroupCreationWindowOutliveIt) {
    const QString jidPattern = "^[0-9a-f]{32}$";
    struct Case {
        const char* name;
        std::function<void()> serverSays; // how "room/member/update" answers
        QString alert;
        bool relaunches;
    };
    const Case cases[] = {
        {"the server's note on the invitation", [&] { rooms->setInviteMessage("Bob has to approve"); },
         "Bob has to approve", false},
        {"an ended login",
         [&] { api.queueReply("room/member/update", quibtest::CannedReply::error(1030101, "expired").after(500)); },
         L("你的帐号已过期，请重新登录"), true},
    };
    // The invitation's answer takes a moment, as the form is in front again.
    const auto invite = api.handler("room/member/update");
    // Wraps the handler that was there: the answer's content stays as it was and only 500 ms are
    // added. The queued error of the second case carries the same delay itself, so in both cases
    // the form is back in front before the answer comes.
    api.setHandler("room/member/update", [invite](const quibtest::RecordedRequest& r) {
        quibtest::CannedReply reply = invite(r);
        reply.delayMs = 500;
        return reply;
    });
    int starts = 0, quits = 0;
    auto* screens = static_cast<FMWidgetsUserInterface*>(AppWiring::userInterface());
    // A relaunch is only counted, not carried out: no process is started and the test program does
    // not quit. Returning true reports the start as successful.
    screens->setStarter([&](const QString&, const QStringList&) { ++starts; return true; });
    screens->setQuitter([&] { ++quits; });
    // Numbers the groups and is also the total of invitation requests expected so far: 1 in the
    // first pass, 2 in the second.
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.serverSays();
        // "+" in the conversation list, then "发起群聊".
        QTest::mouseClick(list()->searchView()->searchButton(), Qt::LeftButton);
        QMenu* menu = list()->addPanel();
        ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }, 10000));
        QAction* newGroup = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == L("发起群聊")) newGroup = a;
        ASSERT_TRUE(newGroup);
        // The click lands on the menu at the entry's place, as a user's would, instead of
        // triggering the action directly.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(newGroup).center());
        FMCreatGroupWindow* form = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (form = shownWindow<FMCreatGroupWindow>()) != nullptr; }, 5000));
        // The form closes during this pass and may be deleted then, so the checks after this point
        // go through the guarded pointer.
        QPointer<FMCreatGroupWindow> formAlive(form);
        QTest::keyClicks(form->nameField, QStringLiteral("Hikers %1").arg(++made));
        QTest::mouseClick(form->confirmButton, Qt::LeftButton);
        FMMultipleSelectFriendWindow* picker = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (picker = shownWindow<FMMultipleSelectFriendWindow>()) != nullptr; }, 5000));
        FMListView* rows = picker->mainView()->listTableView;
        int bobRow = -1;
        // The list may still be empty when the picker appears, so Bob's row is searched anew on
        // each poll until he is listed.
        ASSERT_TRUE(waitUntil([&] {
            const auto& listed = picker->pick()->listModel()->rows();
            for (int r = 0; r < listed.size(); ++r)
                if (listed[r].userId == bob) bobRow = r;
            return bobRow >= 0;
        }, 10000));
        // A row outside the visible part has its rectangle outside the viewport, and a click there
        // would miss it.
        rows->scrollTo(rows->model()->index(bobRow, 0));
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->model()->index(bobRow, 0)).center());
        QPointer<FMMultipleSelectFriendWindow> pickerAlive(picker);
        QTest::mouseClick(picker->mainView()->confirmButton, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !pickerAlive || !pickerAlive->isVisible(); }, 5000));
        // The picker gone, the desktop gives the form the focus back (the
        // offscreen platform does not do it by itself).
        if (formAlive) QApplication::setActiveWindow(formAlive);
        ASSERT_TRUE(waitUntil([&] { return api.requestsFor("room/member/update").size() == made; }, 10000));
        EXPECT_TRUE(formAlive && formAlive->isVisible() && QApplication::activeWindow() == formAlive)
            << "the form is in front while the invitation waits for its answer";

        // The group is made and the window that asked for it closes.
        ASSERT_TRUE(waitUntil([&] { return api.requestsFor("room/member/update").size() == made; }, 10000));
        ASSERT_TRUE(waitUntil([&] { return !formAlive || !formAlive->isVisible(); }, 10000)) << "the window closed";
        ASSERT_TRUE(waitUntil([&] { return !shownAlerts().isEmpty(); }, 10000));
        // The list is read again after things settle, not taken from the wait above: an alert that
        // went away together with the form would have been seen there but be missing here.
        ASSERT_TRUE(quibtest::waitSettled());
        QList<QMessageBox*> alerts = shownAlerts();
        ASSERT_EQ(alerts.size(), 1) << "one alert, still up";
        QMessageBox* alert = alerts.first();
        EXPECT_EQ(alert->text(), c.alert);
        EXPECT_TRUE(alert->parentWidget() == nullptr || alert->parentWidget()->isVisible());
        // The counter runs on across the cases, so each compares with its own starting value: 0
        // stays 0 for the note, and 0 becomes 1 for the ended login.
        const int startsBefore = starts;
        QTest::mouseClick(alert->buttons().first(), Qt::LeftButton);
        ASSERT_TRUE(quibtest::waitIdle());
        EXPECT_TRUE(shownAlerts().isEmpty());
        EXPECT_EQ(starts - startsBefore, c.relaunches ? 1 : 0) << "the ended login relaunches";
    }
    // Counted over both cases: the ended login quits once and the note does not quit at all.
    EXPECT_EQ(quits, 1);
    // The earlier functions refer to the local counters, which end with this test, while the
    // interface object lives on. These replacements capture nothing.
    screens->setStarter([](const QString&, const QStringList&) { return true; });
    screens->setQuitter([] {});
}

TEST_F(FailureNotices, AMeetingRoomThatDoesNotOpenIsTold) {
    quibtest::TestMeetingService meetings(api);
    struct Restore {
        // Read when `restore` is built, which is before the test sets its own server below. The
        // destructor also runs when a failed ASSERT leaves the test early, so the shared settings
        // do not leak into other tests.
        QString server = versionManage::sharedInstance()->jitsiServer();
        ~Restore() {
            versionManage::sharedInstance()->setJitsiServer(server);
            versionManage::sharedInstance()->setIsOpenCluster(QVariant());
        }
    } restore;
    // The cluster names the meeting server once the meeting starts.
    versionManage::sharedInstance()->setJitsiServer("https://meet.test/");
    versionManage::sharedInstance()->setIsOpenCluster(1);
    ASSERT_NO_FATAL_FAILURE(bobWrites());
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    // Audio call, Bob ticked, OK.
    const auto startWithBob = [&] {
        // Reports failure by returning false, since a fatal assertion cannot be used in a lambda
        // that returns a value; the callers assert the result.
        QTest::mouseClick(chat->windowActions()->audioCallButton(), Qt::LeftButton);
        JXSelectUserViewController* picker = nullptr;
        if (!waitUntil([&] {
                // Pickers from earlier calls may still be children of the window, so only one
                // whose overlay is visible is taken.
                for (auto* p : app->window()->findChildren<JXSelectUserViewController*>())
                    if (p->overlay() && p->overlay()->isVisible()) picker = p;
                return picker != nullptr;
            }, 5000))
            return false;
        int row = -1;
        for (int r = 0; r < picker->model()->rowCount(); ++r)
            if (picker->model()->valueAt(r).userId == bob) row = r;
        if (row < 0) return false;
        QCoreApplication::processEvents();
        FMListView* rows = picker->tableView();
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(picker->model()->index(row)).center());
        // The button is found by its text in the language in force at the time of the call, which
        // lets the same helper work in both passes of the language loop below.
        for (auto* b : picker->overlay()->findChildren<QAbstractButton*>())
            if (b->text() == L("确 定") && b->isVisible()) {
                QTest::mouseClick(b, Qt::LeftButton);
                return true;
            }
        return false;
    };

    // The cluster's server is plain http: Bob is invited, the room does not
    // open, and the user hears why.
    meetings.setMeetUrl("http://cluster.test/");
    ASSERT_TRUE(startWithBob());
    ASSERT_TRUE(waitUntil([&] { return sentByMe(120).size() == 1; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return notices().contains(L("会议服务器不是 https 地址，无法发起会议")); }, 5000))
        << notices().join(" | ").toStdString();
    // The plain http address must not even have been handed to the desktop.
    EXPECT_TRUE(desktop.opened.isEmpty());

    // An https room, but no browser on this desktop: the address is told in
    // the interface's language, to be opened by hand.
    meetings.setMeetUrl("https://cluster.test/");
    // Opening now fails, yet each attempt is still recorded in `opened`. That is how the loop
    // learns the room's address: the first pass takes the count from 0 to 1, the second from 1 to
    // 2.
    desktop.opens = false;
    for (const char* language : {"en", "zh"}) {
        SCOPED_TRACE(language);
        quibtest::InterfaceLanguage shownIn{QString::fromLatin1(language)};
        const int before = int(desktop.opened.size());
        ASSERT_TRUE(startWithBob());
        ASSERT_TRUE(waitUntil([&] { return desktop.opened.size() == before + 1; }, 10000));
        const QString room = desktop.opened.last().toString();
        EXPECT_TRUE(room.startsWith("https://cluster.test/audio")) << room.toStdString();
        const QString said = answerAlert();
        // The sentences are written out here instead of looked up with L(), so a missing
        // translation shows up too. The std::string makes the comparison one of characters, not of
        // pointers.
        EXPECT_EQ(said, QString(language == std::string("en") ? "The meeting could not be opened: %1" : "无法打开会议：%1").arg(room));
    }
}
