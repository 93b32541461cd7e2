// The command facades against the test API server: what each command sends,
// what its success does to the store, and that errors never reach the
// response signal.
#include "CatalogueFixture.h"

#include "api/FMAPICommand.h"
#include "api/FMRegisterAPI.h"
#include "foundation/FMNotificationCenter.h"
#include "foundation/FMNotificationNames.h"
#include "foundation/JXConstant.h"
#include "storage/FMUserModel.h"
#include "storage/JXUserObject.h"
#include "support/InterfaceLanguage.h"

#include <QJsonArray>

using namespace catalogue_test;

namespace {

// What a command delivered.
struct Heard {
    // Every emission is kept, not just the latest, so a test that expects a size of 1 also fails
    // when a command delivers twice.
    QVariantList values;
    QList<FMError> errors;
    // Both callbacks capture this, so a Heard has to stay where it was built: a copy or a move
    // would leave them writing into the old object.
    FMSubscription a, b;
    explicit Heard(FMAPIRequestCommand& c) {
        a = c.responseSignal().subscribe([this](const QVariant& v) { values << v; });
        b = c.errorSignal().subscribe([this](const FMError& e) { errors << e; });
    }
    // True from the first delivery of either kind. It does not tell success from failure, so a
    // test waits on it and then checks the two lists.
    bool done() const { return values.size() + errors.size() > 0; }
};

// One entry of the server's friend list. Ids travel as JSON numbers, and the ones used here are
// small enough for a double to hold exactly. The nickname is built from the id (900000999 gives
// "friend-900000999"), so a stored row can be matched to its entry.
QJsonObject friendItem(const QString& me, qint64 friendId) {
    return QJsonObject{{"userId", me.toDouble()},
                       {"toUserId", double(friendId)},
                       {"toNickname", QString("friend-%1").arg(friendId)},
                       {"status", 2}};
}

} // namespace

// Runs each test signed in as a new user, with the database switched to that user and the three
// facades recreated. The commands belong to the facades and remember whether they are executing,
// so an instance left from another test could refuse a request here.
class Commands : public CatalogueTest {
protected:
    void SetUp() override {
        CatalogueTest::SetUp();
        me = uniqueUserId();
        openSession(me);
        // The rows a test inserts and reads back belong to this account, so it is set before any
        // test body touches the store.
        FDBDatabase::shared()->setAccountId(me);
        // The facades outlive a test: each starts from fresh ones.
        FMAPIFriendServer::sharedInstance()->destroyInstance();
        FMAPIConfigServer::sharedInstance()->destroyInstance();
        FMAPILoginServer::sharedInstance()->destroyInstance();
    }
    void TearDown() override {
        // The facades go first and the base fixture last, the reverse of the setup order.
        FMAPIFriendServer::sharedInstance()->destroyInstance();
        FMAPIConfigServer::sharedInstance()->destroyInstance();
        FMAPILoginServer::sharedInstance()->destroyInstance();
        CatalogueTest::TearDown();
    }
    // Id of the signed-in user. The friend entries carry it as userId, and the friend list and
    // login info commands are expected to send it themselves.
    QString me;
};

TEST_F(Commands, FriendListFetchesTheWholeListBeforePruning) {
    // A friend held locally that the server no longer lists, and 1050 friends
    // it does list: a page of 1000 would have pruned the last 50.
    auto gone = std::make_shared<FMUserModel>();
    // Outside the served range of 900000000 to 900001049, so this is the row that has to be
    // pruned.
    gone->userId = "555000111";
    gone->status = 2;
    gone->companyId = QStringLiteral("0");
    ASSERT_TRUE(JXUserObject::sharedInstance()->insert(*gone));
    auto kept = std::make_shared<FMUserModel>();
    // The last of the 1050 ids (900000000 + 1049). It is stored without a nickname, so finding
    // "friend-900001049" later shows that the row was updated from the list and not merely left
    // alone.
    kept->userId = "900001049";
    kept->status = 2;
    kept->companyId = QStringLiteral("0");
    ASSERT_TRUE(JXUserObject::sharedInstance()->insert(*kept));

    QJsonArray list;
    for (qint64 i = 0; i < 1050; ++i) list.append(friendItem(me, 900000000 + i));
    // The reply honours the requested page size, which is what makes a short page visible:
    // pageSize 5 would return 5 friends, while 10000 returns min(10000, 1050) = 1050.
    server.setHandler("friends/attention/list", [&](const RecordedRequest& r) {
        const int size = r.param("pageSize").toInt();
        QJsonArray page;
        for (int i = 0; i < std::min<int>(size, list.size()); ++i) page.append(list[i]);
        return CannedReply::ok(page);
    });
    int refreshes = 0;
    // Declared after the counter that its callback writes to, so it is destroyed before that
    // counter.
    const FMSubscription observed = FMNotificationCenter::defaultCenter().addObserver(
        FMNotificationNames::kMessageListRefresh, [&](const FMNotificationInfo&) { ++refreshes; });

    auto& command = FMAPIFriendServer::sharedInstance()->getFriendListCommand();
    Heard heard(command);
    // Neither value may reach the server. A forwarded pageSize of 5 would cut the list to 5
    // entries and make the other friends look removed.
    ASSERT_TRUE(command.requestWithParams(QVariantMap{{"pageSize", 5}, {"extra", "x"}}));
    ASSERT_TRUE(waitUntil([&] { return heard.done(); }, 20000));

    const auto r = server.lastRequest("friends/attention/list");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(describe(ownParams(*r, {}, true)), describe({{"userId", me}, {"pageIndex", "0"}, {"pageSize", "10000"}}))
        << "the input is ignored";
    ASSERT_EQ(heard.values.size(), 1);
    // The checks from here on run as soon as the response is heard, so the pruning, the updated
    // rows and the refresh must all be in place by then.
    EXPECT_EQ(heard.values.first().toList().size(), 1050);
    // One refresh for the whole list, not one for each row.
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(FDBModel::FDB_read<FMUserModel>("555000111")) << "no longer a friend";
    // The first and last entries, and the two on either side of a 1000-entry page: 900000999 is
    // the 1000th friend and 900001000 the 1001st.
    for (const char* id : {"900000000", "900000999", "900001000", "900001049"}) {
        const auto row = FDBModel::FDB_read<FMUserModel>(id);
        ASSERT_TRUE(row) << id;
        EXPECT_EQ(row->userNickname(), QString("friend-%1").arg(id));
    }
}

// A successful reply can still carry data of the wrong shape. The command passes that data on to
// its response signal as it came, leaves the stored friends alone and posts the refresh all the
// same.
TEST_F(Commands, FriendListDataThatIsNoListChangesNothingButStillRefreshes) {
    auto kept = std::make_shared<FMUserModel>();
    kept->userId = "555000222";
    kept->status = 2;
    kept->companyId = QStringLiteral("0");
    ASSERT_TRUE(JXUserObject::sharedInstance()->insert(*kept));
    server.setReply("friends/attention/list", CannedReply::ok(QJsonObject{{"not", "a list"}}));
    int refreshes = 0;
    const FMSubscription observed = FMNotificationCenter::defaultCenter().addObserver(
        FMNotificationNames::kMessageListRefresh, [&](const FMNotificationInfo&) { ++refreshes; });
    auto& command = FMAPIFriendServer::sharedInstance()->getFriendListCommand();
    Heard heard(command);
    // A null input is enough, since this command builds its parameters itself.
    command.requestWithParams(QVariant());
    ASSERT_TRUE(waitUntil([&] { return heard.done(); }));
    ASSERT_EQ(heard.values.size(), 1);
    EXPECT_EQ(heard.values.first().toMap().value("not"), "a list");
    EXPECT_EQ(refreshes, 1);
    // Reading the object as an empty list would have pruned this friend, as the server names
    // nobody.
    EXPECT_TRUE(FDBModel::FDB_read<FMUserModel>("555000222"));
}

// Table test: each row runs one command against a canned success and compares the path, the HTTP
// method and the parameters the server recorded. A new command needs only a new row.
TEST_F(Commands, EachCommandSendsItsPathAndParameters) {
    auto* friends = FMAPIFriendServer::sharedInstance().get();
    auto* config = FMAPIConfigServer::sharedInstance().get();
    auto* login = FMAPILoginServer::sharedInstance().get();
    // Set before the table runs, because checkVersionCommand sends the application version as
    // clientVersion and its row expects 2.3.4.
    QCoreApplication::setApplicationVersion("2.3.4");
    const QVariantMap input{{"a", "1"}, {"b", "two"}};
    const QMap<QString, QString> asGiven{{"a", "1"}, {"b", "two"}};
    // The action does double duty: it is the path the reply is queued on and the request is looked
    // up by, and it labels a failure in the trace. The params are what the server must receive:
    // the input as given, or, for checkVersionCommand and getLoginInfoCommand, values of their own
    // in place of it.
    struct Case {
        FMAPIRequestCommand* command;
        QVariant input;
        QString action;
        QString method;
        QMap<QString, QString> params;
    } cases[] = {
        {&friends->getUserSettingInfoCommand(), input, "user/settings", "POST", asGiven},
        {&friends->changeUserSettingCommand(), input, "user/settings/update", "POST", asGiven},
        {&friends->searchUserCommand(), input, "nearby/user", "POST", asGiven},
        {&friends->addFriendCommand(), input, "friends/attention/add", "POST", asGiven},
        {&friends->removeBlackListCommand(), input, "user/settings/update", "POST", asGiven},
        {&friends->getUserInfoCommand(), input, "user/get", "POST", asGiven},
        // Not a dictionary: executed with an empty one.
        {&friends->addFriendCommand(), QVariant(QStringList{"x"}), "friends/attention/add", "POST", {}},
        {&config->checkVersionCommand(), input, "version/config/get/last", "POST",
         {{"clientType", "3"}, {"clientVersion", "2.3.4"}}},
        {&login->checkSMSCodeCommand(), input, "verify/smsCode", "GET", asGiven},
        {&login->forgetPasswordCommand(), input, "user/password/reset", "POST", asGiven},
        {&login->checkMobileIsBindedCommand(), input, "user/bindInfoByPhone", "POST", asGiven},
        {&login->getLoginInfoCommand(), input, "user/get", "POST", {{"userId", me}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action.toStdString());
        // Some paths occur in two rows, such as user/get and user/settings/update. Clearing first
        // means that the request found below was sent by this row.
        server.clearRequests();
        server.queueReply(c.action, CannedReply::ok(QJsonObject{{"ok", 1}}));
        // A new collector for each row, so the counts start from zero even for addFriendCommand,
        // which runs twice.
        Heard heard(*c.command);
        // For the second addFriendCommand row this also shows that the first execution has ended,
        // since a running command refuses another.
        ASSERT_TRUE(c.command->requestWithParams(c.input));
        ASSERT_TRUE(waitUntil([&] { return heard.done(); }));
        const auto r = server.lastRequest(c.action);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->method, c.method);
        EXPECT_EQ(describe(ownParams(*r, c.params.keys(), true)), describe(c.params));
        ASSERT_EQ(heard.values.size(), 1);
        EXPECT_EQ(heard.values.first().toMap().value("ok").toInt(), 1);
    }
}

TEST_F(Commands, AnErrorReplyIsShownAndNeverReachesTheResponseSignal) {
    server.setReply("nearby/user", CannedReply::error(2, "no such user"));
    auto& command = FMAPIFriendServer::sharedInstance()->searchUserCommand();
    Heard heard(command);
    ASSERT_TRUE(command.requestWithParams(QVariantMap{{"nickname", "x"}}));
    // The test does not wait between the two calls, so the first is still without its reply when
    // the second is made.
    EXPECT_FALSE(command.requestWithParams(QVariantMap{})) << "one execution at a time";
    ASSERT_TRUE(waitUntil([&] { return heard.done(); }));
    EXPECT_TRUE(heard.values.isEmpty());
    ASSERT_EQ(heard.errors.size(), 1);
    EXPECT_EQ(heard.errors.first().code, 2);
    EXPECT_TRUE(ui.shown().contains("showAlert:no such user"));
    // A failure must release the command as a success does, or each later request would be
    // refused.
    EXPECT_FALSE(command.isExecuting());
    // The refused call sent nothing: only the first one reached the server.
    EXPECT_EQ(server.requestsFor("nearby/user").size(), 1);
}

// Runs the same command three times, for an accepted registration, a result that cannot be opened
// and a wrong SMS code. Each execution has to end before the next one can start.
TEST_F(Commands, RegistrationCommandSealsItsInputAndOpensTheResult) {
    // Registering happens signed out: the block's salt is the one sent.
    JXServer::sharedInstance()->setAccessToken(QString());
    auto& command = FMAPILoginServer::sharedInstance()->registerCommand();
    Heard heard(command);
    // Three fixed digits and the last eight of this test's own user id make an 11-digit number
    // that differs from one test user to the next.
    const QString phone = "139" + me.right(8);
    // The password is handed over already digested.
    ASSERT_TRUE(command.requestWithParams(QVariantMap{{"areaCode", "86"},
                                                      {"telephone", phone},
                                                      {"smsCode", TestAccountService::kDefaultSmsCode},
                                                      {"password", TestLoginService::passwordDigest("pw")}}));
    ASSERT_TRUE(waitUntil([&] { return heard.done(); }, 10000));
    ASSERT_EQ(heard.values.size(), 1) << accounts->refusals().join(" | ").toStdString();
    const QVariantMap result = heard.values.first().toMap();
    // Compared as text, so it does not matter whether the reply carries the id as a number or as a
    // string.
    EXPECT_EQ(FMRequestSigning::valueText(result.value("userId")), accounts->lastRegisteredUserId());
    EXPECT_FALSE(result.value("access_token").toString().isEmpty());
    const auto r = server.lastRequest("user/register/v1");
    // The phone number, the SMS code and the password do not appear as parameters of their own:
    // what was entered travels inside data.
    EXPECT_EQ(QStringList(ownParams(*r, {}, true).keys()), QStringList({"data", "deviceId"}));
    EXPECT_TRUE(r->hasParam("salt"));

    // A result that does not open ends the execution with an error, told
    // in the interface's language.
    server.queueReply("user/register/v1", CannedReply::ok(QJsonObject{{"data", "bm90IHNlYWxlZA=="}}));
    // The first collector is already done, so waiting on it would return at once. A new one waits
    // for this execution's own outcome.
    Heard second(command);
    {
        // The block bounds the lifetime of the language setting. The alert is compared with a
        // literal English text, so the language is set before the command runs.
        quibtest::InterfaceLanguage english{QStringLiteral("en")};
        // Emptied so that the alert found below can only come from this execution.
        ui.events.clear();
        // One field is enough here, because the queued reply answers whatever is sent.
        ASSERT_TRUE(command.requestWithParams(QVariantMap{{"telephone", "1"}}));
        ASSERT_TRUE(waitUntil([&] { return second.done(); }));
        EXPECT_TRUE(ui.shown().contains("showAlert:Request failed, please try again later")) << ui.shown().join(" | ").toStdString();
    }
    EXPECT_TRUE(second.values.isEmpty());
    EXPECT_EQ(second.errors.size(), 1);
    EXPECT_FALSE(command.isExecuting());

    // A refusal is read from its sealed data and shown.
    ui.events.clear();
    Heard third(command);
    // The queued reply is used up, so the account service judges this one, and 000000 is not the
    // code it accepts.
    ASSERT_TRUE(command.requestWithParams(QVariantMap{{"areaCode", "86"},
                                                      {"telephone", "1391"},
                                                      {"smsCode", "000000"},
                                                      {"password", TestLoginService::passwordDigest("pw")}}));
    ASSERT_TRUE(waitUntil([&] { return third.done(); }));
    ASSERT_EQ(third.errors.size(), 1);
    EXPECT_EQ(third.errors.first().code, TestAccountService::kWrongSmsCode)
        << accounts->refusals().join(" | ").toStdString();
    // The error's domain names the SMS check, not the registration path used above.
    EXPECT_EQ(third.errors.first().domain, "verify/smsCode");
    // The expected text goes through the same localisation as the interface, so this check does
    // not depend on the language in use.
    EXPECT_TRUE(ui.shown().contains("showAlert:" + JXConstant::sharedInstance()->LocalizedWithStr("验证码错误")));
}

// The caller of an execution hears its one outcome before the signals; an
// execution refused while one runs tells its caller so.
TEST_F(Commands, AnExecutionHandsItsCallerTheOneOutcome) {
    // The reply is delayed, so the first execution is still running when the second request is
    // made.
    server.setReply("nearby/user", CannedReply::ok(QJsonObject{{"ok", 1}}).after(200));
    auto& command = FMAPIFriendServer::sharedInstance()->searchUserCommand();
    // Shared by the completion and the signal, so it records their order as well as their number.
    QStringList log;
    QList<FMAPIResult> results;
    FMSubscription response = command.responseSignal().subscribe([&](const QVariant&) { log << "signal"; });
    ASSERT_TRUE(command.requestWithParams(QVariantMap{{"nickname", "x"}}, [&](const FMAPIResult& r) {
        log << "completion";
        results << r;
    }));
    // Filled in before requestWithParams returns: the check below follows without any wait, so a
    // refusal has to reach its caller synchronously.
    FMAPIResult refused;
    EXPECT_FALSE(command.requestWithParams(QVariantMap{}, [&](const FMAPIResult& r) { refused = r; }));
    EXPECT_EQ(refused.error.kind, FMError::Kind::Refused);
    ASSERT_TRUE(waitUntil([&] { return log.size() == 2; }));
    // The wait above ends at two entries. Settling first gives a stray third delivery time to show
    // up in the comparison.
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_EQ(log, (QStringList{"completion", "signal"}));
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.first().data.toMap().value("ok").toInt(), 1);
    EXPECT_EQ(server.requestsFor("nearby/user").size(), 1);
}
