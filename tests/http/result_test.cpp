// One outcome per endpoint run: a typed result with one error value, which
// tells a success, an error reply and a failure apart.
#include "HttpFixture.h"

#include "api/FMAPIRequest.h"
#include "support/EndpointOutcome.h"
#include "http/FMHTTPSessionManager.h"

using namespace httptest;
using quibtest::CannedReply;

namespace {

// An endpoint whose host and permission to send can be changed for each case, so one class can
// produce every outcome in the table below.
class ResultProbeAPI : public FMAPIRequest {
public:
    QString host; // empty: the API base
    bool canRequest = true;
    QString apiHost() const override { return host.isEmpty() ? FMAPIRequest::apiHost() : host; }
    QString apiUrl() const override { return QStringLiteral("x/result"); }
    bool apiIsCanRequest() const override { return canRequest; }
};

// A list and not a single value, so that a second completion shows up instead of overwriting the
// first.
struct Outcome {
    QList<FMAPIResult> results;
};

// The completion keeps a reference to the outcome, which must therefore outlive the request.
std::shared_ptr<ResultProbeAPI> wire(Outcome& out) {
    auto api = std::make_shared<ResultProbeAPI>();
    api->completion = [&out](const FMAPIResult& r) { out.results << r; };
    return api;
}

class EndpointResult : public HttpTest {
protected:
    void SetUp() override {
        HttpTest::SetUp();
        signIn();
    }
};

using Kind = FMError::Kind;

TEST_F(EndpointResult, EveryReplyEndsInExactlyOneTypedOutcome) {
    struct Case {
        const char* name;
        std::optional<CannedReply> reply; // none: nothing listens at the request's address
        Kind kind;
        QString end;                 // how the caller names the end (quibtest::outcomeName)
        std::function<void(const FMAPIResult&)> check;
        // Selects the JSON request mode, in which a malformed body ends differently from a
        // malformed envelope.
        bool json = false;
        // In seconds; 0 is also the value put back at the end of the test.
        double timeout = 0;
        bool refused = false;
    };
    // Error replies and malformed envelopes carry this address as their error domain, so the
    // checks capture a copy of it.
    const QString url = server.apiBaseUrl() + "x/result";
    const QList<Case> cases = {
        {"success", CannedReply::ok(QJsonObject{{"a", 1}}), Kind::None, "success",
         [](const FMAPIResult& r) {
             EXPECT_TRUE(r.isSuccess());
             EXPECT_EQ(r.data.toMap().value("a").toInt(), 1);
         }},
        {"server code with its message", CannedReply::error(1030103, "no such room"), Kind::Server, "error",
         [url](const FMAPIResult& r) {
             EXPECT_EQ(r.error.serverCode, 1030103);
             EXPECT_EQ(r.error.serverMessage, "no such room");
             EXPECT_EQ(r.error.code, 1030103);
             EXPECT_EQ(r.error.domain, url);
             // No HTTP status is recorded for an error reply: the exchange itself worked, and only
             // the envelope reports a failure.
             EXPECT_EQ(r.error.httpStatus, 0);
             EXPECT_EQ(r.error.userInfo.toMap().value("resultMsg").toString(), "no such room");
         }},
        {"HTTP 500", CannedReply::raw("", "text/plain", 500), Kind::HTTPStatus, "failed",
         [](const FMAPIResult& r) {
             EXPECT_EQ(r.error.httpStatus, 500);
             EXPECT_EQ(r.error.code, FMErrorCode::kBadServerResponse);
             EXPECT_EQ(r.error.serverCode, 0);
         }},
        {"malformed JSON envelope", CannedReply::raw(R"({"resultCode":1,"data":)"), Kind::Parse, "error",
         [url](const FMAPIResult& r) {
             EXPECT_EQ(r.error.domain, url);
             EXPECT_EQ(r.error.serverCode, 0);
             // The user info is an empty map here and not an invalid variant.
             EXPECT_EQ(r.error.userInfo, QVariant(QVariantMap()));
         }},
        {"malformed JSON body of a JSON request", CannedReply::raw("not json"), Kind::Parse, "failed",
         [](const FMAPIResult& r) {
             // Same kind as the row above, but this one counts as a transport-level failure and
             // its end is named "failed" instead of "error".
             EXPECT_TRUE(r.error.isTransportLevel());
             EXPECT_EQ(r.error.code, FMErrorCode::kCannotDecode);
         },
         true},
        {"connection refused", std::nullopt, Kind::Transport, "failed",
         [](const FMAPIResult& r) {
             EXPECT_EQ(r.error.code, FMErrorCode::kCannotConnect);
             EXPECT_TRUE(r.error.isTransportLevel());
         }},
        {"refused before sending", std::nullopt, Kind::Refused, "",
         [](const FMAPIResult& r) { EXPECT_FALSE(r.isSuccess()); }, false, 0, true},
        {"time-out", CannedReply::ok().after(2500), Kind::Transport, "failed",
         [](const FMAPIResult& r) {
             // The reply is held back for 2500 ms and the limit is 0.3 s, so the time-out comes
             // first, well within the 4000 ms wait below.
             EXPECT_EQ(r.error.code, FMErrorCode::kTimedOut);
         },
         false, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Queued only when the request will reach the server; a reply nobody fetched would be left
        // over for the next case.
        if (c.reply) server.queueReply("x/result", *c.reply);
        FMHTTPSessionManager::setDefaultTimeout(c.timeout);
        Outcome out;
        auto api = wire(out);
        api->reportsFailure = false;
        api->isJSONSerializer = c.json;
        api->canRequest = !c.refused;
        if (!c.reply) api->host = QStringLiteral("http://127.0.0.1:1/"); // nobody listens there
        // request() returns a callable, and the second pair of parentheses invokes it.
        api->request()();
        ASSERT_TRUE(waitUntil([&] { return !out.results.isEmpty(); }, 4000));
        // Counting right after the first result would miss a second one still on its way.
        ASSERT_TRUE(waitSettled()); // nothing more arrives
        ASSERT_EQ(out.results.size(), 1);
        EXPECT_EQ(quibtest::outcomeName(out.results.first()), c.end);
        EXPECT_EQ(out.results.first().error.kind, c.kind);
        EXPECT_EQ(out.results.first().isSuccess(), c.kind == Kind::None);
        c.check(out.results.first());
    }
    // The default time-out is shared by the whole process, so the last row's 0.3 s would otherwise
    // apply to later tests.
    FMHTTPSessionManager::setDefaultTimeout(0);
}

} // namespace
