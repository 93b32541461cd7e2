// Request signing of both stacks: value string, salt, the three key cases,
// and the server's verdict on real requests.
#include "HttpFixture.h"

#include "api/FMAPIRequest.h"
#include "http/FMNetworking.h"
#include "http/FMNetworkingConfig.h"

using namespace httptest;

namespace {

const QString kApiKey = FMRequestSigning::clientApiKey();

// setPostValue() takes the value first and the key second, the reverse of a map entry.
std::shared_ptr<JXConnection> connectionWith(const QVariantMap& params) {
    auto c = std::make_shared<JXConnection>();
    for (auto it = params.cbegin(); it != params.cend(); ++it) c->setPostValue(it.value(), it.key());
    return c;
}

} // namespace

TEST(Signing, ValueStringInBothStacks) {
    // The values are joined in order of their keys, ignoring case, with no separator. In the
    // second row pageIndex, PageSize, roomId gives "abc"; a case-sensitive order would put
    // PageSize first and give "bac". In the fourth, true is "1", false "0", 2.5 stays "2.5" and
    // 3.0 becomes "3", which makes "102.53".
    struct Case {
        const char* name;
        QVariantMap params;
        QString expected;
    } cases[] = {
        {"skips salt and access_token, A before b", {{"b", 2}, {"A", "x"}, {"salt", 9}, {"access_token", "t"}}, "x2"},
        {"case-insensitive order", {{"roomId", "c"}, {"PageSize", "b"}, {"pageIndex", "a"}}, "abc"},
        {"empty", {}, ""},
        {"booleans and reals", {{"a", true}, {"b", false}, {"c", 2.5}, {"d", 3.0}}, "102.53"},
        {"empty text counts", {{"a", ""}, {"b", "y"}}, "y"},
    };
    for (const Case& c : cases) {
        // Both stacks are held to one expected text, because the server checks their signatures by
        // the same rule.
        EXPECT_EQ(FMNetworkingConfig::sharedInstance()->getParamStr(c.params), c.expected) << c.name;
        EXPECT_EQ(connectionWith(c.params)->getParamStr(), c.expected) << c.name;
    }
    // The builder signs a null value as nothing.
    EXPECT_EQ(FMNetworkingConfig::sharedInstance()->getParamStr(
                  QVariantMap{{"a", "x"}, {"n", QVariant::fromValue(nullptr)}, {"z", "y"}}),
              "xy");
    // Anything but a map yields an empty text and no error.
    EXPECT_EQ(FMNetworkingConfig::sharedInstance()->getParamStr(QVariant("not a dictionary")), "");
}

// The server's time lies between the request going out and its reply being
// read: the offset is the middle of what every reply so far allowed.
TEST(Signing, TheServerOffsetIsTheMiddleOfWhatTheRepliesAllow) {
    // All times are in milliseconds; sent and answered are read from the local clock.
    struct Reply {
        double server, sent, answered;
    };
    // Each reply bounds the offset between server - answered and server - sent, and the bounds of
    // successive replies are intersected. In the second row the first reply allows 9600 to 10000
    // and the second 9900 to 10100, which leaves 9900 to 10000 and the middle 9950. When two
    // ranges do not meet, as 9900 to 10000 and 39900 to 40000, the newer one replaces the older.
    // If the answer seems to precede the sending, server - answered is used: 10000 - 400 = 9600.
    struct Case {
        const char* name;
        QList<Reply> replies;
        double expected;
    } cases[] = {
        {"one reply: the middle of its way", {{10000, 0, 400}}, 9800},
        {"replies narrow it", {{10000, 0, 400}, {20100, 10000, 10200}}, 9950},
        {"a slow reply widens nothing", {{10000, 0, 100}, {20000, 10000, 12000}}, 9950},
        {"a reply read long after it came", {{10000, 0, 100}, {20000, 9000, 19000}}, 9950},
        {"a local clock set ahead starts again", {{10000, 0, 100}, {50000, 10000, 10100}}, 39950},
        {"a local clock set back while out", {{10000, 500, 400}}, 9600},
        {"not a number: nothing", {{std::nan(""), 0, 100}}, 0},
    };
    for (const Case& c : cases) {
        // A fresh context for each case, since the bounds build up from reply to reply.
        FMSigningContext context;
        for (const Reply& r : c.replies) context.takeServerTime(r.server, r.sent, r.answered);
        EXPECT_DOUBLE_EQ(context.timeDifference(), c.expected) << c.name;
    }
    // An offset set outright is the one the next reply starts from.
    FMSigningContext context;
    context.takeServerTime(10000, 0, 100);
    context.setTimeDifference(0);
    context.takeServerTime(90000, 10000, 10400);
    // The bounds of 9900 to 10000 from the first reply no longer count. The last reply alone
    // allows 79600 to 80000, and its middle is 79800.
    EXPECT_DOUBLE_EQ(context.timeDifference(), 79800);
}

// How sure the offset is: half of what the replies still allow, nothing
// known of it before a reply, and none doubted once it is set outright.
TEST(Signing, TheOffsetsUncertaintyIsHalfOfWhatTheRepliesStillAllow) {
    FMSigningContext context;
    // 0 has two meanings: nothing is known yet, as here, or the offset was set outright, as at the
    // end of this test.
    EXPECT_DOUBLE_EQ(context.timeUncertainty(), 0);
    context.takeServerTime(10000, 0, 400);
    // The reply allows 9600 to 10000, a width of 400.
    EXPECT_DOUBLE_EQ(context.timeUncertainty(), 200);
    context.takeServerTime(20100, 10000, 10200);
    // The second reply allows 9900 to 10100. Together with the first that leaves 9900 to 10000, so
    // half the width is 50.
    EXPECT_DOUBLE_EQ(context.timeUncertainty(), 50) << "narrowed by a quicker reply";
    context.takeServerTime(30000, 20000, 24000);
    // This reply took 4000 ms and allows 6000 to 10000, which already contains the known range.
    EXPECT_DOUBLE_EQ(context.timeUncertainty(), 50) << "a slow reply widens nothing";
    context.setTimeDifference(9950);
    EXPECT_DOUBLE_EQ(context.timeUncertainty(), 0);
}

TEST(Signing, OlderStackSendsTheTextsItSigned) {
    auto c = connectionWith({{"pageSize", 50}, {"flag", true}, {"name", "n"}});
    // Called for its side effect: it replaces each parameter with the text it signed, so that what
    // is sent cannot differ from what was signed.
    c->getParamStr();
    // The type is checked too, because a number 50 left in place would also read as "50".
    EXPECT_EQ(c->params.value("pageSize").typeId(), QMetaType::QString);
    EXPECT_EQ(c->params.value("pageSize").toString(), "50");
    EXPECT_EQ(c->params.value("flag").toString(), "1");
}

TEST(Signing, SetPostValueKeepsEarlierValueForNil) {
    JXConnection c;
    c.setPostValue("first", "k");
    c.setPostValue(QVariant(), "k");
    // A null QString arrives as a valid variant that holds a null text, a different case from the
    // invalid variant above; neither may replace the earlier value.
    c.setPostValue(QString(), "k");
    EXPECT_EQ(c.params.value("k").toString(), "first");
}

class SigningKeys : public HttpTest {};

TEST_F(SigningKeys, BuilderWithTokenSignsApiKeyUserTokenValuesSalt) {
    signIn();
    // The source gives seconds, the salt is in milliseconds: 1700000000.123 becomes
    // "1700000000123". Fixing the clock is what makes the signature predictable.
    FMRequestSigning::setLocalTimeSource([] { return 1700000000.123; });
    const QVariantMap out = FMNetworkingConfig::sharedInstance()->secretParams(QVariantMap{});
    EXPECT_EQ(out.value("access_token").toString(), kToken);
    EXPECT_EQ(out.value("salt").toString(), "1700000000123");
    // Empty parameters: API key, user id, token and salt alone.
    EXPECT_EQ(out.value("secret").toString(),
              hmacBase64(kApiKey + kUserId + kToken + "1700000000123", httpKeyBytes()));
    // Base64 of a 16-byte digest is 24 characters long.
    EXPECT_EQ(out.value("secret").toString().size(), 24);

    // The parameter values stand between token and salt: "r1" for roomId and "0" for type make
    // "r10".
    const QVariantMap withParams =
        FMNetworkingConfig::sharedInstance()->secretParams(QVariantMap{{"roomId", "r1"}, {"type", 0}});
    EXPECT_EQ(withParams.value("secret").toString(),
              hmacBase64(kApiKey + kUserId + kToken + "r10" + "1700000000123", httpKeyBytes()));
}

TEST_F(SigningKeys, BuilderWithoutTokenLeavesParametersUnsigned) {
    // No signIn() here, so there is no token. The caller's own salt must come back untouched as
    // well.
    const QVariantMap in{{"a", "1"}, {"salt", "5"}};
    EXPECT_EQ(FMNetworkingConfig::sharedInstance()->secretParams(in), in);
    // A value that is not a map cannot be passed through and becomes an empty map.
    EXPECT_EQ(FMNetworkingConfig::sharedInstance()->secretParams(QVariant(42)), QVariantMap());
}

TEST_F(SigningKeys, BuilderKeepsCallersSecretAndToken) {
    signIn();
    // A caller's own secret: only the token is added, no salt.
    const QVariantMap withSecret = FMNetworkingConfig::sharedInstance()->secretParams(QVariantMap{{"secret", "s"}});
    // Comparing the whole map also shows that no salt was added.
    EXPECT_EQ(withSecret, (QVariantMap{{"secret", "s"}, {"access_token", kToken}}));
    // A caller's own token stays; the signature uses the session's.
    FMRequestSigning::setLocalTimeSource([] { return 1700000000.0; });
    const QVariantMap own = FMNetworkingConfig::sharedInstance()->secretParams(QVariantMap{{"access_token", "other"}});
    EXPECT_EQ(own.value("access_token").toString(), "other");
    // The caller's "other" does not enter the signed text at all, since access_token is left out
    // of the value string.
    EXPECT_EQ(own.value("secret").toString(), hmacBase64(kApiKey + kUserId + kToken + "1700000000000", httpKeyBytes()));
}

TEST_F(SigningKeys, OlderStackWithTokenParameterSignsWithTheSessionKey) {
    signIn();
    FMRequestSigning::setLocalTimeSource([] { return 1700000000.0; });
    auto c = connectionWith({{"access_token", "whatever-the-parameter-says"}, {"roomId", "r1"}, {"pageSize", 50}});
    // Having an access_token parameter is what selects the session key; its value does not matter.
    // pageSize sorts before roomId, hence "50r1" in the expected text.
    const QString secret = c->getSecret();
    EXPECT_EQ(c->params.value("salt").toString(), "1700000000000");
    // The token inside the signature is always the facade's.
    EXPECT_EQ(secret, hmacBase64(kApiKey + kUserId + kToken + "50r1" + "1700000000000", httpKeyBytes()));
    // getSecret() also stores its result among the parameters, next to the salt, ready to be sent.
    EXPECT_EQ(c->params.value("secret").toString(), secret);
}

TEST_F(SigningKeys, OlderStackWithoutTokenSignsWithTheApiKeyDigest) {
    signIn(); // a session exists, but the request carries no token parameter
    FMRequestSigning::setLocalTimeSource([] { return 1700000000.0; });
    auto c = connectionWith({{"roomId", "r1"}});
    // Neither user id nor token is part of this text, and the key is the MD5 of the API key
    // instead of the session's key.
    EXPECT_EQ(c->getSecret(), hmacBase64(kApiKey + "r1" + "1700000000000", md5(kApiKey)));
    // A salt already present is signed and kept.
    auto withSalt = connectionWith({{"roomId", "r1"}, {"salt", "123"}});
    EXPECT_EQ(withSalt->getSecret(), hmacBase64(kApiKey + "r1" + "123", md5(kApiKey)));
    EXPECT_EQ(withSalt->params.value("salt").toString(), "123");
}

TEST_F(SigningKeys, BadSigningKeyStillSignsWithTheEmptyKey) {
    signIn();
    JXServer::sharedInstance()->httpKey = "(null)";
    FMRequestSigning::setLocalTimeSource([] { return 1700000000.0; });
    const QVariantMap out = FMNetworkingConfig::sharedInstance()->secretParams(QVariantMap{});
    EXPECT_EQ(out.value("secret").toString(), hmacBase64(kApiKey + kUserId + kToken + "1700000000000", QByteArray()));
}

TEST_F(SigningKeys, SaltRoundingDiffersBetweenTheStacks) {
    // Local time T + 0.7 ms, offset 0.6 ms.
    const qint64 T = 1700000000000;
    // The fractions are chosen so that each is below one millisecond but their sum is above it;
    // only then do rounding once and cutting twice give different salts.
    FMRequestSigning::setLocalTimeSource([T] { return (T + 0.7) / 1000.0; });
    JXServer::sharedInstance()->timeDifference = 0.6;
    signIn();
    auto c = connectionWith({{"a", "1"}});
    c->getSecret();
    EXPECT_EQ(c->params.value("salt").toString(), QString::number(T + 1)); // rounds T + 1.3
    // This salt rounds the sum in the same way as the older stack.
    EXPECT_EQ(FMAPIRequest::getSalt(), QString::number(T + 1));
    EXPECT_EQ(FMNetworkingConfig::builderSalt(), QString::number(T)); // cuts T + 0.7, then T + 0.6
    EXPECT_EQ(FMNetworkingConfig::sharedInstance()->secretParams(QVariantMap{}).value("salt").toString(),
              QString::number(T));
}

TEST_F(SigningKeys, ServerAcceptsBothStacksAndRejectsTampering) {
    signIn();
    server.setReply("room/get", quibtest::CannedReply::ok(QJsonObject{{"roomId", "r1"}}));

    Receiver receiver;
    auto older = JXServer::sharedInstance()->addTask("room/get", QString(), &receiver);
    older->setPostValue("r1", "roomId");
    older->setPostValue(50, "pageSize");
    // Passing the token makes this a session-signed request; the third request below leaves it out
    // and is signed anonymously.
    older->setPostValue(kToken, "access_token");
    older->go();
    ASSERT_TRUE(waitUntil([&] { return receiver.finished(); }));
    EXPECT_EQ(receiver.outcome(), QStringList{"success"});

    bool builderDone = false;
    FMNetworking::defaultRequest()
        ->POST("room/get")
        .bodyParams({{"roomId", "r 1+/="}, {"type", 0}})
        .successBlock([&](const QVariant&, const std::shared_ptr<FMError>&) { builderDone = true; })
        .start();
    ASSERT_TRUE(waitUntil([&] { return builderDone; }));

    // Anonymous signing (no token parameter) is checked as well.
    Receiver anonymous;
    auto plain = JXServer::sharedInstance()->addTask("room/get", QString(), &anonymous);
    plain->setPostValue("r1", "roomId");
    plain->go();
    ASSERT_TRUE(waitUntil([&] { return anonymous.finished(); }));
    EXPECT_EQ(anonymous.outcome(), QStringList{"success"});

    const auto requests = server.requestsFor("room/get");
    // Each request was waited for before the next began, so the indexes below are fixed: older
    // stack, builder, anonymous.
    ASSERT_EQ(requests.size(), 3);
    for (const auto& r : requests) EXPECT_EQ(r.verdict, quibtest::SignatureVerdict::Valid) << r.body.toStdString();
    EXPECT_EQ(requests[0].param("pageSize"), "50");
    EXPECT_EQ(requests[0].param("language"), requests[0].header("language"));
    // Space, plus, slash and equals sign have special meaning in a form body; they must arrive
    // unchanged or the signature would not match.
    EXPECT_EQ(requests[1].param("roomId"), "r 1+/=");
    // The builder adds parameters of its own and signs them too. By key order "2.3.4" and the
    // language come before roomId, and the type's 0 comes last.
    EXPECT_EQ(requests[1].signedValueString, "2.3.4" + requests[1].param("language") + "r 1+/=0");

    // A session key the server does not know of fails the check.
    JXServer::sharedInstance()->httpKey = QString::fromLatin1(QByteArray("wrong-key-bytes!").toBase64());
    Receiver tampered;
    tampered.failedAnswer = 0;
    auto bad = JXServer::sharedInstance()->addTask("room/get", QString(), &tampered);
    bad->setPostValue(kToken, "access_token");
    bad->go();
    ASSERT_TRUE(waitUntil([&] { return tampered.finished(); }));
    EXPECT_EQ(server.lastRequest("room/get")->verdict, quibtest::SignatureVerdict::BadSecret);
    EXPECT_EQ(tampered.outcome(), QStringList{"failed"});
}

TEST_F(SigningKeys, ServerClockOffsetFromCurrentTime) {
    // Values from 1e9 up to 9999999999 are read as seconds and multiplied by 1000; those outside
    // that range are kept as milliseconds.
    struct Case {
        double currentTime;
        double expected;
    } cases[] = {
        {1700000000, 1700000000000.0},   // seconds
        {1700000000000.0, 1700000000000.0},
        {999999999, 999999999},          // below 1e9: taken as milliseconds
        {1e9, 1e12},                     // both ends count as seconds
        {9999999999.0, 9999999999000.0},
        {10000000000.0, 10000000000.0},
    };
    FMRequestSigning::setLocalTimeSource([] { return 1600000000.0; });
    for (const Case& c : cases) {
        // A new instance for each case, so that no offset from the case before carries over.
        JXServer::sharedInstance()->destroyInstance();
        quibtest::CannedReply reply = quibtest::CannedReply::ok();
        reply.currentTime = c.currentTime;
        server.queueReply("config", reply);
        CallOutcome outcome;
        JXServer::sharedInstance()->getSetting(outcome.call());
        ASSERT_TRUE(waitUntil([&] { return outcome.finished(); }));
        auto s = JXServer::sharedInstance();
        EXPECT_DOUBLE_EQ(s->serverCurrentTime, c.expected) << c.currentTime;
        // The local clock stands still at 1600000000000 ms, so no travel time enters and the
        // offset is the plain difference, 100000000000 for the first row.
        EXPECT_DOUBLE_EQ(s->timeDifference, c.expected - 1600000000000.0) << c.currentTime;
    }
    // Failed replies and the builder's replies leave the offset alone.
    JXServer::sharedInstance()->destroyInstance();
    quibtest::CannedReply failed = quibtest::CannedReply::error(2, "no");
    failed.currentTime = 1700000000;
    server.queueReply("config", failed);
    CallOutcome outcome;
    JXServer::sharedInstance()->getSetting(outcome.call(false));
    ASSERT_TRUE(waitUntil([&] { return outcome.finished(); }));
    // The failed reply did carry a usable time, so 0 shows that it was ignored and not merely
    // absent.
    EXPECT_EQ(JXServer::sharedInstance()->timeDifference, 0);
}
