// What a click on a chat row opens, decided from the message alone.
#include "presentation/JXChatCellClicks.h"
#include "storage/JXMessageObject.h"

#include <gtest/gtest.h>

namespace {

using JXChatCellClicks::Action;

// Builds a message in memory and never inserts it, so the tests here need neither a window nor a
// server: JXChatCellClicks::routeOf gets this object plus its arguments and returns a route to
// compare. The id is fixed to "m-1" because type 80 rows are addressed by the message's own id.
JXMessageObject message(int type, const QString& content, const QString& objectId = {}) {
    JXMessageObject m;
    m.messageId = QStringLiteral("m-1");
    m.type = qint64(type);
    m.content = content;
    m.objectId = objectId;
    return m;
}

// Ends in "id=", so an expected article address is this prefix followed by the percent-encoded id.
const QString kBase = QStringLiteral("https://articles.example/read?id=");

// All the cases in the table are type 82, whose content is JSON. An id is looked at before a url,
// and an error route carries an empty url.
TEST(ChatRowClicks, LinksOpenOnlyOverHttpAndArticlesCarryTheirIdEncoded) {
    struct Case {
        const char* what;
        QString content;
        Action action;
        QString url;
    } cases[] = {
        {"an https page", R"({"title":"T","url":"https://example.org/a?b=1"})", Action::OpenLink,
         "https://example.org/a?b=1"},
        {"an http page", R"({"url":"http://example.org/"})", Action::OpenLink, "http://example.org/"},
        {"upper-case scheme", R"({"url":"HTTPS://example.org/x"})", Action::OpenLink, "https://example.org/x"},
        {"a script address", R"x({"url":"javascript:alert(1)"})x", Action::Error, ""},
        {"a local file", R"({"url":"file:///etc/passwd"})", Action::Error, ""},
        {"another scheme", R"({"url":"smb://host/share"})", Action::Error, ""},
        {"no host", R"({"url":"https://"})", Action::Error, ""},
        {"an empty url", R"({"title":"T","url":""})", Action::Error, ""},
        {"a url that is not text", R"({"url":12})", Action::Error, ""},
        {"not JSON", "https://example.org/", Action::Error, ""},
        {"an article id wins over its url", R"({"id":"a1","url":"https://example.org/"})", Action::OpenArticle,
         kBase + "a1"},
        {"an article id is encoded", R"({"id":"x&y=1#/../z"})", Action::OpenArticle,
         kBase + "x%26y%3D1%23%2F..%2Fz"},
        {"a numeric article id", R"({"id":42})", Action::OpenArticle, kBase + "42"},
        {"an empty article id", R"({"id":""})", Action::Error, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto route = JXChatCellClicks::routeOf(message(82, c.content), false, kBase, "Chat");
        EXPECT_EQ(route.action, c.action);
        // Compared fully encoded so that the escapes show. In "x&y=1#/../z" the & becomes %26, =
        // %3D, # %23 and / %2F; left raw, the & would begin a second query parameter and the # a
        // fragment.
        EXPECT_EQ(route.url.toString(QUrl::FullyEncoded), c.url);
        if (c.action == Action::Error) {
            EXPECT_EQ(route.error, "发生未知错误");
        }
    }
    // An article under a configured prefix that is not a web address opens nothing.
    const auto bad = JXChatCellClicks::routeOf(message(82, R"({"id":"a1"})"), false, "javascript:go('", "Chat");
    // The id is the same kind that works under kBase, so the error comes from the prefix alone.
    EXPECT_EQ(bad.action, Action::Error);
    // The article rows open the message's own id under the prefix, titled with the chat.
    const auto article = JXChatCellClicks::routeOf(message(80, "{}"), false, kBase, "Daily");
    EXPECT_EQ(article.action, Action::OpenArticle);
    // The content is "{}", so the id can come from nowhere but the message: "m-1" after the
    // prefix.
    EXPECT_EQ(article.url.toString(), kBase + "m-1");
    EXPECT_EQ(article.title, "Daily");
}

// Routes the same message twice, with the multi-select argument false and then true. Links and
// calls turn into None, while cards, accounts, invitations, key requests and notices keep their
// route.
TEST(ChatRowClicks, EachKindOfRowHasItsRouteAndMultiSelectSilencesLinksAndCalls) {
    struct Case {
        int type;
        QString content;
        QString objectId;
        Action normal;
        Action inMultiSelect;
    } cases[] = {
        {8, "Ann", "u-9", Action::ShowUserCard, Action::ShowUserCard},
        {8, "Ann", "", Action::None, Action::None},
        {11, R"({"name":"A","serviceUserId":"s1"})", "", Action::ShowAccount, Action::ShowAccount},
        {11, "not json", "", Action::None, Action::None},
        {82, R"({"url":"https://example.org/"})", "", Action::OpenLink, Action::None},
        {113, "", "", Action::VideoCall, Action::None},
        {114, "", "", Action::VideoCall, Action::None},
        {115, "", "", Action::VideoCall, Action::None},
        {103, "", "", Action::AudioCall, Action::None},
        {104, "", "", Action::AudioCall, Action::None},
        {120, "", "", Action::AudioCall, Action::None},
        {143, "", "", Action::None, Action::None},
        {144, "", "", Action::None, Action::None},
        {145, "", "", Action::None, Action::None},
        {45, "", "", Action::GroupInvitation, Action::GroupInvitation},
        {804, "", "", Action::ChatKeyRequest, Action::ChatKeyRequest},
        {905, "notice", "", Action::GroupNotices, Action::GroupNotices},
        {1, "text", "", Action::None, Action::None},
    };
    // Types 8 and 11 stand in the table twice, with and without usable data, so the traced type
    // alone does not tell which of the two rows failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const JXMessageObject m = message(c.type, c.content, c.objectId);
        EXPECT_EQ(JXChatCellClicks::routeOf(m, false, kBase, "Chat").action, c.normal);
        EXPECT_EQ(JXChatCellClicks::routeOf(m, true, kBase, "Chat").action, c.inMultiSelect);
    }
    // The user id is taken from objectId; the content is just the name.
    const auto card = JXChatCellClicks::routeOf(message(8, "Ann", "u-9"), false, kBase, "Chat");
    EXPECT_EQ(card.userId, "u-9");
    const auto account = JXChatCellClicks::routeOf(message(11, R"({"name":"A","serviceUserId":7})"), false, kBase, "");
    // serviceUserId is the number 7 here and the text "s1" in the table: both forms must give a
    // text id.
    EXPECT_EQ(account.userId, "7");
    EXPECT_EQ(account.account.value("name").toString(), "A");
    // A notice the group no longer lists ignores clicks.
    EXPECT_EQ(JXChatCellClicks::routeOf(message(905, "n"), false, kBase, "Chat", false).action, Action::None);
}

} // namespace
