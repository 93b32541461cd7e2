#pragma once

// The application's own composition against the test servers, signed in,
// with a hand-moved clock and a main window: the chat window is opened as
// the conversation list opens it, on a navigation stack given the session.
#include "ui/UiTestSupport.h"

#include "http/HttpFixture.h"

#include "api/TestHistoryService.h"
#include "api/TestLoginService.h"
#include "foundation/FMReachability.h"
#include "im/JXXMPP.h"
#include "im/Message.pb.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatViewModel.h"
#include "session/FMAccountSession.h"
#include "storage/FDBServer.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "storage/JXUserObject.h"
#include "support/ChatRecord.h"
#include "support/SignedInApp.h"
#include "ui/chat/JXChatViewController.h"
#include "ui/detail/FMDetailScreens.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationController.h"

#include <QApplication>
#include <QMessageBox>
#include <QUuid>

#include <gtest/gtest.h>

namespace chattest {

using httptest::waitUntil;
using quibtest::TestLoginService;

inline QString uniqueUserId() { return quibtest::uniqueUserId(300000000LL); }
inline QString newId() { return QUuid::createUuid().toString(QUuid::Id128); }
inline std::string bytes(const QString& s) { return s.toStdString(); }

class ChatFixture : public quibtest::SignedInAppTest {
protected:
    // Starts at a real time: the servers compare send times with it.
    std::shared_ptr<quibtest::ManualClock> clock =
        std::make_shared<quibtest::ManualClock>(1700000000.0, quibtest::ManualClock::Loop::Process);
    std::unique_ptr<JXTimerSource::Installed> clockGuard;
    std::unique_ptr<QWidget>& window = host; // the main window the chat is shown in
    std::unique_ptr<quibtest::TestHistoryService> history;
    FMNavigationController* nav = nullptr;
    QString peer;

    void SetUp() override {
        clockGuard = std::make_unique<JXTimerSource::Installed>(clock);
        ASSERT_NO_FATAL_FAILURE(startServers());
        hostMainWindow();
        window->resize(700, 600);
        window->show();
        history = std::make_unique<quibtest::TestHistoryService>(api, im);
        launch("chat");
        ASSERT_NO_FATAL_FAILURE(fetchConfiguration());

        const auto& account = addAccount(uniqueUserId());
        peer = uniqueUserId();
        ASSERT_NO_FATAL_FAILURE(signIn(account));
        // The session's steps wait on the clock: it moves until the session
        // is in, then starts again at its first time.
        ASSERT_NO_FATAL_FAILURE(goOnline([&] { clock->advance(0.5); }));
        clock->setNow(1700000000.0);
    }

    void TearDown() override {
        delete nav;
        nav = nullptr;
        spin();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                ADD_FAILURE() << "an alert is shown: " << box->text().toStdString();
        SignedInAppTest::TearDown();
        clockGuard.reset();
    }

    static void spin() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // The peer as a stored friend (the row the conversation list holds).
    std::shared_ptr<FMUserModel> storeFriend(const QString& id, const QString& name, bool readReceipts = false) {
        auto u = std::make_shared<FMUserModel>();
        u->userId = id;
        u->setUserNickname(name);
        u->isSendMsgState = readReceipts;
        u->setLastSysncTime(1699990000.0);
        EXPECT_TRUE(u->FDB_write());
        return JXUserObject::sharedInstance()->getUserById(id);
    }

    std::shared_ptr<FMUserModel> storeRoom(const QString& jid, const QString& roomId, const QString& name,
                                            const QStringList& members, int groupStatus = 0,
                                            const QString& owner = QString()) {
        auto r = std::make_shared<FMUserModel>();
        r->userId = jid;
        r->roomId = roomId;
        r->setUserNickname(name);
        r->setUserType(10);
        r->groupStatus = groupStatus;
        EXPECT_TRUE(r->FDB_write());
        QVariantList list;
        for (const QString& m : members) list << QVariantMap{{"userId", m}, {"role", m == owner ? 1 : 3}};
        EXPECT_TRUE(FDBServer::writeGroupMemberList(roomId, list));
        return JXUserObject::sharedInstance()->getUserById(jid);
    }

    // A stored message of the conversation with `peer` (own when `mine`).
    std::shared_ptr<JXMessageObject> storeText(const QString& id, double time, const QString& content, bool mine = false,
                                               int type = 1, const QString& conversation = QString(),
                                               const QString& objectId = QString()) {
        const QString other = conversation.isEmpty() ? peer : conversation;
        auto m = std::make_shared<JXMessageObject>();
        m->messageId = id;
        m->setFromUserId(mine ? me : other);
        m->setToUserId(mine ? other : me);
        m->type = qint64(type);
        m->content = content;
        m->timeSend = time;
        m->isRead = qint64(mine ? 0 : 1);
        m->isSend = qint64(1);
        m->objectId = objectId;
        EXPECT_TRUE(m->insert());
        return m;
    }

    // A received text of `peer` not read yet; burn after reading when `burn`.
    std::shared_ptr<JXMessageObject> storeUnread(const QString& id, double time, const QString& content, bool burn) {
        auto m = std::make_shared<JXMessageObject>();
        m->messageId = id;
        m->setFromUserId(peer);
        m->setToUserId(me);
        m->type = qint64(1);
        m->content = content;
        m->timeSend = time;
        m->isRead = qint64(0);
        m->isSend = qint64(1);
        m->isReadDel = qint64(burn ? 1 : 0);
        EXPECT_TRUE(m->insert());
        return m;
    }

    // Opens the conversation as the list does: a chat window made with its
    // row, the root of a stack given the session, shown in the window.
    JXChatViewController* open(const std::shared_ptr<FMUserModel>& user, QSize size = QSize(700, 600)) {
        auto* chat = new JXChatViewController(user);
        nav = new FMNavigationController;
        nav->setSession(session);
        nav->pushRootViewController(chat);
        nav->view()->setParent(window.get());
        nav->view()->setGeometry(QRect(QPoint(0, 0), size));
        nav->view()->show();
        spin();
        spin();
        return chat;
    }

    // Opens the conversation as the main window's list does: the detail
    // pane's chat screen with its input, on a stack given the session.
    JXChatViewController* openWithInput(const QString& conversationId, const QString& name,
                                        QSize size = QSize(700, 600)) {
        auto* chat = qobject_cast<JXChatViewController*>(FMDetailScreens::chatScreen(session, conversationId, name));
        EXPECT_TRUE(chat);
        nav = new FMNavigationController;
        nav->setSession(session);
        nav->pushRootViewController(chat);
        nav->view()->setParent(window.get());
        nav->view()->setGeometry(QRect(QPoint(0, 0), size));
        nav->view()->show();
        spin();
        spin();
        return chat;
    }

    // A record of another account as its client writes it.
    static Message::ChatMessage record(const QString& from, const QString& to, int type, const QString& content,
                                       qint64 timeSendMs, int chatType = 1) {
        return quibtest::chatRecord(from, to, type, content, timeSendMs, chatType);
    }
    void deliver(const Message::ChatMessage& m) { im.sendFrame(me, 10, QByteArray::fromStdString(m.SerializeAsString())); }
    static QString idOf(const Message::ChatMessage& m) { return QString::fromStdString(m.messagehead().messageid()); }

    // Messages the signed-in account put on the wire, of a type.
    QList<Message::ChatMessage> sentByMe(int type) const {
        QList<Message::ChatMessage> out;
        for (const QByteArray& body : im.chatsTaken(me)) {
            Message::ChatMessage m;
            if (m.ParseFromArray(body.constData(), int(body.size())) && m.type() == type) out << m;
        }
        return out;
    }
};

} // namespace chattest
