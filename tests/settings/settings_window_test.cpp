// The "more" menu, the settings window with its privacy and about pages,
// the version offer, the logout and the QR code window, on the
// application's composition against the test servers.
#include "mainwindow/MainWindowFixture.h"

#include "app/FMWidgetsUserInterface.h"
#include "foundation/versionManage.h"
#include "http/JXServer.h"
#include "http/JXSessionSecrets.h"
#include "session/FMLoginModel.h"
#include "storage/FMUserModel.h"
#include "storage/JXUserObject.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMQRCodeUnit.h"
#include "ui/kit/ProfilePhotoView.h"
#include "ui/more/FMMoreAlertViewController.h"
#include "ui/settings/FMSettingWindow.h"
#include "ui/settings/FMUserQRCodeWindow.h"
#include "ui/settings/FMVersionAlertViewController.h"
#include "ui/web/FMWebViewWindow.h"
#include "storage/FMAccountProfile.h"
#include "support/ManualClock.h"
#include "presentation/FMSettingsRules.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QCheckBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

using namespace mainwindowtest;

namespace {

// Drives the real main window against the test servers. The helpers give a null pointer when a
// step fails, so the tests assert on the result before they use it.
class SettingsTest : public MainWindowTest {
protected:
    // Asked for through main() on each call, so a test that signs in a second time gets the new
    // window's menu and not a pointer kept from the first.
    FMMoreAlertViewController* menu() { return main()->moreAlertVC(); }
    // The cast needs AppWiring to have installed the widgets interface, which the sign-in of the
    // fixture relies on as well.
    FMWidgetsUserInterface* screens() { return static_cast<FMWidgetsUserInterface*>(AppWiring::userInterface()); }

    // Alice signed in with her privacy switches as the server keeps them.
    const quibtest::TestLoginService::Account* signInWithSettings(int friendsVerify, int phoneSearch, int invite) {
        // Taken by reference because its address is returned to the test; a copy would be gone by
        // then. The switches are stored before the sign-in, so the server holds them from the
        // first request on.
        auto& alice = addAccount();
        alice.settings = QJsonObject{{"friendsVerify", friendsVerify}, {"phoneSearch", phoneSearch},
                                     {"beInvitedJoinRoom", invite}};
        if (!signIn(alice)) return nullptr;
        return &alice;
    }

    // In the order of the page: friendsVerify, phoneSearch, beInvitedJoinRoom.
    QList<bool> boxes(FMSettingWindow* w) {
        QList<bool> out;
        for (QCheckBox* b : w->mainView()->privacyView->buttons) out << b->isChecked();
        return out;
    }

    // The requests are counted before the click, so an answer from an earlier opening is not
    // mistaken for this one. The window appears only after the reply, hence two waits: one for the
    // request and one for the window. Row 1 is the settings row.
    FMSettingWindow* openSettings() {
        const int before = api.requestsFor("user/settings").size();
        main()->moreButton()->click();
        menu()->selectRow(1);
        if (!waitUntil([&] { return api.requestsFor("user/settings").size() > before; })) return nullptr;
        FMSettingWindow* w = menu()->settingWindow();
        return waitUntil([&] { return w->isVisible(); }) ? w : nullptr;
    }
};

} // namespace

TEST_F(SettingsTest, TheMoreMenuShowsThreeRowsInItsPanelAndAClickOutsideClosesIt) {
    ASSERT_TRUE(signIn(addAccount()));
    main()->moreButton()->click();
    ASSERT_TRUE(menu()->isShown());
    FMMoreAlertView* view = menu()->mainView();
    QWidget* host = main()->baseView()->window();
    EXPECT_EQ(view->host(), host);
    // The view covers the whole window and the panel is only a part of it, which is how a press
    // beside the panel reaches the menu at all.
    EXPECT_EQ(view->geometry(), host->rect());

    QStringList titles;
    for (int row = 0; row < menu()->dataSource()->rowCount(); ++row) titles << menu()->dataSource()->valueAt(row).title;
    EXPECT_EQ(titles, (QStringList{FMKit::localized("意见反馈"), FMKit::localized("设置"), FMKit::localized("退出登录")}));
    // Three rows of 50 make the height of 150, and the panel's lower edge lies 20 above the
    // window's. Its left edge is at 70, so the point with x = 69 used below is the nearest column
    // outside.
    EXPECT_EQ(view->panel()->geometry(), QRect(70, host->height() - 20 - 150, 120, 150));
    EXPECT_EQ(view->tableView->visualRect(menu()->dataSource()->index(2)).height(), 50);

    // A press beside the panel closes the menu, wherever it lands.
    for (const QPoint at : {QPoint(5, 5), QPoint(host->width() - 5, host->height() - 5), QPoint(69, host->height() - 40)}) {
        // The press before closed the menu, so it is opened again for each point.
        main()->moreButton()->click();
        ASSERT_TRUE(menu()->isShown());
        QTest::mouseClick(view, Qt::LeftButton, {}, at);
        EXPECT_FALSE(menu()->isShown()) << at.x() << "," << at.y();
    }
    // A press inside the panel keeps it.
    main()->moreButton()->click();
    QTest::mouseClick(view, Qt::LeftButton, {}, view->panel()->geometry().topLeft() + QPoint(1, 1));
    EXPECT_TRUE(menu()->isShown());
    // A row clicked runs and closes the menu; reopened, nothing is selected.
    const QRect settings = view->tableView->visualRect(menu()->dataSource()->index(1));
    // Sent to the viewport, because that is where an item view takes its mouse events and what
    // visualRect() measures from.
    QTest::mouseClick(view->tableView->viewport(), Qt::LeftButton, {}, settings.center());
    EXPECT_FALSE(menu()->isShown());
    EXPECT_TRUE(waitUntil([&] { return api.requestsFor("user/settings").size() == 1; }));
    main()->moreButton()->click();
    EXPECT_TRUE(view->tableView->selectionModel()->selectedIndexes().isEmpty());
}

TEST_F(SettingsTest, TheSettingsWindowOpensOnlyOnASuccessfulReplyAndShowsTheServersSwitches) {
    const auto* alice = signInWithSettings(0, 1, 0);
    ASSERT_TRUE(alice);
    // A queued reply serves one request, so the first opening fails and the later one gets the
    // server's usual answer.
    api.queueReply("user/settings", quibtest::CannedReply::error(1030102, "busy"));
    main()->moreButton()->click();
    menu()->selectRow(1);
    EXPECT_FALSE(menu()->isShown()) << "the menu goes at once";
    ASSERT_TRUE(waitUntil([&] { return api.requestsFor("user/settings").size() == 1; }));
    // A window that must not appear can be judged only after the reply has been handled; checked
    // sooner, it would be hidden in either case.
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_FALSE(menu()->settingWindow()->isVisible());
    // Clears away whatever alert the failed reply left open before the window is asked for again.
    shelltest::closeAlerts();

    // Whatever the boxes showed before, the window shows the record.
    for (QCheckBox* b : menu()->settingWindow()->mainView()->privacyView->buttons) b->setChecked(true);
    FMSettingWindow* w = openSettings();
    ASSERT_TRUE(w);
    EXPECT_EQ(api.lastRequest("user/settings")->param("userId"), alice->userId);
    // The switches 0, 1, 0 must win over the three ticks set by hand just before.
    EXPECT_EQ(boxes(w), (QList<bool>{false, true, false}));
    EXPECT_EQ(w->size(), QSize(600, 600));
    EXPECT_EQ(w->minimumSize(), w->maximumSize()) << "not resizable";
    EXPECT_EQ(w->mainView()->pageType(), FMSettingView::PrivacyPage);
    EXPECT_EQ(w->mainView()->currentPage(), w->mainView()->privacyView);
}

// The rows build on each other. From 0, 1, 0 a click on the first box gives 1, 1, 0, one on the
// second 1, 0, 0, one on the third 1, 0, 1, and the last row clears the first box again.
TEST_F(SettingsTest, EachCheckboxSavesExactlyItsOneKeyAndASuccessfulSaveRefreshesThePage) {
    const auto* alice = signInWithSettings(0, 1, 0);
    ASSERT_TRUE(alice);
    FMSettingWindow* w = openSettings();
    ASSERT_TRUE(w);
    const struct {
        int box;
        const char* key;
        const char* sent;
        QList<bool> after;
    } cases[] = {
        {0, "friendsVerify", "1", {true, true, false}},
        {1, "phoneSearch", "0", {true, false, false}},
        {2, "beInvitedJoinRoom", "1", {true, false, true}},
        {0, "friendsVerify", "0", {false, false, true}},
    };
    for (const auto& c : cases) {
        const int before = api.requestsFor("user/settings/update").size();
        w->mainView()->privacyView->buttons.at(c.box)->click();
        // A box changed by hand, not by a click, is put back by the refresh.
        QCheckBox* other = w->mainView()->privacyView->buttons.at((c.box + 1) % 3);
        // setChecked() does not emit clicked(), so this sends no save of its own and the count
        // below still rises by one. The neighbour of the third box is the first, by (2 + 1) % 3.
        other->setChecked(!other->isChecked());
        ASSERT_TRUE(waitUntil([&] { return api.requestsFor("user/settings/update").size() == before + 1; }));
        const auto sent = api.requestsFor("user/settings/update").last();
        // Seven switch names are looked for in the request, more than the page shows, so a save
        // that sent the whole record would be noticed.
        QStringList keys;
        for (const char* k : {"isTyping", "friendsVerify", "phoneSearch", "nameSearch", "beInvitedJoinRoom", "hiding",
                              "multipleDevices"})
            if (sent.hasParam(k)) keys << k;
        EXPECT_EQ(keys, QStringList{c.key});
        EXPECT_EQ(sent.param(c.key), c.sent);
        EXPECT_TRUE(waitUntil([&] { return boxes(w) == c.after; })) << c.key;
        // The new value has to arrive in two places: the signed-in account's local profile and the
        // record the server keeps.
        EXPECT_EQ(FMAccountProfile::current()->value(c.key).toBool(), QString(c.sent) == "1");
        EXPECT_EQ(logins->account(alice->userId)->settings.value(c.key).toInt(), QString(c.sent).toInt());
    }
}

// An account never changed asks to approve friend requests, as the service
// holds it: the page shows that ticked, and what a click stores is what the
// next sign-in shows and what the friends and rooms services go by.
TEST_F(SettingsTest, ThePageShowsTheSwitchesTheServerHoldsAndAFreshSignInShowsThemAgain) {
    auto& alice = addAccount();
    ASSERT_TRUE(signIn(alice));
    // Opened as a user does: the more button, then the "设置" row.
    const auto openByClicks = [&]() -> FMSettingWindow* {
        // Does what openSettings() does, but with mouse events at real positions, so it also fails
        // when the button or the row cannot be hit. Each failed step gives nullptr.
        const int before = api.requestsFor("user/settings").size();
        QTest::mouseClick(main()->moreButton(), Qt::LeftButton);
        FMMoreAlertView* view = menu()->mainView();
        if (!menu()->isShown()) return nullptr;
        const QRect row = view->tableView->visualRect(menu()->dataSource()->index(1));
        QTest::mouseClick(view->tableView->viewport(), Qt::LeftButton, {}, row.center());
        if (!waitUntil([&] { return api.requestsFor("user/settings").size() > before; })) return nullptr;
        FMSettingWindow* w = menu()->settingWindow();
        return waitUntil([&] { return w->isVisible(); }) ? w : nullptr;
    };
    FMSettingWindow* w = openByClicks();
    ASSERT_TRUE(w);
    EXPECT_EQ(boxes(w), (QList<bool>{true, false, false})) << "friend requests need approval from the start";
    EXPECT_TRUE(friends->needsApproval(alice.userId));

    // "Group invitations need my approval" ticked, "Friend requests ..." unticked, by clicks.
    const auto clickBox = [&](int box, QList<bool> after) {
        // The request is waited for before the boxes are compared, since the page is refreshed by
        // the reply and not by the click alone.
        const int before = api.requestsFor("user/settings/update").size();
        QCheckBox* b = w->mainView()->privacyView->buttons.at(box);
        ASSERT_TRUE(b->isVisible());
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() / 2, b->height() / 2));
        ASSERT_TRUE(waitUntil([&] { return api.requestsFor("user/settings/update").size() == before + 1; }));
        EXPECT_TRUE(waitUntil([&] { return boxes(w) == after; }));
    };
    // An ASSERT inside the lambda leaves only the lambda, so this wrapper is needed to end the
    // test as well when a click fails.
    ASSERT_NO_FATAL_FAILURE(clickBox(2, {true, false, true}));
    ASSERT_NO_FATAL_FAILURE(clickBox(0, {false, false, true}));
    EXPECT_FALSE(friends->needsApproval(alice.userId)) << "requests to her make friends at once now";
    EXPECT_EQ(logins->privacySwitch(alice.userId, "beInvitedJoinRoom"), 1);
    w->closeWindow();

    // A fresh sign-in: the page shows what the server stored.
    ASSERT_TRUE(waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, 5000));
    // The application, the wiring and the server object of the first sign-in go before the second
    // one, so the window is built again and its boxes are filled by a new request. Pointers into
    // the old window end here, which is why w is fetched again.
    app.reset();
    AppWiring::uninstall();
    JXServer::sharedInstance()->destroyInstance();
    ASSERT_TRUE(signIn(alice));
    w = openByClicks();
    ASSERT_TRUE(w);
    EXPECT_EQ(boxes(w), (QList<bool>{false, false, true}));
}

TEST_F(SettingsTest, TheTabsSwitchPagesAndTheWindowKeepsThePageChosenLast) {
    ASSERT_TRUE(signInWithSettings(1, 1, 1));
    FMSettingWindow* w = openSettings();
    ASSERT_TRUE(w);
    FMSettingView* v = w->mainView();
    QWidget* privacy = v->currentPage();
    // Remembered so that a click on the selected tab can be shown to leave the very same page in
    // place, not an equal new one.
    ASSERT_TRUE(privacy);
    v->privacyButton->click();
    EXPECT_EQ(v->pageType(), FMSettingView::PrivacyPage) << "the selected tab changes nothing";
    EXPECT_EQ(v->currentPage(), privacy);
    v->aboutUsButton->click();
    EXPECT_EQ(v->pageType(), FMSettingView::AboutPage);
    EXPECT_EQ(v->currentPage(), v->aboutUsView);
    // The selected tab is told by its text colour, so both tabs have to change when the page does.
    EXPECT_EQ(v->aboutUsButton->textColor(), QColor(72, 84, 223));
    EXPECT_EQ(v->privacyButton->textColor(), QColor(40, 40, 40));
    v->aboutUsButton->click();
    EXPECT_EQ(v->pageType(), FMSettingView::AboutPage);
    EXPECT_EQ(v->currentPage(), v->aboutUsView);
    EXPECT_EQ(v->aboutUsView->versionLabel->text(), FMAboutUsView::versionText());
    EXPECT_TRUE(v->aboutUsView->versionLabel->text().startsWith(QGuiApplication::applicationDisplayName() + " "));
    // The name and one space are taken off, so at least one character of a version has to remain.
    EXPECT_GT(v->aboutUsView->versionLabel->text().size(), QGuiApplication::applicationDisplayName().size() + 1)
        << "the version follows the name";
    // Escape closes it, wherever the focus is in it.
    v->privacyButton->setFocus();
    // Sent to a child of the window, so the key has to find its way from the focused button up to
    // the window.
    QTest::keyClick(v->privacyButton, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !w->isVisible(); }));
    ASSERT_TRUE(openSettings());
    // Read through the view pointer from before the closing: the window was hidden and shown
    // again, not made anew.
    EXPECT_EQ(v->currentPage(), v->aboutUsView) << "reopened on the page chosen last";
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !w->isVisible(); }));
}

TEST_F(SettingsTest, TheUpdateCheckSaysLatestOrOffersOneOverlayWhoseForcedFormCannotBeDismissed) {
    ASSERT_TRUE(signIn(addAccount()));
    FMSettingWindow* w = openSettings();
    ASSERT_TRUE(w);
    // Fixed here so that the outcomes do not depend on the version the tests were built with.
    w->setRunningVersion("1.9");
    FMVersionAlertViewController* offer = w->versionAlertVC();
    QList<QUrl> opened;
    // Takes the place of the desktop's opener, so no browser starts and the list shows exactly
    // which addresses were let through.
    offer->openAddress = [&](const QUrl& url) { opened << url; return true; };
    // Sets the reply first, then clicks and waits for exactly one more request. The wait for a
    // settled state after it makes sure the reply was acted on, which the checks for a missing
    // overlay need.
    const auto check = [&](const QJsonObject& reply) {
        api.setReply("version/config/get/last", quibtest::CannedReply::ok(reply));
        const int before = api.requestsFor("version/config/get/last").size();
        w->mainView()->aboutUsView->checkButton->click();
        // A loaded machine can take seconds for the first request of a process.
        return waitUntil([&] { return api.requestsFor("version/config/get/last").size() == before + 1; }, 20000) &&
               quibtest::waitSettled();
    };

    // 1.9 against 1.9.0 is equal, the missing part counting as 0, so the answer is "latest" and no
    // offer is shown.
    ASSERT_TRUE(check({{"versionNo", "1.9.0"}}));
    // Searches the windows of the whole application, because the text may be shown over any of
    // them, and leaves out overlays that exist but are hidden.
    const auto overlayTexts = [] {
        QStringList texts;
        for (QWidget* top : QApplication::topLevelWidgets())
            for (FMHUD* hud : top->findChildren<FMHUD*>())
                if (!hud->isHidden()) texts << hud->text();
        return texts;
    };
    EXPECT_TRUE(waitUntil([&] { return overlayTexts().contains(FMKit::localized("已经是最新版本了")); }));
    EXPECT_FALSE(offer->isShown());

    // Two checks that find a newer version show one overlay.
    ASSERT_TRUE(check({{"versionNo", "1.10"}, {"enContent", "fixes"}, {"zhContent", "修复"},
                       {"address", "file:///etc/passwd"}}));
    ASSERT_TRUE(waitUntil([&] { return offer->isShown(); }));
    // Asked again while the first offer is still up: the second result must go into the overlay
    // that is there.
    ASSERT_TRUE(check({{"versionNo", "1.10"}, {"enContent", "fixes"}, {"zhContent", "修复"},
                       {"address", "file:///etc/passwd"}}));
    QWidget* host = offer->mainView()->host();
    EXPECT_EQ(host->findChildren<FMVersionAlertView*>().size(), 1);
    EXPECT_EQ(offer->mainView()->versionLabel->text(), FMKit::localized("新版本V%@").replace("%@", "1.10"));
    // Which language is shown depends on the machine, so the two counts are added. The sum is 1 in
    // either language, and 2 would mean that the second check appended its notes to the first.
    EXPECT_EQ(offer->mainView()->introTextView->toPlainText().count("fixes") +
                  offer->mainView()->introTextView->toPlainText().count(QString::fromUtf8("修复")),
              1) << "one copy of the notes";
    // The reply has no isForceUpdate, so this is the optional form with its cancel button.
    EXPECT_TRUE(offer->mainView()->cancelButton->isVisible());
    offer->mainView()->updateButton->click();
    EXPECT_TRUE(opened.isEmpty()) << "a file address is not opened";
    QTest::mouseClick(offer->mainView(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(offer->isShown()) << "an optional offer goes with a press outside";

    // Forced: only "立即更新", which opens the web address and stays.
    ASSERT_TRUE(check({{"versionNo", "2.0"}, {"isForceUpdate", 1}, {"address", "https://dl.example.com/quib.tar.gz"}}));
    ASSERT_TRUE(waitUntil([&] { return offer->isShown(); }));
    EXPECT_FALSE(offer->mainView()->cancelButton->isVisible());
    EXPECT_EQ(offer->mainView()->tipsLabel->text(), FMKit::localized("检测到新版本"));
    QTest::mouseClick(offer->mainView(), Qt::LeftButton, {}, QPoint(2, 2));
    // A press outside and a direct dismissal are both tried, because the forced form has to refuse
    // the second as well and not merely hide its cancel button.
    offer->dismissVC();
    EXPECT_TRUE(offer->isShown());
    offer->mainView()->updateButton->click();
    // Exactly one address in the list also shows that the file address of the earlier offer added
    // nothing.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("https://dl.example.com/quib.tar.gz")}));
    EXPECT_TRUE(offer->isShown());
}

TEST_F(SettingsTest, LogoutWaitsForTheServersReplyAndClearsEverySecretButKeepsTheUserId) {
    const auto& alice = addAccount();
    ASSERT_TRUE(signInOnline(alice));
    // Kept before the logout, which clears the stored secrets; the request that goes out must
    // still carry this token.
    const QString token = JXServer::sharedInstance()->accessToken();
    ASSERT_FALSE(token.isEmpty());
    // Two secrets are filled in by hand, so that finding them empty later shows they were cleared
    // and not simply never set.
    JXSessionSecrets::setValue(JXSessionSecrets::kHideChatPassword, "kept-digest");
    JXSessionSecrets::setValue(JXSessionSecrets::kLoginKey, "login-key");
    QSettings().setValue("myUserId", alice.userId);
    // startsWhenAsked begins at -1, so a logout request that never came is told apart from one
    // that came before the relaunch, which gives 0.
    int starts = 0, quits = 0, startsWhenAsked = -1;
    // Starter and quitter are both replaced, otherwise the logout would launch another process and
    // quit the one running the tests.
    screens()->setStarter([&](const QString&, const QStringList&) { ++starts; return true; });
    screens()->setQuitter([&] { ++quits; });
    api.setHandler("user/logout", [&](const quibtest::RecordedRequest&) {
        startsWhenAsked = starts;
        // Holding the reply back for 400 milliseconds leaves room for the checks that follow the
        // click, which must hold while the answer is still out.
        return quibtest::CannedReply::ok().after(400);
    });

    main()->moreButton()->click();
    menu()->selectRow(2);
    EXPECT_FALSE(menu()->isShown());
    EXPECT_NE(app->session()->im()->isLogined(), 1) << "the IM session ended first";
    // Goes through the full list of keys, so a secret added to that list later is covered without
    // a change here.
    for (const QString& key : JXSessionSecrets::keys())
        EXPECT_TRUE(JXSessionSecrets::value(key).isEmpty()) << key.toStdString();
    EXPECT_FALSE(QSettings().contains(FMLoginModel::kWriteKey));
    EXPECT_EQ(starts, 0) << "no relaunch before the reply";

    ASSERT_TRUE(waitUntil([&] { return starts == 1; }));
    EXPECT_EQ(startsWhenAsked, 0) << "the request left before the relaunch";
    EXPECT_EQ(api.lastRequest("user/logout")->param("access_token"), token);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(QSettings().value("myUserId").toString(), alice.userId);
    // The count is read again after things have settled, because a relaunch from both the reply
    // and the end of the wait would show only then.
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(starts, 1) << "relaunched once";
}

TEST_F(SettingsTest, LogoutRelaunchesAfterAShortWaitWhenTheServerDoesNotAnswer) {
    ASSERT_TRUE(signIn(addAccount()));
    int starts = 0;
    screens()->setStarter([&](const QString&, const QStringList&) { ++starts; return true; });
    screens()->setQuitter([] {});
    // The answer comes after eight seconds, so that the end of the wait, not the reply, causes the
    // relaunch.
    api.setHandler("user/logout", [](const quibtest::RecordedRequest&) { return quibtest::CannedReply::ok().after(8000); });
    // The wait runs on a clock moved by hand: it ends when its time has
    // come, however busy the machine.
    auto clock = std::make_shared<quibtest::ManualClock>(QDateTime::currentMSecsSinceEpoch() / 1000.0,
                                                         quibtest::ManualClock::Loop::Process);
    // Installed before logout(), so that the wait started there runs on this clock.
    JXTimerSource::Installed installed(clock);
    menu()->logout();
    // This wait is on real time, because the request travels over a real connection while the
    // hand-moved clock stands still.
    ASSERT_TRUE(waitUntil([&] { return api.requestsFor("user/logout").size() == 1; }, 10000)) << "the server was asked";
    // Stops a tenth of a second short of the limit and then goes the rest of the way, so both
    // sides of the boundary are checked: no relaunch before it, one at it.
    clock->advance(FMMoreMenu::kLogoutReplyWait - 0.1);
    EXPECT_EQ(starts, 0) << "waiting for the server's reply";
    clock->advance(0.1);
    EXPECT_EQ(starts, 1) << "relaunched without it";
    EXPECT_EQ(api.requestsFor("user/logout").size(), 1);
}

TEST_F(SettingsTest, TheQRCodeWindowEncodesTheAccountOrTheGroupsServerIdWithTheCachedAvatarAsLogo) {
    ASSERT_TRUE(signIn(addAccount()));
    versionManage::sharedInstance()->setWebsite("https://quib.example/");
    auto* w = FMWindow::make<FMUserQRCodeWindow>();
    // The user id and the account name differ on purpose: the code has to hold a77 and not 10077.
    FMUserModel user;
    user.userId = "10077";
    user.account = "a77";
    // A group carries two ids as well, and its code must hold the roomId, not the userId. The
    // filled roomId is what sets it apart from the user above.
    FMUserModel group;
    group.userId = "room-jid-1";
    group.roomId = "server-room-9";
    const struct {
        const FMUserModel* model;
        const char* title;
        const char* text;
    } cases[] = {
        {&user, "二维码", "https://quib.example/?action=user&chatId=a77"},
        {&group, "群二维码", "https://quib.example/?action=group&chatId=server-room-9"},
        {&user, "二维码", "https://quib.example/?action=user&chatId=a77"}, // the same window, another model
    };
    // One window serves the three rows. The last repeats the first to show that nothing of the
    // group stays behind when a user is set again.
    for (const auto& c : cases) {
        w->setUser(*c.model);
        EXPECT_EQ(w->nickLabel->text(), FMKit::localized(QString::fromUtf8(c.title)));
        EXPECT_EQ(w->qrCodeURL(), c.text);
        EXPECT_EQ(w->qrCodeImage().size(), QSize(500, 500));
        EXPECT_EQ(FMQRCodeUnit::recognizeQRCode(w->qrCodeImage()), c.text) << "read back";
        EXPECT_FALSE(w->hasLogo()) << "no avatar cached, no logo";
    }
    w->showWindow();
    EXPECT_EQ(w->size(), QSize(400, 380));

    // With the avatar in the cache it is drawn in the centre; the code still reads.
    versionManage::sharedInstance()->setDownloadAvatarUrl(api.fileUrl("avatars/"));
    const QString address = ProfilePhotoView::getUserHeadImgUrlStringWithUserID(user.userId, false);
    // The path for setFile() below is cut out by the length of the base address, which is right
    // only if the avatar's address begins with it.
    ASSERT_TRUE(address.startsWith(api.apiBaseUrl())) << address.toStdString();
    // One plain colour makes the centre pixel predictable, and PNG keeps it exactly.
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    api.setFile(address.mid(api.apiBaseUrl().size()), png, "image/png");
    // An ordinary avatar view does the loading, which puts the picture into the cache that the QR
    // code window looks in.
    ProfilePhotoView loader;
    loader.setUserObj(QVariant(user.userId));
    ASSERT_TRUE(waitUntil([&] { return !ProfilePhotoView::imageCacheWithUserId(user.userId, false).isNull(); }));
    // The user is set again because the code on show was drawn before the avatar was cached.
    w->setUser(user);
    EXPECT_TRUE(w->hasLogo());
    // The image is 500 by 500, so this point lies in the middle of the logo. The code is then
    // decoded once more, as the logo covers some of its modules.
    EXPECT_EQ(w->qrCodeImage().pixelColor(250, 250), QColor(Qt::red));
    EXPECT_EQ(FMQRCodeUnit::recognizeQRCode(w->qrCodeImage()), "https://quib.example/?action=user&chatId=a77");
    w->closeWindow();
    // Closing the window leaves the object to the test, which has to delete it.
    delete w;
}

// Drawn as a user sees them; the pictures go to QUIB_SCREENSHOT_DIR when set.
TEST_F(SettingsTest, TheSettingsScreensAreDrawnWhole) {
    ASSERT_TRUE(signInWithSettings(1, 0, 1));
    const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
    if (!dir.isEmpty()) QDir().mkpath(dir);
    // The picture is taken and checked for being empty in every run; only the writing to disk
    // depends on the folder being named.
    const auto save = [&](QWidget* w, const QString& name) {
        const QImage picture = w->grab().toImage();
        EXPECT_FALSE(picture.isNull()) << name.toStdString();
        if (!dir.isEmpty()) picture.save(dir + "/" + name);
    };
    // Every text of a widget fits its place inside the window.
    const auto fits = [](QWidget* window) {
        for (QLabel* label : window->findChildren<QLabel*>()) {
            // Visibility is asked relative to the window, so labels on the page that is not
            // selected are left out, as are labels without text.
            if (!label->isVisibleTo(window) || label->text().isEmpty()) continue;
            const QRect at(label->mapTo(window, QPoint(0, 0)), label->size());
            EXPECT_TRUE(window->rect().contains(at)) << label->text().toStdString();
            // A wrapping label is measured by the height its text needs at the given width, a
            // single line by the width of its text. One pixel is allowed for rounding.
            if (label->wordWrap())
                EXPECT_LE(label->heightForWidth(label->width()), label->height() + 1) << label->text().toStdString();
            else
                EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width() + 1)
                    << label->text().toStdString();
        }
    };

    main()->moreButton()->click();
    ASSERT_TRUE(quibtest::waitSettled());
    save(main()->baseView()->window(), "more-menu.png");
    FMSettingWindow* w = openSettings();
    ASSERT_TRUE(w);
    ASSERT_TRUE(quibtest::waitSettled());
    fits(w);
    // A tab narrower than its size hint would cut its text off. The buttons are no labels, so the
    // check above does not cover them.
    for (FMButton* tab : {w->mainView()->privacyButton, w->mainView()->aboutUsButton})
        EXPECT_GE(tab->width(), tab->sizeHint().width()) << tab->text().toStdString();
    save(w, "settings-privacy.png");
    w->mainView()->aboutUsButton->click();
    ASSERT_TRUE(quibtest::waitSettled());
    fits(w);
    QAbstractButton* check = w->mainView()->aboutUsView->checkButton;
    // Ten pixels beyond the bare text width, so the words do not touch the button's edges.
    EXPECT_GE(check->width(), check->fontMetrics().horizontalAdvance(check->text()) + 10);
    save(w, "settings-about.png");
    // Older than the 1.2.0 offered below, so the check has to bring up the overlay.
    w->setRunningVersion("1.0");
    api.setReply("version/config/get/last",
                 quibtest::CannedReply::ok(QJsonObject{{"versionNo", "1.2.0"},
                                                       {"enContent", "Faster start-up.\nFixes in the chat window."},
                                                       {"zhContent", "启动更快。\n修复聊天窗口的问题。"},
                                                       {"address", "https://dl.example.com/quib.tar.gz"}}));
    w->mainView()->aboutUsView->checkButton->click();
    ASSERT_TRUE(waitUntil([&] { return w->versionAlertVC()->isShown(); }));
    ASSERT_TRUE(quibtest::waitSettled());
    // The labels are measured within the overlay's own view, while the picture is taken of the
    // whole window under it.
    fits(w->versionAlertVC()->mainView());
    save(w->versionAlertVC()->mainView()->host()->window(), "version-offer.png");

    versionManage::sharedInstance()->setWebsite("https://quib.example/");
    auto* qr = FMWindow::make<FMUserQRCodeWindow>();
    FMUserModel user;
    user.userId = "10077";
    user.account = "a77";
    qr->setUser(user);
    qr->showWindow();
    ASSERT_TRUE(quibtest::waitIdle());
    fits(qr);
    save(qr, "qr-code.png");
    qr->closeWindow();
    delete qr;
}
