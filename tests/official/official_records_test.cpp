// The official-account records, their storage and the manager's requests
// against the test API server.
#include "support/ReportsShown.h"
#include "OfficialFixture.h"

#include "api/FMOfficialAPIs.h"
#include "storage/FMOfficialAccountsModel.h"
#include "foundation/JXConstant.h"
#include "storage/FMSQL.h"

#include <QJsonDocument>

using officialtest::waitUntil;

namespace {

// Text that does not parse, or is not an object, gives an empty map and no error. A slip in a
// literal therefore shows up as missing fields in the test.
QVariantMap json(const char* text) { return QJsonDocument::fromJson(text).object().toVariantMap(); }

// Covers the records' JSON forms, the table of followed accounts and the manager's requests. The
// manager's tests follow a call through the test server to the subject it announces on, the store
// and the text shown to the user.
class OfficialRecords : public officialtest::OfficialFixture {
protected:
    bool signsInToIm() const override { return false; }
};

TEST_F(OfficialRecords, AccountFieldsAreTextWhateverTheServerSends) {
    struct Case {
        const char* json;
        QString mpId, serviceUserId, articleCount;
    };
    // Numbers become plain digits, so 10500001 reads "10500001". Strings stay as they are, and a
    // null or absent field gives an empty string, never the text "null".
    const Case cases[] = {
        {R"({"mpId": 123, "serviceUserId": 10500001, "articleCount": 7})", "123", "10500001", "7"},
        {R"({"mpId": "mp-9", "serviceUserId": "u9"})", "mp-9", "u9", ""},
        {R"({"mpId": null, "name": "x"})", "", "", ""},
    };
    for (const Case& c : cases) {
        const auto a = FMModel::modelWithJSON<FMOfficialAccountsModel>(json(c.json));
        EXPECT_EQ(a->mpId, c.mpId) << c.json;
        EXPECT_EQ(a->serviceUserId, c.serviceUserId) << c.json;
        EXPECT_EQ(a->articleCount, c.articleCount) << c.json;
    }
    // The card's JSON text carries only the fields that are set.
    const auto card = FMModel::modelWithJSON<FMOfficialAccountsModel>(json(R"({"mpId": 5, "name": "N"})"));
    const QJsonObject written = QJsonDocument::fromJson(card->fm_modelToJSONString().toUtf8()).object();
    // toString() on a JSON number gives an empty string, so this also proves that an id read as
    // the number 5 is written back as text.
    EXPECT_EQ(written.value("mpId").toString(), "5");
    EXPECT_EQ(written.value("name").toString(), "N");
}

// The input sets the flag against the list on purpose. "Top" says it has no children but lists
// one, "Flag only" says it has some but lists none, and the list wins both times.
TEST_F(OfficialRecords, MenuEntriesNestAndOnlyTheirListDecidesSubEntries) {
    const auto entries = FMOfficialAccountsMenuModel::listFromJSON(QJsonDocument::fromJson(R"([
        {"id": 1, "name": "Top", "url": "http://a/1", "index": 2, "haveChild": false,
         "menuList": [{"id": "11", "name": "Sub", "url": "http://a/11",
                       "menuList": [{"id": "111", "name": "Deep"}]}]},
        {"id": "2", "name": "Flag only", "haveChild": true, "menuList": []},
        "not an entry",
        {"id": "3", "name": "Plain"}
    ])").array().toVariantList());
    // Four elements go in and three come out: the bare string is skipped without losing the entry
    // after it.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].menuId, "1");
    EXPECT_EQ(entries[0].index, 2);
    ASSERT_TRUE(entries[0].hasSubEntries());
    EXPECT_EQ(entries[0].menuList[0].url, "http://a/11");
    ASSERT_EQ(entries[0].menuList[0].menuList.size(), 1);
    EXPECT_EQ(entries[0].menuList[0].menuList[0].name, "Deep");
    // The flag is still kept as the server sent it; it just has no say in hasSubEntries().
    EXPECT_TRUE(entries[1].haveChild);
    EXPECT_FALSE(entries[1].hasSubEntries());
    EXPECT_FALSE(entries[2].hasSubEntries());
    // The sub-entries survive a copy and the JSON form.
    FMOfficialAccountsMenuModel again;
    // A round trip through the JSON form must keep all three levels, down to "111" inside "11"
    // inside "1".
    again.setFromJSON(entries[0].toJSONMap());
    ASSERT_EQ(again.menuList.size(), 1);
    EXPECT_EQ(again.menuList[0].menuList[0].menuId, "111");
    EXPECT_EQ(entries[0].copyModel()->menuList.size(), 1);
}

TEST_F(OfficialRecords, ArticleKindAndAddress) {
    const struct {
        QVariant articleType;
        uint type;
    } kinds[] = {{0, 0}, {1, 1}, {2, 2}, {5, 0}, {-1, 0}, {QVariant(), 0}, {"1", 1}};
    for (const auto& k : kinds) {
        QVariantMap j{{"id", 42}, {"title", "t"}};
        // An invalid variant stands for a field the server left out, so the key is not inserted at
        // all.
        if (k.articleType.isValid()) j.insert("articleType", k.articleType);
        FMOfficialAccountsArticleModel a;
        a.setFromJSON(j);
        EXPECT_EQ(a.type(), k.type) << k.articleType.toString().toStdString();
        EXPECT_EQ(a.articleId, "42");
    }
    const QString base = "https://mp.example.test/article/";
    const struct {
        QString id, url;
    } addresses[] = {{"42", base + "42"},
                     {"a-101", base + "a-101"},
                     // an id cannot reach another path, query or fragment
                     {"../x?y=1#z", base + "..%2Fx%3Fy%3D1%23z"},
                     {"", base}};
    for (const auto& a : addresses) EXPECT_EQ(FMOfficialAccountsArticleModel::articleUrl(base, a.id), a.url);
    FMOfficialAccountsArticleModel covers;
    covers.setFromJSON(json(R"({"coverUrlList": ["http://c/1", "http://c/2"], "readTimes": "12"})"));
    EXPECT_EQ(covers.coverUrlList, (QStringList{"http://c/1", "http://c/2"}));
    EXPECT_EQ(covers.readTimes, 12);
}

TEST_F(OfficialRecords, StoredListIsReplacedByTheServersList) {
    auto sql = FMSQL::sharedInstance();
    const auto make = [](const QString& id, const QString& name) {
        auto a = std::make_shared<FMOfficialAccountsModel>();
        a->mpId = id;
        a->name = name;
        return a;
    };
    // Saving upserts by mpId: a repeat keeps one row with the later values.
    sql->saveOfficialAccountsList({make("1", "One"), make("2", "Two"), make("1", "One again")});
    auto stored = sql->fetchOfficialAccountsList();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0]->name, "One again");
    // The server's list replaces it: accounts it no longer names leave.
    ASSERT_TRUE(FMOfficialAccountsStore::replaceOfficialAccountsList({make("2", "Two"), make("3", "Three")}));
    stored = sql->fetchOfficialAccountsList();
    QStringList ids;
    for (const auto& a : stored) ids << a->mpId;
    EXPECT_EQ(ids, (QStringList{"2", "3"}));
    // An empty list is a real answer, from a user who follows nothing, and must clear the table
    // and not be passed over as nothing to save.
    ASSERT_TRUE(FMOfficialAccountsStore::replaceOfficialAccountsList({}));
    EXPECT_TRUE(sql->fetchOfficialAccountsList().isEmpty());
}

TEST_F(OfficialRecords, MenuRepliesArriveOnTheSubjectAndRefusalsSendNothing) {
    officialtest::ShownLog shown;
    FMScopedWiring<FMUserInterface> wiring(&shown);
    quibtest::ReportsShown wiringReports;
    auto* manager = FMOfficialAccountsManager::sharedManager();
    // Declared before the subscription because the callback holds a reference to it: locals go in
    // reverse order, so the list outlives the token.
    QList<FMOfficialAccountsManager::MenuList> menus;
    FMSubscription token = manager->menuListSubject().subscribe(
        [&](const FMOfficialAccountsManager::MenuList& list) { menus << list; });

    // No id: nothing is asked.
    manager->officialAccountsMenuListToMpId(QString());
    ASSERT_TRUE(idle());
    EXPECT_TRUE(api.requestsFor("official/menu/list").isEmpty());

    manager->officialAccountsMenuListToMpId("30001");
    ASSERT_TRUE(waitUntil([&] { return menus.size() == 1; }));
    // The account's mpId travels under the parameter name "userId", although it is not the service
    // user id.
    EXPECT_EQ(api.lastRequest("official/menu/list")->param("userId"), "30001");
    ASSERT_EQ(menus[0].size(), 3);
    EXPECT_EQ(menus[0][1].name, official->accounts[0].menu[1].toObject().value("name").toString())
        << "named as the seed names it";
    EXPECT_EQ(menus[0][1].menuList.size(), 2);

    // An account without a menu gives an empty list.
    manager->officialAccountsMenuListToMpId("30002");
    // An empty menu is still announced. Subscribers therefore hear that this account has none,
    // which silence would not tell them.
    ASSERT_TRUE(waitUntil([&] { return menus.size() == 2; }));
    EXPECT_TRUE(menus[1].isEmpty());

    // A refusal shows the server's text and sends nothing.
    manager->officialAccountsMenuListToMpId("99999");
    ASSERT_TRUE(idle());
    // The count stays at two: a refused request is not announced as an empty menu, so subscribers
    // can tell the two cases apart.
    EXPECT_EQ(menus.size(), 2);
    EXPECT_EQ(shown.shown, QStringList{"error:" + JXConstant::sharedInstance()->LocalizedWithStr("创作号不存在")});
}

TEST_F(OfficialRecords, UnfollowIsAnnouncedOnlyWhenTheServerTakesIt) {
    official->follow(me, "30001");
    officialtest::ShownLog shown;
    FMScopedWiring<FMUserInterface> wiring(&shown);
    quibtest::ReportsShown wiringReports;
    auto* manager = FMOfficialAccountsManager::sharedManager();
    auto stored = std::make_shared<FMOfficialAccountsModel>();
    stored->mpId = "30001";
    // The account is stored as well as followed, so the test can see the unfollow remove the local
    // row too.
    FMSQL::sharedInstance()->saveOfficialAccountsList({stored});
    QStringList unfollowed;
    FMSubscription token = manager->unFollowSubject().subscribe([&](const QString& id) { unfollowed << id; });

    // Not followed: refused with the server's text, nothing announced.
    manager->unFollowOfficialAccountsToMpId("30002");
    ASSERT_TRUE(idle());
    EXPECT_TRUE(unfollowed.isEmpty());
    EXPECT_EQ(shown.shown, QStringList{"error:" + JXConstant::sharedInstance()->LocalizedWithStr("未关注该创作号")});

    manager->unFollowOfficialAccountsToMpId("30001");
    ASSERT_TRUE(waitUntil([&] { return unfollowed.size() == 1; }));
    EXPECT_EQ(unfollowed[0], "30001");
    EXPECT_FALSE(official->follows.value(me).contains("30001"));
    // Checked right after the announcement with no further wait: the stored row has to be gone by
    // the time subscribers have heard.
    EXPECT_TRUE(FMSQL::sharedInstance()->fetchOfficialAccountsList().isEmpty());
    // The log keeps growing over the test, so the earlier error comes first and the success text
    // is added after it.
    EXPECT_EQ(shown.shown, (QStringList{"error:" + JXConstant::sharedInstance()->LocalizedWithStr("未关注该创作号"),
                                        "success:" + JXConstant::sharedInstance()->LocalizedWithStr("已取消关注")}));
}

TEST_F(OfficialRecords, FollowListReplyReplacesTheStoredAccounts) {
    official->follow(me, "30002");
    auto gone = std::make_shared<FMOfficialAccountsModel>();
    gone->mpId = "777";
    FMSQL::sharedInstance()->saveOfficialAccountsList({gone});
    auto list = std::make_shared<FMOfficialFollowListAPI>();
    QVariant reply;
    // Set before the request starts. Only a success fills the reply, so a failed request leaves it
    // invalid and the wait below fails.
    list->completion = [&](const FMAPIResult& r) {
        if (r.isSuccess()) reply = r.data;
    };
    // request() only hands back a callable; the second pair of parentheses is what starts it.
    list->request()();
    ASSERT_TRUE(waitUntil([&] { return reply.isValid(); }));
    const auto req = api.lastRequest("official/followList");
    EXPECT_EQ(req->param("pageSize"), "1000");
    EXPECT_EQ(req->param("pageIndex"), "0");
    // The test never saves the reply itself, so the swap of "777" for "30002" was done by the
    // request's own handling, and before the wait for its completion ended.
    const auto stored = FMSQL::sharedInstance()->fetchOfficialAccountsList();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0]->mpId, "30002");
    EXPECT_EQ(stored[0]->serviceUserId, videoUserId);
    EXPECT_EQ(stored[0]->followStatus, "1");
}

} // namespace
