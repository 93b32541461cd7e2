// What the article, login-reminder and payment-notice rows show, read from
// the message alone: tables of contents against their texts.
#include "foundation/JXConstant.h"
#include "presentation/FMSystemRows.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace FMSystemRows;

namespace {

// Feeds hand-written message contents to the plain functions of FMSystemRows and compares what
// comes back, so no window or server is needed. Contents go in as text, because that is how a
// message carries them and because some cases must be no JSON at all. Expected sentences pass
// through the same localisation lookup as the real ones, which keeps the tables valid in whatever
// language is loaded. Texts are compared as standard strings so that a failure prints readable
// words.
QString L(const char* key) { return JXConstant::sharedInstance()->LocalizedWithStr(QString::fromUtf8(key)); }
QString json(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }
std::string str(const QString& s) { return s.toStdString(); }
// A format's "%@" marks filled in order.
QString fill(const QString& format, const QStringList& values) {
    // The search resumes behind each inserted value, so a mark inside a value stays as it is. With
    // "%@-%@" and the values "%@" and "X", the first mark is replaced at 0, the search goes on
    // from 2, finds the mark at 3 and gives "%@-X". Searching from 0 again would give "X-%@".
    QString out = format;
    int from = 0;
    for (const QString& v : values) {
        const int at = out.indexOf("%@", from);
        // More values than marks: the rest are dropped. With fewer values the leftover marks stay
        // in the text.
        if (at < 0) break;
        out.replace(at, 2, v);
        from = at + v.size();
    }
    return out;
}

} // namespace

// The article type is weighed before the pictures. A type of 1 is a video whatever the pictures; a
// missing, null or zero type leaves the choice to "img", where a list, even an empty one, means
// several covers and a text means one. Other types, and contents that are no JSON object, give no
// article.
TEST(ArticleRows, TheContentChoosesTheForm) {
    struct Case {
        const char* content;
        ArticleForm form;
    } cases[] = {
        {R"({"articleType":1,"img":["a","b"]})", ArticleForm::Video},
        {R"({"articleType":1})", ArticleForm::Video},            // a video needs no picture list
        {R"({"articleType":"1","img":"a"})", ArticleForm::Video}, // a numeric text counts by its number
        {R"({"articleType":1.0,"img":"a"})", ArticleForm::Video},
        {R"({"img":["a","b","c","d","e"]})", ArticleForm::Multiple},
        {R"({"articleType":0,"img":[]})", ArticleForm::Multiple},
        {R"({"articleType":null,"img":"a"})", ArticleForm::Single},
        {R"({"articleType":"0","img":"a"})", ArticleForm::Single},
        {R"({"articleType":2,"img":"a"})", ArticleForm::None},
        {R"({"articleType":-1,"img":"a"})", ArticleForm::None},
        {R"({"articleType":[1],"img":"a"})", ArticleForm::None},
        {R"({"title":"no picture"})", ArticleForm::None},
        {R"({"articleType":0,"img":null})", ArticleForm::None},
        {R"({"img":{"url":"a"}})", ArticleForm::None},
        {R"({"img":3})", ArticleForm::None},
        {R"(["img","a"])", ArticleForm::None},
        {"not json", ArticleForm::None},
        {"", ArticleForm::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(articleForm(QString::fromUtf8(c.content)), c.form);
    }
    // These names are what the row model reports as a row's kind, and the window tests compare
    // against the same strings. An article without a form falls back to the base cell, the empty
    // row.
    EXPECT_EQ(articleKind(ArticleForm::Single), "FMTextImageSingleCell");
    EXPECT_EQ(articleKind(ArticleForm::Multiple), "FMTextImageMultipleCell");
    EXPECT_EQ(articleKind(ArticleForm::Video), "FMTextVideoCell");
    EXPECT_EQ(articleKind(ArticleForm::None), "JXBaseChatCell");
}

// The form is handed in by the caller and is not worked out again from the content, so the table
// can also pair a form with content that would not have chosen it, such as a single text read as a
// thumbnail list.
TEST(ArticleRows, TitlesAndCoversAreReadAndAddressesEncoded) {
    // Five addresses, two more than a thumbnail card takes, so the cut to three is visible; the
    // video case takes just the first of them.
    const QJsonArray five{"http://h/1.png", "http://h/2.png", "http://h/3.png", "http://h/4.png", "http://h/5.png"};
    struct Case {
        const char* name;
        QJsonObject content;
        ArticleForm form;
        QString title;
        // Addresses as they will be requested. The percent sign is encoded like other characters,
        // so "%20" becomes "%2520". An entry that is not text keeps its place as an empty address,
        // so the next thumbnail does not move into its slot.
        QStringList covers;
    } cases[] = {
        {"five thumbnails give three", {{"title", "Five"}, {"img", five}}, ArticleForm::Multiple, "Five",
         {"http://h/1.png", "http://h/2.png", "http://h/3.png"}},
        {"two thumbnails", {{"img", QJsonArray{"http://h/1.png", "http://h/2.png"}}}, ArticleForm::Multiple, "",
         {"http://h/1.png", "http://h/2.png"}},
        {"no thumbnails", {{"title", "Empty"}, {"img", QJsonArray{}}}, ArticleForm::Multiple, "Empty", {}},
        {"a thumbnail that is not text loads nothing", {{"img", QJsonArray{3, "http://h/2.png"}}},
         ArticleForm::Multiple, "", {"", "http://h/2.png"}},
        {"a text as the thumbnail list", {{"img", "http://h/1.png"}}, ArticleForm::Multiple, "", {"http://h/1.png"}},
        {"spaces and Chinese are encoded", {{"title", "标题"}, {"img", "http://h/a b/图.png"}}, ArticleForm::Single,
         "标题", {"http://h/a%20b/%E5%9B%BE.png"}},
        {"an encoded address is encoded once more", {{"img", "http://h/a%20b.png"}}, ArticleForm::Single, "",
         {"http://h/a%2520b.png"}},
        {"a title that is not text", {{"title", 5}, {"img", "http://h/1.png"}}, ArticleForm::Single, "",
         {"http://h/1.png"}},
        {"the video's cover is the list's first", {{"articleType", 1}, {"img", five}}, ArticleForm::Video, "",
         {"http://h/1.png"}},
        {"a video without a cover", {{"articleType", 1}, {"title", "V"}}, ArticleForm::Video, "V", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString content = json(c.content);
        const Article a = articleOf(content, c.form);
        EXPECT_EQ(str(a.title), str(c.title));
        // The whole list is compared, length included: a video without a cover gives one empty
        // address, while an empty thumbnail list gives none.
        EXPECT_EQ(a.covers, c.covers);
    }
    EXPECT_EQ(articleOf("not json", ArticleForm::Single), Article());
}

// The title's measured height is passed in, so the sums can be checked without fonts.
TEST(ArticleRows, HeightsOfEachForm) {
    const double title = 21;
    EXPECT_DOUBLE_EQ(articleHeight(ArticleForm::Single, title), 100);
    EXPECT_DOUBLE_EQ(articleHeight(ArticleForm::Single, 50), 100) << "whatever the title";
    // Beyond the title: 20 + 15 + 380 / 4.5 + 15 + 5. The strip of thumbnails is 84.444… high,
    // hence a tolerance where the other forms compare exactly.
    EXPECT_NEAR(articleHeight(ArticleForm::Multiple, title), title + 139.44, 0.01);
    EXPECT_DOUBLE_EQ(articleHeight(ArticleForm::Video, title), title + 245);
    EXPECT_DOUBLE_EQ(articleHeight(ArticleForm::None, title), 0);
    EXPECT_EQ(kArticleCardWidth, 410);
}

// Both the account and the sending connection have to match. The connection may be empty, or be
// the account itself with or without a "/device" part. "100000" shows that the account is compared
// whole and not by its beginning.
TEST(LoginReminders, OnlyTheServicesAccountSendsThem) {
    struct Case {
        const char* from;
        const char* fromId;
        bool system;
    } cases[] = {
        {"10000", "", true},
        {"10000", "10000/android", true},
        {"10000", "10000", true},
        {"10001", "", false},
        {"100000", "", false},
        {"", "", false},
        {"10000", "20000001/pc", false}, // the connection that sent it is someone else's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + c.fromId);
        EXPECT_EQ(isFromSystemAccount(QString::fromUtf8(c.from), QString::fromUtf8(c.fromId)), c.system);
    }
}

TEST(LoginReminders, MethodTextsByLoginType) {
    struct Case {
        // A JSON value and not a number, because its kind matters: 2 names a method, while the
        // text "2" and the boolean true name none.
        QJsonValue loginType;
        QString method;
    } cases[] = {
        {1, L("密码登录")},   {2, L("短信登录")},    {3, L("Apple登录")}, {4, L("Google登录")},
        {0, ""},              {5, ""},               {-1, ""},            {"2", ""},
        {QJsonValue(), ""},   {QJsonValue::Undefined, ""},               {true, ""},
    };
    for (const Case& c : cases) {
        // The position in the table identifies a failing case, since several cases share the same
        // empty method text.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(str(loginMethod(c.loginType)), str(c.method));
        // Both reminder kinds use the same texts.
        for (int type : {981, 982}) {
            QJsonObject content{{"nickName", "n"}};
            // An undefined value stands for a missing key, so the key is left out altogether. Null
            // is still written, which keeps "missing" and "null" two separate cases.
            if (!c.loginType.isUndefined()) content.insert("loginType", c.loginType);
            EXPECT_EQ(str(loginReminderOf(type, json(content), QVariant()).method), str(c.method)) << type;
        }
    }
}

TEST(LoginReminders, TextsOfEachKindAndTheirMissingParts) {
    const qint64 at = 1700000000;
    // Formatted through the same local-time conversion as the row's text, so the expectation holds
    // in any time zone.
    const QString loginTime = QDateTime::fromSecsSinceEpoch(at).toString("yyyy-MM-dd HH:mm:ss");
    // A login time that is missing or is not a number reads as 0, so the row shows the start of
    // the epoch and not an empty line.
    const QString epoch = QDateTime::fromSecsSinceEpoch(0).toString("yyyy-MM-dd HH:mm:ss");
    // One content serves both kinds, so differences in the results come from the type alone: the
    // device type is present for 981 too, yet its platform is expected empty.
    const QJsonObject full{{"nickName", "Ann"},  {"officialName", "Daily"}, {"account", "ann01"},
                           {"deviceType", "Linux"}, {"loginType", 2},      {"loginTime", at}};
    struct Case {
        const char* name;
        int type;
        QString content;
        // Fields a case leaves out keep their defaults. That is how the two unreadable contents
        // expect even the title and warning to be empty, while the platform flag still follows the
        // message type.
        LoginReminder r;
    } cases[] = {
        {"creator account", 981, json(full),
         {.title = L("创作号登录提醒"), .description = fill(L("你好，“%@”刚刚登录了创作号”%@“"), {"Ann", "Daily"}), .account = "ann01",
          .platform = "", .method = L("短信登录"), .loginTime = loginTime, .warning = L("如有疑问，请联系奎布团队"),
          .showsPlatform = false}},
        {"new device", 982, json(full),
         {.title = L("新设备登录提醒"), .description = fill(L("你的奎布账号“%@”登录了一个新设备"), {"Ann"}), .account = "ann01",
          .platform = "Linux", .method = L("短信登录"), .loginTime = loginTime,
          .warning = L("如果不是本人操作，请立即修改密码"), .showsPlatform = true}},
        {"null name and wrong kinds", 982,
         json({{"nickName", QJsonValue()}, {"account", 7}, {"loginTime", "1700000000"}, {"deviceType", true}}),
         {.title = L("新设备登录提醒"), .description = fill(L("你的奎布账号“%@”登录了一个新设备"), {""}), .account = "",
          .platform = "", .method = "", .loginTime = epoch, .warning = L("如果不是本人操作，请立即修改密码"),
          .showsPlatform = true}},
        {"a name holding the format's mark is not filled again", 981,
         json({{"nickName", "%@"}, {"officialName", "X"}}),
         {.title = L("创作号登录提醒"), .description = fill(L("你好，“%@”刚刚登录了创作号”%@“"), {"%@", "X"}), .loginTime = epoch,
          .warning = L("如有疑问，请联系奎布团队"), .showsPlatform = false}},
        {"a JSON list is no content", 982, "[1,2]", {.showsPlatform = true}},
        {"not JSON", 981, "hello", {.showsPlatform = false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoginReminder expected = c.r;
        // The pill text comes from the send time given beside the content, not from the login time
        // inside it. It is the same for all cases, so it is filled in here.
        expected.time = QDateTime::fromSecsSinceEpoch(at).toString("MM-dd HH:mm");
        const LoginReminder r = loginReminderOf(c.type, c.content, double(at));
        EXPECT_EQ(str(r.title), str(expected.title));
        EXPECT_EQ(str(r.description), str(expected.description));
        EXPECT_EQ(str(r.account), str(expected.account));
        EXPECT_EQ(str(r.platform), str(expected.platform));
        EXPECT_EQ(str(r.method), str(expected.method));
        EXPECT_EQ(str(r.loginTime), str(expected.loginTime));
        EXPECT_EQ(str(r.warning), str(expected.warning));
        EXPECT_EQ(r.showsPlatform, expected.showsPlatform);
        EXPECT_EQ(str(r.time), str(expected.time));
    }
    EXPECT_EQ(loginReminderOf(982, json(full), QVariant()).time, "") << "no send time, no pill text";
}

// Title and sentence heights are added to a fixed part: 20 + 17 + 206 = 243 for a creator login
// and 268 for a new device. The 25 between them is the platform line of 15 and one gap of 10.
TEST(LoginReminders, HeightsCountTheTitleTheSentenceAndThePlatformLine) {
    EXPECT_DOUBLE_EQ(loginReminderHeight(981, 20, 17), 20 + 17 + 206);
    EXPECT_DOUBLE_EQ(loginReminderHeight(982, 20, 17), 20 + 17 + 231);
    EXPECT_DOUBLE_EQ(loginReminderHeight(982, 40, 51), 40 + 51 + 231);
}

TEST(WalletNotices, AmountsInDecimalStyle) {
    // Fixed locales keep the expected separators independent of the machine's settings; the German
    // one swaps the comma and the point.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    struct Case {
        QJsonValue amount;
        QLocale locale;
        QString text;
    } cases[] = {
        {1234.5, english, "1,234.5"},
        {1234.5, german, "1.234,5"},
        {1234567, english, "1,234,567"},
        {0, english, "0"},
        {-12.25, english, "-12.25"},
        {0.123456789, english, "0.12345679"},     // rounded to 8 digits
        {1.000000001, english, "1"},
        {0.00000001, english, "0.00000001"},
        {"1234.5", english, ""},                  // a text is no amount
        {QJsonValue(), english, ""},
        {QJsonValue::Undefined, english, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(str(c.text));
        // Trailing zeros go after the rounding: 1.000000001 rounds to 1.00000000 and shows as "1",
        // while 0.00000001 still fits the eight places and is kept.
        EXPECT_EQ(str(walletAmount(c.amount, c.locale)), str(c.text));
    }
}

TEST(WalletNotices, TheCardsTextsIconsAndTheDashOfTheFirstValue) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // "desc" and "messageDes" hold different texts, so reading the sentence from the wrong key
    // would fail.
    const QJsonObject full{{"messageDes", "d"}, {"desc", "Transfer in"}, {"title", "Amount"}, {"amount", 1234.5},
                           {"coin", "CODE"},    {"key1", "Address"},     {"value1", "0xabc"},
                           {"key2", "Date"},    {"value2", "2026-12-01"}, {"key3", "Status"}, {"value3", "Done"}};
    const WalletNotice n = walletNoticeOf(86, json(full), 1700000000.0, english);
    EXPECT_EQ(n.amountLine(), "1,234.5 CODE");
    EXPECT_EQ(n.description, "Transfer in");
    EXPECT_EQ(n.caption, "Amount");
    EXPECT_EQ(n.icon, "icon_wallect_msg_redpacket");
    EXPECT_EQ(n.time, QDateTime::fromSecsSinceEpoch(1700000000).toString("MM-dd HH:mm"));
    EXPECT_EQ(QStringList({n.key1, n.value1, n.key2, n.value2, n.key3, n.value3}),
              QStringList({"Address", "0xabc", "Date", "2026-12-01", "Status", "Done"}));

    // Only the first value stands as "--" when empty; wrong kinds read as empty.
    QJsonObject empty = full;
    // Empty texts in the first two values and a number in the third tell the two rules apart: the
    // dash belongs to the first position, and a wrong kind becomes an empty text.
    empty["value1"] = "";
    empty["value2"] = "";
    empty["value3"] = 5;
    empty["coin"] = QJsonValue();
    const WalletNotice e = walletNoticeOf(28, json(empty), QVariant(), english);
    EXPECT_EQ(e.value1, "--");
    EXPECT_EQ(e.value2, "");
    EXPECT_EQ(e.value3, "");
    // The space between amount and coin stays when the coin is missing, and even when both are, as
    // the unreadable content below shows with a lone space.
    EXPECT_EQ(e.amountLine(), "1,234.5 ");
    EXPECT_EQ(e.time, "");
    const WalletNotice broken = walletNoticeOf(1, "not json", QVariant(), english);
    EXPECT_EQ(broken.value1, "--");
    EXPECT_EQ(broken.amountLine(), " ");
    EXPECT_EQ(broken.icon, "");

    struct Icon {
        int type;
        const char* name;
    } icons[] = {{28, "icon_wallect_msg_redpacket"}, {86, "icon_wallect_msg_redpacket"},
                 {29, "icon_wallect_msg_extract"},   {911, "icon_wallect_msg_reward"},
                 {960, "icon_wallect_msg_charge"},   {961, "icon_wallect_msg_send"},
                 {1, ""},                            {83, ""}};
    // Types 28 and 86 share one icon; types outside the table get an empty name.
    for (const Icon& i : icons) EXPECT_EQ(walletIcon(i.type), i.name) << i.type;
    EXPECT_EQ(kWalletRowHeight, 300);
    EXPECT_EQ(kWalletCardWidth, 360);
}
