/*
 * Signs the application in against test servers, opens the chat settings panel over a bare host
 * widget and drives it with simulated mouse clicks. SetUp starts the servers, makes two accounts
 * that are friends of each other, signs one in, goes online and only then installs a manual clock.
 * A test builds its conversation with friendRow or groupRow, hands it to open, and acts through
 * clickRow, answerSheet or the panel's reactor. Outcomes are read from the requests recorded by
 * api, the servers' state and the local store. Delays on the manual clock pass only when a test
 * advances it.
 */
#pragma once

// The chat settings panel on the application's own composition signed in
// and online against the test servers (accounts, friends, groups).
// The panel is opened over a plain host widget, as the chat window will.

#include "http/HttpFixture.h"

#include "api/TestAccountService.h"
#include "api/TestFriendsService.h"
#include "api/TestLoginService.h"
#include "api/TestRoomService.h"
#include "foundation/FMReachability.h"
#include "im/JXXMPP.h"
#include "presentation/FMRowModel.h"
#include "session/FMAccountSession.h"
#include "storage/FDBServer.h"
#include "storage/FMUserModel.h"
#include "support/ManualClock.h"
#include "support/SignedInApp.h"
#include "ui/chatsettings/FMChatSettingViewController.h"
#include "ui/chatsettings/FMChatSettingsRows.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMListView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

namespace chatsettingstest {

using httptest::waitUntil;
using quibtest::CannedReply;
using quibtest::RecordedRequest;
using quibtest::TestLoginService;
using quibtest::TestRoomService;

inline QString uniqueUserId() { return quibtest::uniqueUserId(400000000LL); }

// Expected texts go through the same lookup as the interface, so comparisons hold in whichever
// language is shown.
inline QString L(const char* key) { return FMKit::localized(QString::fromUtf8(key)); }

class ChatSettingsTest : public quibtest::SignedInAppTest {
protected:
    std::unique_ptr<quibtest::TestFriendsService> friends;
    std::unique_ptr<TestRoomService> rooms;
    std::unique_ptr<quibtest::TestAccountService> accounts;
    QString peer;
    std::shared_ptr<quibtest::ManualClock> clock;
    std::unique_ptr<JXTimerSource::Installed> installedClock;

    void SetUp() override {
        // A fatal assertion inside a helper only returns from that helper; the wrapper is what
        // stops SetUp as well.
        ASSERT_NO_FATAL_FAILURE(startServers());
        friends = std::make_unique<quibtest::TestFriendsService>(api, logins.get());
        rooms = std::make_unique<TestRoomService>(api);
        accounts = std::make_unique<quibtest::TestAccountService>(api, *logins);
        launch("chatsettings");

        const auto& mine = addAccount(uniqueUserId(), "Me");
        peer = addAccount(uniqueUserId(), "Bob").userId;
        // A relation has a direction, so friendship takes one call for each side.
        friends->setRelation(mine.userId, peer, 2);
        friends->setRelation(peer, mine.userId, 2);
        ASSERT_NO_FATAL_FAILURE(fetchConfiguration());
        ASSERT_NO_FATAL_FAILURE(signIn(mine));
        ASSERT_NO_FATAL_FAILURE(goOnline());

        hostMainWindow();
        host->resize(800, 600);
        host->show();
        // The panel's delays run on a clock moved by hand.
        clock = std::make_shared<quibtest::ManualClock>(1800000000.0, quibtest::ManualClock::Loop::Process);
        // Installed after sign-in and going online, so those steps are not left waiting for a
        // clock that nobody advances yet.
        installedClock = std::make_unique<JXTimerSource::Installed>(clock);
    }

    void TearDown() override {
        // Boxes left open by a test are closed first; then the manual clock is taken out, before
        // the base class tears down.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->done(0);
        installedClock.reset();
        SignedInAppTest::TearDown();
    }

    // The friend's conversation row as the friend list stores it.
    std::shared_ptr<FMUserModel> friendRow() {
        // Written and read back, so tests work on what the store returns and not on the object
        // built here.
        auto f = std::make_shared<FMUserModel>();
        f->userId = peer;
        f->setUserNickname("Bob");
        f->status = FMFriendStatusFriend;
        EXPECT_TRUE(f->FDB_write());
        return FMUserModel::FDB_read<FMUserModel>(peer);
    }

    // A group on the server with me in `myRole` and `others` members, and its
    // local row (the member table comes with the panel's load).
    std::shared_ptr<FMUserModel> groupRow(int myRole, int others = 2) {
        // For example, groupRow(2, 3) gives 500000 as owner, 500001, 500002 and me with role 2,
        // four members in all. Unless myRole is 1, others must be at least 1, or the owner's id is
        // empty.
        QStringList members;
        for (int i = 0; i < others; ++i) members << QString::number(500000 + i);
        TestRoomService::Room& room = rooms->addRoom("Team", myRole == 1 ? me : members.value(0), members + QStringList{me});
        for (auto& m : room.members) {
            if (m.userId == me) m.role = myRole;
            else if (myRole == 1 && m.userId == members.value(0)) m.role = 2;
        }
        auto g = std::make_shared<FMUserModel>();
        g->userId = room.jid;
        g->roomId = room.id;
        g->setUserNickname("Team");
        g->setUserType(FMUserTypeGroup);
        g->role = myRole;
        EXPECT_TRUE(g->FDB_write());
        // Overwritten by each call, so it names the latest group made.
        roomId = room.id;
        return FMUserModel::FDB_read<FMUserModel>(room.jid);
    }
    QString roomId;

    // Opens the panel and waits for the load's rows.
    FMChatSettingViewController* open(std::shared_ptr<FMUserModel> user) {
        FMChatSettingViewController* panel = FMChatSettingViewController::show(host.get(), user, session);
        if (!panel) return nullptr;
        EXPECT_TRUE(waitUntil([&] { return !panel->reactor()->isLoading(); }));
        // The slide has to finish before a test takes item positions to click at.
        clock->advance(FMChatSettingViewController::kSlideSeconds);
        QCoreApplication::processEvents();
        return panel;
    }

    // Gives -1 when the panel has no such row, which tests use to show that a row is not offered.
    static int rowOf(FMChatSettingViewController* panel, int eventType) {
        const auto& rows = panel->gridModel()->rows();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].eventType == eventType) return i;
        return -1;
    }
    static QRect itemRect(FMChatSettingViewController* panel, int eventType) {
        return panel->itemRect(rowOf(panel, eventType));
    }
    // A click as the user makes it, at a point of the grid's viewport.
    static void clickAt(FMChatSettingViewController* panel, const QPoint& point) {
        QTest::mouseClick(panel->grid()->viewport(), Qt::LeftButton, {}, point);
        QCoreApplication::processEvents();
    }
    static void clickRow(FMChatSettingViewController* panel, int eventType) {
        const QRect r = itemRect(panel, eventType);
        const auto cell = panel->gridModel()->valueAt(rowOf(panel, eventType));
        // Switches and buttons are hit on their own drawn area, since the middle of the row may
        // lie outside it.
        if (cell.cellType == CellSwitch) clickAt(panel, FMChatSettingsRows::switchRect(r).center());
        else if (cell.cellType == CellButton) clickAt(panel, FMChatSettingsRows::buttonRect(r).center());
        else clickAt(panel, r.center());
    }

    // Answers the sheet on screen: its first button ("确定") or the second.
    static bool answerSheet(bool confirm) {
        QMessageBox* box = nullptr;
        // False after the wait means no box came up, which is how the loops that call this until
        // it fails come to an end.
        waitUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
            for (QWidget* w : QApplication::allWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
            return box != nullptr;
        }, 10000);
        if (!box) return false;
        const auto buttons = box->buttons();
        // With confirm true this takes the button reading "确定"; with false, the first button
        // reading anything else.
        for (QAbstractButton* b : buttons)
            if ((b->text() == L("确定")) == confirm) {
                b->click();
                QCoreApplication::processEvents();
                return true;
            }
        return false;
    }

    int requestCount(const QString& action) const { return int(api.requestsFor(action).size()); }
    // The count is a total since recording began, so callers add to an earlier requestCount to
    // wait for a new request.
    bool waitForRequest(const QString& action, int count = 1) {
        return waitUntil([&] { return requestCount(action) >= count; });
    }
};

} // namespace chatsettingstest
