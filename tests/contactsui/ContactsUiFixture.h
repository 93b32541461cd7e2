#pragma once

// The contacts screens on the application's composition: accounts signed in
// over HTTP against the test servers (API with the friends and rooms
// services, IM), each with its own account session in turn (one store per
// process), and the pages on navigation stacks handed that session: a
// list pane and a detail pane side by side in one window, as the main
// screen holds them.

#include "login/LoginFixture.h"

#include "api/FMAppConfigAPI.h"
#include "api/FMFriendServerService.h"
#include "api/TestFriendsService.h"
#include "api/TestRoomService.h"
#include "contacts/FMFriendServer.h"
#include "contacts/JXFriendObject.h"
#include "foundation/FMReachability.h"
#include "im/JXXMPP.h"
#include "im/TestIMServer.h"
#include "presentation/FMContactsList.h"
#include "session/FMAccountSession.h"
#include "session/StoreServices.h"
#include "storage/FMMessageSender.h"
#include "storage/FMUserModel.h"
#include "storage/JXUserObject.h"
#include "ui/contacts/FMContactsPages.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationController.h"

#include <QDir>
#include <QHBoxLayout>
#include <QWidget>

inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }

namespace contactsui {

using namespace logintest;

inline std::shared_ptr<FMUserModel> friendRow(const QString& id) { return FDBModel::FDB_read<FMUserModel>(id); }
inline int friendStatus(const QString& id) {
    const auto r = friendRow(id);
    return r ? int(r->status) : -99;
}

// Saved when QUIB_SCREENSHOT_DIR is set (scripts/screenshots.sh).
inline void shoot(QWidget* window, const QString& name) {
    const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    window->grab().save(QDir(dir).filePath(name + ".png"));
}

class ContactsUiTest : public LoginTest {
protected:
    quibtest::TestIMServer im;
    std::unique_ptr<quibtest::TestFriendsService> friends;
    std::unique_ptr<quibtest::TestRoomService> rooms;
    FMScopedWiring<FMMessageSender> sender{&storeMessageSender()};
    FMScopedWiring<FMFriendServerLink> friendServer{&FMFriendServerService::shared()};
    std::unique_ptr<FMAccountSession> session;

    // The main screen's two panes.
    std::unique_ptr<QWidget> window;
    std::unique_ptr<FMKit::ScopedMainWindow> mainWindow;
    FMNavigationController* listPane = nullptr;
    FMNavigationController* detailPane = nullptr;
    // The main screen's own stack, where the find-friends page covers it.
    std::unique_ptr<QWidget> screenWindow;
    FMNavigationController* screenStack = nullptr;

    void SetUp() override {
        LoginTest::SetUp();
        ASSERT_TRUE(im.start());
        server.setImPort(im.port());
        service->sessionIssued = [this](const TestLoginService::Session& s) { im.addAccount(s.userId, s.token); };
        friends = std::make_unique<quibtest::TestFriendsService>(server, service.get());
        rooms = std::make_unique<quibtest::TestRoomService>(server);
        FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusViaWiFi);
        fetchAppConfig();
    }

    void TearDown() override {
        closePanes();
        if (session) session->end();
        session.reset();
        im.stop();
        LoginTest::TearDown();
    }

    void closePanes() {
        screenWindow.reset();
        mainWindow.reset();
        window.reset(); // the stacks and their screens go with it
        listPane = detailPane = nullptr;
        spin();
    }

    static void spin() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    // Signs the account in over HTTP, opens its session and IM login, and
    // makes the two panes with the session.
    void open(const TestLoginService::Account& a) {
        closePanes();
        openSession(session, a);
        if (HasFatalFailure()) return;

        window = std::make_unique<QWidget>();
        window->resize(1000, 640);
        auto* layout = new QHBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        listPane = new FMNavigationController(window.get());
        detailPane = new FMNavigationController(window.get());
        listPane->setSession(session.get());
        detailPane->setSession(session.get());
        listPane->view()->setFixedWidth(300);
        layout->addWidget(listPane->view());
        layout->addWidget(detailPane->view(), 1);
        mainWindow = std::make_unique<FMKit::ScopedMainWindow>(window.get());
        window->show();
    }

    // The contacts page as the list pane's root, opening pages in the detail pane.
    FMFriendListViewController* showContacts() {
        auto* page = new FMFriendListViewController;
        page->setShowInDetail([this](FMViewController* shown) { detailPane->pushRootViewController(shown); });
        listPane->pushRootViewController(page);
        spin();
        return page;
    }

    // The find-friends page over the whole main screen.
    FMSearchUserViewController* showSearch() {
        screenWindow = std::make_unique<QWidget>();
        screenWindow->resize(1000, 640);
        auto* layout = new QHBoxLayout(screenWindow.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* stack = new FMNavigationController(screenWindow.get());
        stack->setSession(session.get());
        layout->addWidget(stack->view());
        screenWindow->show();
        screenStack = stack;
        stack->pushRootViewController(new FMViewController); // the main screen below
        auto* page = new FMSearchUserViewController;
        stack->pushViewController(page);
        spin();
        return page;
    }

    template <class T>
    T* detailTop() {
        spin();
        return detailPane ? qobject_cast<T*>(detailPane->topViewController()) : nullptr;
    }

    void waitSent() {
        ASSERT_TRUE(waitUntil([&] { return session->im()->poolSend().isEmpty(); }, 10000));
    }
};

} // namespace contactsui
