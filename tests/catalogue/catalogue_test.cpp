// Every operation of the older facade's catalogue against the test API
// server: the path, the method and exactly the parameters that arrived (the
// common "language", "salt" and "secret" aside), missing values left out.
// Then the avatar addresses, their download into the image cache and its
// removal.
#include "CatalogueFixture.h"

#include "http/FMRequestSigning.h"
#include "storage/JXUserObject.h"
#include "storage/FMAccountProfile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>

using namespace catalogue_test;

namespace {

// toHex() gives lower-case digits, so a row that expects md5Hex("pw-1") also fixes the letter case
// in which the hash must arrive.
QString md5Hex(const QString& text) { return QString::fromLatin1(httptest::md5(text).toHex()); }
// The expected text of a coordinate comes from the same valueText() that the signing code offers,
// so the rows demand that form without spelling it out. If valueText() changes its number format,
// the expected values here change with it.
QString num(const QVariant& v) { return FMRequestSigning::valueText(v); }

using Params = QMap<QString, QString>;

// One row of a table: a call on the facade and the request it must lead to. Rows are filled by
// position, so the order of the members matters and a new member belongs at the end. A row that
// sends nothing stops after the empty action, as in {"add friend without id", call, ""}, and
// leaves the rest at the defaults.
struct Case {
    QString name;
    // Receives the shared facade and the callback that check() made for this row. The callback has
    // to be passed on to the operation, since check() waits for it whenever an action is given.
    std::function<void(JXServer&, JXServer::Call)> call;
    QString action;        // empty: no request at all
    QString method = "POST";
    // The keys have a second use: check() hands them to ownParams() as the names to keep. A row
    // that lists "salt" gets it compared, and a row without it has the salt dropped before the
    // comparison. "access_token" is not filtered here, so a row must list it exactly when the
    // operation sends it.
    Params params;
    // Compared for POST rows only. Left empty, it demands that the POST address carries no query
    // at all.
    QString query;         // the URL query, when the operation puts one there
};

} // namespace

// Runs tables of facade calls against the test server with a session already open. The tests fill
// the profile, the facade or the models first, then hand their rows to check(), which does the
// sending, waiting and comparing.
class Catalogue : public CatalogueTest {
protected:
    // The base SetUp() has to run first: it makes the account service on top of the server and the
    // login service, and openSession() below asks that login service for the session.
    void SetUp() override {
        CatalogueTest::SetUp();
        // A fixed version makes the "version" row predictable: it expects "2.3.4" as
        // clientVersion. The setting is global to the process, not to this fixture.
        QCoreApplication::setApplicationVersion("2.3.4");
        // This also sets the user id of the current profile, which is why the logout test can
        // expect "10000123" without setting it.
        session = openSession("10000123");
        // The token is new for each test, so rows compare with this copy instead of a literal. It
        // must be read before a test builds its table, because the rows take its value at that
        // moment.
        tok = session.token;
    }
    TestLoginService::Session session;
    QString tok;

    // Runs the cases: each sends exactly one request (or none) with exactly
    // those parameters.
    void check(const std::vector<Case>& cases) {
        // The rows run in order on one shared facade, so state that one call leaves there is seen
        // by the next. A failed ASSERT leaves check() and skips the remaining rows, but the test
        // that called check() carries on after it.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name.toStdString());
            // Several rows share an action, such as the two for "user/update". Without clearing,
            // nextRequest() would at once return the earlier row's request, and the count of one
            // below would be wrong.
            server.clearRequests();
            // A new recorder for each row, so that the number of results further down belongs to
            // this call alone.
            httptest::CallOutcome outcome;
            c.call(*JXServer::sharedInstance(), outcome.call());
            // With no action there is no request to wait for, so the row waits for things to
            // settle and then checks that neither the server nor the callback saw anything. The
            // continue keeps it from reaching the checks that need a request.
            if (c.action.isEmpty()) {
                ASSERT_TRUE(quibtest::waitSettled());
                EXPECT_TRUE(server.requests().isEmpty());
                EXPECT_FALSE(outcome.finished()) << "the caller hears nothing";
                continue;
            }
            // Waits up to five seconds, the default of nextRequest(). The ASSERT that follows
            // protects every use of r-> below, as the result is empty when the request never came.
            const auto r = nextRequest(c.action);
            ASSERT_TRUE(r.has_value());
            // Counts requests to all actions, so an extra call to some other path fails the row
            // too.
            EXPECT_EQ(server.requests().size(), 1);
            // Tells which of the server's bases was addressed. The avatar upload goes to "upload"
            // instead and has a test of its own.
            EXPECT_EQ(r->base, "api");
            EXPECT_EQ(r->method, c.method);
            // Both sides become one text sorted by key, as QMap iterates in key order. The order
            // of parameters in a row therefore doesn't matter, and a failure prints the two full
            // lists. A missing, extra or changed parameter all show up as unequal texts.
            EXPECT_EQ(describe(ownParams(*r, c.params.keys())), describe(c.params));
            QStringList query;
            // The pairs are joined in the order in which they arrived, so unlike the parameters a
            // query must match in order too: "pageIndex=3&pageSize=12" differs from the same two
            // pairs swapped.
            for (const auto& q : r->query) query << q.first + "=" + q.second;
            if (c.method == "POST") EXPECT_EQ(query.join("&"), c.query);
            // The caller is told of the outcome, once.
            EXPECT_TRUE(waitUntil([&] { return outcome.finished(); }));
            // Settling before the count gives a second callback time to arrive; counted right
            // after the first one, it would be missed.
            ASSERT_TRUE(quibtest::waitSettled());
            EXPECT_EQ(outcome.results.size(), 1);
        }
    }
};

// The rows here list no "access_token" although a session is open, so each would fail if its
// operation sent one. The others of the expected values follow from the arguments, from the two
// models, or from constants of the client such as "com.quib.desktop".
TEST_F(Catalogue, ConfigurationLoginAndRegistration) {
    auto user = std::make_shared<FMUserModel>();
    user->telephone = "13800001111";
    user->password = "pw-1";
    user->model = "desk";
    user->osVersion = "12";
    // No area code and no location: "86" is set, the location left out.
    auto full = std::make_shared<FMUserModel>();
    // Fills the fields that the registration row expects. Longitude is never set, and so the row
    // has a latitude but no longitude.
    full->telephone = "13800002222";
    full->password = "pw-2";
    full->areaCode = "852";
    full->setUserNickname("Nick");
    full->userDescription = "about";
    full->setUserType(2);
    // The fraction is there on purpose for the row: 946684800.7 must arrive as "946684800".
    // Rounding to the nearest second would give 946684801 and fail.
    full->setBirthday(946684800.7);
    full->sex = 1;
    full->companyId = "5";
    full->cityId = "7";
    full->serialNumber = "SER";
    // Held as text in the model, yet the row expects num(22.5), the text form of a number.
    full->latitude = "22.5";
    full->location = "here";

    // The salt is listed wherever the caller passes one, so that "171" is compared and not
    // filtered out as a common parameter. The two user rows differ in the phone: login sends its
    // MD5, registration sends it in the clear, and both hash the password. The lambdas copy the
    // shared pointers, not the models, so a change made by a call is visible after check()
    // returns.
    check({
        {"config", [](JXServer& s, JXServer::Call v) { s.getSetting(v); }, "config", "GET", {}},
        {"version", [](JXServer& s, JXServer::Call v) { s.updateVersion(v); }, "version/config/get/last", "POST",
         {{"clientType", "3"}, {"clientVersion", "2.3.4"}}},
        {"login code",
         [](JXServer& s, JXServer::Call v) { s.authGetLoginCodeWithAreaCode("86", "138", "171", "dev", "m", v); },
         "auth/getLoginCode", "POST",
         {{"areaCode", "86"}, {"account", "138"}, {"salt", "171"}, {"deviceId", "dev"}, {"mac", "m"}}},
        {"login private key",
         [](JXServer& s, JXServer::Call v) { s.authkeysGetLoginPrivateKeyWithUserId("u1", "171", "m", v); },
         "authkeys/getLoginPrivateKey", "POST", {{"userId", "u1"}, {"salt", "171"}, {"mac", "m"}}},
        {"upload login key",
         [](JXServer& s, JXServer::Call v) { s.authkeysUploadLoginKeyWithUserId("u1", "171", "pri", "pub", "m", v); },
         "authkeys/uploadLoginKey", "POST",
         {{"userId", "u1"}, {"salt", "171"}, {"privateKey", "pri"}, {"publicKey", "pub"}, {"mac", "m"}}},
        {"login v1", [](JXServer& s, JXServer::Call v) { s.loginV1("u1", "171", "D", v); }, "user/login/v1", "POST",
         {{"userId", "u1"}, {"salt", "171"}, {"data", "D"}, {"deviceId", "mac"}}},
        {"auto login", [](JXServer& s, JXServer::Call v) { s.autoLoginV1("lt", "171", "D", v); },
         "user/login/auto/v1", "POST", {{"loginToken", "lt"}, {"salt", "171"}, {"data", "D"}}},
        {"register v1", [](JXServer& s, JXServer::Call v) { s.registerUser("171", "D", v); }, "user/register/v1",
         "POST", {{"salt", "171"}, {"data", "D"}, {"deviceId", "mac"}}},
        {"login, hashed, area 86", [user](JXServer& s, JXServer::Call v) { s.login(user, v); }, "user/login", "POST",
         {{"telephone", md5Hex("13800001111")},
          {"areaCode", "86"},
          {"password", md5Hex("pw-1")},
          {"grant_type", "client_credentials"},
          {"model", "desk"},
          {"osVersion", "12"},
          {"appId", "com.quib.desktop"},
          {"xmppVersion", "1"}}},
        {"register: phone unhashed, password hashed",
         [full](JXServer& s, JXServer::Call v) { s.registerUser(full, 3, 4, v); }, "user/register", "POST",
         {{"telephone", "13800002222"},
          {"password", md5Hex("pw-2")},
          {"areaCode", "852"},
          {"userType", "2"},
          {"nickname", "Nick"},
          {"description", "about"},
          {"birthday", "946684800"},
          {"sex", "1"},
          {"companyId", "5"},
          {"cityId", "7"},
          {"serialNumber", "SER"},
          {"latitude", num(22.5)},
          {"location", "here"},
          {"w", "3"},
          {"d", "4"},
          {"xmppVersion", "1"}}},
        {"qr key", [](JXServer& s, JXServer::Call v) { s.getQRCodeKeyToView(v); }, "getQRCodeKey", "POST", {}},
        {"qr check", [](JXServer& s, JXServer::Call v) { s.checkQRCodeResult("k9", v); }, "qrCodeLoginCheck", "POST",
         {{"qrCodeKey", "k9"}}},
    });
    // login() fills in the default area code on the model itself, not just in the request. The
    // lambda holds the same object as this pointer, so the value can be read here.
    EXPECT_EQ(user->areaCode, "86") << "the user keeps the area code it was sent with";
}

TEST_F(Catalogue, LogoutSendsTheHashedPhoneAndNotesTheOfflineTime) {
    // Logout takes its values from the current profile and not from an argument, so they are set
    // there. The user id is already in place from openSession().
    auto me = FMAccountProfile::current();
    me->telephone = "13800003333";
    me->areaCode = "86";
    me->model = "desk";
    check({{"logout", [](JXServer& s, JXServer::Call v) { s.logOutToView(v); }, "user/logout", "POST",
            {{"access_token", tok},
             {"telephone", md5Hex("13800003333")},
             {"areaCode", "86"},
             {"userId", "10000123"},
             {"model", "desk"},
             {"appId", "com.quib.desktop"},
             {"deviceKey", "mac"}}}});
    // A lower bound and not an exact value, since the time depends on when the test runs. A time
    // that was never noted and is still zero fails.
    EXPECT_GT(JXServer::sharedInstance()->lastOfflineTime(), 1.6e9);
}

// Besides the plain requests, these rows fix the difference between a value that is missing and
// one that is zero, and the calls that must stay silent when an id or a text is empty.
TEST_F(Catalogue, ProfileFriendsBlacklistAndTags) {
    auto user = std::make_shared<FMUserModel>();
    user->setUserNickname("N");
    // Zero is a given value here: this user sends "sex" as "0", while the one below, where it was
    // never set, sends no "sex". The user type is not set on either and still goes out as "0".
    user->sex = 0;
    // Nothing but a name: the fields never given are left out (sex too).
    auto bare = std::make_shared<FMUserModel>();
    bare->setUserNickname("B");
    // The last value is the sex, and -1 stands for no preference: the row with these criteria
    // expects both ages but no "sex".
    JXServer::SearchData search{"bo", 18, 30, -1};
    // The invalid QVariants leave both age limits out of the request, while the sex of 1 is sent.
    JXServer::SearchData searchSex{"al", QVariant(), QVariant(), 1};
    // The facade's own position, used when the search is given latitude 0. That row passes 0 and 5
    // and expects 22.5 and 114.25, so the passed longitude of 5 is dropped along with the
    // latitude. With 31.5 and 121.5 the given position is sent instead.
    JXServer::sharedInstance()->latitude = 22.5;
    JXServer::sharedInstance()->longitude = 114.25;

    // Capturing the search criteria by reference works because check() makes every call before it
    // returns. In "change settings, one missing" the invalid QVariant disappears while the 0
    // beside it arrives as "0". The silent rows mostly pass a null id, but the phone remark passes
    // an empty text that is not null, and it sends nothing either. The first nearby row passes a
    // position of 1 and 2 with the flag false, and no position is sent.
    check({
        {"get user", [](JXServer& s, JXServer::Call v) { s.getUser("42", v); }, "user/get", "POST",
         {{"access_token", tok}, {"userId", "42"}}},
        {"get user without id", [](JXServer& s, JXServer::Call v) { s.getUser(QString(), v); }, ""},
        {"update user", [user](JXServer& s, JXServer::Call v) { s.updateUser(user, v); }, "user/update", "POST",
         {{"userType", "0"}, {"nickname", "N"}, {"sex", "0"}, {"access_token", tok}}},
        {"update user, fields never given left out", [bare](JXServer& s, JXServer::Call v) { s.updateUser(bare, v); },
         "user/update", "POST", {{"userType", "0"}, {"nickname", "B"}, {"access_token", tok}}},
        {"friend settings", [](JXServer& s, JXServer::Call v) { s.getFriendSettings("42", v); }, "user/settings",
         "POST", {{"userId", "42"}, {"access_token", tok}}},
        {"change settings, one missing",
         [](JXServer& s, JXServer::Call v) { s.changeFriendSetting(1, QVariant(), 0, v); }, "user/settings/update",
         "POST", {{"access_token", tok}, {"friendsVerify", "1"}, {"allowGreet", "0"}}},
        {"nearby, no criteria, anywhere",
         [](JXServer& s, JXServer::Call v) { s.nearbyUser(nullptr, false, 1, 2, 3, v); }, "nearby/user", "POST",
         {{"pageIndex", "3"}, {"pageSize", "12"}, {"access_token", tok}}},
        {"nearby: criteria, sex -1 left out, own position when latitude is 0",
         [&search](JXServer& s, JXServer::Call v) { s.nearbyUser(&search, true, 0, 5, 1, v); }, "nearby/user",
         "POST",
         {{"pageIndex", "1"},
          {"pageSize", "12"},
          {"nickname", "bo"},
          {"minAge", "18"},
          {"maxAge", "30"},
          {"latitude", num(22.5)},
          {"longitude", num(114.25)},
          {"access_token", tok}}},
        {"nearby: given position and sex",
         [&searchSex](JXServer& s, JXServer::Call v) { s.nearbyUser(&searchSex, true, 31.5, 121.5, 0, v); },
         "nearby/user", "POST",
         {{"pageIndex", "0"},
          {"pageSize", "12"},
          {"nickname", "al"},
          {"sex", "1"},
          {"latitude", num(31.5)},
          {"longitude", num(121.5)},
          {"access_token", tok}}},
        {"friend list page", [](JXServer& s, JXServer::Call v) { s.listAttention(2, "42", v); },
         "friends/attention/list", "POST",
         {{"pageIndex", "2"}, {"pageSize", "12"}, {"userId", "42"}, {"access_token", tok}}},
        {"add friend", [](JXServer& s, JXServer::Call v) { s.addAttention("42", v); }, "friends/attention/add",
         "POST", {{"toUserId", "42"}, {"access_token", tok}}},
        {"add friend without id", [](JXServer& s, JXServer::Call v) { s.addAttention(QString(), v); }, ""},
        {"remark", [](JXServer& s, JXServer::Call v) { s.updateFriend("42", "Bobby", "met at work", v); },
         "friends/remark", "POST",
         {{"toUserId", "42"}, {"remarkName", "Bobby"}, {"describe", "met at work"}, {"access_token", tok}}},
        {"remark without id", [](JXServer& s, JXServer::Call v) { s.updateFriend(QString(), "B", "d", v); }, ""},
        {"phone remark", [](JXServer& s, JXServer::Call v) { s.updateFriend("42", "139", v); },
         "friends/modify/phoneRemark", "POST", {{"access_token", tok}, {"toUserId", "42"}, {"phoneRemark", "139"}}},
        {"empty phone remark", [](JXServer& s, JXServer::Call v) { s.updateFriend("42", QString(""), v); }, ""},
        {"no push", [](JXServer& s, JXServer::Call v) { s.updateFriendOfflineNoPushMsgUserId("1", "42", 1, 0, v); },
         "friends/update/OfflineNoPushMsg", "POST",
         {{"access_token", tok}, {"userId", "1"}, {"toUserId", "42"}, {"offlineNoPushMsg", "1"}, {"type", "0"}}},
        {"blacklist of", [](JXServer& s, JXServer::Call v) { s.getBlackListToUserId("42", 1, 20, v); },
         "friends/blacklist", "POST",
         {{"access_token", tok}, {"pageIndex", "1"}, {"pageSize", "20"}, {"toUserId", "42"}}},
        {"blacklist: page in the address", [](JXServer& s, JXServer::Call v) { s.listBlacklist(3, v); },
         "friends/blacklist", "POST", {{"access_token", tok}}, "pageIndex=3&pageSize=12"},
        {"blacklist add", [](JXServer& s, JXServer::Call v) { s.addBlacklist("42", v); }, "friends/blacklist/add",
         "POST", {{"toUserId", "42"}, {"access_token", tok}}},
        {"blacklist add without id", [](JXServer& s, JXServer::Call v) { s.addBlacklist(QString(), v); }, ""},
        {"blacklist delete", [](JXServer& s, JXServer::Call v) { s.delBlacklist("42", v); },
         "friends/blacklist/delete", "POST", {{"toUserId", "42"}, {"access_token", tok}}},
        {"blacklist delete without id", [](JXServer& s, JXServer::Call v) { s.delBlacklist(QString(), v); }, ""},
        {"tag add", [](JXServer& s, JXServer::Call v) { s.friendTagAdd("work", v); }, "friendGroup/add", "POST",
         {{"access_token", tok}, {"groupName", "work"}}},
        {"tag rename", [](JXServer& s, JXServer::Call v) { s.friendTagUpdate("t1", "home", v); },
         "friendGroup/update", "POST", {{"access_token", tok}, {"groupId", "t1"}, {"groupName", "home"}}},
        {"tag delete", [](JXServer& s, JXServer::Call v) { s.friendTagDelete("t1", v); }, "friendGroup/delete",
         "POST", {{"access_token", tok}, {"groupId", "t1"}}},
        {"tag members", [](JXServer& s, JXServer::Call v) { s.friendTagUpdateTagUserList("t1", "1,2,3", v); },
         "friendGroup/updateGroupUserList", "POST",
         {{"access_token", tok}, {"groupId", "t1"}, {"userIdListStr", "1,2,3"}}},
        {"friend's tags", [](JXServer& s, JXServer::Call v) { s.friendTagUpdateFriendToUserId("42", "t1,t2", v); },
         "friendGroup/updateFriend", "POST", {{"access_token", tok}, {"toUserId", "42"}, {"groupIdStr", "t1,t2"}}},
    });
}

TEST_F(Catalogue, RoomsConversationsOfficialAccountsAndNews) {
    // Shared by the rows for adding, renaming and the notice, each of which sends only its part:
    // adding uses the jid, the other two the room id. The lambdas hold copies, so no row can
    // change the room for the next.
    JXServer::RoomData room;
    room.roomId = "r1";
    room.roomJid = "jid1";
    room.name = "Room";
    room.desc = "about";
    // Travels as "notice", and only with the notice update; the rows that add a room don't expect
    // it.
    room.note = "notice";
    room.showRead = true;
    // The only one of the four area numbers that is set. The other three are still sent, as "0",
    // and not left out.
    room.cityId = 9;
    room.longitude = 114.25;
    room.latitude = 22.5;
    auto a = std::make_shared<FMUserModel>();
    a->userId = "7";
    a->setUserNickname("A");
    auto b = std::make_shared<FMUserModel>();
    // Only an id and no nickname, so the member list further down has one fuller and one sparse
    // record.
    b->userId = "8";

    // "isLook" is the reverse of the public flag: true gives "0" and false gives "1". Some
    // operations fix the page size themselves, 12 for the room list and 50 for the histories,
    // while others take it from the caller. The history times, such as 1700000000000, don't fit in
    // 32 bits, so the rows also show that they get through whole.
    check({
        {"rooms", [](JXServer& s, JXServer::Call v) { s.listRoom(2, v); }, "room/list", "POST",
         {{"pageIndex", "2"}, {"pageSize", "12"}, {"access_token", tok}}},
        {"old rooms", [](JXServer& s, JXServer::Call v) { s.listHisRoom(1, 30, v); }, "room/list/his", "POST",
         {{"pageIndex", "1"}, {"pageSize", "30"}, {"type", "0"}, {"access_token", tok}}},
        {"room", [](JXServer& s, JXServer::Call v) { s.getRoom("r1", v); }, "room/get", "POST",
         {{"roomId", "r1"}, {"access_token", tok}}},
        {"add public room: isLook 0", [room](JXServer& s, JXServer::Call v) { s.addRoom(room, true, v); }, "room/add",
         "POST",
         {{"jid", "jid1"},
          {"name", "Room"},
          {"desc", "about"},
          {"isLook", "0"},
          {"showRead", "1"},
          {"countryId", "0"},
          {"provinceId", "0"},
          {"cityId", "9"},
          {"areaId", "0"},
          {"longitude", num(114.25)},
          {"latitude", num(22.5)},
          {"access_token", tok}}},
        {"add private room: isLook 1", [room](JXServer& s, JXServer::Call v) { s.addRoom(room, false, v); },
         "room/add", "POST",
         {{"jid", "jid1"},
          {"name", "Room"},
          {"desc", "about"},
          {"isLook", "1"},
          {"showRead", "1"},
          {"countryId", "0"},
          {"provinceId", "0"},
          {"cityId", "9"},
          {"areaId", "0"},
          {"longitude", num(114.25)},
          {"latitude", num(22.5)},
          {"access_token", tok}}},
        {"rename room", [room](JXServer& s, JXServer::Call v) { s.updateRoom(room, v); }, "room/update", "POST",
         {{"roomId", "r1"}, {"roomName", "Room"}, {"access_token", tok}}},
        {"room notice", [room](JXServer& s, JXServer::Call v) { s.updateRoomNotify(room, v); }, "room/update",
         "POST", {{"roomId", "r1"}, {"notice", "notice"}, {"access_token", tok}}},
        {"delete room", [](JXServer& s, JXServer::Call v) { s.delRoom("r1", v); }, "room/delete", "POST",
         {{"roomId", "r1"}, {"access_token", tok}}},
        {"members", [](JXServer& s, JXServer::Call v) { s.listRoomMember("r1", 0, 50, v); }, "room/member/list",
         "POST", {{"pageIndex", "0"}, {"pageSize", "50"}, {"roomId", "r1"}, {"access_token", tok}}},
        {"member by number", [](JXServer& s, JXServer::Call v) { s.getRoomMember("r1", 10000123, v); },
         "room/member/get", "POST", {{"roomId", "r1"}, {"userId", "10000123"}, {"access_token", tok}}},
        {"add member", [](JXServer& s, JXServer::Call v) { s.addRoomMember("r1", "7", "A", v); },
         "room/member/update", "POST", {{"roomId", "r1"}, {"userId", "7"}, {"nickname", "A"}, {"access_token", tok}}},
        {"add no members", [](JXServer& s, JXServer::Call v) { s.addRoomMember("r1", QList<JXServer::User>{}, v); },
         ""},
        {"delete member", [](JXServer& s, JXServer::Call v) { s.delRoomMember("r1", 8, v); }, "room/member/delete",
         "POST", {{"roomId", "r1"}, {"userId", "8"}, {"access_token", tok}}},
        {"recent chats", [](JXServer& s, JXServer::Call v) { s.getLastChatListStartTime(1700000000, v); },
         "tigase/getLastChatList", "POST", {{"startTime", "1700000000"}, {"access_token", tok}}},
        {"empty my messages", [](JXServer& s, JXServer::Call v) { s.emptyMsgWithTouserId("42", 1, v); },
         "tigase/emptyMyMsg", "POST", {{"access_token", tok}, {"toUserId", "42"}, {"type", "1"}}},
        {"chat history page",
         [](JXServer& s, JXServer::Call v) { s.tigaseMsgsWithReceiver("42", 1700000000000, 1700000600000, 2, v); },
         "tigase/chat_msgs", "POST",
         {{"pageIndex", "2"},
          {"pageSize", "50"},
          {"startTime", "1700000000000"},
          {"endTime", "1700000600000"},
          {"receiver", "42"},
          {"maxType", "500"},
          {"access_token", tok}}},
        {"group history page",
         [](JXServer& s, JXServer::Call v) { s.tigaseMucMsgsWithRoomId("r1", 1700000000000, 1700000600000, 0, v); },
         "tigase/chat_muc_msgs", "POST",
         {{"pageIndex", "0"},
          {"pageSize", "50"},
          {"startTime", "1700000000000"},
          {"endTime", "1700000600000"},
          {"roomId", "r1"},
          {"maxType", "500"},
          {"access_token", tok}}},
        {"chat messages between numbers",
         [](JXServer& s, JXServer::Call v) { s.tigaseQueryChatMessageBySeqNoWithToUserId("42", "10", 100, 1, v); },
         "tigase/queryChatMessageBySeqNo", "POST",
         {{"pageIndex", "1"},
          {"pageSize", "50"},
          {"startSeqNo", "10"},
          {"endSeqNo", "100"},
          {"toUserId", "42"},
          {"maxType", "500"},
          {"access_token", tok}}},
        {"group messages between numbers, own page size",
         [](JXServer& s, JXServer::Call v) {
             // Start is a number and end a text, the other way round from the chat row before it;
             // both forms must arrive as the same plain digits. The 20 replaces the page size of
             // 50 that the chat row gets.
             s.tigaseQueryGroupMessageBySeqNoWithRoomJid("jid1", 10, "100", 0, 20, v);
         },
         "tigase/queryGroupMessageBySeqNo", "POST",
         {{"pageIndex", "0"},
          {"pageSize", "20"},
          {"startSeqNo", "10"},
          {"endSeqNo", "100"},
          {"roomJid", "jid1"},
          {"maxType", "500"},
          {"access_token", tok}}},
        {"chat pull: the numbers as joined",
         [](JXServer& s, JXServer::Call v) { s.tigasePullChatMessageBySeqNosWithUserId("42", "3,4,9", v); },
         "tigase/pullChatMessageBySeqNos", "POST", {{"toUserId", "42"}, {"seqNos", "3,4,9"}, {"access_token", tok}}},
        {"group pull", [](JXServer& s, JXServer::Call v) { s.tigasePullGroupMessageBySeqNosWithRoomJid("jid1", "7", v); },
         "tigase/pullGroupMessageBySeqNos", "POST", {{"roomJid", "jid1"}, {"seqNos", "7"}, {"access_token", tok}}},
        {"followed", [](JXServer& s, JXServer::Call v) { s.getOfficialFocusListToPageIndex(1, 20, v); },
         "official/followList", "POST", {{"access_token", tok}, {"pageSize", "20"}, {"pageIndex", "1"}}},
        {"base info", [](JXServer& s, JXServer::Call v) { s.getOfficialBaseInfoToMpId("mp", v); },
         "official/baseInfo", "POST", {{"access_token", tok}, {"mpId", "mp"}}},
        {"info", [](JXServer& s, JXServer::Call v) { s.getOfficialInfoToMpId("mp", v); }, "official/info", "POST",
         {{"access_token", tok}, {"mpId", "mp"}}},
        {"articles", [](JXServer& s, JXServer::Call v) { s.getOfficialArticleListToMpId("mp", 2, 10, v); },
         "official/article/list", "POST",
         {{"access_token", tok}, {"mpId", "mp"}, {"pageSize", "10"}, {"pageIndex", "2"}}},
        {"menu: the account as userId", [](JXServer& s, JXServer::Call v) { s.getOfficialMenuToMpId("mp", v); },
         "official/menu/list", "POST", {{"access_token", tok}, {"userId", "mp"}}},
        {"unfollow", [](JXServer& s, JXServer::Call v) { s.getOfficialUnFollowToMpId("mp", v); },
         "official/unfollow", "POST", {{"access_token", tok}, {"mpId", "mp"}}},
        {"article report: the article as id",
         [](JXServer& s, JXServer::Call v) { s.getOfficialAtrucleReportToMpId("art", 2, v); },
         "official/article/report", "POST", {{"access_token", tok}, {"id", "art"}, {"type", "2"}}},
        {"follow", [](JXServer& s, JXServer::Call v) { s.getOfficialFollowToMpId("mp", v); }, "official/follow",
         "POST", {{"access_token", tok}, {"mpId", "mp"}}},
        {"report", [](JXServer& s, JXServer::Call v) { s.getOfficialReportToMpId("mp", 3, v); }, "official/report",
         "POST", {{"access_token", tok}, {"mpId", "mp"}, {"type", "3"}}},
        {"search", [](JXServer& s, JXServer::Call v) { s.getOfficialArticleSearchToMpId("mp", 0, 10, "kw", v); },
         "official/article/search", "POST",
         {{"access_token", tok}, {"mpId", "mp"}, {"keyWord", "kw"}, {"pageSize", "10"}, {"pageIndex", "0"}}},
        {"recent reading", [](JXServer& s, JXServer::Call v) { s.getOfficialRecentReading(1, 5, v); },
         "official/recentReading", "POST", {{"access_token", tok}, {"pageSize", "5"}, {"pageIndex", "1"}}},
        {"attractions", [](JXServer& s, JXServer::Call v) { s.getOfficialAttractionListToPageIndex(1, 5, v); },
         "official/article/attractionList", "POST", {{"access_token", tok}, {"pageSize", "5"}, {"pageIndex", "1"}}},
        {"unread notice", [](JXServer& s, JXServer::Call v) { s.getOfficialIunReadNoticeToView(v); },
         "official/unReadNotice", "POST", {{"access_token", tok}}},
        {"notice list", [](JXServer& s, JXServer::Call v) { s.getOfficialIunReadNoticeListToView(v); },
         "official/noticeList", "POST", {{"access_token", tok}}},
        {"clear unread", [](JXServer& s, JXServer::Call v) { s.getOfficialClearUnReadCountToView(v); },
         "official/article/cleaUnReadCount", "POST", {{"access_token", tok}}},
        {"dislike: the article as id", [](JXServer& s, JXServer::Call v) { s.getOfficialDisliketoId("art", v); },
         "official/article/dislike", "POST", {{"access_token", tok}, {"id", "art"}}},
        {"report types", [](JXServer& s, JXServer::Call v) { s.getrReportType(4, v); }, "reportType", "POST",
         {{"access_token", tok}, {"reportType", "4"}}},
        {"news flash", [](JXServer& s, JXServer::Call v) { s.getQuickMsgListWithLastTitle("t", 0, 15, v); },
         "news/express/list", "POST", {{"access_token", tok}, {"pageSize", "15"}, {"pageIndex", "0"}, {"title", "t"}}},
    });

    // A member list travels as one JSON text of the users' records.
    server.clearRequests();
    // Sent outside check(), because the list arrives as JSON inside one parameter and has to be
    // parsed before it can be compared.
    httptest::CallOutcome outcome;
    JXServer::sharedInstance()->addRoomMember("r1", QList<JXServer::User>{a, b}, outcome.call());
    const auto r = nextRequest("room/member/update");
    ASSERT_TRUE(r.has_value());
    // Text that isn't valid JSON gives an empty array here, so the size check on the next line
    // catches it before the elements are used.
    const QJsonArray users = QJsonDocument::fromJson(r->param("text").toUtf8()).array();
    ASSERT_EQ(users.size(), 2) << r->param("text").toStdString();
    SCOPED_TRACE(r->param("text").toStdString());
    // Each element is the record's own JSON form, its id under "jid".
    for (const auto& [element, record] : {std::pair{users[0].toObject(), a}, {users[1].toObject(), b}}) {
        // The expected element is made from the record itself, so fields added to toJSONObject()
        // later need no change here.
        QJsonObject expected = record->toJSONObject();
        // take() removes "userId" and returns its value, which goes back in under "jid":
        // {"userId": "7"} becomes {"jid": "7"}, with the other fields untouched.
        expected.insert("jid", expected.take("userId"));
        EXPECT_EQ(element, expected);
        EXPECT_FALSE(element.contains("userId"));
    }
    // A literal check beside the derived one: the expected objects above rely on toJSONObject(),
    // so this makes sure that the id itself really got through.
    EXPECT_EQ(users[0].toObject().value("jid").toString(), "7");
    EXPECT_EQ(r->param("roomId"), "r1");
}

TEST_F(Catalogue, AvatarAddressesDownloadsAndCacheRemoval) {
    // Must come before any address is built, since headImageUrl() starts from this base. It points
    // the downloads at the test server.
    versionManage::sharedInstance()->setDownloadAvatarUrl(server.fileUrl(""));
    const QString base = server.fileUrl("");
    // The expected folder is the remainder of the id divided by 10000: 10000123 gives 123 and 99
    // stays 99. The remainder keeps its sign, so -10001 gives -1. Large pictures lie under "o" and
    // small ones under "t". An id may be text or a number, and an empty one gives an empty
    // address.
    struct {
        QVariant id;
        bool large;
        QString expected;
    } cases[] = {
        {QString("10000123"), true, base + "avatar/o/123/10000123.jpg"},
        {qint64(10000123), false, base + "avatar/t/123/10000123.jpg"},
        {QString("99"), true, base + "avatar/o/99/99.jpg"},
        {QString("-10001"), true, base + "avatar/o/-1/-10001.jpg"},
        {QString(), true, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JXServer::headImageUrl(c.id, c.large), c.expected) << c.id.toString().toStdString();

    // Both sizes land in the facade's image cache; the removal takes both.
    const QByteArray jpeg("\xFF\xD8\xFF\xE0 avatar bytes", 18);
    // Both sizes serve the same bytes, so the checks below tell them apart by path and not by
    // content.
    server.setFile("avatar/o/123/10000123.jpg", jpeg, "image/jpeg");
    server.setFile("avatar/t/123/10000123.jpg", jpeg, "image/jpeg");
    // The facade gets plain pointers to these, so they have to stay in scope until both pictures
    // have arrived.
    httptest::Receiver large, small;
    JXServer::sharedInstance()->getHeadImageLarge(QString("10000123"), &large);
    JXServer::sharedInstance()->getHeadImageSmall(qint64(10000123), &small);
    // Downloads are asynchronous; the bytes and paths of the receivers are read only after both
    // have reported an image. A failed download never adds "image" and ends the test here.
    ASSERT_TRUE(waitUntil([&] { return large.calls.contains("image") && small.calls.contains("image"); }));
    EXPECT_EQ(large.image, jpeg);
    // The cache path is derived from the full address, so the test works it out from the same
    // address and compares it with the path that the receiver was told.
    const QString largePath = JXServer::cachedImagePath(JXServer::headImageUrl(QString("10000123"), true));
    const QString smallPath = JXServer::cachedImagePath(JXServer::headImageUrl(QString("10000123"), false));
    EXPECT_EQ(large.imagePath, largePath);
    EXPECT_EQ(small.imagePath, smallPath);
    // If the two sizes shared one cache file, the removal check below could not show that both
    // were taken.
    EXPECT_NE(largePath, smallPath);
    // Both files must be there first, or their absence after the removal would prove nothing.
    ASSERT_TRUE(QFile::exists(largePath));
    ASSERT_TRUE(QFile::exists(smallPath));

    // Takes the id as a number although the large picture was fetched with text: both forms lead
    // to the same addresses and so to the same files. Nothing waits afterwards, so the files must
    // be gone when the call returns.
    JXServer::sharedInstance()->delHeadImage(qint64(10000123));
    EXPECT_FALSE(QFile::exists(largePath));
    EXPECT_FALSE(QFile::exists(smallPath));

    // An empty id asks for nothing.
    server.clearRequests();
    httptest::Receiver none;
    JXServer::sharedInstance()->getHeadImageLarge(QString(), &none);
    // Settling first gives a late request or callback the chance to show up before the two checks
    // for emptiness.
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(none.calls.isEmpty());
}

TEST_F(Catalogue, AvatarUploadIsOneJpegPart) {
    // The length counts the four leading bytes, the nine characters of text and the closing zero
    // of the literal, 14 in all. It has to be adjusted when the text changes.
    const QByteArray jpeg("\xFF\xD8\xFF\xE0 new face", 14);
    httptest::CallOutcome outcome;
    JXServer::sharedInstance()->uploadHeadImage("10000123", jpeg, outcome.call());
    // Waits for the request and not for the callback, as only what arrived at the server is
    // checked. It also makes the dereference on the next line valid.
    ASSERT_TRUE(waitUntil([&] { return server.lastRequest("upload/UploadAvatarServlet").has_value(); }));
    const auto r = *server.lastRequest("upload/UploadAvatarServlet");
    EXPECT_EQ(r.base, "upload");
    EXPECT_EQ(r.param("userId"), "10000123");
    // An ASSERT, because first() below needs a part to be there.
    ASSERT_EQ(r.files.size(), 1);
    EXPECT_EQ(r.files.first().fileName, "file.jpg");
    EXPECT_EQ(r.files.first().content, jpeg);
}

TEST_F(Catalogue, SaveImageToFileWritesAPngOnlyWhereNoFileIs) {
    // The unequal sides of 3 and 2 let the size check at the end notice swapped dimensions as
    // well.
    QImage picture(3, 2, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QByteArray png;
    // The buffer writes into png, so the encoded picture is in memory and can be compared byte for
    // byte with the file.
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    // The process id keeps runs at the same time out of each other's folder, which matters because
    // the files in it are counted at the end.
    const QString folder = QDir::tempPath() + "/catalogue-save-" + QString::number(QCoreApplication::applicationPid());
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString taken = folder + "/taken.png";
    {
        // The inner block closes the file before the rows run, so "earlier" is on disk when
        // saveImageToFile() meets the path.
        QFile f(taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    // The first row expects the very bytes passed in, so a picture that was decoded and encoded
    // again with another result would fail. The second has a valid PNG too and is refused only
    // because the path is taken. The GIF row has a free path and a .png name, so it is the content
    // that decides.
    struct {
        const char* what;
        QByteArray bytes;
        QString path;
        bool written;
        QByteArray after;   // the file's content afterwards (empty: no file)
    } cases[] = {
        {"a new file", png, folder + "/new.png", true, png},
        {"a file already there is kept", png, taken, false, "earlier"},
        {"bytes that are no PNG", "GIF89a....", folder + "/gif.png", false, {}},
        {"no path", png, QString(), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JXServer::saveImageToFile(c.bytes, c.path), c.written);
        QFile f(c.path);
        // A file that can't be opened reads as empty, which covers the rows without a file. An
        // empty file would look the same here; the count of files below tells the two apart for
        // "gif.png".
        EXPECT_EQ(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(), c.after);
    }
    QImage back;
    EXPECT_TRUE(back.load(folder + "/new.png"));
    EXPECT_EQ(back.size(), QSize(3, 2));
    // The two are taken.png and new.png. Hidden files are counted as well, so a leftover whose
    // name starts with a dot is also noticed.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);   // no temporary file left
    QDir(folder).removeRecursively();
}
