// What a launch costs: the libraries only a later use needs (playing sound,
// the Secret Service) come with modules loaded on that use, not with the
// executable; the saved session token is gone before anything reads it and
// its removal never overtakes a newer token.
#include "ShellFixture.h"

#include "files/FMAudioDevice.h"
#include "security/FMKeychainCalls.h"
#include "security/FMModule.h"
#include "security/JXKeyChainStore.h"

#include <QFile>
#include <QProcess>

using namespace shelltest;

namespace {

QString mappedLibraries() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? QString::fromLatin1(maps.readAll()) : QString();
}

} // namespace

TEST(StartUpLibraries, TheExecutableBringsNeitherTheSoundNorTheKeychainLibraries) {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(QUIB_EXECUTABLE)});
    ASSERT_TRUE(ldd.waitForFinished(20000));
    ASSERT_EQ(ldd.exitCode(), 0) << ldd.readAllStandardError().toStdString();
    const QString launched = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    ASSERT_TRUE(launched.contains("libQt6Widgets")) << launched;
    for (const char* library : {"libQt6Multimedia", "libpulse", "libsndfile", "libsecret-1", "libgio-2.0",
                                "libprotobuf.so", "libsqlite3"})
        EXPECT_FALSE(launched.contains(QLatin1String(library))) << library << " is mapped by every launch";
}

TEST(StartUpLibraries, EachModuleIsFoundAndBringsItsLibrariesOnFirstUse) {
    const struct {
        const char* module;
        const char* entry;
        const char* library; // mapped once the module is
    } cases[] = {
        {"quib_sound.so", kFMAudioDeviceSinkMaker, "libQt6Multimedia"},
        {"quib_keychain.so", kFMKeychainCallsGetter, "libsecret-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        QFunctionPointer entry = FMModule::resolve(QString::fromLatin1(c.module), c.entry);
        ASSERT_TRUE(entry);
        EXPECT_TRUE(mappedLibraries().contains(QLatin1String(c.library)));
    }
    const auto calls = reinterpret_cast<FMKeychainCallsGetter>(
        FMModule::resolve(QStringLiteral("quib_keychain.so"), kFMKeychainCallsGetter))();
    ASSERT_TRUE(calls);
    EXPECT_TRUE(calls->store && calls->lookup && calls->release && calls->clear);

    EXPECT_FALSE(FMModule::resolve(QStringLiteral("quib_sound.so"), "no_such_entry"));
    EXPECT_FALSE(FMModule::resolve(QStringLiteral("quib_no_such_module.so"), kFMAudioDeviceSinkMaker));
    EXPECT_FALSE(FMModule::resolve(QStringLiteral("../quib_sound.so"), kFMAudioDeviceSinkMaker))
        << "module names are plain file names";
}

// The launch clears "myToken" in memory at once and in the keychain through
// the keychain's worker: nothing reads the old token, and a sign-in's new
// token, written after the launch, is the one the keychain keeps.
TEST_F(ShellTest, TheLaunchClearsTheSavedTokenBeforeAnyReadAndNeverAfterANewOne) {
    if (!qEnvironmentVariableIsSet("QUIB_TEST_KEYRING")) GTEST_SKIP() << "no test Secret Service";
    JXSessionSecrets::setUseKeychain(true);
    JXSessionSecrets::setServicePrefix(QStringLiteral("quib.test.startup"));
    const QString item = JXSessionSecrets::serviceName(QString::fromLatin1(JXSessionSecrets::kToken));
    const struct {
        const char* name;
        QString signedInToken; // empty: no sign-in after the launch
    } cases[] = {{"launch only", {}}, {"a sign-in right after the launch", QStringLiteral("token-of-this-run")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JXKeyChainStore::save(item, QStringLiteral("token-of-the-last-run"));
        JXSessionSecrets::forgetCache();
        app.reset();
        AppWiring::uninstall();
        launch();
        // No wait for the keychain: the old token is already unreadable.
        EXPECT_EQ(JXSessionSecrets::value(JXSessionSecrets::kToken), QString());
        if (!c.signedInToken.isEmpty())
            JXSessionSecrets::setValue(QString::fromLatin1(JXSessionSecrets::kToken), c.signedInToken);
        JXKeyChainStore::waitForPending();
        EXPECT_EQ(JXKeyChainStore::load(item).toString(), c.signedInToken);
    }
    JXKeyChainStore::deleteKeyData(item);
    JXSessionSecrets::setServicePrefix(QString());
    JXSessionSecrets::setUseKeychain(false);
}
