// The account session: what it builds, in which order, what it installs and
// what is left once it has ended.
#include "contacts/FMGroupManager.h"
#include "contacts/FMNickManager.h"
#include "encryption/FMEncryptionManager.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMIdentity.h"
#include "foundation/FMSingleton.h"
#include "foundation/JXSliceScheduler.h"
#include "http/FMNetworkingConfig.h"
#include "http/JXServer.h"
#include "http/JXSessionSecrets.h"
#include "im/JXXMPP.h"
#include "session/FMAccountSession.h"
#include "session/StoreServices.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBOpening.h"
#include "storage/FMMessageExpiry.h"
#include "storage/FMMessageManager.h"
#include "storage/FMMessageSender.h"
#include "storage/JXMessageObject.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace {

using quibtest::tempHome;

// Whether each step's services are in their slots, looked at without making
// anything.
const std::map<QString, std::function<bool()>>& probes() {
    static const std::map<QString, std::function<bool()>> p{
        {"identity", [] { return FMAccount::current() != nullptr; }},
        {"database", [] { return bool(FMSingletonSlot<FDBDatabase>::peek()); }},
        {"http", [] { return bool(FMSingletonSlot<JXServer>::peek()); }},
        {"encryption", [] { return bool(FMSingletonSlot<FMEncryptionManager>::peek()); }},
        {"messages", [] { return bool(FMSingletonSlot<FMMessageManager>::peek()); }},
        {"im", [] { return bool(JXXMPP::sharedInstance()); }},
        {"names", [] { return bool(FMSingletonSlot<FMNickManager>::peek()); }},
        {"groups", [] { return bool(FMSingletonSlot<FMGroupManager>::peek()); }},
        {"expiry", [] { return FMMessageExpiry::shared().isActive(); }},
    };
    return p;
}

QString filled() {
    QStringList out;
    for (const QString& step : FMAccountSession::buildOrder()) {
        auto it = probes().find(step);
        if (it != probes().end() && it->second()) out << step;
    }
    return out.join(',');
}

// The steps before `step` in build order (with it when `inclusive`).
QString stepsBefore(const QString& step, bool inclusive) {
    QStringList out;
    for (const QString& s : FMAccountSession::buildOrder()) {
        if (s == step && !inclusive) break;
        if (probes().count(s)) out << s;
        if (s == step) break;
    }
    return out.join(',');
}

class AccountSession : public ::testing::Test {
protected:
    void SetUp() override {
        JXSessionSecrets::setUseKeychain(false);
        QSettings().clear();
        // Nothing of an earlier test in any slot.
        FMSingletonManager::sharedInstance().destroyAllSingleton();
        JXXMPP::setSharedInstance(nullptr);
        FMMessageExpiry::shared().stop();
        ASSERT_EQ(filled(), "");
    }
    void TearDown() override { JXSessionSecrets::setUseKeychain(false); }

    static QString dataRoot() { return tempHome().root + "/data/quib"; }
};

struct Recorder {
    QStringList built, ended;
    // What was in its slot when each step reported.
    QStringList filledAtBuilt, filledAtEnded;
    void attach(FMAccountSession& s) {
        QObject::connect(&s, &FMAccountSession::serviceBuilt, [this](const QString& step) {
            built << step;
            filledAtBuilt << step + ":" + filled();
        });
        QObject::connect(&s, &FMAccountSession::serviceEnded, [this](const QString& step) {
            ended << step;
            filledAtEnded << step + ":" + filled();
        });
    }
};

// An identity a test installs around the session.
struct FakeAccount : FMIdentity {
    QString userId() const override { return "fake-1"; }
};

} // namespace

TEST_F(AccountSession, BuildsInOrderAndEndsInReverseLeavingEverySlotEmpty) {
    Recorder rec;
    {
        FMAccountSession session("10000777");
        rec.attach(session);
        session.start();
        EXPECT_TRUE(session.isActive());
        session.start(); // a second start builds nothing
        EXPECT_EQ(rec.built, FMAccountSession::buildOrder());
        session.end();
        EXPECT_FALSE(session.isActive());
        session.end(); // a second end changes nothing
        session.start(); // an ended session stays ended
        EXPECT_FALSE(session.isActive());
    }
    // When a step reports it is built, it and every earlier step are in
    // their slots.
    ASSERT_EQ(rec.filledAtBuilt.size(), rec.built.size());
    for (int i = 0; i < rec.built.size(); ++i)
        EXPECT_TRUE(rec.filledAtBuilt[i].startsWith(rec.built[i] + ":" + stepsBefore(rec.built[i], true)))
            << rec.filledAtBuilt[i].toStdString();

    QStringList reversed = FMAccountSession::buildOrder();
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(rec.ended, reversed);
    // When a step reports its end, it and every later step are out of their
    // slots and every earlier step is still there.
    ASSERT_EQ(rec.filledAtEnded.size(), reversed.size());
    for (int i = 0; i < reversed.size(); ++i)
        EXPECT_EQ(rec.filledAtEnded[i], reversed[i] + ":" + stepsBefore(reversed[i], false))
            << rec.filledAtEnded[i].toStdString();
    EXPECT_EQ(filled(), "");
}

TEST_F(AccountSession, IdentityLivesWithTheSessionAndANewSessionGetsFreshServices) {
    FakeAccount before;
    FMScopedWiring<FMIdentity> outer(&before);

    FMAccountSession first("10000781");
    first.start();
    EXPECT_EQ(FMAccount::get().userId(), "10000781");
    EXPECT_EQ(&FMAccount::get(), &first.identity());
    // Screens reach every service through the session, and they are the
    // shared ones.
    EXPECT_EQ(first.database(), FDBDatabase::shared());
    EXPECT_EQ(first.http(), JXServer::sharedInstance());
    EXPECT_EQ(first.im(), JXXMPP::sharedInstance());
    EXPECT_EQ(first.names(), FMNickManager::sharedInstance());
    EXPECT_EQ(first.http()->signingContext().userId(), "10000781");
    const auto firstDb = first.database();
    const auto firstHttp = first.http();
    const auto firstIm = first.im();
    const auto firstNames = first.names();
    first.end();
    EXPECT_EQ(FMAccount::current(), &before) << "the identity installed before comes back";
    EXPECT_EQ(first.database(), nullptr);
    EXPECT_EQ(first.im(), nullptr);
    EXPECT_TRUE(firstHttp->signingContext().userId().isEmpty()) << "an ended session signs for nobody";

    FMAccountSession second("10000782");
    second.start();
    EXPECT_EQ(FMAccount::get().userId(), "10000782");
    EXPECT_NE(second.database(), firstDb);
    EXPECT_NE(second.http(), firstHttp);
    EXPECT_NE(second.im(), firstIm);
    EXPECT_NE(second.names(), firstNames);
    second.end();
    EXPECT_EQ(FMAccount::current(), &before);
}

TEST_F(AccountSession, TheDatabaseIsTheSessionsAccountWhateverTheSettingsSay) {
    QSettings().setValue("myUserId", "stale999");
    FMAccountSession session("10000790");
    session.start();
    const QString expected = dataRoot() + "/10000790/DB/10000790.db";
    EXPECT_EQ(session.database()->dbPath(), expected);
    ASSERT_NE(session.database()->db(), nullptr);
    EXPECT_TRUE(session.database()->FDB_executeUpdate("CREATE TABLE t (a)"));
    EXPECT_TRUE(QFileInfo::exists(expected));
    EXPECT_FALSE(QFileInfo::exists(dataRoot() + "/stale999")) << "the stale id names no folder";
    EXPECT_EQ(FMFileManager::sharedManager()->fileDBPath(), dataRoot() + "/10000790/DB");
    session.end();

    // Without a session (and no identity) there is no account, settings or not.
    FMFileManager::sharedManager()->setFileDBPath(QString());
    EXPECT_TRUE(FMFileManager::sharedManager()->fileDBPath().isEmpty());
    EXPECT_EQ(FDBDatabase::shared()->db(), nullptr);
    FDBDatabase::shared()->destroyInstance();
}

namespace {

// The warnings logged while it lives.
struct WarningsLogged {
    static inline QStringList texts;
    QtMessageHandler previous;
    WarningsLogged() {
        texts.clear();
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg) texts << text;
        });
    }
    ~WarningsLogged() { qInstallMessageHandler(previous); }
};

} // namespace

// The sign-in opens the account's database off the main thread while it
// goes on; the session's database step takes that connection over. One made
// for another account is not used, and a file that cannot be opened is
// logged as before.
TEST_F(AccountSession, TheDatabaseStepTakesOverTheConnectionOpenedWhileSigningIn) {
    struct Case {
        const char* what;
        bool forAnotherAccount;
        bool blockedBefore; // a folder stands where the file would be
        bool blockedAfter;  // ... once the opening has finished
        bool opens;
    };
    const Case cases[] = {
        {"this account's, its file not to be opened again afterwards", false, false, true, true},
        {"another account's", true, false, false, true},
        {"this account's, its file not to be opened at all", false, true, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString id = QStringLiteral("1000080%1").arg(++n);
        const QString path = FDBDatabase::fileForAccount(id);
        ASSERT_FALSE(path.isEmpty());
        if (c.blockedBefore) ASSERT_TRUE(QDir().mkpath(path));
        auto opening = std::make_unique<FDBOpening>(c.forAnotherAccount ? id + "9" : id);
        QSignalSpy finished(opening.get(), &FDBOpening::finished);
        ASSERT_TRUE(finished.wait(10000));
        if (c.blockedAfter) {
            ASSERT_TRUE(QFile::rename(path, path + ".moved"));
            ASSERT_TRUE(QDir().mkpath(path));
        }
        WarningsLogged warnings;
        {
            FMAccountSession session(id);
            session.setDatabaseOpening(std::move(opening));
            session.start();
            EXPECT_EQ(session.database()->dbPath(), path);
            EXPECT_EQ(session.database()->db() != nullptr, c.opens);
            if (c.opens) {
                const auto settings = session.database()->FDB_executeQuery(
                    "SELECT (SELECT journal_mode FROM pragma_journal_mode) AS log,"
                    " (SELECT secure_delete FROM pragma_secure_delete) AS erase");
                ASSERT_TRUE(settings && !settings->isEmpty());
                EXPECT_EQ(settings->first().value("log").toString(), "wal");
                EXPECT_EQ(settings->first().value("erase").toInt(), 1);
                EXPECT_TRUE(session.database()->FDB_executeUpdate("CREATE TABLE t (a)"));
            }
            session.end();
        }
        EXPECT_EQ(WarningsLogged::texts.contains("the account database did not open"), !c.opens)
            << WarningsLogged::texts.join('\n').toStdString();
    }
    FDBDatabase::shared()->destroyInstance();
}

TEST_F(AccountSession, TheStoresSenderLivesWithTheSessionAndNeverReachesAMissingOne) {
    // Installed before any session (as the launch does): with no IM session
    // a receipt is dropped, not sent through nothing.
    FMScopedWiring<FMMessageSender> launch{&storeMessageSender()};
    auto receipt = std::make_shared<JXMessageObject>();
    receipt->type = qint64(26);
    receipt->setMsgId();
    ASSERT_FALSE(JXXMPP::sharedInstance());
    FMSender::get().sendMessage(receipt, QString());

    FMMessageSender* during = nullptr;
    std::shared_ptr<JXXMPP> im;
    {
        FMAccountSession session("10000778");
        session.start();
        during = FMSender::current();
        im = JXXMPP::sharedInstance();
        EXPECT_NE(during, &storeMessageSender()) << "the session installs its own sender";
        ASSERT_NE(during, nullptr);
        session.end();
        EXPECT_EQ(FMSender::current(), &storeMessageSender()) << "the session's sender went with it";
    }
    // A sender bound to a session that has gone sends nothing.
    im.reset();
    auto bound = makeSessionMessageSender(nullptr);
    bound->sendMessage(receipt, QString());
    FMSender::get().sendMessage(receipt, QString());
}

// A window may keep the IM session alive past the account's end: none of its
// timers fires then (it would ask the account's identity, which is gone).
TEST_F(AccountSession, AnIMSessionHeldPastTheEndFiresNoTimer) {
    auto clock = std::make_shared<quibtest::ManualClock>();
    JXTimerSource::Installed installed(clock);
    std::shared_ptr<JXXMPP> held;
    {
        FMAccountSession session("10000779");
        session.start();
        held = JXXMPP::sharedInstance();
        ASSERT_TRUE(held);
        EXPECT_GE(clock->pending(), 1) << "the receipt batching ticks while the session lives";
        session.end();
        EXPECT_EQ(clock->pending(), 0) << "nothing of the session is left to fire";
    }
    clock->advance(60);
}

// The session's jobs end before what they write to is taken down: a slice
// that comes due while the session ends (a slot that turns the loop once
// the database has closed) does not run, nor open the account's file again.
TEST_F(AccountSession, ItsJobsEndBeforeTheStoreTheyWriteToCloses) {
    FMAccountSession session("10000781");
    session.start();
    int ran = 0;
    JXSliceScheduler::shared().post(FDBDatabase::shared()->writeLane(), nullptr, [&](const JXSliceScheduler::Turn&) {
        ++ran;
        FDBDatabase::shared()->FDB_executeUpdate(QStringLiteral("CREATE TABLE IF NOT EXISTS late (a)"));
        return false;
    });
    bool openAfterItsEnd = true;
    QObject::connect(&session, &FMAccountSession::serviceEnded, [&](const QString& step) {
        if (step != QLatin1String("database")) return;
        QCoreApplication::processEvents();
        openAfterItsEnd = bool(FMSingletonSlot<FDBDatabase>::peek());
    });
    session.end();
    EXPECT_EQ(ran, 0);
    EXPECT_FALSE(openAfterItsEnd) << "nothing opened the account's store again";
}
