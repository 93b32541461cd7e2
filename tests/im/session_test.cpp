// The IM session against the test IM server over TCP on 127.0.0.1:
// authentication, session mask, ping, state changes, back-off, drops,
// refusals, login conflicts and the network watch.
#include "support/ReportsShown.h"
#include "ImTestSupport.h"

#include "storage/JXUserObject.h"
#include "foundation/FMNotificationNames.h"
#include "foundation/FMBuildSettings.h"
#include "foundation/FMUserDefault.h"
#include "http/JXServer.h"
#include "im/JXEncryptionAPI.h"
#include "api/TestApiServer.h"
#include "session/FMConfigurationRefresh.h"
#include "storage/FMAccountProfile.h"

using namespace im_test;

namespace {

// Each "xmppLoginNotifaction" with the session state and the clock at that time.
struct LoginLog {
    // Reads the state inside the callback, so the log holds what an observer sees at the moment of
    // the post and not what the session has become by the time the test looks. The callback keeps
    // references to the session, the clock and this object: the first two must outlive the log,
    // and the log must not be copied or moved.
    LoginLog(JXXMPP& s, ManualClock& clock) : log(FMNotificationNames::xmppLoginNotifaction) {
        log.onPost = [&s, &clock, this](const FMNotificationInfo&) {
            states << s.isLogined();
            times << clock.now();
        };
    }
    NotificationLog log;
    // Runs parallel to times: entry i of both belongs to the same post. The values seen in these
    // tests are 0 while connecting, 1 once authenticated and -1 after a loss or logout.
    QList<int> states;
    QList<double> times;
};

// A failed assertion here returns from this helper only; the calling test goes on, already marked
// as failed.
void storeGroup(const QString& jid, int groupStatus = 0) {
    FMUserModel g;
    g.userId = jid;
    g.setUserNickname(QStringLiteral("group ") + jid);
    g.groupStatus = groupStatus;
    g.roomId = QStringLiteral("r-") + jid; // a group: its jid and its server id
    ASSERT_TRUE(JXUserObject::sharedInstance()->insertRoom(g));
}

} // namespace

class SessionTest : public ImTest {};

// Follows one login from authentication to the steady state: mask, ping timer, delayed group pull,
// regular pings, and a repeated login that has no effect.
TEST_F(SessionTest, LoginAuthenticatesStartsPingAndPullsGroups) {
    server.addAccount(userId, QStringLiteral("token-1"));
    // As used in this file, the values of a scripted reply are the status, whether the server
    // stays silent, the list of resources, and the code from which the mask is derived.
    server.scriptAuth(userId, {{1, false, QString(), QStringLiteral("123456")}});
    storeGroup(QStringLiteral("g1-room-aaaaaaaaaa"));
    storeGroup(QStringLiteral("g2-room-left-aaaaa"), 1);   // left: not pulled
    JXXMPP& s = makeSession();
    LoginLog logins(s, *clock);

    loginAndWait(s);
    EXPECT_EQ(logins.states, (QList<int>{0, 1}));
    EXPECT_EQ(server.authCount(userId), 1);
    // The session keeps a value derived from the server's code and the company name, not the code
    // as it was sent.
    EXPECT_EQ(s.mcode(), JXEncryptionAPI::getMcodeWithMcode(QStringLiteral("123456"), FMBuildSettings::companyName()));
    EXPECT_TRUE(s.hasPingTimer());
    EXPECT_FALSE(s.hasReconnectTimer());

    // The group pull goes out half a second later, one entry per stored group.
    advance(0.4);
    // Checks at 0.4 s and again at 0.6 s bracket the half-second delay, so a pull sent too early
    // fails as surely as one that never comes.
    EXPECT_TRUE(server.pullRequests(userId).isEmpty());
    advance(0.2);
    ASSERT_TRUE(waitFor([&] { return server.pullRequests(userId).size() == 1; }));
    EXPECT_EQ(server.pullRequests(userId).first(), QStringList{QStringLiteral("g1-room-aaaaaaaaaa,0,")});

    // Pings every configured interval, masked with the session mask.
    advance(30);
    // With the 0.6 s already spent above, the clock stands at 30.6 s here and at 60.6 s after the
    // next step, just past one and two intervals of 30 s.
    ASSERT_TRUE(waitFor([&] { return server.pings(userId) == 1; }));
    advance(30);
    ASSERT_TRUE(waitFor([&] { return server.pings(userId) == 2; }));

    // A second login while authenticated changes nothing.
    s.login();
    settle();
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(logins.states.size(), 2);
}

TEST_F(SessionTest, AuthenticatesWhateverWayTheServerSplitsItsWrites) {
    // The sizes 6, 7 and 8 cut just before, at and after the end of a seven-byte header, the
    // length of the one sent raw in the oversized frame test. Size 1 delivers every byte on its
    // own.
    for (int chunk : {1, 2, 3, 6, 7, 8, 13}) {
        SCOPED_TRACE(chunk);
        server.setWriteChunkSize(chunk, 0);
        JXXMPP& s = makeSession();
        loginAndWait(s);
        auto m = textMessage(userId, QStringLiteral("peer"));
        s.sendMessage(m);
        // The message turns to 1 on the server's receipt, so this also proves that a frame
        // arriving after the login was put together from its pieces.
        ASSERT_TRUE(waitFor([&] { return m->isSend.toInt() == 1; }));
        // Once the last frame is complete, no bytes may stay behind in the receive buffer, where
        // they would be read as the start of the next frame.
        EXPECT_TRUE(s.lastData().isEmpty());
        sessions.clear();
        settle();
    }
}

TEST_F(SessionTest, RefusedAuthenticationAlertsThenRelaunches) {
    for (int status : {-1, -2, -3}) {
        SCOPED_TRACE(status);
        // Fresh screens for each status keep the alert and relaunch counts below from adding up
        // over the loop.
        screens = {};
        server.scriptAuth(userId, {{status}});
        JXXMPP& s = makeSession();
        s.login();
        ASSERT_TRUE(waitFor([&] { return screens.alerts.size() == 1; }));
        EXPECT_FALSE(screens.alerts.first().isEmpty());
        EXPECT_EQ(s.isLogined(), 0);            // left as it was
        EXPECT_FALSE(s.hasReconnectTimer());
        EXPECT_TRUE(s.mcode().isEmpty());
        EXPECT_EQ(screens.relaunches, 0);       // only once the alert is closed
        // The first pair of parentheses fetches the stored callback, the second runs it, which
        // stands for the user closing the alert.
        screens.dismiss.first()();
        EXPECT_EQ(screens.relaunches, 1);
        sessions.clear();
    }
}

TEST_F(SessionTest, WrongTokenIsRefused) {
    // The server knows the account under another token than the session presents, so here the
    // refusal comes from the comparison and not from a scripted status.
    server.addAccount(userId, QStringLiteral("the-real-token"));
    JXXMPP& s = makeSession(userId, QStringLiteral("stale-token"));
    s.login();
    ASSERT_TRUE(waitFor([&] { return screens.alerts.size() == 1; }));
    EXPECT_NE(s.isLogined(), 1);
}

TEST_F(SessionTest, OtherAuthStatusesChangeNothing) {
    for (int status : {0, 2}) {
        SCOPED_TRACE(status);
        server.scriptAuth(userId, {{status}});
        JXXMPP& s = makeSession();
        s.login();
        ASSERT_TRUE(waitFor([&] { return server.authCount(userId) > 0; }));
        settle();
        EXPECT_EQ(s.isLogined(), 0);
        EXPECT_TRUE(s.hasReconnectTimer());     // the back-off still acts
        EXPECT_TRUE(screens.alerts.isEmpty());
        sessions.clear();
    }
}

// Two different messages must lead to the same end: the explicit conflict, and an authentication
// reply naming "pc" among the resources while the session is already authenticated.
TEST_F(SessionTest, LoginConflictAndPcResourceEndTheSession) {
    enum Trigger { Conflict, PcResource };
    for (Trigger trigger : {Conflict, PcResource}) {
        SCOPED_TRACE(int(trigger));
        screens = {};
        JXXMPP& s = makeSession();
        loginAndWait(s);
        // The server lives on through both rounds, so the check at the end compares with this
        // count and not with a fixed number.
        const int connections = server.connectionCount();
        if (trigger == Conflict) server.sendLoginConflict(userId);
        else server.sendAuthReply(userId, {1, false, QStringLiteral("mac,pc")});
        ASSERT_TRUE(waitFor([&] { return s.isLogined() == -1; }));
        EXPECT_TRUE(s.mcode().isEmpty());
        EXPECT_FALSE(s.hasReconnectTimer());
        EXPECT_EQ(screens.tokenCleared, 1);
        ASSERT_EQ(screens.alerts.size(), 1);
        screens.dismiss.first()();
        EXPECT_EQ(screens.relaunches, 1);
        // Nothing reconnects on its own.
        advance(60, 0.5);
        // A plain drop logs in again after ten seconds, so a login left pending would have shown
        // well within these sixty.
        EXPECT_EQ(server.connectionCount(), connections);
        sessions.clear();
    }
}

TEST_F(SessionTest, AuthReplyWithoutPcWhileAuthenticatedIsIgnored) {
    JXXMPP& s = makeSession();
    loginAndWait(s);
    // Taken before the extra reply, which carries the success status 1 again: without "pc" in its
    // list it must neither end the session nor touch the mask.
    const QString mask = s.mcode();
    server.sendAuthReply(userId, {1, false, QStringLiteral("mac,ios")});
    settle();
    EXPECT_EQ(s.isLogined(), 1);
    EXPECT_EQ(s.mcode(), mask);
    EXPECT_TRUE(screens.alerts.isEmpty());
}

TEST_F(SessionTest, DropLogsInAgainTenSecondsLater) {
    JXXMPP& s = makeSession();
    loginAndWait(s);
    // Created after the login, so the log begins with the loss.
    LoginLog logins(s, *clock);
    const double droppedAt = clock->now();

    server.dropConnection(userId);
    ASSERT_TRUE(waitFor([&] { return s.isLogined() == -1; }));
    // The loss is posted at once, and arms no back-off.
    EXPECT_EQ(logins.states, QList<int>{-1});
    // Exact equality works because waiting for the socket leaves the manual clock where it is;
    // only the advance() calls below move it.
    EXPECT_EQ(logins.times, QList<double>{droppedAt});
    EXPECT_FALSE(s.hasReconnectTimer());
    EXPECT_TRUE(s.mcode().isEmpty());
    EXPECT_FALSE(s.hasPingTimer());
    EXPECT_EQ(s.identity().lastOfflineTime(), droppedAt);

    advance(9.9);
    // The two steps stop at 9.9 s and 10.1 s, on either side of the ten-second wait.
    EXPECT_EQ(server.connectionCount(), 1);
    advance(0.2);
    ASSERT_TRUE(waitFor([&] { return s.isLogined() == 1; }));
    EXPECT_EQ(server.connectionCount(), 2);
    // The new login posts twice, once when it starts connecting and once when it is authenticated.
    EXPECT_EQ(logins.states, (QList<int>{-1, 0, 1}));
}

// Counted from the first drop, the login is due at 10 s. The second report at 5 s moves it to 15
// s, so there is none at 10.5 s and one by 15.5 s.
TEST_F(SessionTest, TwoDropsLeadToOneLogin) {
    JXXMPP& s = makeSession();
    loginAndWait(s);
    server.dropConnection(userId);
    ASSERT_TRUE(waitFor([&] { return s.isLogined() == -1; }));
    advance(5);
    // A second drop report replaces the pending login.
    s.socketDidDisconnect(QStringLiteral("second drop"));
    advance(5.5);
    EXPECT_EQ(server.connectionCount(), 1);
    advance(5);
    ASSERT_TRUE(waitFor([&] { return s.isLogined() == 1; }));
    // Time enough for a leftover login from the first drop to open a third connection, if one were
    // still pending.
    advance(20);
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST_F(SessionTest, LogoutStoresOfflineTimeAndStaysOut) {
    JXXMPP& s = makeSession();
    loginAndWait(s);
    LoginLog logins(s, *clock);
    s.logout();
    EXPECT_EQ(s.isLogined(), -1);
    EXPECT_EQ(logins.states, QList<int>{-1});
    // The time is stored under a key that includes the user id, in whole seconds, hence the cast
    // that cuts off the fraction.
    EXPECT_EQ(FMUserDefault::valueForKey(QStringLiteral("lastOfflineTime_") + userId).toLongLong(),
              qint64(clock->now()));
    EXPECT_TRUE(s.mcode().isEmpty());
    // The server learns of the closed socket on its own time, while the state and the notification
    // above change within logout() itself.
    ASSERT_TRUE(waitFor([&] { return server.openConnections() == 0; }));

    // While connecting, a logout clears the mask only and posts nothing.
    server.setDefaultAuth({1, true});
    s.login();
    // The count includes the first login of this test; the second request is the one left
    // unanswered, which holds the session in state 0.
    ASSERT_TRUE(waitFor([&] { return server.authCount(userId) == 2; }));
    const int posted = logins.states.size();
    s.logout();
    EXPECT_EQ(s.isLogined(), 0);
    EXPECT_EQ(logins.states.size(), posted);
    settle();
    // The socket stays open too: a logout in this state does not end the attempt under way.
    EXPECT_EQ(server.openConnections(), 1);
}

TEST_F(SessionTest, BackoffRetriesAfterTenToThirtySecondsThenStops) {
    server.setDefaultAuth({1, true});   // the server never answers
    JXXMPP& s = makeSession();
    LoginLog logins(s, *clock);
    const double start = clock->now();
    s.login();
    ASSERT_TRUE(waitFor([&] { return server.authCount(userId) == 1; }));

    // The waits of 10, 11, up to 30 s add up to 420 s. The remaining 180 s would reveal a retry
    // after the last allowed one.
    advance(600, 0.1);
    QList<double> gaps;
    // Every attempt posts once, when it starts connecting, so the distance between posts is the
    // wait before the retry. Rounding absorbs the 0.1 s steps of the clock.
    for (qsizetype i = 1; i < logins.times.size(); ++i) gaps << std::round(logins.times[i] - logins.times[i - 1]);
    QList<double> expected;
    for (int g = 10; g <= 30; ++g) expected << g;
    EXPECT_EQ(gaps, expected);
    EXPECT_EQ(logins.times.first(), start);
    // The counter ends one past the last wait of 30 s, and no timer is armed for that value.
    EXPECT_EQ(s.reconnectTimerCount(), 31);
    EXPECT_FALSE(s.hasReconnectTimer());
    // Each attempt was a fresh connection with a new authentication.
    EXPECT_EQ(server.authCount(userId), 22);

    // A later success does not reset the count.
    server.setDefaultAuth({1});
    s.xmppReLogin();
    ASSERT_TRUE(waitFor([&] { return s.isLogined() == 1; }));
    EXPECT_EQ(s.reconnectTimerCount(), 31);
}

TEST_F(SessionTest, NetworkLossLogsOutAndWaitsForTheNetwork) {
    JXXMPP& s = makeSession();
    s.startNetworkWatch();
    loginAndWait(s);
    // The connection goes first, then the monitor reports the loss.
    server.dropConnection(userId);
    ASSERT_TRUE(waitFor([&] { return s.isLogined() == -1; }));
    FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusNotReachable);
    EXPECT_EQ(s.isLogined(), -1);
    EXPECT_FALSE(s.hasReconnectTimer());
    EXPECT_FALSE(s.isReconnect());

    // The drop alone would have led to a login after ten seconds. Two minutes without one show
    // that the reported network loss called it off, and that only the network's return starts the
    // next.
    advance(120, 0.5);
    EXPECT_EQ(server.connectionCount(), 1);

    FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusViaWiFi);
    ASSERT_TRUE(waitFor([&] { return s.isLogined() == 1; }));
    EXPECT_EQ(server.connectionCount(), 2);

    // Lost while authenticated: logged out at once.
    FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusNotReachable);
    // Checked without waiting: the session has to change state within the call that reports the
    // loss.
    EXPECT_EQ(s.isLogined(), -1);
    advance(60, 0.5);
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST_F(SessionTest, OversizedFrameDropsTheConnectionAndLogsInAgain) {
    JXXMPP& s = makeSession();
    loginAndWait(s);
    // A header declaring a body of 2 GiB: nothing sane follows it.
    server.sendRaw(userId, QByteArray("\x04\x00\x0a\x7f\xff\xff\xff", 7));
    ASSERT_TRUE(waitFor([&] { return s.isLogined() == -1; }));
    // What was buffered belongs to the dead connection. Kept, it would be put in front of the
    // first bytes of the next one and spoil the framing.
    EXPECT_TRUE(s.lastData().isEmpty());
    advance(10.1);
    ASSERT_TRUE(waitFor([&] { return s.isLogined() == 1; }));
    EXPECT_EQ(server.connectionCount(), 2);
}

// Uses a session built without an identity, so that its token, user id and offline time come from
// the wired HTTP account and the effects of a conflict can be read back from JXServer.
TEST_F(SessionTest, SessionWithoutAnAccountOfItsOwnSpeaksForTheInstalledOne) {
    auto http = JXServer::sharedInstance();
    FMAccountProfile::reset();
    FMAccountProfile::current()->userId = userId;
    FMAccountProfile::current()->password = QStringLiteral("pw-digest");
    http->setAccessToken(QStringLiteral("http-token"));
    http->isLogin = true;
    quibtest::HttpSessionIdentity account;
    FMScopedWiring<FMIdentity> accountWiring(&account);
    // The user closes every alert at once.
    struct ClosingScreens : FMUserInterface {
        QStringList alerts;
        int relaunches = 0;
        // Runs the callback before returning, so the relaunch happens inside the alert call. The
        // check is needed because calling an empty std::function throws.
        void alert(const QString& text, std::function<void()> dismissed) override {
            alerts << text;
            if (dismissed) dismissed();
        }
        void relaunch() override { ++relaunches; }
    } ui;
    FMScopedWiring<FMUserInterface> uiWiring(&ui);
    quibtest::ReportsShown uiWiringReports;
    const QStringList& alerts = ui.alerts;
    const int& relaunches = ui.relaunches;
    server.addAccount(userId, QStringLiteral("http-token"));

    // Declared after the account, the screens and their wirings, so it is destroyed before them
    // and never outlives what it calls.
    JXXMPP s(clock);
    s.login();
    ASSERT_TRUE(waitFor([&] { return s.isLogined() == 1; }));
    server.sendLoginConflict(userId);
    ASSERT_TRUE(waitFor([&] { return relaunches == 1; }));
    EXPECT_EQ(alerts.size(), 1);
    // The conflict cleared the token in the HTTP session itself, not merely in a copy held by the
    // IM session.
    EXPECT_TRUE(http->accessToken().isEmpty());
    EXPECT_EQ(http->lastOfflineTime(), clock->now());

    // Token and login flag were set on a shared instance, so it is not left behind for the tests
    // that follow.
    http->destroyInstance();
}

TEST_F(SessionTest, NoPingWithoutAConfiguredInterval) {
    versionManage::sharedInstance()->setXMPPPingTime(0);
    JXXMPP& s = makeSession();
    loginAndWait(s);
    EXPECT_FALSE(s.hasPingTimer());
    // More than three of the usual 30 s intervals, so a ping on the usual schedule would be
    // counted.
    advance(100, 1);
    EXPECT_EQ(server.pings(userId), 0);
    // The setting is shared by the whole process; the login test above counts its pings on 30 s.
    versionManage::sharedInstance()->setXMPPPingTime(30);
}

TEST_F(SessionTest, OfflineQuestionLogsInAgainWhenConfirmed) {
    quibtest::FixedIdentity account(userId, QStringLiteral("token-1"));
    struct AskingScreens : FMUserInterface {
        std::function<void()> confirmed;
        QString question;
        // Keeps the answer instead of giving it, so the test can look at the state between the
        // question and the confirmation.
        void confirm(const QString& text, std::function<void()> onConfirm) override {
            question = text;
            confirmed = std::move(onConfirm);
        }
    } ui;
    FMScopedWiring<FMUserInterface> uiWiring(&ui);
    quibtest::ReportsShown uiWiringReports;
    std::function<void()>& confirmed = ui.confirmed;
    const QString& question = ui.question;
    JXXMPP s(clock, &account);
    s.offerReconnect();
    // Has to be a fatal check, as the callback is run further down and an empty one would throw.
    ASSERT_TRUE(confirmed);
    EXPECT_FALSE(question.isEmpty());
    // Asking the question must not connect by itself; only the confirmation does.
    EXPECT_EQ(server.connectionCount(), 0);
    confirmed();
    ASSERT_TRUE(waitFor([&] { return s.isLogined() == 1; }));
}

// The IM server went away and came back on another port: the attempts at the
// old address fail, then the configuration is asked again (as at sign-in)
// and the session finds the server where it is now.
TEST_F(SessionTest, ServerBackOnAnotherPortIsFoundThroughTheConfigurationAskedAgain) {
    quibtest::TestApiServer api;
    ASSERT_TRUE(api.start());
    api.setImPort(server.port());
    versionManage::sharedInstance()->setApiUrl(api.apiBaseUrl());
    FMConfigurationRefresh refresh;
    JXXMPP& s = makeSession();
    // Hands the session a way to ask for the configuration. The callback passed along tells it
    // that the asking is over.
    s.setConfigurationRefresh([&refresh](std::function<void()> done) { refresh.request(std::move(done)); });
    loginAndWait(s);

    server.stop();
    ASSERT_TRUE(waitFor([&] { return s.isLogined() == -1; }));
    quibtest::TestIMServer moved;
    ASSERT_TRUE(moved.start());
    // Changes only what the API server will answer. The session still holds the old port until it
    // asks again.
    api.setImPort(moved.port());

    // One failed attempt is not yet "keeps failing".
    advance(10.5, 0.1, Steps::Settle);
    // The login due ten seconds after the drop has run once against the stopped server by now.
    EXPECT_EQ(s.failedAttempts(), 1);
    EXPECT_TRUE(api.requestsFor("config").isEmpty());

    // Ends as soon as the new server sees an authentication. The limit of 60 rounds of one second
    // keeps a session that never finds it from looping forever.
    for (int i = 0; i < 60 && moved.authCount(userId) == 0; ++i) advance(1, 0.1, Steps::Settle);
    ASSERT_TRUE(waitFor([&] { return s.isLogined() == 1; })) << "found at " << moved.port();
    EXPECT_EQ(moved.authCount(userId), 1);
    EXPECT_GE(api.requestsFor("config").size(), 1);
    EXPECT_EQ(versionManage::sharedInstance()->XMPPPortValue(), moved.port());
    // Success resets this count, unlike reconnectTimerCount(), which keeps its value.
    EXPECT_EQ(s.failedAttempts(), 0);
    EXPECT_TRUE(screens.alerts.isEmpty()) << "no alert while it tried";
}

// When the configuration cannot be had either (the API server is down too),
// the attempts go on with the address known: a server back at it is found.
TEST_F(SessionTest, AttemptsGoOnWhenTheConfigurationCannotBeAskedAgain) {
    quibtest::TestApiServer api;
    ASSERT_TRUE(api.start());
    versionManage::sharedInstance()->setApiUrl(api.apiBaseUrl());
    // Stopped after its address was stored, so the session has an API address to ask but nothing
    // answers there.
    api.stop();
    int asked = 0;
    FMConfigurationRefresh refresh;
    JXXMPP& s = makeSession();
    s.setConfigurationRefresh([&](std::function<void()> done) {
        ++asked;
        refresh.request(std::move(done));
    });
    loginAndWait(s);
    // Read while the server still runs, because it has to come back on this very port: no
    // configuration can announce another.
    const quint16 port = server.port();
    server.stop();
    ASSERT_TRUE(waitFor([&] { return s.isLogined() == -1; }));
    for (int i = 0; i < 40 && asked == 0; ++i) advance(1, 0.1, Steps::Settle);
    // Without this the test could pass through ordinary retries alone, never having met the
    // failing configuration request.
    ASSERT_GT(asked, 0) << "the configuration was asked";

    ASSERT_TRUE(server.start(port));
    for (int i = 0; i < 60 && s.isLogined() != 1; ++i) advance(1, 0.1, Steps::Settle);
    EXPECT_EQ(s.isLogined(), 1);
    EXPECT_EQ(versionManage::sharedInstance()->XMPPPortValue(), port);
    EXPECT_TRUE(screens.alerts.isEmpty());
}

// An answer that never comes holds an attempt back for a while only.
TEST_F(SessionTest, AConfigurationThatNeverAnswersHoldsAnAttemptBackForTenSecondsOnly) {
    // Collects the callbacks without running them, which plays a request that stays open.
    std::vector<std::function<void()>> unanswered;
    JXXMPP& s = makeSession();
    s.setConfigurationRefresh([&](std::function<void()> done) { unanswered.push_back(std::move(done)); });
    loginAndWait(s);
    const quint16 port = server.port();
    server.stop();
    ASSERT_TRUE(waitFor([&] { return s.isLogined() == -1; }));
    // Steps of 0.1 s stop the clock close to the moment of the request. The ten-second limit is
    // measured from there, so coarser steps would blur the checks at 9.5 s and 10.5 s.
    for (int i = 0; i < 400 && unanswered.empty(); ++i) advance(0.1, 0.1, Steps::Settle);
    ASSERT_EQ(unanswered.size(), 1u);
    ASSERT_TRUE(server.start(port));
    // The server is already back at this point, so an unchanged count shows that the session is
    // holding back and not failing to connect.
    const int before = server.connectionCount();
    advance(9.5, 0.1, Steps::Settle);
    EXPECT_EQ(server.connectionCount(), before) << "waiting for the answer";
    advance(1, 0.1, Steps::Settle);
    ASSERT_TRUE(waitFor([&] { return s.isLogined() == 1; }));
    // A late answer changes nothing.
    for (const auto& done : unanswered) done();
    settle();
    EXPECT_EQ(s.isLogined(), 1);
    // One connection more than before the wait: the late answers did not start a second attempt
    // beside the one that succeeded.
    EXPECT_EQ(server.connectionCount(), before + 1);
}

