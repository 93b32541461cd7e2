/*
 * Checks where versionManage gets its start values, how it merges a configuration answer into
 * them, and how it records server messages. Answers reach didReceive as maps, taken from a fixture
 * file or from short JSON texts written in the test. Values stay in the shared instance from one
 * answer to the next, so the order of the calls is part of what is tested. Where a test needs the
 * start values or the message file read again, it destroys the instance first.
 */
#include "config_test_support.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QVariantMap json(const char* text) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text), &error);
    // A text that does not parse marks the test as failed, but the function still returns an empty
    // map, as the fatal ASSERT form cannot be used in a function that returns a value. A JSON null
    // stays in the map as a key with a null value, so it remains distinct from an absent key.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return doc.object().toVariantMap();
}

QVariantMap fixture(const char* name) {
    // The folder macro has to be a quoted string literal, because it is joined to the slash at
    // compile time.
    QFile file(QStringLiteral(QUIB_TEST_DATA_DIR "/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QJsonDocument::fromJson(file.readAll()).object().toVariantMap();
}

class VersionTest : public ConfigTest {
protected:
    // Replaces the whole content of an existing file. The file is closed on return, so the code
    // under test sees all of it. A failed ASSERT here leaves only this helper, not the calling
    // test.
    void writeFile(const QString& name, const QByteArray& content) {
        QFile file(QDir(documents).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A file that is missing or cannot be opened reads as empty bytes.
    QByteArray readFile(const QString& name) {
        QFile file(QDir(documents).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Makes the start values be read again. Use the returned pointer from then on, since one
    // fetched earlier still refers to the former object.
    std::shared_ptr<versionManage> fresh() {
        versionManage::destroyInstance();
        return versionManage::sharedInstance();
    }
};

// Stops after the opening plist tag, so each case adds its own root element and the closing tag.
const char* kPlistHead = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
)";

} // namespace

TEST_F(VersionTest, StartValuesComeFromServerListOrTheDefault) {
    const QString head = QString::fromUtf8(kPlistHead);
    // A null content means no file at all. The first entry of a list of texts wins; a different
    // root, a first entry that is not a text, or a file cut off in the middle all fall back to the
    // default, even if an address can be seen in it.
    const struct { const char* what; QString content; QString apiUrl; } cases[] = {
        {"no file", QString(), versionManage::defaultApiUrl()},
        {"two addresses", head + "<array><string>http://127.0.0.1:9001/</string><string>http://127.0.0.1:9002/</string></array></plist>",
         QStringLiteral("http://127.0.0.1:9001/")},
        {"empty array", head + "<array/></plist>", versionManage::defaultApiUrl()},
        {"not an array", head + "<dict><key>a</key><string>http://x/</string></dict></plist>", versionManage::defaultApiUrl()},
        {"first entry not a text", head + "<array><integer>5</integer></array></plist>", versionManage::defaultApiUrl()},
        {"unreadable", QStringLiteral("<plist><array><string>http://127.0.0.1:9001/"), versionManage::defaultApiUrl()},
    };
    for (const auto& c : cases) {
        // Clears what the previous case wrote, and the new file has to be in place before the
        // instance is made, because that is when the list is read.
        QFile::remove(QDir(documents).filePath(QStringLiteral("serverList.plist")));
        if (!c.content.isNull()) writeFile(QStringLiteral("serverList.plist"), c.content.toUtf8());
        auto config = fresh();
        EXPECT_EQ(config->apiUrl(), c.apiUrl) << c.what;
        EXPECT_FALSE(config->version().isEmpty());
        EXPECT_TRUE(config->XMPPHost().isEmpty());
        EXPECT_FALSE(config->isOpenSecureChat());
    }
    EXPECT_TRUE(versionManage::defaultApiUrl().endsWith(QLatin1Char('/')));
}

TEST_F(VersionTest, ConfigAnswerMapsEveryKey) {
    auto config = versionManage::sharedInstance();
    // The fixture holds the whole server reply; didReceive takes only the map under its data key.
    config->didReceive(fixture("config_full.json").value(QStringLiteral("data")).toMap());

    // Handed on as the server sent it, so the text "1" stays a text and is not turned into a
    // number.
    EXPECT_EQ(config->isShowRedPacket(), QVariant(QStringLiteral("1")));
    EXPECT_EQ(config->mpArticleUrl(), QStringLiteral("http://127.0.0.1:8093/article/"));
    EXPECT_EQ(config->theNewVersion(), QStringLiteral("2.1.0"));
    EXPECT_EQ(config->versionRemark(), QStringLiteral("Faster sync"));
    EXPECT_EQ(config->disableVersion(), QStringLiteral("1.0.0"));
    EXPECT_EQ(config->message(), QStringLiteral("Maintenance on Sunday"));
    EXPECT_EQ(std::vector<int>({config->money_audioMeeting(), config->money_videoMeeting(), config->money_intro(),
                                config->money_login(), config->money_share(), config->videoMaxLen(), config->audioMaxLen()}),
              std::vector<int>({1, 2, 3, 4, 5, 60, 30}));
    EXPECT_TRUE(config->isCanChange());
    // Each pair holds the value read now and the one in the fixture, compared one by one below.
    const std::pair<QString, QString> texts[] = {
        {config->h5Url(), QStringLiteral("http://127.0.0.1:8094/h5/")},
        {config->ftpHost(), QStringLiteral("127.0.0.1")},
        {config->ftpUsername(), QStringLiteral("ftp")},
        {config->ftpPassword(), QStringLiteral("secret")},
        {config->backUrl(), QStringLiteral("http://127.0.0.1:8095/back/")},
        {config->buyUrl(), QStringLiteral("http://127.0.0.1/buy")},
        {config->helpUrl(), QStringLiteral("http://127.0.0.1/help")},
        {config->softUrl(), QStringLiteral("http://127.0.0.1/soft")},
        {config->shareUrl(), QStringLiteral("http://127.0.0.1/share")},
        {config->apiUrl(), QStringLiteral("http://127.0.0.1:8092/api/")},
        {config->uploadUrl(), QStringLiteral("http://127.0.0.1:8096/upload/")},
        {config->downloadUrl(), QStringLiteral("http://127.0.0.1:8097/download/")},
        {config->downloadAvatarUrl(), QStringLiteral("http://127.0.0.1:8098/avatar/")},
        {config->XMPPDomain(), QStringLiteral("im.local")},
        {config->XMPPHost(), QStringLiteral("127.0.0.1")},
        {config->meetingHost(), QStringLiteral("127.0.0.1")},
        {config->website(), QStringLiteral("http://127.0.0.1/site")},
        {config->jitsiServer(), QStringLiteral("https://127.0.0.1/meet/")},
        {config->address(), QStringLiteral("CN")},
        {config->uploadType(), QStringLiteral("http")},
        {config->ossDownloadUrl(), QStringLiteral("http://127.0.0.1:8099/oss/")},
        {config->ossUploadUrl(), QStringLiteral("127.0.0.1:8100")},
    };
    for (const auto& [actual, expected] : texts) EXPECT_EQ(actual, expected);
    EXPECT_EQ(config->XMPPPortValue(), 5666);
    EXPECT_EQ(config->XMPPPingTime(), 45);
    EXPECT_EQ(config->isOpenClusterValue(), 1);
    EXPECT_TRUE(config->isOpenSecureChat());

    // With uploads going to object storage the avatar base is the storage's.
    config->didReceive(json(R"({"uploadType":"oss"})"));
    EXPECT_EQ(config->downloadAvatarUrl(), QStringLiteral("http://127.0.0.1:8099/oss/"));
}

TEST_F(VersionTest, AbsentKeysKeepTheirValuesAlwaysAppliedOnesReset) {
    auto config = versionManage::sharedInstance();
    config->didReceive(fixture("config_full.json").value(QStringLiteral("data")).toMap());
    // One key is null, one is new and all others are absent, so the checks below show which values
    // are kept and which are cleared.
    config->didReceive(json(R"({"h5Url":null,"XMPPHost":"127.0.0.2"})"));
    EXPECT_EQ(config->apiUrl(), QStringLiteral("http://127.0.0.1:8092/api/"));
    EXPECT_EQ(config->h5Url(), QStringLiteral("http://127.0.0.1:8094/h5/")) << "null counts as absent";
    EXPECT_EQ(config->XMPPHost(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(config->XMPPPortValue(), 5666);
    // Always applied: back to nothing.
    EXPECT_TRUE(config->mpArticleUrl().isEmpty());
    EXPECT_TRUE(config->theNewVersion().isEmpty());
    EXPECT_TRUE(config->message().isEmpty());
    EXPECT_EQ(config->money_login(), 0);
    EXPECT_FALSE(config->isCanChange());
    EXPECT_FALSE(config->isOpenSecureChat());
    // Goes back to an invalid value, which differs from a stored zero or false.
    EXPECT_FALSE(config->isShowRedPacket().isValid());

    // No answer at all behaves like an empty one.
    config->didReceive({});
    EXPECT_EQ(config->XMPPHost(), QStringLiteral("127.0.0.2"));
}

TEST_F(VersionTest, SecureChatSwitchTakesOnlyTrueNumbers) {
    // Any number other than zero switches it on, 2.5 included, and so does true. The text "1" does
    // not count, and an absent key switches it off.
    const struct { const char* answer; bool on; } cases[] = {
        {R"({"isOpenSecureChat":true})", true},   {R"({"isOpenSecureChat":1})", true},
        {R"({"isOpenSecureChat":2.5})", true},    {R"({"isOpenSecureChat":"1"})", false},
        {R"({"isOpenSecureChat":0})", false},     {R"({"isOpenSecureChat":false})", false},
        {R"({"isOpenSecureChat":null})", false},  {R"({"isOpenSecureChat":{}})", false},
        {R"({})", false},
    };
    auto config = versionManage::sharedInstance();
    for (const auto& c : cases) {
        // Switched on before each case, so an off result must come from the answer under test and
        // not from an earlier one.
        config->didReceive(json(R"({"isOpenSecureChat":true})"));
        ASSERT_TRUE(config->isOpenSecureChat());
        config->didReceive(json(c.answer));
        EXPECT_EQ(config->isOpenSecureChat(), c.on) << c.answer;
    }
}

TEST_F(VersionTest, PortAsNumberOrTextIsTheSamePort) {
    auto config = versionManage::sharedInstance();
    // A text is read by its leading number: a space or plus sign in front is accepted, reading
    // stops at the x, and 5222.9 is cut to 5222.
    for (const char* answer : {R"({"tcpPort":5222})", R"({"tcpPort":"5222"})", R"({"tcpPort":5222.0})",
                               R"({"tcpPort":"5222x"})", R"({"tcpPort":" 5222"})", R"({"tcpPort":"+5222.9"})"}) {
        config->didReceive(json(answer));
        EXPECT_EQ(config->XMPPPortValue(), 5222) << answer;
    }
}

// A value of the wrong kind skips that key only; the rest of the answer and
// the recording of the server message still happen.
TEST_F(VersionTest, WrongTypedValueSkipsOnlyThatKey) {
    auto config = versionManage::sharedInstance();
    config->didReceive(fixture("config_full.json").value(QStringLiteral("data")).toMap());
    const struct { const char* answer; std::function<void(versionManage&)> check; } cases[] = {
        {R"({"money":null,"h5Url":"http://127.0.0.1/new-h5","ios":{"message":"m1"}})",
         [](versionManage& v) {
             // The fixture's login price stays. A money key that is null is skipped, whereas an
             // answer without the key sets the prices to 0.
             EXPECT_EQ(v.money_login(), 4) << "money kept";
             EXPECT_EQ(v.h5Url(), QStringLiteral("http://127.0.0.1/new-h5"));
             EXPECT_EQ(v.message(), QStringLiteral("m1"));
         }},
        {R"({"ios":"2.0","apiUrl":"http://127.0.0.1:1/","money":{"login":7}})",
         [](versionManage& v) {
             // A text where a map is expected leaves the old version in place, whereas leaving ios
             // out would clear it.
             EXPECT_EQ(v.theNewVersion(), QStringLiteral("2.1.0")) << "ios kept";
             EXPECT_EQ(v.apiUrl(), QStringLiteral("http://127.0.0.1:1/"));
             EXPECT_EQ(v.money_login(), 7);
         }},
        {R"({"money":{"login":null,"share":[1],"intro":9},"xmppPingTime":{"a":1},"XMPPHost":"h2","tcpPort":[1]})",
         [](versionManage& v) {
             // The rule holds inside the map too: login and share have the wrong kind and keep 4
             // and 5, while intro beside them takes 9.
             EXPECT_EQ(v.money_login(), 4);
             EXPECT_EQ(v.money_share(), 5);
             EXPECT_EQ(v.money_intro(), 9);
             EXPECT_EQ(v.XMPPPingTime(), 45);
             EXPECT_EQ(v.XMPPHost(), QStringLiteral("h2"));
             // A list is no port, so the fixture's 5666 stays.
             EXPECT_EQ(v.XMPPPortValue(), 5666);
         }},
        {R"({"apiUrl":{"x":1},"website":["a"],"uploadType":"oss","isOpenSecureChat":1})",
         [](versionManage& v) {
             EXPECT_EQ(v.apiUrl(), QStringLiteral("http://127.0.0.1:8092/api/"));
             EXPECT_EQ(v.website(), QStringLiteral("http://127.0.0.1/site"));
             // The keys with usable values are applied although two others in the same answer were
             // skipped.
             EXPECT_EQ(v.uploadType(), QStringLiteral("oss"));
             EXPECT_TRUE(v.isOpenSecureChat());
         }},
    };
    for (const auto& c : cases) {
        // Restores the fixture's values, so that a change made by one case, such as the login
        // price of 7, does not reach the next.
        config->didReceive(fixture("config_full.json").value(QStringLiteral("data")).toMap());
        config->didReceive(json(c.answer));
        // Adds the answer to each failure message, since the check functions do not know which
        // case they belong to.
        SCOPED_TRACE(c.answer);
        c.check(*config);
    }
    // Comes from the first case: its message was written to the file even though money in the same
    // answer was null.
    EXPECT_TRUE(readFile(QStringLiteral("messages.txt")).contains("<key>m1</key>"));
}

TEST_F(VersionTest, ServerMessagesAreRecordedOnce) {
    auto config = versionManage::sharedInstance();
    auto answer = [](const char* message) {
        return QVariantMap{{QStringLiteral("ios"), QVariantMap{{QStringLiteral("message"), QString::fromUtf8(message)}}}};
    };
    // The message file is XML, so the angle brackets, the ampersand and the Chinese characters
    // must survive being written and read back.
    config->didReceive(answer("维护通知 <1> & \"2\""));
    const QByteArray once = readFile(QStringLiteral("messages.txt"));
    ASSERT_TRUE(once.startsWith("<?xml")) << once.constData();
    EXPECT_EQ(once.count("<key>"), 1);
    config->didReceive(answer("维护通知 <1> & \"2\""));
    // The same message again leaves the file unchanged byte for byte.
    EXPECT_EQ(readFile(QStringLiteral("messages.txt")), once);
    config->didReceive(answer("second"));
    EXPECT_EQ(readFile(QStringLiteral("messages.txt")).count("<key>"), 2);
    EXPECT_EQ(config->msg().size(), 2);
    // The message text itself is the key, which is why a repeat adds nothing; the value is the
    // text "1".
    EXPECT_EQ(config->msg().value(QStringLiteral("维护通知 <1> & \"2\"")).toString(), QStringLiteral("1"));

    // A fresh process reads what is there; an unreadable file is replaced.
    auto next = [&] { versionManage::destroyInstance(); return versionManage::sharedInstance(); };
    // The new instance has only the file to know from that this message was recorded before, so
    // the count stays at two.
    next()->didReceive(answer("second"));
    EXPECT_EQ(readFile(QStringLiteral("messages.txt")).count("<key>"), 2);
    writeFile(QStringLiteral("messages.txt"), "not a property list");
    // Nothing can be taken over from the broken file, so the new one holds this message alone.
    next()->didReceive(answer("third"));
    const QByteArray replaced = readFile(QStringLiteral("messages.txt"));
    EXPECT_EQ(replaced.count("<key>"), 1);
    EXPECT_TRUE(replaced.contains("<key>third</key>"));
    // No message: no file work at all.
    QFile::remove(QDir(documents).filePath(QStringLiteral("messages.txt")));
    // The file was removed just before, so if it exists afterwards this call must have created it.
    next()->didReceive({});
    EXPECT_FALSE(QFile::exists(QDir(documents).filePath(QStringLiteral("messages.txt"))));
}

TEST(VersionText, GetVersionJoinsAndCuts) {
    // The parts are joined without dots and cut to three characters: 10.20.30 becomes 102030 and
    // then 102. The result is therefore not a number that orders versions: 10.2.0 would give 102
    // as well. Fewer characters are left as they are, without padding.
    const struct { const char* in; const char* out; } cases[] = {
        {"1.2.3", "123"}, {"1.2", "12"}, {"10.20.30", "102"}, {"7", "7"}, {"", ""}, {"1.2.3.4", "123"}};
    for (const auto& c : cases)
        EXPECT_EQ(versionManage::getVersion(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}
