#pragma once

// The sign-in side on top of the login fixture: the test API server also
// plays the automatic login, QR-code keys and SMS codes; the login manager
// starts fresh for each test with a clock the test moves by hand.

#include "LoginFixture.h"

#include "api/TestSignInService.h"
#include "session/FMLoginManager.h"
#include "session/FMLoginModel.h"
#include "ui/UiTestSupport.h"

namespace logintest {

using quibtest::TestSignInService;

// Everything one subject of the manager delivered.
template <class T>
struct Heard {
    QList<T> values;
    FMSubscription subscription;
    Heard(FMSubjectT<T>& subject) {
        subscription = subject.subscribe([this](const T& v) { values << v; });
    }
};

class SignInTest : public LoginTest {
protected:
    std::unique_ptr<TestSignInService> signInService;
    std::shared_ptr<ui_test::ManualClock> clock = std::make_shared<ui_test::ManualClock>();

    void SetUp() override {
        LoginTest::SetUp();
        signInService = std::make_unique<TestSignInService>(server, *service);
        server.configData().insert("website", "https://quib.example/app");
        FMLoginManager::sharedManager()->destroyInstance();
        manager()->setClock(clock);
        FMLoginModel::destroyInstance();
    }
    void TearDown() override {
        manager()->destroyInstance();
        FMLoginModel::destroyInstance();
        LoginTest::TearDown();
    }

    static std::shared_ptr<FMLoginManager> manager() { return FMLoginManager::sharedManager(); }

    int count(const QString& action) const { return int(server.requestsFor(action).size()); }

    // Moves the manager's clock and lets the replies of what fired arrive.
    void tick(double seconds, const QString& action, int expectedCount) {
        clock->advance(seconds);
        EXPECT_TRUE(waitUntil([&] { return count(action) >= expectedCount; }, 5000))
            << action.toStdString() << " expected " << expectedCount;
        EXPECT_TRUE(quibtest::waitSettled());
    }

    // The client configuration, as the login screen asks for it.
    void configure() {
        Heard<QVariant> config(manager()->requestConfigSubject());
        manager()->requestConfig();
        ASSERT_TRUE(waitUntil([&] { return !config.values.isEmpty(); }));
    }
};

} // namespace logintest
