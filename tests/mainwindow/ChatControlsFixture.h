#pragma once

// The application's own composition signed in against the test servers
// (login, friends, rooms, history, the IM server and the object store), its
// main window on screen with the main screen, driven by clicks and keys on
// the widgets a user sees.
#include "support/SignedInApp.h"

#include "TextMessage.h"

#include "api/TestFriendsService.h"
#include "api/TestHistoryService.h"
#include "api/TestRoomService.h"
#include "app/FMMainWindow.h"
#include "im/Message.pb.h"
#include "presentation/FMConversationListModel.h"
#include "storage/JXMessageObject.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatViewModel.h"
#include "support/HistoryRow.h"
#include "support/ManualClock.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/chat/JXChatViewController.h"
#include "ui/conversations/JXMessageViewController.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/main/JXMainViewController.h"

#include <QApplication>
#include <QDateTime>
#include <QMessageBox>
#include <QTest>

namespace chatcontrols {

using quibtest::waitUntil;

inline QString L(const char* key) { return FMKit::localized(QString::fromUtf8(key)); }

class ChatControls : public quibtest::SignedInAppTest {
protected:
    std::unique_ptr<quibtest::TestFriendsService> friends;
    std::unique_ptr<quibtest::TestRoomService> rooms;
    std::unique_ptr<quibtest::TestHistoryService> history;
    QString bob;
    QString carol;
    // Set before SetUp for a test that moves time by hand: the session's
    // timers run on it, and the set-up's waits move it.
    std::shared_ptr<quibtest::ManualClock> clock;
    std::unique_ptr<JXTimerSource::Installed> clockInstalled;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startServers());
        friends = std::make_unique<quibtest::TestFriendsService>(api, logins.get());
        rooms = std::make_unique<quibtest::TestRoomService>(api);
        rooms->membershipChanged = [this](const QString& jid, const QString& userId, bool joined) {
            if (joined) im.addRoomMember(jid, userId);
            else im.removeRoomMember(jid, userId);
        };
        history = std::make_unique<quibtest::TestHistoryService>(api, im);
        launch("chatcontrols");
        wireDesktop();
        ASSERT_NO_FATAL_FAILURE(fetchConfiguration(objectStoreUploads()));
        const auto& alice = addAccount(quibtest::uniqueUserId(510000000LL), "Alice");
        const auto& b = addAccount(quibtest::uniqueUserId(510000000LL), "Bob");
        bob = b.userId;
        carol = addAccount(quibtest::uniqueUserId(510000000LL), "Carol").userId;
        friends->setNickname(alice.userId, "Alice");
        for (const auto& [id, name] : {std::pair{bob, "Bob"}, std::pair{carol, "Carol"}}) {
            friends->setNickname(id, name);
            friends->setRelation(alice.userId, id, 2);
            friends->setRelation(id, alice.userId, 2);
        }
        beforeSignIn(alice.userId);
        app->applicationDidFinishLaunching();
        QCoreApplication::processEvents();
        if (clock) clockInstalled = std::make_unique<JXTimerSource::Installed>(clock);
        ASSERT_NO_FATAL_FAILURE(signIn(alice));
        app->pushMainViewController();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window(), 10000));
        ASSERT_TRUE(waitUntil([&] { return main() && list() && list()->model(); }, 10000));
        ASSERT_TRUE(waitUntil([&] {
            if (clock) clock->advance(0.1);
            return session->im()->isLogined() == 1;
        }, 15000));
    }

    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->done(0);
        if (clock) clock->cancelAll();
        SignedInAppTest::TearDown();
        clockInstalled.reset();
        history.reset();
        rooms.reset();
        friends.reset();
    }

    // What the servers hold before this client signs in (the account's
    // other devices, the friends' messages).
    virtual void beforeSignIn(const QString& /*alice*/) {}

    JXMainViewController* main() const { return app ? app->mainVC() : nullptr; }
    JXMessageViewController* list() const { return main() ? main()->conversationList() : nullptr; }
    int rowOf(const QString& id) const { return list()->model()->rowOfConversation(id); }

    // A text of `from` to `to` through the IM server.
    void sendText(const QString& from, const QString& to, const QString& text, const QString& id) {
        im.postChatMessage(mainwindowtest::textMessage(from, to, text, id));
    }

    // The chat the detail pane shows (null when it shows none).
    JXChatViewController* shownChat() const {
        const auto shown = main()->detailsNavigationController()->childViewControllers();
        return shown.isEmpty() ? nullptr : qobject_cast<JXChatViewController*>(shown.first());
    }

    QRect rowRect(const QString& id) const {
        FMListView* view = list()->listView();
        const QModelIndex index = list()->model()->index(rowOf(id));
        view->scrollTo(index);
        return view->visualRect(index);
    }
    void clickRow(const QString& id, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(list()->listView()->viewport(), button, {}, rowRect(id).center());
        QCoreApplication::processEvents();
    }

    // Clicks the conversation's row; answers its chat once shown.
    // Waits for `done`, a state of the conversation list. The list takes
    // changes at the end of its frame, on the session's clock: a hand-moved
    // one is moved a frame at a time meanwhile.
    bool waitForList(const std::function<bool()>& done, int ms = 10000) {
        return waitUntil([&] {
            aFramePasses();
            return done();
        }, ms);
    }
    bool waitListed(const QString& id, int ms = 10000) { return waitForList([&] { return rowOf(id) >= 0; }, ms); }
    void aFramePasses() const {
        if (clock) clock->advance(0.02);
    }

    JXChatViewController* openByClick(const QString& id) {
        if (!waitUntil([&] {
                aFramePasses();
                return rowOf(id) >= 0 && list()->listView()->isVisible() && !rowRect(id).isEmpty() &&
                       list()->listView()->viewport()->rect().contains(rowRect(id).center());
            }, 10000)) {
            ADD_FAILURE() << "no row for " << id.toStdString();
            return nullptr;
        }
        clickRow(id);
        JXChatViewController* chat = nullptr;
        waitUntil([&] {
            chat = shownChat();
            return chat && chat->conversationId() == id && chat->baseView()->isVisible();
        }, 10000);
        if (!chat)
            ADD_FAILURE() << "the click opened nothing; shown: " << main()->openConversationId().toStdString()
                          << " selected " << list()->listView()->selectedRow() << " of " << rowOf(id);
        return chat;
    }

    // The row's bubble, scrolled into the middle of the list.
    QRect bubbleOf(JXChatViewController* chat, const QString& id) {
        FMChatHistoryModel* h = chat->viewModel()->history();
        const QModelIndex index = h->index(quibtest::rowOfId(*h, id));
        if (!index.isValid()) return {};
        chat->tableView()->scrollTo(index, QAbstractItemView::PositionAtCenter);
        QCoreApplication::processEvents();
        auto* kind = dynamic_cast<JXBaseChatCell*>(chat->tableView()->rowDelegate()->kindAt(index));
        if (!kind) return {};
        return kind->layout(JXBaseChatCell::valueOf(index),
                            kind->contentRectOf(chat->tableView()->visualRect(index), index))
            .bubble;
    }
    // A click on the chat's rows where `at` is.
    void click(JXChatViewController* chat, const QPoint& at) {
        QTest::mouseClick(chat->tableView()->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }

    // Bob's text lists his conversation.
    void bobWrites(const QString& id = QStringLiteral("cc-1")) {
        sendText(bob, me, "hello", id);
        ASSERT_TRUE(waitListed(bob));
    }

    // The notices shown now, in any window.
    static QStringList notices() {
        QStringList out;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* hud = qobject_cast<FMHUD*>(w); hud && !hud->isHidden()) out << hud->text();
        return out;
    }

    // Messages the signed-in account put on the wire, of a type.
    QList<Message::ChatMessage> sentByMe(int type) const {
        QList<Message::ChatMessage> out;
        for (const QByteArray& body : im.chatsTaken(me)) {
            Message::ChatMessage m;
            if (m.ParseFromArray(body.constData(), int(body.size())) && m.type() == type) out << m;
        }
        return out;
    }

    // The alert sheet shown now: its text, answered by the button titled
    // `button` (empty: closed). Empty when none shows.
    static QString answerAlert(const QString& button = QString()) {
        QMessageBox* box = nullptr;
        waitUntil([&] {
            for (QWidget* w : QApplication::allWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
            return box != nullptr;
        }, 10000);
        if (!box) return QString();
        const QString text = box->text().isEmpty() ? box->informativeText() : box->text();
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* b : box->buttons())
            if (!button.isEmpty() && b->text() == button) chosen = b;
        if (chosen) QTest::mouseClick(chosen, Qt::LeftButton);
        else box->done(0);
        QCoreApplication::processEvents();
        return text;
    }
};

} // namespace chatcontrols
