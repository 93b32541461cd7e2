#pragma once

// The application's composition signed in against the test servers, with
// the official-account endpoints and the history answered from the IM log.
#include "http/HttpFixture.h"

#include "api/TestFriendsService.h"
#include "api/TestHistoryService.h"
#include "api/TestLoginService.h"
#include "api/TestOfficialService.h"
#include "api/TestUploadService.h"
#include "im/JXXMPP.h"
#include "oss/TestObjectStore.h"
#include "support/ChatRecord.h"
#include "foundation/FMUserInterface.h"
#include "foundation/FMWiring.h"
#include "foundation/versionManage.h"
#include "http/FMHTTPTransport.h"
#include "im/TestIMServer.h"
#include "session/FMAccountSession.h"
#include "support/SignedInApp.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMNavigationController.h"
#include "storage/FMOfficialAccountsModel.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace officialtest {

using httptest::waitUntil;

inline QString uniqueUserId() { return quibtest::uniqueUserId(710000000LL); }

// What the core showed the user through its interface to the screens.
struct ShownLog : FMUserInterface {
    QStringList shown;
    void showAlert(const QString& t) override { shown << "alert:" + t; }
    void alert(const QString& t, std::function<void()>) override { shown << "alert:" + t; }
    void confirm(const QString& t, std::function<void()>) override { shown << "confirm:" + t; }
    void hudShowError(const QString& t) override { shown << "error:" + t; }
    void hudShowSuccess(const QString& t) override { shown << "success:" + t; }
    void hudShowLoading() override {}
    void hudHideLoading() override {}
};

class OfficialFixture : public quibtest::SignedInAppTest {
protected:
    std::unique_ptr<quibtest::TestFriendsService> friends;
    std::unique_ptr<quibtest::TestHistoryService> history;
    std::unique_ptr<quibtest::TestOfficialService> official;
    std::unique_ptr<QWidget> window;
    FMNavigationController* nav = nullptr;
    QString newsUserId; // the chat id of the first seeded account (mpId 30001)
    QString videoUserId; // of the second (mpId 30002)

    static constexpr const char* kArticleBase = "https://mp.example.test/article/";

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startServers());
        api.configData().insert("mpArticleUrl", kArticleBase);
        friends = std::make_unique<quibtest::TestFriendsService>(api, logins.get());
        history = std::make_unique<quibtest::TestHistoryService>(api, im);
        official = std::make_unique<quibtest::TestOfficialService>(api);
        history->isAccountFeed = [this](const QString& id) { return official && official->isServiceUser(id); };
        launch("official");
        me = uniqueUserId();
        newsUserId = QString::number(me.toLongLong() + 500000);
        videoUserId = QString::number(me.toLongLong() + 500001);
        official->seed(newsUserId);
        const auto& a = addAccount(me, "Me");
        ASSERT_NO_FATAL_FAILURE(fetchConfiguration(objectStoreUploads({{"isOpenSecureChat", false}})));
        ASSERT_NO_FATAL_FAILURE(signIn(a));
        if (signsInToIm()) {
            ASSERT_NO_FATAL_FAILURE(goOnline());
        }
    }

    // Whether the fixture's session logs in to the IM server.
    virtual bool signsInToIm() const { return true; }

    // A message of an official account to the signed-in user, numbered by
    // the IM server; withheld ones exist only on the server.
    qint64 postFromAccount(const QString& account, int type, const QString& content, qint64 timeMs,
                           bool withheld = false, const QString& id = QString()) {
        Message::ChatMessage m = quibtest::chatRecord(account, me, type, content, timeMs, 1);
        if (!id.isEmpty()) m.mutable_messagehead()->set_messageid(id.toStdString());
        if (withheld) im.withholdFrom(me, {QString::fromStdString(m.messagehead().messageid())});
        return im.postChatMessage(m);
    }

    void TearDown() override {
        delete nav;
        nav = nullptr;
        spin();
        window.reset();
        SignedInAppTest::TearDown();
    }

    static void spin() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // A screen as the main window holds it: the root of a stack given the
    // session, shown in a window.
    template <class Screen>
    Screen* show(Screen* screen, QSize size = QSize(700, 600)) {
        if (!window) {
            window = std::make_unique<QWidget>();
            window->resize(size);
            window->show();
        }
        delete nav;
        nav = new FMNavigationController;
        nav->setSession(session);
        nav->pushRootViewController(screen);
        nav->view()->setParent(window.get());
        nav->view()->setGeometry(QRect(QPoint(0, 0), size));
        nav->view()->show();
        spin();
        spin();
        return screen;
    }

    // An account of the seeded ones (mpId "30001" or "30002") as the list holds it.
    FMOfficialAccountsModel accountRecord(const QString& mpId) {
        FMOfficialAccountsModel a;
        if (auto* seeded = official->account(mpId)) a.setFromJSON(seeded->json.toVariantMap());
        return a;
    }
};

} // namespace officialtest
