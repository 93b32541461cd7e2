// The sign-in's hand-over: the account's database opens while the sign-in
// goes on and is handed over, open, once the sign-in has ended; a later
// account's sign-in takes the place of an earlier one's; an account merely
// becoming known while a finished sign-in waits changes nothing; a file that
// cannot be opened is refused, never handed over.
#include "session/FMSignInHandOver.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBOpening.h"
#include "support/TempHome.h"
#include "support/Wait.h"

#include <QDir>
#include <QSettings>

#include <gtest/gtest.h>

#include <atomic>

namespace {

QString freshAccount() {
    static std::atomic<int> counter{0};
    return QStringLiteral("1000093%1").arg(++counter);
}

struct Outcomes {
    QStringList ready;   // "<account>:<open>"
    QStringList refused;
    FMSignInHandOver handOver{
        [this](const QString& userId, std::unique_ptr<FDBOpening> opening) {
            ready << userId + (opening && opening->accountId() == userId && opening->isOpen() ? ":open" : ":not open");
        },
        [this](const QString& userId) { refused << userId; }};
    bool ended() const { return !ready.isEmpty() || !refused.isEmpty(); }
};

} // namespace

TEST(SignInHandOver, TheAccountsOpenDatabaseIsHandedOverOnceItsSignInHasEnded) {
    struct Case {
        const char* what;
        bool knownFirst; // the password road knows the account before its sign-in ends
    };
    for (const Case c : {Case{"known before the end", true}, Case{"known at the end only", false}}) {
        SCOPED_TRACE(c.what);
        Outcomes o;
        const QString a = freshAccount();
        if (c.knownFirst) {
            o.handOver.accountKnown(a);
            EXPECT_EQ(o.handOver.state(), FMSignInHandOver::State::Opening);
            EXPECT_EQ(o.handOver.account(), a);
            // The opening finishing before the end hands nothing over.
            ASSERT_TRUE(quibtest::waitIdle());
            EXPECT_FALSE(o.ended());
        }
        o.handOver.signInEnded(a);
        ASSERT_TRUE(quibtest::waitUntil([&] { return o.ended(); }, 10000));
        ASSERT_TRUE(quibtest::waitIdle());
        EXPECT_EQ(o.ready, QStringList{a + ":open"});
        EXPECT_TRUE(o.refused.isEmpty());
        EXPECT_EQ(o.handOver.state(), FMSignInHandOver::State::Idle);
    }
}

TEST(SignInHandOver, TheLatestSignInIsHandedOverAndAKnownAccountDoesNotDisturbAWaitingOne) {
    Outcomes o;
    const QString a = freshAccount(), b = freshAccount(), c = freshAccount();
    // A is known, then B's sign-in ends: B's is the one handed over.
    o.handOver.accountKnown(a);
    o.handOver.signInEnded(b);
    EXPECT_EQ(o.handOver.account(), b);
    // C merely becomes known while B's finished sign-in waits (or after it
    // was handed over): B's hand-over is not disturbed.
    o.handOver.accountKnown(c);
    ASSERT_TRUE(quibtest::waitUntil([&] { return o.ended(); }, 10000));
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_EQ(o.ready, QStringList{b + ":open"});
    EXPECT_TRUE(o.refused.isEmpty());
}

TEST(SignInHandOver, AFileThatCannotBeOpenedIsRefusedNotHandedOver) {
    Outcomes o;
    const QString a = freshAccount();
    // A folder where the file goes (emptied once already, so it stays).
    const QString path = FDBDatabase::fileForAccount(a);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(QDir().mkpath(path));
    o.handOver.accountKnown(a);
    o.handOver.signInEnded(a);
    ASSERT_TRUE(quibtest::waitUntil([&] { return o.ended(); }, 10000));
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_EQ(o.refused, QStringList{a});
    EXPECT_TRUE(o.ready.isEmpty());
    EXPECT_EQ(o.handOver.state(), FMSignInHandOver::State::Idle);
    QDir(path).removeRecursively();
}
