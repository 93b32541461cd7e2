#pragma once

// The application's composition signed in against the test servers, with
// the official-account endpoints and the history answered from the IM log.
#include "app/AppDelegate.h"
#include "app/AppWiring.h"
#include "http/HttpFixture.h"

#include "api/TestFriendsService.h"
#include "api/TestHistoryService.h"
#include "api/TestLoginService.h"
#include "api/TestOfficialService.h"
#include "api/TestUploadService.h"
#include "api/FMAppConfigAPI.h"
#include "im/JXXMPP.h"
#include "oss/TestObjectStore.h"
#include "support/ChatRecord.h"
#include "foundation/FMUserInterface.h"
#include "foundation/FMWiring.h"
#include "foundation/versionManage.h"
#include "http/FMHTTPTransport.h"
#include "http/JXServer.h"
#include "http/JXSessionSecrets.h"
#include "im/TestIMServer.h"
#include "session/FMAccountSession.h"
#include "support/AppConfig.h"
#include "support/AppLaunch.h"
#include "support/PasswordLogin.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMNavigationController.h"
#include "storage/FMOfficialAccountsModel.h"

#include <QApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include <atomic>

namespace officialtest {

using httptest::waitUntil;

inline QString uniqueUserId() {
    static std::atomic<int> counter{0};
    return QString::number(710000000LL + qint64(QCoreApplication::applicationPid() % 100000) * 1000 + ++counter);
}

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

class OfficialFixture : public ::testing::Test {
protected:
    quibtest::TestApiServer api;
    quibtest::TestIMServer im;
    quibtest::TestObjectStore store;
    std::unique_ptr<quibtest::TestUploadService> uploads;
    std::unique_ptr<quibtest::TestLoginService> logins;
    std::unique_ptr<quibtest::TestFriendsService> friends;
    std::unique_ptr<quibtest::TestHistoryService> history;
    std::unique_ptr<quibtest::TestOfficialService> official;
    std::unique_ptr<AppDelegate> app;
    std::unique_ptr<QWidget> window;
    FMNavigationController* nav = nullptr;
    FMAccountSession* session = nullptr;
    QString me;
    QString newsUserId; // the chat id of the first seeded account (mpId 30001)
    QString videoUserId; // of the second (mpId 30002)

    static constexpr const char* kArticleBase = "https://mp.example.test/article/";

    void SetUp() override {
        QSettings().clear();
        ASSERT_TRUE(api.start());
        ASSERT_TRUE(im.start());
        ASSERT_TRUE(store.start());
        api.setImPort(im.port());
        uploads = std::make_unique<quibtest::TestUploadService>(api, store);
        api.configData().insert("mpArticleUrl", kArticleBase);
        logins = std::make_unique<quibtest::TestLoginService>(api);
        logins->sessionIssued = [this](const quibtest::TestLoginService::Session& s) { im.addAccount(s.userId, s.token); };
        friends = std::make_unique<quibtest::TestFriendsService>(api, logins.get());
        history = std::make_unique<quibtest::TestHistoryService>(api, im);
        official = std::make_unique<quibtest::TestOfficialService>(api);
        static std::atomic<int> counter{0};
        JXSessionSecrets::setServicePrefix(
            QString("quib-tests-official-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter));
        JXSessionSecrets::setUseKeychain(false);
        app = quibtest::launchAgainst(api);
        me = uniqueUserId();
        newsUserId = QString::number(me.toLongLong() + 500000);
        videoUserId = QString::number(me.toLongLong() + 500001);
        official->seed(newsUserId);
        auto& a = logins->addAccount("86", "139" + me.right(8), "pa55-word", me, true);
        a.nickname = "Me";
        fetchConfiguration();
        ASSERT_EQ(quibtest::passwordLogin(a), "success");
        session = app->startSession(me);
        ASSERT_NE(session, nullptr);
        if (signsInToIm()) {
            session->im()->login();
            ASSERT_TRUE(waitUntil([&] { return session->im()->isLogined() == 1; }, 10000));
        }
    }

    // Whether the fixture's session logs in to the IM server.
    virtual bool signsInToIm() const { return true; }

    // The configuration the login screen fetches, with uploads through the object store.
    void fetchConfiguration() {
        auto request = std::make_shared<FMAppConfigAPI>();
        QVariantMap config;
        bool done = false;
        request->doSuccess = [&](const QVariant& data) {
            config = data.toMap();
            done = true;
        };
        request->request()();
        ASSERT_TRUE(waitUntil([&] { return done; }));
        config.insert("uploadType", "oss");
        config.insert("ossUploadUrl", store.endpoint());
        config.insert("ossDownloadUrl", uploads->downloadBase());
        config.insert("isOpenSecureChat", false);
        versionManage::sharedInstance()->didReceive(config);
    }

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
        waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, 5000);
        app.reset();
        AppWiring::uninstall();
        for (const QString& key : JXSessionSecrets::keys()) JXSessionSecrets::remove(key);
        JXServer::sharedInstance()->destroyInstance();
        versionManage::sharedInstance()->setIsOpenSecureChat(false);
        im.stop();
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

    bool idle() { return waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }); }
};

} // namespace officialtest
