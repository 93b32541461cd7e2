// The request builder against the test API server.
#include "HttpFixture.h"

#include "foundation/JXConstant.h"
#include "http/FMNetworking.h"
#include "http/FMNetworkingConfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace httptest;
using quibtest::CannedReply;

namespace {

// What one request's callbacks received.
struct Outcome {
    // Empty until a callback has run, which is what done() tests. Each callback assigns the whole
    // struct, so a second one would replace the first without a trace: the tests see what arrived
    // last, not how often something arrived.
    QString channel; // "success", "error", "failed"
    QVariant response;
    std::shared_ptr<FMError> error;
    bool done() const { return !channel.isEmpty(); }
};

// The three callbacks hold a reference to the Outcome, so it has to outlive the request; the tests
// wait for done() before they read it. The same builder comes back, so start() can follow in one
// expression.
FMNetworking& record(FMNetworking& r, Outcome& out) {
    return r.successBlock([&out](const QVariant& v, const std::shared_ptr<FMError>& e) { out = {"success", v, e}; })
        .errorBlock([&out](const QVariant& v, const std::shared_ptr<FMError>& e) { out = {"error", v, e}; })
        .failedBlock([&out](const QVariant& v, const std::shared_ptr<FMError>& e) { out = {"failed", v, e}; });
}

// A JSON null arrives as a valid QVariant holding nullptr, while a missing value is a QVariant
// with no type at all. Testing isValid() would not single out the null, so the type id is
// compared.
bool isNullMarker(const QVariant& v) { return v.typeId() == QMetaType::Nullptr; }

} // namespace

class Builder : public HttpTest {};

TEST_F(Builder, DefaultPostCarriesCommonParametersAndSignature) {
    signIn();
    server.setReply("room/get", CannedReply::ok(QJsonObject{{"roomId", "r1"}}));
    Outcome out;
    // A pageIndex of 0 counts as a value: it is expected below both as the parameter text "0" and
    // inside the signed string, so a builder that skipped zeros would fail here.
    record(FMNetworking::defaultRequest()->POST("room/get").bodyParams({{"roomId", "r1"}, {"pageIndex", 0}}), out).start();
    ASSERT_TRUE(waitUntil([&] { return out.done(); }));
    EXPECT_EQ(out.channel, "success");
    EXPECT_EQ(out.response.toMap().value("roomId").toString(), "r1");
    EXPECT_EQ(out.error, nullptr);

    const auto r = server.lastRequest("room/get");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->method, "POST");
    EXPECT_EQ(r->verdict, quibtest::SignatureVerdict::Valid);
    const QString language = JXConstant::sharedInstance()->sysLanguage();
    // The common parameters are expected twice, in the query and in the parameter list, although
    // this is a POST. The pairs go into a map first; if a name occurred twice, the later value
    // would be the one compared.
    for (const auto& where : {r->query, r->params}) {
        QMap<QString, QString> m;
        for (const auto& p : where) m.insert(p.first, p.second);
        EXPECT_EQ(m.value("clientVersion"), "2.3.4");
        EXPECT_EQ(m.value("language"), language);
        EXPECT_EQ(m.value("access_token"), kToken);
    }
    EXPECT_EQ(r->header("clientVersion"), "2.3.4");
    EXPECT_EQ(r->header("access_token"), kToken);
    EXPECT_EQ(r->param("roomId"), "r1");
    EXPECT_EQ(r->param("pageIndex"), "0");
    // The values are joined without separators in the order of their keys: clientVersion,
    // language, pageIndex, roomId. That gives "2.3.4", the language, "0" and "r1". The access
    // token travels with the request but its value is not part of this string.
    EXPECT_EQ(r->signedValueString, "2.3.4" + language + "0r1");
}

TEST_F(Builder, DefaultGetPutsParametersIntoTheQueryEscaped) {
    signIn();
    server.setReply("user/get", CannedReply::ok(QJsonObject{}));
    Outcome out;
    // The text for q holds the characters that have a meaning in a query: a raw & would start a
    // new parameter, and a raw + is commonly read back as a blank. It only arrives unchanged if
    // each of them is escaped.
    record(FMNetworking::defaultRequest()->GET("user/get").urlParams(
               {{"userId", 10000123}, {"q", "a b&c=d+e/é"}, {"list", QVariantList{1}}}),
           out)
        .start();
    ASSERT_TRUE(waitUntil([&] { return out.done(); }));
    EXPECT_EQ(out.channel, "success");
    const auto r = server.lastRequest("user/get");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->method, "GET");
    EXPECT_EQ(r->verdict, quibtest::SignatureVerdict::Valid);
    EXPECT_EQ(r->param("userId"), "10000123");
    EXPECT_EQ(r->param("q"), "a b&c=d+e/é"); // arrives intact
    EXPECT_FALSE(r->hasParam("list"));     // only texts and numbers travel in a query
    // Only the common parameters are signed on a GET.
    EXPECT_EQ(r->signedValueString, "2.3.4" + JXConstant::sharedInstance()->sysLanguage());
}

TEST_F(Builder, AbsoluteUrlsAreUsedAsGiven) {
    // handleRequestURL() is called without start(), so these checks need no canned reply. One
    // builder serves three addresses, which works because each GET() call replaces the address set
    // before.
    auto request = FMNetworking::defaultRequest();
    request->GET("https://files.example/a/config");
    EXPECT_TRUE(request->handleRequestURL().startsWith("https://files.example/a/config?"));
    request->GET("http://files.example/a?x=1");
    // An address that already has a query is continued with &, not with a second question mark, so
    // x=1 stays a parameter of its own in front of the common ones.
    EXPECT_TRUE(request->handleRequestURL().startsWith("http://files.example/a?x=1&"));
    request->GET("user/get");
    EXPECT_TRUE(request->handleRequestURL().startsWith(server.apiBaseUrl() + "user/get?"));
    auto custom = FMNetworking::customRequest();
    custom->GET(server.apiBaseUrl() + "x").urlParams({{"b", 1}});
    // Compared in full, where the default requests are compared by their beginning: a custom
    // request built this way adds no common parameters, so nothing may follow b=1.
    EXPECT_EQ(custom->handleRequestURL(), server.apiBaseUrl() + "x?b=1");
}

TEST_F(Builder, EnvelopeOutcomes) {
    signIn();
    // A reply that passes the transport ends in "success" if its resultCode amounts to 1 as
    // integer, decimal or text, otherwise in "error". A bad HTTP status or a refused content type
    // ends in "failed" even when the body says resultCode 1. The same HTML text is therefore an
    // "error" as text/plain but "failed" as text/html.
    struct Case {
        const char* name;
        CannedReply reply;
        QString channel;
        // For "error" rows this is the numeric resultCode, so 5 stays 5, and 0 if the code is
        // absent, null or a text: "2" is not converted. For "failed" rows it is an FMErrorCode.
        // Success rows don't compare it.
        qint64 errorCode;
    } cases[] = {
        {"code 1", CannedReply::raw(R"({"resultCode":1,"data":{"a":1}})"), "success", 0},
        {"code 1.0", CannedReply::raw(R"({"resultCode":1.0,"data":{"a":1}})"), "success", 0},
        {"code \"1\"", CannedReply::raw(R"({"resultCode":"1","data":{"a":1}})"), "success", 0},
        {"blanks around", CannedReply::raw("  \n{\"resultCode\":1,\"data\":{\"a\":1}}\n"), "success", 0},
        {"array body", CannedReply::raw("[1,2]"), "error", 0},
        {"no code", CannedReply::raw(R"({"data":{}})"), "error", 0},
        {"null code", CannedReply::raw(R"({"resultCode":null})"), "error", 0},
        {"text code 2", CannedReply::raw(R"({"resultCode":"2"})"), "error", 0},
        {"code 5", CannedReply::error(5, "five"), "error", 5},
        {"not JSON", CannedReply::raw("<html>oops</html>", "text/plain"), "error", 0},
        {"html content type", CannedReply::raw("<html>oops</html>", "text/html"), "failed", FMErrorCode::kCannotDecode},
        {"wrong content type", CannedReply::raw(R"({"resultCode":1})", "application/xml"), "failed",
         FMErrorCode::kCannotDecode},
        {"HTTP 500", CannedReply::raw(R"({"resultCode":1})", "application/json", 500), "failed",
         FMErrorCode::kBadServerResponse},
    };
    for (const Case& c : cases) {
        server.queueReply("x/e", c.reply);
        Outcome out;
        record(FMNetworking::defaultRequest()->POST("x/e").reportsFailure(false), out).start();
        ASSERT_TRUE(waitUntil([&] { return out.done(); })) << c.name;
        EXPECT_EQ(out.channel, c.channel) << c.name;
        if (c.channel == "success") {
            EXPECT_EQ(out.response.toMap().value("a").toInt(), 1) << c.name;
        } else {
            // The error pointer is null after a success, so it is asserted before the lines below
            // dereference it.
            ASSERT_TRUE(out.error) << c.name;
            EXPECT_EQ(out.error->code, c.errorCode) << c.name;
        }
        if (c.channel == "error") {
            // The domain of a server error is the full request address. Only its beginning is
            // compared, because the common parameters follow the question mark.
            EXPECT_TRUE(out.error->domain.startsWith(server.apiBaseUrl() + "x/e?")) << c.name;
            EXPECT_EQ(out.error->userInfo, out.response) << c.name;
        }
        if (c.channel == "failed") {
            EXPECT_FALSE(out.response.isValid()) << c.name;
        }
    }
    EXPECT_TRUE(ui.shown().isEmpty()); // reportsFailure false
}

TEST_F(Builder, PayloadIsDataOrTheWholeReply) {
    signIn();
    // The two bodies differ in whether "data" exists. A null that is present is still the payload,
    // while a body without the key is handed over whole, so the caller can read resultMsg from it.
    server.queueReply("x/p", CannedReply::raw(R"({"resultCode":1,"data":null})"));
    server.queueReply("x/p", CannedReply::raw(R"({"resultCode":1,"resultMsg":"ok"})"));
    Outcome nullData, noData;
    record(FMNetworking::defaultRequest()->POST("x/p"), nullData).start();
    ASSERT_TRUE(waitUntil([&] { return nullData.done(); }));
    // Started only after the first request has ended, so that the two queued replies meet the
    // requests in the order they were queued.
    record(FMNetworking::defaultRequest()->POST("x/p"), noData).start();
    ASSERT_TRUE(waitUntil([&] { return noData.done(); }));
    EXPECT_TRUE(isNullMarker(nullData.response));
    EXPECT_EQ(noData.response.toMap().value("resultMsg").toString(), "ok");
}

TEST_F(Builder, ErrorAlertAndOverlay) {
    signIn();
    server.setReply("x/e", CannedReply::error(5, "five"));
    Outcome out;
    record(FMNetworking::defaultRequest()->POST("x/e"), out).start();
    ASSERT_TRUE(waitUntil([&] { return out.done(); }));
    // The order is part of the check: the loading overlay is taken down before the alert opens.
    // Both appear without being asked for, so a caller that wants silence has to switch off each
    // of them, as below.
    EXPECT_EQ(ui.events, (QStringList{"loading", "hide", "showAlert:five"}));

    // No overlay asked for: the request neither shows nor hides it (the
    // shared overlay may be up for another request the user waits for).
    ui.events.clear();
    Outcome quiet;
    record(FMNetworking::defaultRequest()->POST("x/e").reportsWaiting(false).reportsFailure(false), quiet).start();
    ASSERT_TRUE(waitUntil([&] { return quiet.done(); }));
    EXPECT_EQ(ui.events, QStringList{});
}

TEST_F(Builder, SlowReplyFails) {
    signIn();
    FMHTTPSessionManager::setDefaultTimeout(0.5);
    // The reply is held back: the time-out ends the wait, however late it fires.
    server.setReply("x/slow", CannedReply::ok());
    server.holdReplies("x/slow", true);
    Outcome out;
    record(FMNetworking::defaultRequest()->POST("x/slow"), out).start();
    // The limit for waiting is twenty times the 0.5 second time-out, so a busy machine delays the
    // test without failing it.
    ASSERT_TRUE(waitUntil([&] { return out.done(); }, 10000));
    EXPECT_EQ(out.channel, "failed");
    EXPECT_EQ(out.error->code, FMErrorCode::kTimedOut);
    EXPECT_EQ(FMHTTPSessionManager::sharedInstance()->timeoutInterval(), 0.5);
    FMHTTPSessionManager::setDefaultTimeout(0);
    // Setting 0 does not mean "no time-out": it brings back the session's own 30 seconds.
    EXPECT_EQ(FMHTTPSessionManager::sharedInstance()->timeoutInterval(), 30);
}

TEST_F(Builder, JSONBodiesAndReplies) {
    signIn();
    server.queueReply("x/j", CannedReply::ok(QJsonObject{{"b", 2}}));
    server.queueReply("x/j", CannedReply::raw("not json", "application/json"));
    Outcome ok, bad;
    record(FMNetworking::defaultRequest()->POST("x/j").isJSONSerializer(true).bodyParams({{"n", 3}, {"s", "t"}}), ok).start();
    ASSERT_TRUE(waitUntil([&] { return ok.done(); }));
    EXPECT_EQ(ok.channel, "success");
    EXPECT_EQ(ok.response.toMap().value("b").toInt(), 2);
    const auto r = server.requestsFor("x/j").first();
    EXPECT_EQ(r.contentType, "application/json");
    EXPECT_EQ(r.verdict, quibtest::SignatureVerdict::Valid);
    EXPECT_EQ(r.param("n"), "3");

    // With the JSON serializer a body that does not parse is a transport failure. With form
    // fields, the table in EnvelopeOutcomes expects unparsable text sent as text/plain to end in
    // "error" instead.
    record(FMNetworking::defaultRequest()->POST("x/j").isJSONSerializer(true), bad).start();
    ASSERT_TRUE(waitUntil([&] { return bad.done(); }));
    EXPECT_EQ(bad.channel, "failed");
    EXPECT_EQ(bad.error->code, FMErrorCode::kCannotDecode);
    // Fetching the shared session puts it back to form fields.
    EXPECT_EQ(FMHTTPSessionManager::sharedInstance()->serializerStyle(), 0u);
}

// A reply from FMNetworking::kDecodedAside on is decoded on a worker: it
// arrives whole through either serializer, and one that does not parse fails
// as a small one does.
TEST_F(Builder, LargeRepliesAreDecodedAside) {
    signIn();
    // Each entry takes about 50 bytes in compact form, so 20000 of them make a body of just under
    // a million bytes.
    QJsonArray items;
    for (int i = 0; i < 20000; ++i) items.append(QJsonObject{{"toUserId", 30000000 + i}, {"toNickname", QStringLiteral("Friend %1").arg(i)}});
    const QByteArray large = QJsonDocument(QJsonObject{{"resultCode", 1}, {"data", items}}).toJson(QJsonDocument::Compact);
    // Keeps the test honest: if the threshold were raised above this size, the replies would take
    // the ordinary path and the cases below would still pass without touching the worker.
    ASSERT_GE(large.size(), FMNetworking::kDecodedAside);
    struct Case {
        const char* name;
        bool json;
        QByteArray body;
        const char* channel;
    };
    // QJsonObject writes its keys sorted, so the body ends with "resultCode":1} and cutting two
    // bytes leaves a key without a value in an unclosed object. The damage sits at the very end,
    // after all the entries.
    const Case cases[] = {
        {"form fields", false, large, "success"},
        {"JSON serializer", true, large, "success"},
        {"JSON serializer, cut short", true, large.left(large.size() - 2), "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.setReply("x/large", CannedReply::raw(c.body, "application/json"));
        Outcome out;
        record(FMNetworking::defaultRequest()->POST("x/large").isJSONSerializer(c.json), out).start();
        ASSERT_TRUE(waitUntil([&] { return out.done(); }, 20000));
        EXPECT_EQ(out.channel, c.channel);
        // A failed reply has no list to look at. The texts are wrapped because == on two plain
        // char pointers would compare addresses.
        if (QLatin1String(c.channel) != QLatin1String("success")) continue;
        const QVariantList got = out.response.toList();
        ASSERT_EQ(got.size(), 20000);
        EXPECT_EQ(got.at(12345).toMap().value("toNickname").toString(), QStringLiteral("Friend 12345"));
    }
}

TEST_F(Builder, CustomRequests) {
    // Without a session a custom request goes out with exactly what it is given.
    server.setAllowUnsigned("x/c", true);
    server.setReply("x/c", CannedReply::error(9, "nine"));
    Outcome out;
    record(FMNetworking::customRequest()->POST(server.apiBaseUrl() + "x/c"), out).start();
    ASSERT_TRUE(waitUntil([&] { return out.done(); }));
    EXPECT_EQ(out.channel, "success"); // the caller tests the envelope itself
    EXPECT_EQ(out.response.toMap().value("resultCode").toInt(), 9);
    auto r = server.lastRequest("x/c");
    EXPECT_TRUE(r->body.isEmpty());
    EXPECT_TRUE(r->query.isEmpty());
    EXPECT_TRUE(r->header("language").isEmpty());

    // With a session it is signed.
    signIn();
    Outcome signedOut;
    // The same call as before, with no parameters given. The access token and the salt found below
    // come from the session alone.
    record(FMNetworking::customRequest()->POST(server.apiBaseUrl() + "x/c"), signedOut).start();
    ASSERT_TRUE(waitUntil([&] { return signedOut.done(); }));
    r = server.lastRequest("x/c");
    EXPECT_EQ(r->verdict, quibtest::SignatureVerdict::Valid);
    EXPECT_EQ(r->param("access_token"), kToken);
    EXPECT_TRUE(r->hasParam("salt"));

    // A method type beyond the three does nothing at all.
    Outcome none;
    auto odd = FMNetworking::defaultRequest();
    // Wired but not started, so that the method type can be overwritten first. The callbacks are
    // in place to show that none of them runs.
    record(*odd, none);
    odd->fmMethodType = 7;
    odd->start();
    // A request that does nothing gives no event to wait for, so the test lets everything settle
    // and then checks that the outcome is still empty.
    ASSERT_TRUE(waitSettled());
    EXPECT_FALSE(none.done());
}

TEST(BuilderDecoding, ResponseAnalysis) {
    using N = FMNetworking;
    // Blanks and line breaks around or between the tokens do no harm. Bytes that can't be decoded,
    // or that hold a bare value instead of an object or array, give an invalid QVariant.
    EXPECT_EQ(N::responseAnalysisWithJSONData(QByteArray(" {\"a\":\n1}\n ")).toMap().value("a").toInt(), 1);
    EXPECT_EQ(N::responseAnalysisWithJSONData(QByteArray("[1]")).toList().size(), 1);
    EXPECT_FALSE(N::responseAnalysisWithJSONData(QByteArray("\xff\xfe{}")).isValid()); // not UTF-8
    EXPECT_FALSE(N::responseAnalysisWithJSONData(QByteArray("7")).isValid());         // a bare value
    EXPECT_EQ(N::responseAnalysisWithJSONData(QString("{\"a\":2}")).toMap().value("a").toInt(), 2);
    // Text input falls back differently from bytes: what is not decoded comes back as the same
    // text, not as an invalid value. A caller passing "{}" therefore gets a string of two
    // characters, not an empty map.
    EXPECT_EQ(N::responseAnalysisWithJSONData(QString("{}")).toString(), "{}"); // shorter than 3
    EXPECT_EQ(N::responseAnalysisWithJSONData(QString("plain")).toString(), "plain");
    const QVariantMap already{{"resultCode", 1}};
    EXPECT_EQ(N::responseAnalysisWithJSONData(already), QVariant(already));

    struct Case { QVariant reply; bool success; } cases[] = {
        {QVariantMap{{"resultCode", 1}}, true},   {QVariantMap{{"resultCode", 1.0}}, true},
        {QVariantMap{{"resultCode", "1"}}, true}, {QVariantMap{{"resultCode", 2}}, false},
        {QVariantMap{}, false},                   {QVariantList{1}, false},
        {QVariant(), false},                      {QVariantMap{{"resultCode", QVariantList{}}}, false},
    };
    for (const Case& c : cases) {
        int calls = 0;
        // Starts as the opposite of the expected answer, so a handler that never ran could not
        // pass by luck.
        bool got = !c.success;
        FMNetworkingConfig::responseHandle(c.reply, [&](bool ok, const QVariant& r) {
            ++calls;
            got = ok;
            EXPECT_EQ(r, c.reply);
        });
        // Checked straight after the call with no waiting: the handler has to run exactly once
        // before responseHandle() returns, and it gets the reply unchanged whether it counts as a
        // success or not.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(got, c.success);
    }
}
