#pragma once

// The chat input on the application's own composition against the test
// servers: the launch's wiring, a password login over HTTP, the account
// session it starts with its IM session, uploads through the object store.
// The peer is a second IM session in the test, speaking for another
// account as its client would (it keeps no store of its own).

#include "http/HttpFixture.h"

#include "api/TestLoginService.h"
#include "api/TestUploadService.h"
#include "foundation/FMChanges.h"
#include "foundation/FMIdentity.h"
#include "foundation/FMReachability.h"
#include "foundation/JXTimerSource.h"
#include "foundation/versionManage.h"
#include "foundation/TimeUtil.h"
#include "http/FMHTTPTransport.h"
#include "im/JXXMPP.h"
#include "presentation/FMChatSender.h"
#include "session/FMAccountSession.h"
#include "storage/FDBServer.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "support/SignedInApp.h"
#include "support/TestIdentity.h"
#include "ui/chat/input/FMChatInputView.h"
#include "ui/chat/input/FMChatTextView.h"
#include "ui/kit/FMKit.h"
#include "support/StoredMessage.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QUuid>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace chatinput_test {

using httptest::waitUntil;
using quibtest::TestLoginService;

inline QString uniqueUserId() { return quibtest::uniqueUserId(300000000LL); }
inline QString newId() { return QUuid::createUuid().toString(QUuid::Id128); }

// What the screens showed the user through the core's interface.
struct ShownLog : FMUserInterface {
    QStringList shown;
    void showAlert(const QString& t) override { shown << "alert:" + t; }
    void alert(const QString& t, std::function<void()>) override { shown << "alert:" + t; }
    void confirm(const QString& t, std::function<void()>) override { shown << "confirm:" + t; }
    void hudShowError(const QString& t) override { shown << "hud:" + t; }
    void hudShowSuccess(const QString& t) override { shown << "hud:" + t; }
    void hudShowLoading() override {}
    void hudHideLoading() override {}
};

class ChatInputTest : public quibtest::SignedInAppTest {
protected:
    // The peer's client.
    QString bob;
    std::unique_ptr<quibtest::FixedIdentity> bobIdentity;
    std::unique_ptr<JXXMPP> bobIm;
    QList<JXXMPP::Msg> atBob;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startServers());
        launch("chatinput");
        ASSERT_NO_FATAL_FAILURE(fetchConfiguration(objectStoreUploads({{"isOpenSecureChat", false}})));
        ASSERT_NO_FATAL_FAILURE(signIn());
        ASSERT_NO_FATAL_FAILURE(startPeer());
    }

    void TearDown() override {
        QCoreApplication::processEvents();
        if (bobIm) bobIm->logout();
        bobIm.reset();
        // A finished upload's record is saved by a request nobody waits for:
        // the tear-down waits for it.
        SignedInAppTest::TearDown();
    }

    // Signed in and online.
    void signIn() {
        ASSERT_NO_FATAL_FAILURE(SignedInAppTest::signIn(addAccount(uniqueUserId())));
        ASSERT_NO_FATAL_FAILURE(goOnline());
    }

    // The peer signs in to the IM server with its own client.
    void startPeer() {
        bob = uniqueUserId();
        im.addAccount(bob, "token-" + bob);
        bobIdentity = std::make_unique<quibtest::FixedIdentity>(bob, "token-" + bob, "pw");
        bobIm = std::make_unique<JXXMPP>(nullptr, bobIdentity.get());
        bobIm->setStoresOutgoing(false);
        bobIm->setMessageHandler([this](const JXXMPP::Msg& m) {
            atBob << m;
            bobIm->addReceiptMsg(m);
        });
        bobIm->login();
        ASSERT_TRUE(waitUntil([&] { return bobIm->isLogined() == 1; }, 10000));
    }

    // The peer's row in the signed-in account's friend table.
    std::shared_ptr<FMUserModel> friendRow(const QString& id, const QString& nick = QStringLiteral("Bob")) {
        auto r = std::make_shared<FMUserModel>();
        r->userId = id;
        r->setUserNickname(nick);
        r->setUserType(2);
        EXPECT_TRUE(r->FDB_write());
        return r;
    }
    // A group of the signed-in account with its members (role 3), the peer
    // a member on the IM server too.
    std::shared_ptr<FMUserModel> groupRow(const QString& jid, const QString& roomId,
                                          const QList<QPair<QString, QString>>& members) {
        auto r = std::make_shared<FMUserModel>();
        r->userId = jid;
        r->roomId = roomId;
        r->setUserNickname("the group");
        r->setUserType(10);
        EXPECT_TRUE(r->FDB_write());
        QVariantList dicts;
        for (const auto& [id, nick] : members)
            dicts << QVariantMap{{"userId", id}, {"nickname", nick}, {"role", 3}};
        EXPECT_TRUE(FDBServer::writeGroupMemberList(roomId, dicts));
        for (const auto& [id, nick] : members) im.addRoomMember(jid, id);
        return r;
    }

    // The input in a window of its own, as the chat window would hold it.
    struct Window {
        std::unique_ptr<QWidget> window;
        FMChatInputView* input = nullptr;
        FMChatTextView* text() const { return input->textView(); }
    };
    Window openInput(const std::shared_ptr<FMUserModel>& user) {
        Window w;
        w.window = std::make_unique<QWidget>();
        w.window->resize(600, 400);
        auto* layout = new QVBoxLayout(w.window.get());
        layout->setContentsMargins(0, 250, 0, 0);
        w.input = FMView::make<FMChatInputView>(session, user);
        layout->addWidget(w.input);
        w.window->show();
        w.input->textView()->setFocus();
        QCoreApplication::processEvents();
        return w;
    }

    JXXMPP::Msg atBobWithId(const QString& id) const {
        for (const auto& m : atBob)
            if (m->messageId == id) return m;
        return nullptr;
    }
    static std::shared_ptr<JXMessageObject> storedMine(const QString& chat, const QString& id) {
        return quibtest::storedMessage(chat, id);
    }
};

} // namespace chatinput_test
