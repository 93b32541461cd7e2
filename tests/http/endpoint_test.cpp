// The endpoint base class and its common error handling.
#include "HttpFixture.h"
#include "support/EndpointOutcome.h"

#include "api/FMAPIRequest.h"
#include "foundation/JXConstant.h"

#include <optional>

using namespace httptest;
using quibtest::CannedReply;

// A group-notice-like endpoint: its fields are its parameters.
class FMTestNoticeAPI : public FMAPIRequest {
    // The parameters are taken from the properties declared here, so the class needs the
    // meta-object that moc generates; that is why endpoint_test.moc is included at the end. A
    // member without a Q_PROPERTY line, such as path, is not sent.
    Q_GADGET
    FM_MODEL(FMTestNoticeAPI)
    Q_PROPERTY(QString roomId MEMBER roomId)
    Q_PROPERTY(QString notice MEMBER notice)
    Q_PROPERTY(quint64 type MEMBER type)
    Q_PROPERTY(bool hideChatSwitch MEMBER hideChatSwitch)
    Q_PROPERTY(QString _legacyName MEMBER legacyName)
public:
    QString roomId;
    // Null until it is set, and a null text is left out of the parameters. An empty text is a
    // value and is sent, so clearing a notice differs from not mentioning it.
    QString notice;
    quint64 type = 0;
    bool hideChatSwitch = false;
    // Declared as the property _legacyName but sent as legacyName: the leading underscore is
    // dropped on the way to the parameters.
    QString legacyName;
    QString path = "room/notice/test";
    bool canRequest = true;
    QString apiUrl() const override { return path; }
    bool apiIsCanRequest() const override { return canRequest; }
};

// No fields of its own.
class FMTestPlainAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMTestPlainAPI)
public:
    QString path = "x/plain";
    // The number picks the HTTP method: 0 goes out as a GET, as GetSendsParametersInTheQuery
    // expects. The other tests leave it at 1.
    quint64 method = 1;
    QString apiUrl() const override { return path; }
    quint64 apiMethod() const override { return method; }
};

// Stores before its caller hears, and ends with a payload of its own.
class FMTestStoringAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMTestStoringAPI)
public:
    // Has to be set before a run and stay alive until it ends, because both overrides below write
    // through it without a null check.
    QStringList* log = nullptr;
    QString apiUrl() const override { return QStringLiteral("x/plain"); }
    void apiOutcome(const FMAPIResult&) override { *log << "arrived"; }
    void apiDoSuccess(const QVariant& data) override {
        *log << "stored";
        // The base method is called last and with a new payload. It passes on what it is given, so
        // a reply with a = 1 reaches the completion as 2, and "stored" is logged before the caller
        // hears anything.
        FMAPIRequest::apiDoSuccess(data.toMap().value("a").toInt() + 1);
    }
};

namespace {

// The log tells which outcomes came and in what order. Of the other fields, only the one belonging
// to the outcome is filled; the rest keep their defaults.
struct Calls {
    QStringList log;
    QVariant data;
    QVariant errorReply;
    FMError error;
    bool done() const { return !log.isEmpty(); }
};

// The completion holds a reference to the Calls object, which must outlive the run, but no pointer
// to the endpoint, so the endpoint does not keep itself alive through its own callback.
template <class T>
std::shared_ptr<T> wire(Calls& calls) {
    auto api = std::make_shared<T>();
    api->completion = [&calls](const FMAPIResult& r) {
        const QString name = quibtest::outcomeName(r);
        // An outcome without a name is dropped here. An empty log therefore means that no named
        // outcome came, not that the completion was never called.
        if (name.isEmpty()) return;
        calls.log << name;
        if (name == "success") calls.data = r.data;
        if (name == "error") calls.errorReply = r.error.userInfo;
        if (name == "failed") calls.error = r.error;
    };
    return api;
}

// Expected texts go through the same lookup as the application's, so the comparisons hold in
// whichever language is active.
QString tr(const QString& key) { return JXConstant::sharedInstance()->LocalizedWithStr(key); }

} // namespace

class Endpoint : public HttpTest {
protected:
    void SetUp() override {
        // The base set-up has to come first: it clears the settings and destroys the facade
        // instance, which would throw away a session signed in earlier.
        HttpTest::SetUp();
        signIn();
    }
};

TEST_F(Endpoint, ParametersComeFromTheConcreteClassFields) {
    FMTestNoticeAPI api;
    api.roomId = "r1";
    api.legacyName = "L";
    // The whole map is compared. The unset notice is missing, while type and hideChatSwitch appear
    // with their defaults 0 and false: numbers and booleans are always sent, only a null text is
    // not.
    EXPECT_EQ(api.apiParams(), (QVariantMap{{"roomId", "r1"}, {"type", quint64(0)}, {"hideChatSwitch", false},
                                            {"legacyName", "L"}}));
    api.notice = "";
    EXPECT_TRUE(api.apiParams().contains("notice")); // an empty text is still sent
    EXPECT_TRUE(FMTestPlainAPI().apiParams().isEmpty());

    // On the wire: integers and booleans as numbers, nothing of the base.
    Calls calls;
    auto sent = wire<FMTestNoticeAPI>(calls);
    sent->roomId = "r1";
    server.setReply("room/notice/test", CannedReply::ok(QJsonObject{}));
    // request() returns something callable and the second pair of brackets starts the run, so
    // writing request() alone would send nothing.
    sent->request()();
    ASSERT_TRUE(waitUntil([&] { return calls.done(); }));
    const auto r = server.lastRequest("room/notice/test");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->verdict, quibtest::SignatureVerdict::Valid);
    EXPECT_EQ(r->param("roomId"), "r1");
    EXPECT_EQ(r->param("type"), "0");
    EXPECT_EQ(r->param("hideChatSwitch"), "0");
    // Apart from notice, which is null here, these are names of the base class. They steer the run
    // on the client and must not reach the server as parameters.
    for (const char* absent : {"notice", "reportsWaiting", "reportsFailure", "successCode", "isJSONSerializer", "completion"})
        EXPECT_FALSE(r->hasParam(absent)) << absent;
}

TEST_F(Endpoint, SuccessPayloads) {
    struct Case {
        const char* name;
        CannedReply reply;
        std::function<void(const QVariant&)> check;
    } cases[] = {
        {"no data: the whole reply", CannedReply::raw(R"({"resultCode":1,"resultMsg":"m"})"),
         [](const QVariant& v) { EXPECT_EQ(v.toMap().value("resultMsg").toString(), "m"); }},
        {"array data", CannedReply::ok(QJsonArray{1, 2, 3}), [](const QVariant& v) { EXPECT_EQ(v.toList().size(), 3); }},
        {"null data", CannedReply::raw(R"({"resultCode":1,"data":null})"),
         [](const QVariant& v) { EXPECT_EQ(v.typeId(), QMetaType::Nullptr); }},
    };
    for (const Case& c : cases) {
        server.queueReply("x/plain", c.reply);
        Calls calls;
        // The endpoint is a temporary that the test gives up at the end of this statement, so from
        // then on the run itself has to keep it alive.
        wire<FMTestPlainAPI>(calls)->request()();
        ASSERT_TRUE(waitUntil([&] { return calls.done(); })) << c.name;
        EXPECT_EQ(calls.log, QStringList{"success"}) << c.name;
        c.check(calls.data);
    }
}

TEST_F(Endpoint, GetSendsParametersInTheQuery) {
    Calls calls;
    auto api = wire<FMTestPlainAPI>(calls);
    api->method = 0;
    server.setReply("x/plain", CannedReply::ok(QJsonObject{}));
    api->request()();
    ASSERT_TRUE(waitUntil([&] { return calls.done(); }));
    EXPECT_EQ(server.lastRequest("x/plain")->method, "GET");
    EXPECT_EQ(server.lastRequest("x/plain")->verdict, quibtest::SignatureVerdict::Valid);
}

TEST_F(Endpoint, ChannelsRunBeforeLaterSubscribers) {
    Calls calls;
    auto api = wire<FMTestPlainAPI>(calls);
    FMSubscription watcher = api->successSubject().subscribe([&](const QVariant&) { calls.log << "subscriber"; });
    server.setReply("x/plain", CannedReply::ok(QJsonObject{}));
    api->request()();
    // Waits for two entries, not for done(), which would already be true after the first and could
    // end the wait before the subscriber has been called.
    ASSERT_TRUE(waitUntil([&] { return calls.log.size() == 2; }));
    EXPECT_EQ(calls.log, (QStringList{"success", "subscriber"}));

    // The object lives until its outcome, even when the caller drops it.
    Calls dropped;
    wire<FMTestPlainAPI>(dropped)->request()();
    ASSERT_TRUE(waitUntil([&] { return dropped.done(); }));
    EXPECT_EQ(dropped.log, QStringList{"success"});
}

TEST_F(Endpoint, RefusedRunSendsNothing) {
    Calls calls;
    auto api = wire<FMTestNoticeAPI>(calls);
    api->canRequest = false;
    QStringList failedValues;
    // A refused run still announces itself on the failed subject, but with an invalid QVariant.
    // Noting "value" or "nil" records that difference as well as the number of announcements.
    FMSubscription watch = api->failedSubject().subscribe([&](const QVariant& v) { failedValues << (v.isValid() ? "value" : "nil"); });
    api->request()();
    ASSERT_TRUE(waitSettled());
    EXPECT_TRUE(server.requestsFor("room/notice/test").isEmpty());
    EXPECT_TRUE(calls.log.isEmpty());
    EXPECT_TRUE(ui.events.isEmpty()); // not even the loading overlay
    EXPECT_EQ(failedValues, QStringList{"nil"});
}

TEST_F(Endpoint, NoUsableReplyEndsAsAFailureAndIsTold) {
    // Two different texts: this one is for a server that could not be reached, the next for one
    // that answered with an unusable status.
    const QString unreachable = "hudError:" + tr("无法连接服务器，请稍后重试");
    const QString failed = "hudError:" + tr("请求失败，请稍后重试");
    struct Case {
        const char* name;
        std::optional<CannedReply> reply; // none: the connection drops
        bool background;
        qint64 code;
        QStringList shown; // after the loading overlay came and went
    } cases[] = {
        {"an error status", CannedReply::raw("", "text/plain", 502), false, FMErrorCode::kBadServerResponse, {failed}},
        {"the connection dropped", std::nullopt, false, FMErrorCode::kCannotConnect, {unreachable}},
        {"a background run", std::nullopt, true, FMErrorCode::kCannotConnect, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.events.clear();
        if (c.reply) server.queueReply("x/plain", *c.reply);
        // Set in both directions on each pass, so a row with a canned reply is not affected by the
        // dropping that another row asked for.
        server.dropConnections("x/plain", !c.reply);
        Calls calls;
        auto api = wire<FMTestPlainAPI>(calls);
        api->reportsFailure = !c.background;
        api->request()();
        ASSERT_TRUE(waitUntil([&] { return calls.done(); }));
        EXPECT_EQ(calls.log, QStringList{"failed"});
        EXPECT_EQ(calls.error.code, c.code);
        // The background run has reportsFailure off, yet the loading overlay still comes and goes.
        // That setting only silences the message after the failure.
        EXPECT_EQ(ui.events, QStringList({"loading", "hide"}) + c.shown);
    }
    server.dropConnections("x/plain", false);
}

TEST_F(Endpoint, ErrorTable) {
    const QString overlay = "hudError:" + tr("请求失败，请稍后重试");
    const QString expired = "alert:" + tr("你的帐号已过期，请重新登录");
    const QString elsewhere = "alert:" + tr("你的奎布帐号在其他设备上登录，如果这不是你的操作，请及时修改密码。");
    // Codes that end the login show a fixed text and relaunch; with errorHUD false the text goes
    // but the relaunch stays. Some other codes, like 1030103, open an alert with the server's
    // message "x", or the general text if there is none, as for -1. The rest, including codes sent
    // as text, give the general overlay and ignore "x".
    struct Case {
        const char* name;
        CannedReply reply;
        bool errorHUD;
        QStringList shown; // then the completion
    } cases[] = {
        {"other device", CannedReply::error(1030105, "x"), true, {elsewhere, "relaunch"}},
        {"expired, quiet", CannedReply::error(104332), false, {"relaunch"}},
        {"1030101", CannedReply::error(1030101, "x"), true, {expired, "relaunch"}},
        {"1030112", CannedReply::error(1030112, "x"), true, {expired, "relaunch"}},
        {"not login-ending", CannedReply::error(1030103, "x"), true, {"alert:x"}},
        {"1020103", CannedReply::error(1020103, "x"), true, {"alert:x"}},
        {"1020102", CannedReply::error(1020102, "x"), true, {overlay}},
        {"10110", CannedReply::error(10110, "x"), true, {overlay}},
        {"10110 quiet", CannedReply::error(10110, "x"), false, {}},
        {"negative, no message", CannedReply::error(-1), true, {"alert:" + tr("请求失败，请稍后重试")}},
        {"text code", CannedReply::raw(R"({"resultCode":"0","resultMsg":"x"})"), true, {overlay}},
        {"text code 7", CannedReply::raw(R"({"resultCode":"7","resultMsg":"x"})"), true, {overlay}},
        {"empty reply", CannedReply::raw("{}"), true, {overlay}},
        {"not JSON", CannedReply::raw("<html>oops</html>", "text/plain"), true, {overlay}},
    };
    for (const Case& c : cases) {
        ui.events.clear();
        server.queueReply("x/plain", c.reply);
        Calls calls;
        auto api = wire<FMTestPlainAPI>(calls);
        api->reportsFailure = c.errorHUD;
        // Replaces the completion set by wire(). It writes into the same list as the user
        // interface, so one comparison covers what was shown and when the caller was told.
        api->completion = [&](const FMAPIResult& r) {
            ui.events << "completion";
            calls.log << quibtest::outcomeName(r);
            calls.errorReply = r.error.userInfo;
        };
        api->request()();
        ASSERT_TRUE(waitUntil([&] { return calls.done(); })) << c.name;
        QStringList expected = c.shown;
        expected << "completion"; // after the alert has opened
        EXPECT_EQ(ui.shown(), expected) << c.name;
        // The error carries a map in each row, even where the body was not JSON, so a completion
        // can look up keys in it without testing the type first.
        EXPECT_EQ(calls.errorReply.typeId(), QMetaType::QVariantMap) << c.name;
    }
}

TEST_F(Endpoint, CompletionFollowsTheEndpointsOwnHandling) {
    struct Case {
        const char* name;
        CannedReply reply;
        QStringList log;
        FMError::Kind kind;
    } cases[] = {
        {"success", CannedReply::ok(QJsonObject{{"a", 1}}), {"arrived", "stored", "completion"}, FMError::Kind::None},
        {"error reply", CannedReply::error(1030103, "x"), {"arrived", "completion"}, FMError::Kind::Server},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList log;
        QList<FMAPIResult> results;
        auto api = std::make_shared<FMTestStoringAPI>();
        api->log = &log;
        api->reportsFailure = false;
        api->completion = [&](const FMAPIResult& r) {
            log << "completion";
            // The results are collected instead of overwritten, so that a completion called twice
            // shows up in the size check below.
            results << r;
        };
        server.queueReply("x/plain", c.reply);
        api->request()();
        ASSERT_TRUE(waitUntil([&] { return !results.isEmpty(); }));
        ASSERT_TRUE(waitSettled()); // nothing more arrives
        // The error row has no "stored": apiOutcome() runs for both kinds of reply, apiDoSuccess()
        // only for the successful one.
        EXPECT_EQ(log, c.log);
        ASSERT_EQ(results.size(), 1);
        EXPECT_EQ(results.first().error.kind, c.kind);
        // The payload the endpoint ends with, not the one that arrived.
        if (c.kind == FMError::Kind::None) EXPECT_EQ(results.first().data.toInt(), 2);
    }
}

TEST_F(Endpoint, HandleErrorAnswers) {
    FMTestPlainAPI api;
    // False comes back for the success code and also for 1030101, which ends the login, so false
    // must not be read as "no error". An ordinary code such as 5, or a reply that is no
    // dictionary, gives true.
    EXPECT_FALSE(api.apiHandleError(QVariantMap{{"resultCode", 1}}));
    EXPECT_FALSE(api.apiHandleError(QVariantMap{{"resultCode", 1030101}}));
    EXPECT_TRUE(api.apiHandleError(QVariantMap{{"resultCode", 5}, {"resultMsg", "five"}}));
    EXPECT_TRUE(api.apiHandleError(QVariant("not a dictionary")));
    ui.events.clear();
    // Shaped like the error the request builder delivers: an address as domain, the numeric code,
    // the text, and the whole reply as userInfo.
    FMError builderError{"url", 5, "five", QVariantMap{{"resultCode", 5}, {"resultMsg", "five"}}};
    EXPECT_TRUE(api.handleError(builderError));
    EXPECT_EQ(ui.shown(), QStringList{"alert:five"});
}

TEST_F(Endpoint, LeavingTheSessionDoesNotEndItTwice) {
    // The code 1030101 would normally show the fixed expiry text and relaunch, as in ErrorTable.
    // On these two paths it is treated as an ordinary error: the server's "gone" is shown and no
    // relaunch follows.
    for (const char* path : {"user/logout", "user/outtime"}) {
        ui.events.clear();
        server.queueReply(path, CannedReply::error(1030101, "gone"));
        Calls calls;
        auto api = wire<FMTestPlainAPI>(calls);
        api->path = path;
        api->request()();
        ASSERT_TRUE(waitUntil([&] { return calls.done(); })) << path;
        EXPECT_EQ(ui.shown(), QStringList{"alert:gone"}) << path;
    }
}

TEST_F(Endpoint, OwnSuccessCode) {
    Calls calls;
    auto api = wire<FMTestPlainAPI>(calls);
    // With 2 as its own success code, a reply that would otherwise be an error ends as a success.
    // It has no data, so the payload is the whole reply and resultMsg can be read from it.
    api->successCode = 2;
    server.setReply("x/plain", CannedReply::error(2, "already"));
    api->request()();
    ASSERT_TRUE(waitUntil([&] { return calls.done(); }));
    EXPECT_EQ(calls.log, QStringList{"success"});
    EXPECT_EQ(calls.data.toMap().value("resultMsg").toString(), "already");
}

TEST(EndpointHelpers, SortParamsAndSalt) {
    // Values are joined in the order of their keys: A, access_token, b, salt give "x", "t", "2",
    // "9". The token and the salt are not skipped here, and the number 2 is written as text.
    EXPECT_EQ(FMAPIRequest::sortParamsAndToString(
                  QVariantMap{{"b", 2}, {"A", "x"}, {"salt", "9"}, {"access_token", "t"}}),
              "xt29");
}

#include "endpoint_test.moc"
