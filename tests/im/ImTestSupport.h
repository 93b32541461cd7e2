#pragma once

// IM session tests: a clock moved by hand, a test IM server on 127.0.0.1 and
// sessions wired to both, each with its own signed-in account; the screens
// are recorded. The temporary home of the storage tests keeps the
// account database and the user defaults out of the real home folder.

#include "support/ReportsShown.h"
#include "storage/StorageTestSupport.h"

#include "foundation/FMChanges.h"
#include "foundation/FMNotificationCenter.h"
#include "foundation/FMReachability.h"
#include "foundation/FMUserInterface.h"
#include "foundation/versionManage.h"
#include "im/JXXMPP.h"
#include "im/JXSynSeqNo.h"
#include "im/JXXMPPDelegate.h"
#include "im/TestIMServer.h"
#include "storage/JXMessageObject.h"
#include "support/ManualClock.h"
#include "support/TestIdentity.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

inline std::ostream& operator<<(std::ostream& os, const QString& s) {
    return os << s.toStdString();
}

namespace im_test {

// Timers fire only when the test moves the clock; each runs at its own due
// time, in order, with the clock set to that time.
using ManualClock = quibtest::ManualClock;

// Runs the event loop until `done` holds or `ms` pass.
inline bool waitFor(const std::function<bool()>& done, int ms = 10000) { return quibtest::waitUntil(done, ms); }

// Lets the socket traffic queued so far through: the loop runs until it is
// idle (the test servers and the sessions share it).
inline void settle() { EXPECT_TRUE(quibtest::waitIdle()) << "the event loop never went idle"; }

// Records one named notification.
struct NotificationLog {
    explicit NotificationLog(const QString& name) {
        token = FMNotificationCenter::defaultCenter().addObserver(name, [this](const FMNotificationInfo& n) {
            objects.append(n.object);
            if (onPost) onPost(n);
        });
    }
    int count() const { return int(objects.size()); }
    std::shared_ptr<JXMessageObject> message(int i) const {
        return objects.value(i).value<std::shared_ptr<JXMessageObject>>();
    }
    QList<QVariant> objects;
    std::function<void(const FMNotificationInfo&)> onPost;
    FMSubscription token;
};

// Records the typed message changes of one kind: by default the
// announcements of new messages (New carries the record).
struct AnnouncedLog {
    explicit AnnouncedLog(FMMessageUpdate::Flag kind = FMMessageUpdate::New) {
        token = FMChangeHub::shared().messages().subscribe([this, kind](const FMMessageUpdate& u) {
            if (u.has(kind)) {
                objects.append(u.record);
                messageIds.append(u.messageId);
            }
        });
    }
    int count() const { return int(objects.size()); }
    std::shared_ptr<JXMessageObject> message(int i) const {
        return objects.value(i).value<std::shared_ptr<JXMessageObject>>();
    }
    QList<QVariant> objects;
    QStringList messageIds;
    FMSubscription token;
};

// What the session showed: alerts, relaunches, plain alerts, questions.
struct ScreenLog : FMUserInterface {
    QStringList alerts;
    QList<std::function<void()>> dismiss;
    int relaunches = 0;
    QStringList shownAlerts;
    QStringList questions;
    int tokenCleared = 0;   // by any session's account

    void alert(const QString& text, std::function<void()> dismissed) override {
        alerts << text;
        dismiss << dismissed;
    }
    void relaunch() override { ++relaunches; }
    void showAlert(const QString& text) override { shownAlerts << text; }
    void confirm(const QString& text, std::function<void()>) override { questions << text; }
};

// What the session handed on to the friend requests.
struct FollowUpLog : JXXMPPDelegate {
    QList<Msg> friendRequests;
    void saveFriendRequest(const Msg& m) override { friendRequests << m; }
};

// What the session handed to its sequence check.
struct SeqCheckLog : JXSynSeqNo {
    using JXSynSeqNo::JXSynSeqNo;
    QStringList seqChecks;   // message ids
    void checkMsgSeqNo(const Msg& m) override { seqChecks << m->messageId; }
};

// A server, a clock and sessions built on them.
class ImTest : public storage_test::StorageTest {
protected:
    void SetUp() override {
        storage_test::StorageTest::SetUp();
        ASSERT_TRUE(server.start());
        auto config = versionManage::sharedInstance();
        config->setXMPPHost(QStringLiteral("127.0.0.1"));
        config->setXMPPPort(QVariant(int(server.port())));
        config->setXMPPPingTime(30);
        FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusViaWiFi);
    }

    void TearDown() override {
        sessions.clear();
        server.stop();
        settle();
        FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusViaWiFi);
        storage_test::StorageTest::TearDown();
    }

    // A session for `user` (the account's own id unless given) on the clock,
    // signed in with its own account.
    JXXMPP& makeSession(const QString& user = QString(), const QString& token = QStringLiteral("token-1")) {
        auto account = std::make_unique<quibtest::FixedIdentity>(user.isEmpty() ? userId : user, token,
                                                                 QStringLiteral("pw"));
        account->timeDiff = &timeDifference;
        account->onClearToken = [this] { ++screens.tokenCleared; };
        sessions.push_back(std::make_unique<JXXMPP>(clock, account.get()));
        accounts.push_back(std::move(account));
        return *sessions.back();
    }

    // Logs in and waits for the authentication.
    void loginAndWait(JXXMPP& s) {
        s.login();
        ASSERT_TRUE(waitFor([&] { return s.isLogined() == 1; })) << "no authentication";
    }

    // Moves the clock in small steps, letting socket traffic through between
    // (all of it, each step, when timing at the peer matters).
    enum class Steps { Turn, Settle };
    void advance(double seconds, double step = 0.05, Steps between = Steps::Turn) {
        double left = seconds;
        while (left > 1e-9) {
            const double d = std::min(step, left);
            clock->advance(d);
            if (between == Steps::Settle) settle();
            else QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            left -= d;
        }
        settle();
    }

    static std::shared_ptr<JXMessageObject> textMessage(const QString& from, const QString& to,
                                                        const QString& content = QStringLiteral("hi")) {
        auto m = std::make_shared<JXMessageObject>();
        m->type = 1;
        m->setFromUserId(from);
        m->setToUserId(to);
        m->content = content;
        m->isSend = 0;
        return m;
    }

    quibtest::TestIMServer server;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    double timeDifference = 0;
    ScreenLog screens;
    FMScopedWiring<FMUserInterface> screensWiring{&screens};
    quibtest::ReportsShown screensWiringReports;
    std::vector<std::unique_ptr<quibtest::FixedIdentity>> accounts;   // outlive the sessions
    std::vector<std::unique_ptr<JXXMPP>> sessions;
};

} // namespace im_test
