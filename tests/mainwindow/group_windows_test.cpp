// The windows a group's chat opens from its settings panel, used with the
// keyboard and the mouse as a person does: the notice window (writing a
// notice from where it opens, no key pressing a button nobody aimed at,
// Space and Tab, its buttons reached and shown by keys, Escape), the shared
// files window (one per group, Escape and Ctrl+W, gone once the group is
// left or the account signs out) and the group's QR code window (Escape and
// Ctrl+W).
#include "ChatControlsFixture.h"

#include "api/TestRoomService.h"
#include "presentation/FMChatSettingReactor.h"
#include "presentation/FMGroupNotice.h"
#include "ui/cards/FMGroupNoticeListWindow.h"
#include "ui/chatsettings/FMChatSettingViewController.h"
#include "ui/chatsettings/FMChatSettingsRows.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/settings/FMUserQRCodeWindow.h"
#include "ui/sharedfiles/FMSharedFileWindow.h"
#include "support/ShownWindows.h"

#include <QAbstractButton>
#include <QPlainTextEdit>

using namespace chatcontrols;

namespace {

// Alice owns "Team"; Bob owns "Club", where Alice is a member.
class GroupWindows : public ChatControls {
protected:
    QString team, teamRoom, club, clubRoom;

    void beforeSignIn(const QString& alice) override {
        const auto& t = rooms->addRoom("Team", alice, {bob, carol});
        team = t.jid;
        teamRoom = t.id;
        const auto& c = rooms->addRoom("Club", bob, {alice, carol});
        club = c.jid;
        clubRoom = c.id;
        for (const QString& jid : {team, club})
            for (const QString& id : {alice, bob, carol}) im.addRoomMember(jid, id);
    }

    // The group's chat, opened by a click on its row (a message lists it).
    JXChatViewController* openGroup(const QString& jid, const QString& messageId) {
        im.postGroupMessage(mainwindowtest::textMessage(bob, jid, "hello all", messageId));
        if (!waitUntil([&] { return rowOf(jid) >= 0; }, 10000)) {
            ADD_FAILURE() << "no row for the group";
            return nullptr;
        }
        return openByClick(jid);
    }

    // The settings panel's row of `event` clicked where it is drawn.
    void clickSettingsRow(JXChatViewController* chat, int event) {
        FMChatSettingViewController* panel = FMChatSettingViewController::panelOf(chat->baseView());
        if (!panel || !panel->isOpen()) {
            QTest::mouseClick(chat->navigationBar()->rightButton(), Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] {
                panel = FMChatSettingViewController::panelOf(chat->baseView());
                return panel && panel->isOpen() && !panel->isSliding() && !panel->reactor()->isLoading() &&
                       panel->gridModel()->rowCount() > 0;
            }, 10000));
        }
        int row = -1;
        ASSERT_TRUE(waitUntil([&] {
            const auto& cells = panel->gridModel()->rows();
            for (int i = 0; i < cells.size(); ++i)
                if (cells[i].eventType == event) row = i;
            return row >= 0 && panel->grid()->isVisible();
        }));
        const QRect r = panel->itemRect(row);
        const auto cell = panel->gridModel()->valueAt(row);
        const QPoint at = cell.cellType == CellButton ? FMChatSettingsRows::buttonRect(r).center() : r.center();
        QTest::mouseClick(panel->grid()->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }

    template <class T>
    static QList<T*> shown() {
        QList<T*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<T*>(w); window && window->isVisible()) out << window;
        return out;
    }
    template <class T>
    T* openedWindow() {
        T* window = nullptr;
        waitUntil([&] {
            const auto all = shown<T>();
            window = all.size() == 1 ? all.first() : nullptr;
            return window && QApplication::activeWindow() == window;
        }, 10000);
        return window;
    }

    // Keys as the keyboard sends them: each to the widget that has the focus then.
    static void type(const QString& text) {
        for (const QChar c : text) {
            QWidget* to = QApplication::focusWidget();
            ASSERT_TRUE(to) << "nothing holds the keyboard";
            QTest::keyClicks(to, QString(c));
        }
    }
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        ASSERT_TRUE(to);
        QTest::keyClick(to, key, modifiers);
        QCoreApplication::processEvents();
    }
    static bool keyboardOnAButton() { return qobject_cast<QAbstractButton*>(QApplication::focusWidget()) != nullptr; }

    // The group's notice window, opened from its chat's settings.
    FMGroupNoticeListWindow* openNotices(const QString& jid, const QString& messageId) {
        JXChatViewController* chat = openGroup(jid, messageId);
        if (!chat) return nullptr;
        clickSettingsRow(chat, EventNotices);
        return openedWindow<FMGroupNoticeListWindow>();
    }
};

} // namespace

TEST_F(GroupWindows, AnOwnerTypesANoticeWhereTheNoticeWindowOpensAndEscapeClosesIt) {
    FMGroupNoticeListWindow* window = openNotices(team, "gw-notice-1");
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return window->sendButton()->isVisible(); }, 10000)) << "the owner may publish";
    ASSERT_FALSE(window->isEdit()) << "it opens on the list";
    EXPECT_FALSE(keyboardOnAButton()) << "the keyboard is not on a button";

    // What is typed where it opens becomes the notice; its spaces press nothing.
    ASSERT_NO_FATAL_FAILURE(type("Meeting at ten"));
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(window->isEdit());
    EXPECT_EQ(window->inputField()->toPlainText(), "Meeting at ten");
    EXPECT_EQ(QApplication::focusWidget(), window->inputField());
    QTest::mouseClick(window->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        const auto* room = rooms->room(teamRoom);
        return room && !room->notices.isEmpty() && room->notices.last().toObject().value("text").toString() ==
                                                       "Meeting at ten";
    }, 10000)) << "published";
    ASSERT_TRUE(waitUntil([&] { return !window->isEdit() && window->model()->rowCount() == 1; }, 10000));
    EXPECT_FALSE(keyboardOnAButton()) << "after the button's click the keyboard is back on the list";

    // Escape does what "取消" does: it leaves the field, then closes the window.
    ASSERT_NO_FATAL_FAILURE(type("x"));
    ASSERT_TRUE(window->isEdit());
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Escape));
    EXPECT_FALSE(window->isEdit());
    EXPECT_TRUE(window->isVisible());
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Escape));
    EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    EXPECT_EQ(rooms->room(teamRoom)->notices.size(), 1) << "nothing more was published";
}

// What a person does with the keyboard alone: Space on the list (a key for
// moving about) starts no notice; what is typed does, and Tab then leaves
// the writing (no tab typed) for "取消" and then "发布", each ringed on
// screen while it holds the keyboard; Space on "发布" publishes. (The test
// above types a letter first and clicks "发布": Space and Tab were never
// pressed in the list or the writing, nor a button reached by keys.)
TEST_F(GroupWindows, AnOwnerWritesAndPostsANoticeByKeysAlone) {
    FMGroupNoticeListWindow* window = openNotices(team, "gw-notice-3");
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return window->sendButton()->isVisible(); }, 10000)) << "the owner may publish";
    ASSERT_FALSE(window->isEdit());

    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Space));
    EXPECT_FALSE(window->isEdit()) << "Space on the list opens no writing";
    EXPECT_TRUE(window->isVisible());

    ASSERT_NO_FATAL_FAILURE(type("Agenda"));
    ASSERT_TRUE(window->isEdit());
    EXPECT_EQ(window->inputField()->toPlainText(), "Agenda");

    // The buttons as drawn before the keyboard reaches them.
    const QImage cancelDrawn = window->closeButton()->grab().toImage();
    const QImage postDrawn = window->sendButton()->grab().toImage();
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Tab));
    EXPECT_EQ(QApplication::focusWidget(), window->closeButton()) << "Tab leaves the writing for 取消";
    EXPECT_NE(window->closeButton()->grab().toImage(), cancelDrawn) << "取消 shows it holds the keyboard";
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Tab));
    EXPECT_EQ(QApplication::focusWidget(), window->sendButton()) << "then 发布";
    EXPECT_NE(window->sendButton()->grab().toImage(), postDrawn) << "发布 shows it holds the keyboard";
    EXPECT_EQ(window->closeButton()->grab().toImage(), cancelDrawn) << "取消 no longer does";
    EXPECT_EQ(window->inputField()->toPlainText(), "Agenda") << "no tab was typed";
    EXPECT_TRUE(rooms->room(teamRoom)->notices.isEmpty()) << "nothing published by moving about";

    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Space));
    ASSERT_TRUE(waitUntil([&] {
        const auto* room = rooms->room(teamRoom);
        return room && !room->notices.isEmpty() && room->notices.last().toObject().value("text").toString() == "Agenda";
    }, 10000)) << "published by its button, reached by keys";
    EXPECT_EQ(rooms->room(teamRoom)->notices.size(), 1);
}

TEST_F(GroupWindows, AMembersKeysPressNoButtonOfTheNoticeWindowAndEscapeClosesIt) {
    FMGroupNoticeListWindow* window = openNotices(club, "gw-notice-2");
    ASSERT_TRUE(window);
    ASSERT_TRUE(idle());
    EXPECT_FALSE(window->sendButton()->isVisible()) << "a member only reads";
    EXPECT_FALSE(keyboardOnAButton());
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_A}) ASSERT_NO_FATAL_FAILURE(press(key));
    EXPECT_TRUE(window->isVisible()) << "no key closed it";
    EXPECT_FALSE(window->isEdit());
    ASSERT_NO_FATAL_FAILURE(press(Qt::Key_Escape));
    EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); }));
}

TEST_F(GroupWindows, OneSharedFilesWindowPerGroupClosedByTheKeyboardAndByLeavingTheGroup) {
    JXChatViewController* chat = openGroup(club, "gw-files-1");
    ASSERT_TRUE(chat);
    ASSERT_NO_FATAL_FAILURE(clickSettingsRow(chat, EventSharedFiles));
    ASSERT_TRUE(openedWindow<FMSharedFileWindow>());
    // The row clicked again: still one window of the group.
    ASSERT_NO_FATAL_FAILURE(clickSettingsRow(chat, EventSharedFiles));
    ASSERT_TRUE(idle());
    QCoreApplication::processEvents();
    EXPECT_EQ(shown<FMSharedFileWindow>().size(), 1);

    for (const quibtest::ClosingKey& c : quibtest::kClosingKeys) {
        SCOPED_TRACE(c.name);
        if (shown<FMSharedFileWindow>().isEmpty()) ASSERT_NO_FATAL_FAILURE(clickSettingsRow(chat, EventSharedFiles));
        FMSharedFileWindow* window = openedWindow<FMSharedFileWindow>();
        ASSERT_TRUE(window);
        ASSERT_NO_FATAL_FAILURE(press(c.key, c.modifiers));
        EXPECT_TRUE(waitUntil([&] { return shown<FMSharedFileWindow>().isEmpty(); }));
    }

    // Left the group from its settings: its window goes with it.
    ASSERT_NO_FATAL_FAILURE(clickSettingsRow(chat, EventSharedFiles));
    QPointer<FMSharedFileWindow> window = openedWindow<FMSharedFileWindow>();
    ASSERT_TRUE(window);
    chat->baseView()->window()->activateWindow();
    ASSERT_NO_FATAL_FAILURE(clickSettingsRow(chat, EventLeaveGroup));
    EXPECT_FALSE(answerAlert(L("确定")).isEmpty()) << "asked first";
    ASSERT_TRUE(waitUntil([&] { return !rooms->room(clubRoom)->member(me); }, 10000)) << "left on the server";
    EXPECT_TRUE(waitUntil([&] { return window.isNull(); })) << "the window is gone";
}

// The group's QR code window closes by the keyboard as every window does:
// Escape, and Ctrl+W.
TEST_F(GroupWindows, TheGroupsQRCodeWindowClosesWithEscapeAndCtrlW) {
    JXChatViewController* chat = openGroup(club, "gw-code-1");
    ASSERT_TRUE(chat);
    for (const quibtest::ClosingKey& c : quibtest::kClosingKeys) {
        SCOPED_TRACE(c.name);
        chat->baseView()->window()->activateWindow();
        ASSERT_NO_FATAL_FAILURE(clickSettingsRow(chat, EventQRCode));
        QPointer<FMUserQRCodeWindow> window = openedWindow<FMUserQRCodeWindow>();
        ASSERT_TRUE(window);
        ASSERT_NO_FATAL_FAILURE(press(c.key, c.modifiers));
        EXPECT_TRUE(waitUntil([&] { return shown<FMUserQRCodeWindow>().isEmpty(); }));
    }
}

TEST_F(GroupWindows, TheSharedFilesWindowEndsWithTheAccountsSession) {
    JXChatViewController* chat = openGroup(team, "gw-files-2");
    ASSERT_TRUE(chat);
    ASSERT_NO_FATAL_FAILURE(clickSettingsRow(chat, EventSharedFiles));
    QPointer<FMSharedFileWindow> window = openedWindow<FMSharedFileWindow>();
    ASSERT_TRUE(window);
    app->logout();
    EXPECT_FALSE(window && window->isVisible()) << "signed out: the window closed";
    // Signed out from the test's own code, outside the event loop: its deletions are run here.
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    })) << "and is gone";
}
