/*
 * Checks the device id that FMConfigManager hands out, the FMUserDefault wrapper around QSettings,
 * and the follower calls of FMReachability. The ConfigTest cases write through one class and then
 * read the settings again by another route, so a value that is only remembered somewhere does not
 * pass. One test starts this same executable again as a child and compares the id both processes
 * report. The reachability tests share one singleton, so the last of them puts the status back
 * when it is done.
 */
#include "config_test_support.h"

#include "foundation/FMConfigManager.h"
#include "foundation/FMReachability.h"
#include "foundation/FMUserDefault.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

namespace {

// Shared by both ends: the parent test sets this variable to its settings folder and the child
// reads it back.
const char* kChildSettingsEnv = "QUIB_TEST_CHILD_SETTINGS";

// The user defaults as they are on disk, read past this process's cache.
QVariant onDisk(const QString& key) {
    // Used only for its file name; the value comes from the second object, opened on that path as
    // INI. An absent key gives an invalid QVariant, which the removal checks below rely on.
    QSettings settings;
    QSettings file(settings.fileName(), QSettings::IniFormat);
    return file.value(key);
}

// Exactly 32 lowercase hex digits without hyphens, so the usual 36-character UUID text does not
// pass.
bool isDeviceId(const QString& id) {
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    return form.match(id).hasMatch();
}

} // namespace

TEST_F(ConfigTest, DeviceIdIsMadeOnceAndKept) {
    auto manager = FMConfigManager::sharedInstance();
    const QString id = manager->xmpp_uuid();
    EXPECT_TRUE(isDeviceId(id)) << id;
    EXPECT_EQ(manager->xmpp_uuid(), id);
    EXPECT_EQ(onDisk(QStringLiteral("kCONFIG_XMPP_UUID_KEY")).toString(), id) << "written through to disk";

    // A stored id of the right form is answered as it is.
    const QString kept = QStringLiteral("0123456789abcdef0123456789abcdef");
    // Written behind the manager's back: the next call has to look at the settings again, not
    // answer from an id it remembers.
    QSettings().setValue(QStringLiteral("kCONFIG_XMPP_UUID_KEY"), kept);
    EXPECT_EQ(manager->xmpp_uuid(), kept);

    // Anything else is not an id: a new one replaces it.
    const QString uuid = QStringLiteral("01234567-89ab-cdef-0123-456789abcdef");
    // Each value misses the form in one way: empty, a number, too short, 31 or 33 characters,
    // capitals, a letter past f, hyphens. The last has the right length of 32 but starts with a
    // space.
    for (const QVariant& stored : {QVariant(QString()), QVariant(42), QVariant(QStringLiteral("abc")),
                                   QVariant(kept.left(31)), QVariant(kept + QLatin1Char('0')), QVariant(kept.toUpper()),
                                   QVariant(kept.left(31) + QLatin1Char('g')), QVariant(uuid),
                                   QVariant(QLatin1Char(' ') + kept.left(31))}) {
        QSettings().setValue(QStringLiteral("kCONFIG_XMPP_UUID_KEY"), stored);
        const QString replaced = manager->xmpp_uuid();
        EXPECT_TRUE(isDeviceId(replaced)) << replaced;
        EXPECT_NE(replaced, id);
        // The same answer on a second call shows that the replacement was stored, not made anew
        // for each call.
        EXPECT_EQ(manager->xmpp_uuid(), replaced);
    }
}

// A second process on the same user defaults answers the same id.
TEST_F(ConfigTest, DeviceIdSurvivesARestart) {
    // Asked for before the child starts, so that there is a stored id for the child to find.
    const QString id = FMConfigManager::sharedInstance()->xmpp_uuid();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildSettingsEnv), settingsFolder());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    // The DISABLED_ prefix keeps the child's test out of ordinary runs, so the flag is needed
    // along with the filter.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=DeviceIdChild.DISABLED_PrintsDeviceId")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitCode(), 0) << out;
    // The test framework prints its own lines to the same output, hence a search. The newline
    // makes sure the id ends there.
    EXPECT_TRUE(out.contains(QStringLiteral("DEVICE_ID=") + id + QLatin1Char('\n'))) << out;
}

// Run only as the child of the test above.
TEST(DeviceIdChild, DISABLED_PrintsDeviceId) {
    const QByteArray dir = qgetenv(kChildSettingsEnv);
    ASSERT_FALSE(dir.isEmpty());
    // Has to come before the first use of the manager, since setPath does not affect QSettings
    // objects that already exist.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromLocal8Bit(dir));
    std::printf("DEVICE_ID=%s\n", FMConfigManager::sharedInstance()->xmpp_uuid().toLatin1().constData());
    std::fflush(stdout);
}

TEST_F(ConfigTest, UserDefaultsWriteThroughAndIgnoreEmptyKeys) {
    FMUserDefault::setObject(QStringLiteral("secret-name"), QStringLiteral("myUserLoginName"));
    EXPECT_EQ(FMUserDefault::objectForKey(QStringLiteral("myUserLoginName")).toString(), QStringLiteral("secret-name"));
    EXPECT_EQ(onDisk(QStringLiteral("myUserLoginName")).toString(), QStringLiteral("secret-name"));
    FMUserDefault::setValue(QStringLiteral("10001"), QStringLiteral("myUserId"));
    EXPECT_EQ(FMUserDefault::valueForKey(QStringLiteral("myUserId")).toString(), QStringLiteral("10001"));

    // The value comes first and the key second. An invalid value removes the entry instead of
    // storing an empty one.
    FMUserDefault::setValue(QVariant(), QStringLiteral("myUserId"));
    EXPECT_FALSE(FMUserDefault::objectForKey(QStringLiteral("myUserId")).isValid());
    EXPECT_FALSE(onDisk(QStringLiteral("myUserId")).isValid());

    const QStringList before = QSettings().allKeys();
    FMUserDefault::setObject(QStringLiteral("x"), QString());
    FMUserDefault::setValue(QStringLiteral("x"), QString());
    EXPECT_EQ(QSettings().allKeys(), before);
    EXPECT_FALSE(FMUserDefault::objectForKey(QString()).isValid());

    FMUserDefault::removeObjectForKey(QStringLiteral("myUserLoginName"));
    EXPECT_FALSE(onDisk(QStringLiteral("myUserLoginName")).isValid());
}

TEST_F(ConfigTest, ClearAllKeepsOnlyIsFirst) {
    // QSettings treats the slash in the last key as a group separator, so clearing top-level keys
    // alone would leave that entry behind.
    for (const char* key : {"isFirst", "myToken", "myUserId", "kLocalLanguage", "lastOfflineTime_1/x"})
        FMUserDefault::setObject(QStringLiteral("v"), QString::fromLatin1(key));
    FMUserDefault::clearAll();
    EXPECT_EQ(QSettings().allKeys(), QStringList{QStringLiteral("isFirst")});
    EXPECT_EQ(onDisk(QStringLiteral("isFirst")).toString(), QStringLiteral("v"));
    EXPECT_FALSE(onDisk(QStringLiteral("myToken")).isValid());
}

TEST(Reachability, StatusTexts) {
    const struct { qint64 status; const char* text; } cases[] = {
        {-1, "Unknown"}, {0, "Not Reachable"}, {1, "Reachable via WWAN"}, {2, "Reachable via WiFi"}, {7, "Unknown"}};
    for (const auto& c : cases) EXPECT_EQ(FMReachability::statusText(c.status), QString::fromLatin1(c.text));
}

// The follower hears the current status at once and then every change, until
// its owner goes away.
TEST(Reachability, FollowerGetsCurrentStatusThenChangesUntilOwnerEnds) {
    FMReachability* reachability = FMReachability::sharedInstance();
    const qint64 initial = reachability->reachabilityStatus();
    EXPECT_GE(initial, -1);
    EXPECT_LE(initial, 2);

    auto owner = std::make_unique<QObject>();
    std::vector<qint64> heard;
    FMReachability::startMonitoring(owner.get(), [&](qint64 s) { heard.push_back(s); });
    ASSERT_EQ(heard, std::vector<qint64>{initial}) << "called once at once";

    std::vector<qint64> other;
    QObject otherOwner;
    // The list is declared before its owner and so outlives it, which matters because the callback
    // holds a reference to the list.
    FMReachability::startMonitoring(&otherOwner, [&](qint64 s) { other.push_back(s); });

    reachability->reachabilityDidChange(0);
    EXPECT_EQ(reachability->reachabilityStatus(), 0);
    reachability->reachabilityDidChange(2);
    EXPECT_EQ(heard, (std::vector<qint64>{initial, 0, 2}));

    owner.reset();
    reachability->reachabilityDidChange(1);
    EXPECT_EQ(heard.size(), 3u) << "no calls after the owner is gone";
    EXPECT_EQ(other, (std::vector<qint64>{initial, 0, 2, 1}));
    EXPECT_EQ(reachability->reachabilityStatus(), 1);

    FMReachability::startMonitoring(&otherOwner, nullptr); // nothing to call: nothing happens
    // Puts the shared status back to what it was before this test.
    reachability->reachabilityDidChange(initial);
}
