/*
 * Checks how the interface language is picked and how texts, emoji, area codes and countries are
 * read from the constants database in that language. The language is fixed when the shared
 * constants instance is created, so a test first writes the user defaults and the database path,
 * then destroys the instance and asks for it again. Some tests read the generated database to
 * check its content; others build a tiny one whose rows each stand for one rule. The country
 * manager reads through the same shared instance, so it follows whatever instance was made last.
 */
#include "config_test_support.h"

#include "foundation/FMCountryManager.h"
#include "foundation/FMCountryModel.h"
#include "foundation/JXMyTools.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Lists a text's format placeholders in order of appearance, with flags, width and length kept:
// "%d of %@" gives "%d" and "%@". Translations can then be compared by their lists alone.
QStringList placeholders(const QString& text) {
    // Static, so the pattern is built once and not for each of the hundreds of texts compared.
    static const QRegularExpression spec(
        QStringLiteral("%(?:@|%|[-+ 0#]*\\d*(?:\\.\\d+)?(?:hh|h|ll|l|z|q)?[dDiuUxXoOfeEgGcsSpaA])"));
    QStringList out;
    for (auto it = spec.globalMatch(text); it.hasNext();) out << it.next().captured();
    return out;
}

} // namespace

// The rule goes by the script part of the tag: "zh-Hans" gives "zh" and "zh-Hant" gives "big5",
// with or without a region. A Chinese tag without a script, such as "zh-CN", gives English, as do
// other languages and an empty tag.
TEST(LanguageRule, PreferredLanguageTagToInterfaceLanguage) {
    const struct { const char* tag; const char* language; } cases[] = {
        {"zh-Hans-CN", "zh"}, {"zh-Hans", "zh"}, {"zh-Hant-TW", "big5"}, {"zh-Hant-HK", "big5"},
        {"zh-HK", "en"}, {"zh-CN", "en"}, {"ja-JP", "en"}, {"en-US", "en"}, {"", "en"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JXMyTools::languageForPreferredLanguage(QString::fromUtf8(c.tag)), QString::fromUtf8(c.language))
            << c.tag;
    EXPECT_TRUE(JXMyTools::isChineseLanguage(QStringLiteral("zh")));
    EXPECT_TRUE(JXMyTools::isChineseLanguage(QStringLiteral("big5")));
    EXPECT_FALSE(JXMyTools::isChineseLanguage(QStringLiteral("en")));
    // The server's language names differ from the interface's: "malay" becomes "ms", and a
    // language without a name of its own, such as "ja", becomes "en".
    EXPECT_EQ(JXMyTools::severLanguage(QStringLiteral("malay")), QStringLiteral("ms"));
    EXPECT_EQ(JXMyTools::severLanguage(QStringLiteral("ja")), QStringLiteral("en"));
}

// The interface language and texts, chosen at creation, against the generated
// database: the user default "kLocalLanguage" first, then the first preferred
// system language.
TEST_F(ConfigTest, LanguageChoiceAndTextsFromGeneratedDatabase) {
    // An unset and an empty "kLocalLanguage" are separate rows because both must fall through to
    // the system's language, while "big5" and "en" win over it.
    const struct {
        const char* localLanguage; // nullptr: not set
        const char* preferred;
        const char* language;
        const char* yesterday;
        const char* mute;
    } cases[] = {
        {nullptr, "zh-Hans-CN", "zh", "昨天", "消息免打扰"},
        {nullptr, "zh-Hant-TW", "big5", "昨天", "訊息免打擾"},
        {nullptr, "zh-HK", "en", "Yesterday", "Mute notifications"},
        {nullptr, "ja-JP", "en", "Yesterday", "Mute notifications"},
        {"big5", "en-US", "big5", "昨天", "訊息免打擾"},
        {"", "zh-Hans-CN", "zh", "昨天", "消息免打扰"},
        {"en", "zh-Hans-CN", "en", "Yesterday", "Mute notifications"},
    };
    for (const auto& c : cases) {
        // The check for null is needed here, as adding a null pointer to a std::string is
        // undefined.
        SCOPED_TRACE(std::string(c.preferred) + " / " + (c.localLanguage ? c.localLanguage : "(unset)"));
        QSettings settings;
        settings.setValue(QStringLiteral("AppleLanguages"), QStringList{QString::fromUtf8(c.preferred)});
        // The defaults outlive a pass, so an unset case has to remove the key; otherwise it could
        // read the value of an earlier row.
        if (c.localLanguage)
            settings.setValue(QStringLiteral("kLocalLanguage"), QString::fromUtf8(c.localLanguage));
        else
            settings.remove(QStringLiteral("kLocalLanguage"));
        // The old instance would keep the language it was created with, so it has to go before the
        // new defaults can count.
        JXConstant::destroyInstance();
        auto constants = JXConstant::sharedInstance();
        EXPECT_EQ(constants->sysLanguage(), QString::fromUtf8(c.language));
        EXPECT_EQ(constants->LocalizedWithStr(QStringLiteral("YESTERDAY")), QString::fromUtf8(c.yesterday));
        EXPECT_EQ(constants->LocalizedWithStr(QStringLiteral("消息免打扰")), QString::fromUtf8(c.mute));
    }
}

// Walks every row of the generated text table, so a translation left empty or with other
// placeholders fails with its key.
TEST_F(ConfigTest, GeneratedTextsAreCompleteAndKeepTheirPlaceholders) {
    ASSERT_TRUE(QFileInfo::exists(JXConstant::databasePath())) << JXConstant::databasePath();
    auto constants = constantsIn(QStringLiteral("zh"));
    // The connection comes from the constants instance; the test finalizes its own statement but
    // leaves the connection open for its owner.
    sqlite3* db = constants->openDB();
    ASSERT_NE(db, nullptr);
    sqlite3_stmt* stmt = nullptr;
    // The column order fixes the indexes used below: 0 is the key, 1 Simplified, 2 Traditional, 3
    // English.
    ASSERT_EQ(sqlite3_prepare_v2(db, "select ios,zh,big5,en from lang", -1, &stmt, nullptr), SQLITE_OK);
    int rows = 0, traditionalDiffers = 0;
    QSet<QString> keys;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // Copied into strings at once, because SQLite's text pointers are good only until the next
        // step. A NULL column becomes a null string, which the check for empty texts below catches
        // as well.
        QString text[4];
        for (int i = 0; i < 4; ++i)
            text[i] = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
        ++rows;
        keys << text[0];
        for (int i = 1; i < 4; ++i) EXPECT_FALSE(text[i].isEmpty()) << text[0] << " column " << i;
        // Arguments are put in by position, so each translation needs the same placeholders in the
        // same order as the Simplified text; one "%@" too many would read an argument that was not
        // passed.
        EXPECT_EQ(placeholders(text[1]), placeholders(text[2])) << text[0];
        EXPECT_EQ(placeholders(text[1]), placeholders(text[3])) << text[0];
        if (text[1] != text[2]) ++traditionalDiffers;
    }
    sqlite3_finalize(stmt);
    // The set drops repeats, so its size equals the row count only when no key occurs twice.
    EXPECT_EQ(keys.size(), rows) << "keys are unique";
    EXPECT_GE(rows, 181 + 300);
    EXPECT_GT(traditionalDiffers, 100) << "Traditional texts are converted, not copied";
    for (const char* key : {"BEFORE_YESTERDAY", "JX_ RedEnvelopeExpired", "JX_PrivateChatWithEnd-to-endEncryptionOnMessages",
                            "TimeUtil_Utill", "JXMeeting_InviteAudioMeeting", "\"%@\"文件过大，无法发送，请重新选择",
                            "请使用%@\n扫描二维码", "阅后即焚消息"})
        EXPECT_TRUE(keys.contains(QString::fromUtf8(key))) << key;
    // One full lookup through the constants instance, to show that the rows just read are also
    // what callers get, with "%@" left in for them to fill.
    EXPECT_EQ(constants->LocalizedWithStr(QStringLiteral("JX_OutOfTheGroup")), QStringLiteral("你已被%@移出群组"));
}

// Lookup order: database text in the interface language, then the bundled
// string table, then the key itself.
TEST_F(ConfigTest, LookupOrderDatabaseThenBundleThenKey) {
    // Each row stands for one case: a plain hit, a key with empty texts, a key that occurs twice,
    // and a row without a key.
    const QString db = makeDatabase(QStringLiteral("res/constant.db"),
        {QStringLiteral("create table lang (lId integer, ios text, zh text, en text, big5 text)"),
         QStringLiteral("insert into lang values (1,'inDb','库','db text','庫')"),
         QStringLiteral("insert into lang values (2,'emptyInDb','空','',null)"),
         QStringLiteral("insert into lang values (3,'twice','一','first',null)"),
         QStringLiteral("insert into lang values (4,'twice','二','second',null)"),
         QStringLiteral("insert into lang values (5,null,'无键','no key',null)")});
    // The string table lies in a folder beside the database file, which is where the constants
    // look for it when given this path.
    QDir().mkpath(tmp.filePath(QStringLiteral("res/AppLocalizable")));
    QFile bundle(tmp.filePath(QStringLiteral("res/AppLocalizable/en.json")));
    ASSERT_TRUE(bundle.open(QIODevice::WriteOnly));
    // "inDb" is in the bundle too, with another text, so a lookup in the wrong order would show up
    // as "not this".
    bundle.write(R"({"emptyInDb":"bundle text","onlyBundle":"bundle only","inDb":"not this"})");
    bundle.close();

    auto constants = constantsIn(QStringLiteral("en"), db);
    // For "twice" the later row wins. Keys known to neither source come back unchanged, Chinese
    // ones and format-like ones such as "%zdS" included.
    const struct { QString key; QString text; } cases[] = {
        {QStringLiteral("inDb"), QStringLiteral("db text")},
        {QStringLiteral("emptyInDb"), QStringLiteral("bundle text")},
        {QStringLiteral("onlyBundle"), QStringLiteral("bundle only")},
        {QStringLiteral("twice"), QStringLiteral("second")},
        {QStringLiteral("YESTERDAY"), QStringLiteral("YESTERDAY")},
        {QStringLiteral("没有的中文"), QStringLiteral("没有的中文")},
        {QStringLiteral("%zdS"), QStringLiteral("%zdS")},
        {QString(), QStringLiteral("")},
    };
    for (const auto& c : cases) EXPECT_EQ(constants->LocalizedWithStr(c.key), c.text) << c.key;
    // Equality does not tell a null string from an empty one in Qt, so this is checked on its own:
    // a null key gives an empty text that is not null.
    EXPECT_FALSE(constants->LocalizedWithStr(QString()).isNull());

    // The Traditional column is empty for "emptyInDb" as well: the bundle answers.
    auto traditional = constantsIn(QStringLiteral("big5"), db);
    EXPECT_EQ(traditional->LocalizedWithStr(QStringLiteral("inDb")), QStringLiteral("庫"));
    // No "malay" column: nothing loads and the bundle (English) or key answers.
    auto malay = constantsIn(QStringLiteral("malay"), db);
    EXPECT_EQ(malay->sysName(), QStringLiteral("malay"));
    // The database holds "inDb", so getting the bundle's text proves that no database text was
    // loaded.
    EXPECT_EQ(malay->LocalizedWithStr(QStringLiteral("inDb")), QStringLiteral("not this"));
    // Anything else reads the English column.
    auto other = constantsIn(QStringLiteral("ja"), db);
    // An unsupported language is not kept under its own name: "ja" is reported as "en". "malay"
    // above keeps its name although it has no column.
    EXPECT_EQ(other->sysName(), QStringLiteral("en"));
    EXPECT_EQ(other->LocalizedWithStr(QStringLiteral("inDb")), QStringLiteral("db text"));
}

// Without a database each reader gives an empty answer, and a text falls back to its key, so
// callers need no check of their own.
TEST_F(ConfigTest, MissingDatabaseFallsBackQuietly) {
    // The folder "nowhere" is never made, so there is neither a database nor a string table beside
    // it.
    auto constants = constantsIn(QStringLiteral("zh"), tmp.filePath(QStringLiteral("nowhere/constant.db")));
    EXPECT_EQ(constants->openDB(), nullptr);
    EXPECT_EQ(constants->LocalizedWithStr(QStringLiteral("YESTERDAY")), QStringLiteral("YESTERDAY"));
    EXPECT_TRUE(constants->emojiArray().isEmpty());
    EXPECT_TRUE(constants->areaCodeList().isEmpty());
    EXPECT_TRUE(constants->areaCodePrefixes().isEmpty());
    EXPECT_TRUE(constants->countryList().isEmpty());
    // Reaches the same missing database through the country manager, which answers with an empty
    // name.
    EXPECT_EQ(FMCountryManager::getCountryName(QStringLiteral("156")), QStringLiteral(""));
}

// Ties each emoji row to its picture: a row whose file is absent or not a PNG fails with the
// file's name.
TEST_F(ConfigTest, EmojiListFromGeneratedDatabaseWithImages) {
    auto constants = constantsIn(QStringLiteral("zh"));
    const QVariantList emoji = constants->emojiArray();
    ASSERT_GE(emoji.size(), 100);
    const QVariantMap first = emoji.first().toMap();
    EXPECT_EQ(first.value(QStringLiteral("english")).toString(), QStringLiteral("grinning face"));
    EXPECT_FALSE(first.value(QStringLiteral("chinese")).toString().isEmpty());
    QSet<QString> names;
    for (const QVariant& row : emoji) {
        const QVariantMap m = row.toMap();
        // The three fields are the English and Chinese names and the file name; a column added to
        // the result would fail here.
        EXPECT_EQ(m.size(), 3);
        names << m.value(QStringLiteral("english")).toString();
        QFile image(JXConstant::emojiImagePath(m.value(QStringLiteral("filename")).toString()));
        ASSERT_TRUE(image.open(QIODevice::ReadOnly)) << image.fileName();
        // A PNG file starts with the byte 0x89 and the letters PNG, so this checks the content and
        // not just the extension.
        EXPECT_TRUE(image.read(8).startsWith("\x89PNG")) << image.fileName();
    }
    EXPECT_EQ(names.size(), emoji.size()) << "each token names one emoji";
    // A name that climbs out of the emoji folder gets an empty path, although the one given here
    // names a database file.
    EXPECT_TRUE(JXConstant::emojiImagePath(QStringLiteral("../constant.db")).isEmpty());
}

// The list is read once: later calls answer it without asking the database.
TEST_F(ConfigTest, EmojiListIsReadOnceInTableOrder) {
    // Inserted with id 2 before id 1, so the order expected below can come only from sorting by
    // id.
    const QString db = makeDatabase(QStringLiteral("emoji/constant.db"),
        {QStringLiteral("create table emoji (id integer, filename text, english text, chinese text)"),
         QStringLiteral("insert into emoji values (2,'b.png','second','二')"),
         QStringLiteral("insert into emoji values (1,'a.png','first','一')")});
    auto constants = constantsIn(QStringLiteral("en"), db);
    const QVariantList before = constants->emojiArray();
    ASSERT_EQ(before.size(), 2);
    EXPECT_EQ(before[0].toMap().value(QStringLiteral("english")).toString(), QStringLiteral("first"));
    EXPECT_EQ(before[1].toMap().value(QStringLiteral("filename")).toString(), QStringLiteral("b.png"));

    // Opens the same file again and adds a third row to the existing table; the instance must go
    // on answering with the two rows it has read.
    makeDatabase(QStringLiteral("emoji/constant.db"), {QStringLiteral("insert into emoji values (3,'c.png','third','三')")});
    EXPECT_EQ(constants->emojiArray(), before);
}

// Runs once per ordering: area codes go by number and countries by id in Chinese, while both go by
// English name in English.
TEST_F(ConfigTest, AreaCodesAndCountriesOrderedByLanguage) {
    for (const QString& language : {QStringLiteral("zh"), QStringLiteral("en")}) {
        SCOPED_TRACE(language.toStdString());
        auto constants = constantsIn(language);
        const auto codes = constants->areaCodeList();
        ASSERT_GT(codes.size(), 200);
        for (int i = 1; i < codes.size(); ++i) {
            // Equal neighbours are allowed, since several countries may share a code. The codes
            // are compared as numbers, because as text "44" would come before "7".
            if (language == QLatin1String("zh"))
                EXPECT_LE(codes[i - 1]->prefix.toInt(), codes[i]->prefix.toInt());
            else
                EXPECT_LE(codes[i - 1]->enName.toUtf8(), codes[i]->enName.toUtf8());
        }
        // One known record is checked in full, so columns mixed up between languages would be
        // noticed.
        auto china = std::find_if(codes.begin(), codes.end(), [](const auto& c) { return c->prefix == QLatin1String("86"); });
        ASSERT_NE(china, codes.end());
        EXPECT_EQ((*china)->zhName, QStringLiteral("中国"));
        EXPECT_EQ((*china)->big5Name, QStringLiteral("中國"));
        EXPECT_EQ((*china)->enName, QStringLiteral("China"));
        EXPECT_EQ((*china)->ab, QStringLiteral("CN"));
        // The login screen's codes, read on their own: the records' codes, in their order.
        QStringList prefixes;
        // Records without a code are left out, as the list of codes is expected to skip them too.
        for (const auto& c : codes)
            if (!c->prefix.isEmpty()) prefixes << c->prefix;
        EXPECT_EQ(constants->areaCodePrefixes(), prefixes);
        // Built once: the same records again.
        EXPECT_EQ(constants->areaCodeList().first().get(), codes.first().get());
        // Compares addresses, not content: the manager must hand out the very records of the
        // instance. The list taken above still holds them, so a rebuilt record could not turn up
        // at the same address.
        EXPECT_EQ(FMCountryManager::getCountryList().first().get(), codes.first().get());

        const auto countries = constants->countryList();
        ASSERT_GT(countries.size(), 200);
        for (int i = 1; i < countries.size(); ++i) {
            // Strictly rising, unlike the codes above: ids do not repeat, so an equal pair would
            // mean a country listed twice.
            if (language == QLatin1String("zh"))
                EXPECT_LT(countries[i - 1]->countryId.toInt(), countries[i]->countryId.toInt());
            else
                EXPECT_LE(countries[i - 1]->enName.toUtf8(), countries[i]->enName.toUtf8());
        }
        EXPECT_EQ(constants->countryList().first().get(), countries.first().get());
    }
}

// For "ja" the country name is the Traditional one, although texts in that language come from the
// English column; the two fallbacks differ.
TEST_F(ConfigTest, CountryNameInTheInterfaceLanguage) {
    const struct { const char* language; const char* name; } cases[] = {
        {"zh", "中国"}, {"big5", "中國"}, {"en", "China"}, {"ja", "中國"}};
    for (const auto& c : cases) {
        // The returned instance is not needed: the call replaces the shared one, and that is what
        // the country manager reads.
        constantsIn(QString::fromUtf8(c.language));
        EXPECT_EQ(FMCountryManager::getCountryName(QStringLiteral("156")), QString::fromUtf8(c.name)) << c.language;
    }
    // An unknown id and a null one both give an empty name, not the id itself, unlike a text
    // lookup, which gives back its key.
    EXPECT_EQ(FMCountryManager::getCountryName(QStringLiteral("999999")), QStringLiteral(""));
    EXPECT_EQ(FMCountryManager::getCountryName(QString()), QStringLiteral(""));
}

// Uses a table with both a "zh" and a "name" column to show which of them fills the Chinese name,
// and one with areas of two types to show which are taken as countries.
TEST_F(ConfigTest, CountryRowsMapTheirAlternativeColumns) {
    const QString db = makeDatabase(QStringLiteral("map/constant.db"),
        {QStringLiteral("create table SMS_country (id integer, zh text, name text, en text, big5 text, prefix integer, price real)"),
         QStringLiteral("insert into SMS_country values (1,'甲','乙','A','甲t',7,0.5)"),
         QStringLiteral("insert into SMS_country values (2,null,'丙','B',null,44,null)"),
         QStringLiteral("create table tb_areas (id integer, type integer, name text, enName text, big5 text)"),
         QStringLiteral("insert into tb_areas values (10,1,'国','Land','國')"),
         QStringLiteral("insert into tb_areas values (11,2,'省','Province','省')")});
    auto constants = constantsIn(QStringLiteral("zh"), db);
    // The whole numbers of the table come back as text, ordered by value: 7 before 44.
    EXPECT_EQ(constants->areaCodePrefixes(), (QStringList{"7", "44"}));
    const auto codes = constants->areaCodeList();
    ASSERT_EQ(codes.size(), 2);
    EXPECT_EQ(codes[0]->zhName, QStringLiteral("甲")) << "zh wins over name";
    EXPECT_EQ(codes[0]->prefix, QStringLiteral("7"));
    EXPECT_EQ(codes[0]->countryId, QStringLiteral("1"));
    EXPECT_DOUBLE_EQ(codes[0]->price, 0.5);
    EXPECT_EQ(codes[1]->zhName, QStringLiteral("丙")) << "name when zh is empty";
    const auto countries = constants->countryList();
    // The area of type 2 in the same table is a province and must not appear among the countries.
    ASSERT_EQ(countries.size(), 1) << "only type 1 rows are countries";
    EXPECT_EQ(countries[0]->zhName, QStringLiteral("国"));
    EXPECT_EQ(countries[0]->enName, QStringLiteral("Land"));
    // The instance was made in "zh", so the record answers with its Chinese name out of the three
    // it holds.
    EXPECT_EQ(countries[0]->getCurrentCountryName(), QStringLiteral("国"));
}
