// The account scope: per-account services reached outside a live session are
// reported with their caller, and the session's end cancels its requests.

#include "contacts/FMGroupManager.h"
#include "contacts/FMNickManager.h"
#include "encryption/FMEncryptionManager.h"
#include "files/FMOSSFileManager.h"
#include "foundation/FMAccountScope.h"
#include "foundation/FMSingleton.h"
#include "foundation/JXConstant.h"
#include "http/FMHTTPTransport.h"
#include "http/FMNetworking.h"
#include "http/HttpFixture.h"
#include "im/JXXMPP.h"
#include "session/FMAccountSession.h"
#include "storage/FDBDatabase.h"
#include "storage/FMMessageExpiry.h"
#include "storage/FMMessageManager.h"
#include "storage/FMUnReadManager.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace {

using httptest::Receiver;
using quibtest::CannedReply;
using quibtest::waitUntil;

// The warnings logged while alive.
struct Warnings {
    // The list is a function-local static because a message handler is a plain function and can
    // hold no state of its own. The guards share this one list, so a new guard also clears what an
    // earlier one had gathered.
    static QStringList& lines() {
        static QStringList l;
        return l;
    }
    // Texts of other levels are dropped, and nothing is passed on to the previous handler, so
    // messages logged while a guard is alive do not reach the test's output.
    static void capture(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg) lines() << text;
    }
    QtMessageHandler previous;
    // qInstallMessageHandler() returns the handler it replaces and the destructor puts that one
    // back. Guards that overlap must therefore end in the reverse order of their making.
    Warnings() : previous(qInstallMessageHandler(capture)) { lines().clear(); }
    ~Warnings() { qInstallMessageHandler(previous); }
};

// Drops the shared instances an earlier test may have left, so that the next shared accessor has
// to make its service again. The XMPP slot and the expiry are dealt with by calls of their own,
// after the registered singletons are gone.
void emptySlots() {
    FMSingletonManager::sharedInstance().destroyAllSingleton();
    JXXMPP::setSharedInstance(nullptr);
    FMMessageExpiry::shared().stop();
}

} // namespace

// Calls each service's shared accessor with no session alive and compares two records of the same
// event: how far outsideReaches() has grown and how many warnings were caught.
TEST(AccountScope, APerAccountServiceReachedOutsideALiveSessionIsReportedWithItsCaller) {
    emptySlots();
    FMAccountScope::Outside outside;
    struct Case {
        const char* service;
        std::function<void()> reach;
    };
    const std::vector<Case> cases = {
        {"FDBDatabase", [] { FDBDatabase::shared(); }},
        {"FMMessageManager", [] { FMMessageManager::sharedInstance(); }},
        {"FMUnReadManager", [] { FMUnReadManager::sharedInstance(); }},
        {"FMEncryptionManager", [] { FMEncryptionManager::sharedInstance(); }},
        {"FMNickManager", [] { FMNickManager::sharedInstance(); }},
        {"FMGroupManager", [] { FMGroupManager::sharedManager(); }},
        {"FMOSSFileManager", [] { FMOSSFileManager::sharedInstance(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service);
        Warnings warnings;
        // Read anew in each round because the counter runs on. A service whose constructor reaches
        // one other gives two warnings, and the count must then stand at before + 2.
        const int before = FMAccountScope::outsideReaches();
        c.reach();
        // The service's own construction may reach others: each is reported.
        EXPECT_EQ(FMAccountScope::outsideReaches(), before + int(warnings.lines().size()));
        // An assertion that stops the test, since first() below needs a list with something in it.
        ASSERT_FALSE(warnings.lines().isEmpty());
        const QString line = warnings.lines().first(); // checked before anything is made
        // The space ends the match at a whole word, so a longer service name with the same
        // beginning would not pass.
        EXPECT_TRUE(line.startsWith(QLatin1String(c.service) + ' ')) << line.toStdString();
        // The lambdas stand in this file, so its name in the text shows that the place of the call
        // was recorded and not the place of the accessor.
        EXPECT_TRUE(line.contains(QLatin1String("session_scope_test.cpp"))) << "names the caller: " << line.toStdString();
    }
    // Process-wide services are no account's.
    Warnings warnings;
    const int before = FMAccountScope::outsideReaches();
    JXConstant::sharedInstance();
    EXPECT_EQ(FMAccountScope::outsideReaches(), before);
    EXPECT_TRUE(warnings.lines().isEmpty());
    emptySlots();
}

// The HTTP fixture is set up first and torn down last, so the shared services are dropped while
// its server is still there.
class SessionScope : public httptest::HttpTest {
protected:
    void SetUp() override {
        httptest::HttpTest::SetUp();
        emptySlots();
    }
    void TearDown() override {
        emptySlots();
        httptest::HttpTest::TearDown();
    }
};

// Follows the count through one session: unchanged while live, one higher after a reach that comes
// too late.
TEST_F(SessionScope, OnlyALiveSessionMakesTheServicesReachable) {
    FMAccountScope::Outside outside;
    const int before = FMAccountScope::outsideReaches();
    {
        FMAccountSession session("10001");
        session.start();
        EXPECT_TRUE(FMAccountScope::isLive());
        FMMessageManager::sharedInstance();
        FDBDatabase::shared();
        EXPECT_EQ(FMAccountScope::outsideReaches(), before) << "inside the session";
        // Ended by hand while the session object still exists, which shows that the scope closes
        // with end() and does not wait for the destructor.
        session.end();
        EXPECT_FALSE(FMAccountScope::isLive());
        Warnings warnings;
        FMMessageManager::sharedInstance(); // a late reach: made afresh, for no account
        EXPECT_EQ(FMAccountScope::outsideReaches(), before + 1);
        EXPECT_EQ(warnings.lines().size(), 1);
    }
}

// Three requests go to one held address: one from before the session, and two within it, one
// through the session's http() and one through the builder. Holding the replies keeps the three
// unanswered while end() runs.
TEST_F(SessionScope, EndingTheSessionCancelsItsRequestsOnBothStacksWithoutCallingBack) {
    signIn(); // every request is signed the way the server accepts
    // Every answer is held until the session has ended.
    server.setReply("x/slow", CannedReply::ok());
    server.holdReplies("x/slow", true);
    QStringList before, builder;
    // The blocks keep a reference to the list they are given, so the list must outlive the
    // request. The wait for no requests in flight, further down, sees to that.
    const auto send = [](QStringList& outcome) {
        FMNetworking::defaultRequest()
            ->POST("x/slow")
            .successBlock([&outcome](const QVariant&, const std::shared_ptr<FMError>&) { outcome << "success"; })
            .errorBlock([&outcome](const QVariant&, const std::shared_ptr<FMError>&) { outcome << "error"; })
            .failedBlock([&outcome](const QVariant&, const std::shared_ptr<FMError>&) { outcome << "failed"; })
            .start();
    };
    // Sent before any session: no account's, so no session's end touches it.
    send(before);

    auto session = std::make_unique<FMAccountSession>(QString::fromLatin1(kUserId));
    session->start();
    Receiver facade;
    auto request = session->http()->addTask("x/slow", QString(), &facade);
    ASSERT_TRUE(request);
    request->setPostValue("v", "k");
    request->go();
    send(builder);
    // The server must have seen the three before the session ends, or a request that was never
    // sent would pass for a cancelled one. Two are tracked then, because the first was sent before
    // start().
    ASSERT_TRUE(waitUntil([&] { return server.requestsFor("x/slow").size() == 3; }, 10000));
    EXPECT_EQ(FMAccountScope::trackedCount(), 2);

    session->end();
    // Checked with no wait in between, so end() itself has to empty the tracking.
    EXPECT_EQ(FMAccountScope::trackedCount(), 0);
    // The request that was no session's still reports; the server answers the
    // session's two at the same time.
    server.releaseHeldReplies("x/slow");
    ASSERT_TRUE(waitUntil([&] { return !before.isEmpty(); }, 10000));
    // The empty outcomes below mean something only once nothing is in flight; checked sooner, a
    // late callback would go unnoticed.
    ASSERT_TRUE(waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, 10000));
    EXPECT_EQ(before, QStringList{"success"});
    EXPECT_TRUE(facade.outcome().isEmpty()) << facade.outcome().join(',').toStdString();
    EXPECT_TRUE(builder.isEmpty()) << builder.join(',').toStdString();
    // A cancelled request runs none of its blocks, yet its overlay must still go, so there have to
    // be as many "hide" events as "loading" ones.
    EXPECT_EQ(ui.events.count("loading"), ui.events.count("hide")) << "the overlay the requests showed is gone";
    session.reset();
}
