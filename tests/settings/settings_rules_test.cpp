// The settings area's rules without a screen: the version comparison and
// the notes' language, the download address, the web pages' addresses, who
// may ask for the user's data and what it holds, what a failed load says,
// the menu and the switches.
#include "presentation/FMSettingsRules.h"

#include "api/FMSetSettingAPI.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

// The first differing part decides: 2.0.9 against 2.1 is settled at 0 < 1, and the trailing 9
// plays no part. An empty string on either side counts as latest, so no update is offered without
// both versions.
TEST(VersionOfferRules, VersionsCompareAsWholeNumbersPartByPart) {
    const struct {
        const char* running;
        const char* offered;
        bool latest;
    } cases[] = {
        {"1.2.0", "1.2", true},    // a missing part is 0
        {"1.2.0", "1.1.9", true},
        {"1.2.0", "1.2.1", false},
        {"1.2.0", "1.10", false},  // 10 > 2, not "1" < "2"
        {"1.9", "1.10", false},
        {"1.10", "1.9", true},
        {"1.2.0", "", true},       // nothing offered
        {"", "9.9", true},         // no running version
        {"2.0.9", "2.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FMVersionOffer::isLatest(c.running, c.offered), c.latest) << c.running << " vs " << c.offered;
}

TEST(VersionOfferRules, NotesAreChineseOnlyWhenTheFirstPreferredLanguageHasAZhDash) {
    // The two notes travel side by side under these keys, as in the server's version reply, and
    // the choice between them is made here.
    const QVariantMap offer{{"zhContent", "中文说明"}, {"enContent", "English notes"}};
    const struct {
        QStringList languages;
        const char* notes;
    } cases[] = {
        {{"zh-Hans-CN", "en-US"}, "中文说明"},
        {{"zh-TW"}, "中文说明"},
        {{"zh"}, "English notes"},          // a bare zh has no dash
        {{"en-US", "zh-Hans-CN"}, "English notes"}, // only the first counts
        {{}, "English notes"},
    };
    // The list is in order of preference and its first entry alone decides. The empty list shows
    // that a system which names no language gets the English notes.
    for (const auto& c : cases)
        EXPECT_EQ(FMVersionOffer::notes(offer, c.languages), QString::fromUtf8(c.notes)) << c.languages.join(",").toStdString();
}

// http and https pass and the other schemes in the table give an invalid URL. The address comes
// from a server's reply and is handed to the desktop to open, so a local file or a script must not
// get through.
TEST(VersionOfferRules, OnlyWebAddressesAreOpenedForTheDownload) {
    const struct {
        const char* address;
        const char* opened; // empty: not opened
    } cases[] = {
        {"https://dl.example.com/quib-2.1.tar.gz", "https://dl.example.com/quib-2.1.tar.gz"},
        {"http://dl.example.com/a b.deb", "http://dl.example.com/a%20b.deb"},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"/usr/bin/true", ""},
        {"ftp://dl.example.com/x", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const QUrl url = FMVersionOffer::downloadAddress(c.address);
        // An invalid URL is turned into an empty string so that one column can hold both results.
        // The fully encoded form makes the escaped space visible as %20.
        EXPECT_EQ(url.isValid() ? url.toString(QUrl::FullyEncoded) : QString(), QString(c.opened)) << c.address;
    }
}

// Text that still needs escaping is escaped once: the two Chinese characters become six bytes,
// three each. Text that already holds escapes is left alone, as a second pass would turn %2F into
// %252F and change what the server reads.
TEST(WebPageRules, AddressesAreParsedNotEscapedAgain) {
    const struct {
        QString text;
        const char* loaded; // empty: nothing loaded
    } cases[] = {
        {"http://h.example/help", "http://h.example/help"},
        {"http://h.example/a b", "http://h.example/a%20b"},
        {QString::fromUtf8("http://h.example/帮助"), "http://h.example/%E5%B8%AE%E5%8A%A9"},
        // Escapes and fragments already present reach the server as written.
        {"http://h.example/p?q=%2F%26x%25#part", "http://h.example/p?q=%2F%26x%25#part"},
        {"http://h.example/p?a=1&b=2", "http://h.example/p?a=1&b=2"},
        {"help", ""},  // no base configured: no address
        {"", ""},
    };
    for (const auto& c : cases) {
        const QUrl url = FMWebPages::pageAddress(c.text);
        EXPECT_EQ(url.isValid() ? url.toString(QUrl::FullyEncoded) : QString(), QString(c.loaded)) << c.text.toStdString();
    }
}

// Scheme, host and port must match a configured base; path, query and fragment are ignored on both
// sides. A base without a port stands for its scheme's default, so H5.example.com:443 equals
// h5.example.com, the host being compared without regard to case.
TEST(WebPageRules, OnlyPagesOfTheConfiguredOriginsMayAskForTheUserData) {
    // The second base carries a path and an open query, as an address prefix does, yet its origin
    // is just https, mp.example.com and 8443.
    const QStringList bases{"https://h5.example.com/", "https://mp.example.com:8443/article?id="};
    const struct {
        const char* page;
        bool allowed;
    } cases[] = {
        {"https://h5.example.com/help", true},
        {"https://H5.example.com:443/other/page#x", true},
        {"https://mp.example.com:8443/article?id=42", true},
        {"http://h5.example.com/help", false},         // another scheme
        {"https://h5.example.com:8443/help", false},   // another port
        {"https://evil.example.com/help", false},
        {"https://h5.example.com.evil.net/help", false},
        {"https://mp.example.com/article?id=42", false}, // the default port is not 8443
        {"file:///tmp/help.html", false},
        {"about:blank", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FMWebPages::mayAskUserInfo(QUrl(c.page), bases), c.allowed) << c.page;
    // Neither an empty base nor a relative one has an origin, so neither may match a page by
    // accident.
    EXPECT_FALSE(FMWebPages::mayAskUserInfo(QUrl("https://h5.example.com/help"), {"", "help"}))
        << "no configured base allows nothing";
}

// The whole key list is compared, so a field added to the JSON later fails here until someone
// decides that web pages may have it.
TEST(WebPageRules, TheUserDataHoldsNoSigningKeyAndLeavesEmptyValuesOut) {
    FMWebPages::UserInfo info;
    info.userId = "10001";
    info.userNickname = "Alice";
    info.accessToken = "token-1";
    info.headUrl = "http://files.example/";
    info.apiKey = "k";
    info.language = FMWebPages::language("big5");
    const QJsonObject o = QJsonDocument::fromJson(FMWebPages::userInfoJson(info).toUtf8()).object();
    // keys() comes back sorted, hence the alphabetical order. "platform" is there although the
    // test never sets it.
    EXPECT_EQ(o.keys(), (QStringList{"access_token", "apikey", "headUrl", "language", "platform", "userId",
                                     "userNickname"}));
    // The application's own code "big5" is translated for the pages, while "zh" and "en" pass
    // through unchanged, as the end of the test checks.
    EXPECT_EQ(o.value("language").toString(), "zh-TW");
    EXPECT_EQ(o.value("platform").toString(), "mac");
    EXPECT_FALSE(o.contains("httpKey"));

    // The same record is written again with two fields emptied: their keys must vanish altogether,
    // not appear with empty strings.
    info.userNickname.clear();
    info.accessToken.clear();
    const QJsonObject less = QJsonDocument::fromJson(FMWebPages::userInfoJson(info).toUtf8()).object();
    EXPECT_FALSE(less.contains("userNickname"));
    EXPECT_FALSE(less.contains("access_token"));

    EXPECT_EQ(FMWebPages::language("zh"), "zh");
    EXPECT_EQ(FMWebPages::language("en"), "en");
}

// A page that did not load is named by why: no answer, a page missing, any
// other error status, or a service's JSON answer in place of a page.
TEST(WebPageRules, AFailedLoadIsToldByItsCause) {
    // An empty text means there is nothing to tell and the page stands. Status 0 goes with the
    // rows that have no HTTP error, where the content type is left to decide.
    struct Case { bool answered; int status; QString type; QString text; };
    // A missing answer is told as a network failure, 404 and 410 as a missing page, and the other
    // error statuses as a general failure. With status 0 a JSON type is a failure too, matched
    // without regard to case, with parameters after it, or as a "+json" suffix; an image is not.
    const QList<Case> cases{{true, 0, "text/html", ""},
                            {true, 0, "", ""},
                            {true, 0, "image/png", ""},
                            {false, 0, "", "网络连接失败，请检查网络后重试"},
                            {true, 404, "text/html", "页面不存在"},
                            {true, 410, "", "页面不存在"},
                            {true, 500, "text/html", "页面加载失败，请稍后重试"},
                            {true, 403, "application/json", "页面加载失败，请稍后重试"},
                            {true, 0, "application/json", "页面加载失败，请稍后重试"},
                            {true, 0, "Application/JSON; charset=utf-8", "页面加载失败，请稍后重试"},
                            {true, 0, "application/problem+json", "页面加载失败，请稍后重试"}};
    for (const auto& c : cases)
        EXPECT_EQ(FMWebPages::loadFailureText(c.answered, c.status, c.type), c.text)
            << c.answered << " " << c.status << " " << c.type.toStdString();
}

// The browser engine ends the whole process where it finds no sandbox it
// may use: as root unless switched off, or without user namespaces. The
// switch is the variable (any value), "--no-sandbox" among the engine's
// flags, or among the arguments after "--webEngineArgs" only.
TEST(WebPageRules, TheEngineIsNotStartedWhereItWouldEndTheProcess) {
    // Both texts name the variable as a way out, but only this one also suggests starting as an
    // ordinary user, which would not help where namespaces are lacking.
    const QString root = QStringLiteral("浏览器组件不能以 root 用户在沙箱中运行：请以普通用户启动，"
                                        "或设置 QTWEBENGINE_DISABLE_SANDBOX=1 后重新启动。");
    const QString noNamespaces =
        QStringLiteral("此系统不允许浏览器组件使用沙箱：请设置 QTWEBENGINE_DISABLE_SANDBOX=1 后重新启动。");
    struct Case {
        const char* name;
        FMWebPages::EngineProcess process;
        QString blocked;
    };
    // Makes a process description from values alone, so the rules are tested without being root or
    // changing the environment. The first three arguments are plain booleans, so their order in
    // the rows matters: root, namespaces, variable.
    const auto as = [](bool isRoot, bool namespaces, bool variable, const QString& flags, const QStringList& args) {
        FMWebPages::EngineProcess p;
        p.root = isRoot;
        p.userNamespaces = namespaces;
        p.sandboxVariable = variable;
        p.chromiumFlags = flags;
        p.arguments = args;
        return p;
    };
    // An empty text lets the engine start. Flags are matched as whole words: "--no-sandboxes"
    // contains the real flag and still leaves root blocked. The arguments are tried on both sides
    // of "--webEngineArgs", because one placed before it belongs to the application.
    const QList<Case> cases{
        {"a user with namespaces", as(false, true, false, "", {"quib"}), ""},
        {"root", as(true, true, false, "", {"quib"}), root},
        {"root, the variable set", as(true, true, true, "", {"quib"}), ""},
        {"root, the engine's flag", as(true, true, false, "--disable-gpu --no-sandbox", {"quib"}), ""},
        {"root, a flag like it", as(true, true, false, "--no-sandboxes", {"quib"}), root},
        {"root, the argument for the engine", as(true, true, false, "", {"quib", "--webEngineArgs", "--no-sandbox"}),
         ""},
        {"root, the argument for the application", as(true, true, false, "", {"quib", "--no-sandbox"}), root},
        {"root, the argument before the engine's", as(true, true, false, "", {"quib", "--no-sandbox", "--webEngineArgs"}),
         root},
        {"a user without namespaces", as(false, false, false, "", {"quib"}), noNamespaces},
        {"a user without namespaces, switched off", as(false, false, true, "", {"quib"}), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FMWebPages::engineBlockedText(c.process), c.blocked) << c.name;
}

TEST(MoreMenuRules, ThreeRowsAndThePanelHeight) {
    QStringList titles;
    for (FMMoreMenu::CellType t : FMMoreMenu::rows()) titles << FMMoreMenu::titleKey(t);
    EXPECT_EQ(titles, (QStringList{"意见反馈", "设置", "退出登录"}));
    // Each row takes 50 up to five rows and the height then stays at 250: three rows give 150,
    // while six and seven give no more than five.
    const int heights[] = {0, 50, 100, 150, 200, 250, 250, 250};
    for (int rows = 0; rows < 8; ++rows) EXPECT_EQ(FMMoreMenu::panelHeight(rows), heights[rows]) << rows;
    EXPECT_EQ(FMMoreMenu::feedbackAddress("https://h5.example.com/"), "https://h5.example.com/help");
    // With no base configured the result is a bare "help", which pageAddress() turns into no
    // address, so nothing is loaded.
    EXPECT_EQ(FMMoreMenu::feedbackAddress(""), "help");
}

TEST(PrivacyRules, EachSwitchSendsExactlyItsOneKey) {
    const struct {
        quint64 setType;
        const char* key;
        const char* text;
    } cases[] = {
        {1, "friendsVerify", "需要好友验证"},
        {2, "phoneSearch", "允许通过手机号搜索我"},
        {4, "beInvitedJoinRoom", "邀我入群需要验证"},
    };
    // Stops the test on another size, because the loop reads rows 0 to 2 by index.
    ASSERT_EQ(FMPrivacySettings::rows().size(), 3);
    for (int i = 0; i < 3; ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(FMPrivacySettings::rows().at(i).setType, c.setType);
        EXPECT_EQ(FMPrivacySettings::rows().at(i).key, c.key);
        EXPECT_EQ(FMPrivacySettings::rows().at(i).text, QString::fromUtf8(c.text));
        // The whole map is compared, so a second key sent along would fail. The switch goes out as
        // 1 or 0.
        EXPECT_EQ(FMPrivacySettings::saveParams(c.setType, true), (QVariantMap{{c.key, 1}}));
        EXPECT_EQ(FMPrivacySettings::saveParams(c.setType, false), (QVariantMap{{c.key, 0}}));
    }
}
