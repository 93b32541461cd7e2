// The login manager against the test API server: the configuration, the
// password rule, the QR-code key, text and poll, SMS codes and logout.
#include "SignInFixture.h"

#include "api/FMAPICommand.h"
#include "foundation/FMBuildSettings.h"
#include "foundation/FMUserDefault.h"
#include "security/MD5Util.h"
#include "storage/JXUserObject.h"

#include <QRegularExpression>

using namespace logintest;

// The table pins the limits. 8 and 16 characters pass while 7 and 17 fail, and a password of
// digits alone is refused although its length of 8 fits. Eight spaces pass. "abcdefg密" has 8
// characters and "abcdefg中h" has 9, so their length fits and the Chinese character is what refuses
// them, at the end or in the middle.
TEST(LoginManagerRule, PasswordRule) {
    const struct {
        QString password;
        bool accepted;
    } cases[] = {
        {"abcdefgh", true},
        {"1234567a", true},
        {"        ", true},            // eight spaces
        {"abcdefghabcdefgh", true},    // 16 characters
        {"12345678", false},           // digits only
        {"abcdefg", false},            // 7 characters
        {"abcdefghabcdefghi", false},  // 17 characters
        {QString::fromUtf8("密"), false},
        {QString::fromUtf8("abcdefg密"), false},
        {QString::fromUtf8("abcdefg中h"), false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FMLoginManager::isRegularPassword(c.password), c.accepted) << c.password.toStdString();
}

// The configuration fills the client configuration; a failure only clears the
// flag: no alert, no configuration event, the overlay ends.
TEST_F(SignInTest, ConfigurationFillsTheClientConfigurationAndAFailureShowsNoAlert) {
    // The three failures break at different depths: a well-formed refusal with a code, a body that
    // does not parse, and an HTTP error status. An empty reply means nothing is queued, so the
    // test server answers with its own configuration.
    const struct {
        const char* name;
        std::optional<CannedReply> reply;
        bool arrives;
    } cases[] = {
        {"accepted", std::nullopt, true},
        {"refused", CannedReply::error(1010101, "服务器繁忙"), false},
        {"not JSON", CannedReply::raw("<html>busy</html>", "text/html"), false},
        {"HTTP 500", CannedReply::raw("oops", "text/plain", 500), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reply) server.queueReply("config", *c.reply);
        // The version manager is shared between the rounds. Without this reset the website from
        // the accepted round would still be there in the failing ones, which expect it empty.
        versionManage::sharedInstance()->setWebsite(QString());
        // The flag starts as the opposite of what the round expects: false before the accepted
        // reply, true before a failure. A manager that left it alone would fail the check below.
        manager()->isRequestConfig = !c.arrives; // the flag must change
        ui.events.clear();
        Heard<QVariant> config(manager()->requestConfigSubject());
        Heard<FMError> failed(manager()->requestConfigErrorSubject());
        manager()->requestConfig();
        // Waiting for either subject lets a wrong outcome show in the counts below instead of as a
        // bare timeout. Settling afterwards gives a second, unwanted event the time to arrive
        // before the counts are taken.
        ASSERT_TRUE(waitUntil([&] { return !config.values.isEmpty() || !failed.values.isEmpty(); }));
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_EQ(manager()->isRequestConfig, c.arrives);
        EXPECT_EQ(config.values.size(), c.arrives ? 1 : 0);
        EXPECT_EQ(failed.values.size(), c.arrives ? 0 : 1);
        EXPECT_EQ(versionManage::sharedInstance()->website(), c.arrives ? "https://quib.example/app" : "");
        EXPECT_EQ(ui.shown(), QStringList()) << ui.events.join(" | ").toStdString();
        // The exact list matters: the overlay is shown once and hidden once, on success and on
        // failure alike.
        EXPECT_EQ(ui.events, (QStringList{"loading", "hide"}));
    }
}

TEST_F(SignInTest, QRCodeKeyGivesTheQRText) {
    // The expected text begins with the website, which comes with the configuration, so that has
    // to be in place before a text is built.
    configure();
    // Both keyless replies are successes for the server. The manager still announces a text for
    // them, with nothing between "qrCodeKey=" and "&salt=".
    const struct {
        const char* name;
        std::optional<CannedReply> reply;
        bool keyFromServer;
    } cases[] = {
        {"a key", std::nullopt, true},
        {"data not a text", CannedReply::ok(5), false},
        {"no data", CannedReply::ok(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reply) server.queueReply("getQRCodeKey", *c.reply);
        Heard<QVariant> text(manager()->getQRCodeKeySubject());
        manager()->getQRCodeKey();
        // Checked before the reply can have been processed. In the second round the manager still
        // held the first round's key when the call began, so this shows the old key goes with the
        // request and not with the answer.
        EXPECT_TRUE(manager()->qrCodeKey.isEmpty()) << "no key while a new one is asked for";
        ASSERT_TRUE(waitUntil([&] { return !text.values.isEmpty(); }));
        const QString key = c.keyFromServer ? signInService->qrCodeKeys().last() : QString();
        EXPECT_EQ(manager()->qrCodeKey, key);
        // The key group may match nothing, which the keyless rounds need. The salt is compared
        // with the server's clock in milliseconds, so it may be off by less than a minute.
        static const QRegularExpression form("^https://quib\\.example/app\\?action=macLogin&qrCodeKey=(.*)&salt=(\\d+)$");
        const auto m = form.match(text.values.first().toString());
        ASSERT_TRUE(m.hasMatch()) << text.values.first().toString().toStdString();
        EXPECT_EQ(m.captured(1), key);
        EXPECT_LT(std::llabs(m.captured(2).toLongLong() - server.nowMs()), 60000);
    }
    // Without a key the poll sends nothing.
    manager()->startCheckQRCodeLoginStatus();
    // The last round left the key empty. Three seconds would be three checks with a key present;
    // here the count stays at 0.
    clock->advance(3.0);
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(count("qrCodeLoginCheck"), 0);
}

// The poll checks once a second while a key is present; the confirmation
// (as success, or as code 1040309) hands over the login data with the token
// and ends the poll.
TEST_F(SignInTest, PollHandsOverTheConfirmationOnceAndStops) {
    const auto& alice = addAccount(true);
    for (const bool asError : {false, true}) {
        SCOPED_TRACE(asError ? "confirmed as code 1040309" : "confirmed as success");
        // The counts 1 to 4 below are totals, so the second round has to start again from no
        // recorded requests.
        server.clearRequests();
        signInService->confirmAsError = asError;
        Heard<QVariant> text(manager()->getQRCodeKeySubject());
        Heard<QVariant> confirmed(manager()->checkQRCodeLoginStatusSubject());
        manager()->getQRCodeKey();
        ASSERT_TRUE(waitUntil([&] { return !text.values.isEmpty(); }));
        const QString key = manager()->qrCodeKey;

        manager()->startCheckQRCodeLoginStatus();
        manager()->startCheckQRCodeLoginStatus(); // still one poll
        // 0.9 s is just short of the first interval; the next 0.1 s completes it and brings the
        // first check.
        clock->advance(0.9);
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_EQ(count("qrCodeLoginCheck"), 0) << "the first check goes out after a second";
        tick(0.1, "qrCodeLoginCheck", 1);
        tick(1.0, "qrCodeLoginCheck", 2); // waiting: the poll goes on
        signInService->scanQRCodeKey(key);
        tick(1.0, "qrCodeLoginCheck", 3); // scanned: still going
        // 0.9 + 0.1 + 1.0 + 1.0 makes 3.0 s and exactly three checks. A second poll from the
        // repeated start would have pushed the total higher.
        EXPECT_EQ(count("qrCodeLoginCheck"), 3);
        EXPECT_TRUE(confirmed.values.isEmpty());

        ASSERT_TRUE(signInService->confirmQRCodeKey(key, alice.userId));
        tick(1.0, "qrCodeLoginCheck", 4);
        ASSERT_TRUE(waitUntil([&] { return !confirmed.values.isEmpty(); }));
        const QVariantMap login = confirmed.values.first().toMap();
        // The confirmation opened a new session on the test service, so the newest one holds the
        // tokens the handed-over map must carry.
        const auto session = service->sessions().last();
        EXPECT_EQ(login.value("access_token").toString(), session.token);
        EXPECT_EQ(login.value("loginToken").toString(), session.loginToken);
        EXPECT_EQ(login.value("userId").toString(), alice.userId);
        // Nobody called stop: the poll ended itself on the confirmation.
        EXPECT_FALSE(manager()->isCheckingQRCodeLoginStatus());
        for (const auto& r : server.requestsFor("qrCodeLoginCheck")) EXPECT_EQ(r.param("qrCodeKey"), key);

        clock->advance(3.0);
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_EQ(count("qrCodeLoginCheck"), 4) << "no check after the confirmation";
        EXPECT_EQ(confirmed.values.size(), 1);
        EXPECT_EQ(ui.shown(), QStringList());
    }
}

TEST_F(SignInTest, ExpiredKeyIsReplacedAndChecksResumeWithTheNewOne) {
    Heard<QVariant> text(manager()->getQRCodeKeySubject());
    manager()->getQRCodeKey();
    ASSERT_TRUE(waitUntil([&] { return text.values.size() == 1; }));
    const QString first = manager()->qrCodeKey;
    manager()->startCheckQRCodeLoginStatus();
    tick(1.0, "qrCodeLoginCheck", 1);
    // The key expires on the server alone. The manager learns of it from the reply to the second
    // check and asks for a new key by itself; the test makes no second getQRCodeKey call.
    signInService->expireQRCodeKey(first);
    tick(1.0, "qrCodeLoginCheck", 2);
    ASSERT_TRUE(waitUntil([&] { return text.values.size() == 2; })) << "a new key and a new text";
    const QString second = manager()->qrCodeKey;
    EXPECT_NE(second, first);
    EXPECT_TRUE(text.values.last().toString().contains("qrCodeKey=" + second));
    // The poll was started once, before the expiry. A third check after one more second shows it
    // outlived the change of key.
    tick(1.0, "qrCodeLoginCheck", 3);
    EXPECT_EQ(server.requestsFor("qrCodeLoginCheck").last().param("qrCodeKey"), second);
    EXPECT_TRUE(manager()->isCheckingQRCodeLoginStatus());
    manager()->stopCheckQRCodeLoginStatus();
    manager()->stopCheckQRCodeLoginStatus(); // nothing to stop
    clock->advance(3.0);
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(count("qrCodeLoginCheck"), 3);
}

// SMS codes: the request carries the Part's parameters; the code the server
// sent is readable by the test; a refusal reaches the error subject.
TEST_F(SignInTest, SendSMSCarriesItsParametersAndReportsTheOutcome) {
    // The phones differ, so the code sent in the first round cannot be mistaken for one in the
    // refused round.
    const struct {
        const char* name;
        QString phone;
        QString verification;
        bool sent;
    } cases[] = {{"solved captcha", "13900000007", "captcha-ok-1", true}, {"no captcha", "13900000008", "", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        Heard<QVariant> sent(manager()->sendSMSCodeSubject());
        Heard<FMError> failed(manager()->sendSMSCodeErrorSubject());
        manager()->sendSMS(c.phone, "86", c.verification);
        ASSERT_TRUE(waitUntil([&] { return !sent.values.isEmpty() || !failed.values.isEmpty(); }));
        const auto r = server.lastRequest("basic/randcode/sendSms");
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->method, "GET");
        EXPECT_EQ(r->param("telephone"), c.phone);
        EXPECT_EQ(r->param("areaCode"), "86");
        EXPECT_EQ(r->param("captchaVerification"), c.verification);
        EXPECT_EQ(r->param("version"), "1");
        EXPECT_LT(std::llabs(r->param("salt").toLongLong() - server.nowMs()), 60000);
        EXPECT_EQ(sent.values.size(), c.sent ? 1 : 0);
        EXPECT_EQ(failed.values.size(), c.sent ? 0 : 1);
        // The service holds a six-digit-long code for the phone after a success, and nothing after
        // a refusal.
        EXPECT_EQ(signInService->smsCode("86", c.phone).size(), c.sent ? 6 : 0);
        if (c.sent) {
            EXPECT_FALSE(sent.values.first().isValid());
            // The code checks out through "verify/smsCode".
            auto& check = FMAPILoginServer::sharedInstance()->checkSMSCodeCommand();
            // Subscribed before the request goes out, so the reply cannot be missed. The command
            // belongs to the shared login server object, not to this test.
            Heard<QVariant> ok(check.responseSignal());
            check.requestWithParams(QVariantMap{{"areaCode", "86"}, {"telephone", c.phone},
                                                {"smsCode", signInService->smsCode("86", c.phone)}});
            EXPECT_TRUE(waitUntil([&] { return !ok.values.isEmpty(); }));
        }
    }
}

TEST_F(SignInTest, LogoutSendsItsParametersAndClearsTheStoredProfile) {
    const auto& alice = addAccount(true);
    signIn(alice);
    // The profile is written at once with writeInfo, not left to the delayed write. Otherwise the
    // check after logout would find nothing stored and pass without proving a removal.
    FMLoginModel::sharedInstance()->fill(QVariantMap{{"nickname", "Alice"}, {"userId", alice.userId}});
    FMLoginModel::sharedInstance()->writeInfo();
    ASSERT_TRUE(FMUserDefault::objectForKey(FMLoginModel::kWriteKey).isValid());

    Heard<QVariant> out(manager()->logoutSubject());
    manager()->logout();
    // No reply can have been handled yet, so the stored profile goes as soon as logout is called,
    // whatever the server answers later.
    EXPECT_FALSE(FMUserDefault::objectForKey(FMLoginModel::kWriteKey).isValid());
    ASSERT_TRUE(waitUntil([&] { return server.lastRequest("user/logout").has_value(); }));
    const auto r = *server.lastRequest("user/logout");
    EXPECT_EQ(r.param("access_token"), JXServer::sharedInstance()->accessToken());
    // The telephone travels as its MD5 text, while the area code beside it is sent as it is.
    EXPECT_EQ(r.param("telephone"), MD5Util::getMD5StringWithString(alice.telephone));
    EXPECT_EQ(r.param("areaCode"), alice.areaCode);
    EXPECT_EQ(r.param("userId"), alice.userId);
    EXPECT_EQ(r.param("appId"), FMBuildSettings::bundleIdentifier());
    EXPECT_EQ(r.param("deviceKey"), "mac");
    EXPECT_TRUE(waitUntil([&] { return !out.values.isEmpty(); }));
    EXPECT_EQ(signInService->loggedOut(), QStringList{r.param("access_token")});
}

// Checks do not wait for each other: a second confirmation still in flight
// when the first ended the poll hands over nothing more.
TEST_F(SignInTest, ChecksStillInFlightWhenThePollEndsAreIgnored) {
    Heard<QVariant> text(manager()->getQRCodeKeySubject());
    manager()->getQRCodeKey();
    ASSERT_TRUE(waitUntil([&] { return !text.values.isEmpty(); }));
    // The token sits beside "data", not inside it. The manager has to merge the two: "QRCodeToken"
    // comes out as "access_token" in the map it hands over.
    const QJsonObject confirmed{{"data", QJsonObject{{"userId", "42"}, {"loginToken", "lt"}}}, {"QRCodeToken", "tok"}};
    server.queueReply("qrCodeLoginCheck", CannedReply::ok(confirmed).after(300));
    // A spare confirmation: had a later tick sent another check, it would be answered by this one
    // and could show up as a second handover.
    server.queueReply("qrCodeLoginCheck", CannedReply::ok(confirmed).after(300));
    Heard<QVariant> handed(manager()->checkQRCodeLoginStatusSubject());
    manager()->startCheckQRCodeLoginStatus();
    clock->advance(1.0);
    ASSERT_TRUE(waitUntil([&] { return count("qrCodeLoginCheck") == 1; }));
    // While a check is out, ticks send nothing: one check in flight.
    clock->advance(1.0);
    clock->advance(1.0);
    // The ticks above move the poll's clock without waiting for the delayed reply, so both fall
    // while the first check is still unanswered. The confirmation arrives during this wait.
    ASSERT_TRUE(waitUntil([&] { return !handed.values.isEmpty(); }));
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(count("qrCodeLoginCheck"), 1);
    EXPECT_EQ(handed.values.size(), 1);
    EXPECT_EQ(handed.values.first().toMap().value("access_token").toString(), "tok");
}

// A confirmation that answers a check sent for a key replaced since is not
// handed over: the phone confirmed a code no longer shown.
TEST_F(SignInTest, ReplyForAReplacedKeyIsIgnored) {
    Heard<QVariant> text(manager()->getQRCodeKeySubject());
    manager()->getQRCodeKey();
    ASSERT_TRUE(waitUntil([&] { return text.values.size() == 1; }));
    const QJsonObject confirmed{{"data", QJsonObject{{"userId", "42"}, {"loginToken", "lt"}}}, {"QRCodeToken", "old"}};
    // The delay keeps this confirmation on its way while the key is replaced below.
    server.queueReply("qrCodeLoginCheck", CannedReply::ok(confirmed).after(400));
    Heard<QVariant> handed(manager()->checkQRCodeLoginStatusSubject());
    manager()->startCheckQRCodeLoginStatus();
    clock->advance(1.0);
    ASSERT_TRUE(waitUntil([&] { return count("qrCodeLoginCheck") == 1; }));
    manager()->getQRCodeKey(); // re-keyed while the check is out
    ASSERT_TRUE(waitUntil([&] { return text.values.size() == 2; }));
    // Lets the delayed confirmation with token "old" come in. Without this wait the empty list
    // below would prove nothing.
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_TRUE(handed.values.isEmpty());
    // The poll goes on with the new key.
    tick(1.0, "qrCodeLoginCheck", 2);
    EXPECT_EQ(server.requestsFor("qrCodeLoginCheck").last().param("qrCodeKey"), manager()->qrCodeKey);
    EXPECT_TRUE(manager()->isCheckingQRCodeLoginStatus());
}
