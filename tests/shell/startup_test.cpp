// What a launch costs: the libraries only a later use needs (playing sound,
// the Secret Service, QR codes) come with modules loaded on that use, not
// with the executable, which links the rest as shared libraries;
// the network monitor loads after the launch's queued work and the keychain's
// worker starts after the first paint; the saved session token is gone
// before anything reads it and its removal never overtakes a newer token.
#include "ShellFixture.h"

#include "app/FMMainWindow.h"

#include "files/FMAudioDevice.h"
#include "foundation/FMModule.h"
#include "foundation/FMQRCodeCalls.h"
#include "foundation/FMReachability.h"
#include "security/FMCrypto.h"
#include "security/FMKeychainCalls.h"
#include "security/FMModule.h"
#include "security/JXKeyChainStore.h"
#include "security/JXSecurityUtil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <openssl/evp.h>

using namespace shelltest;

namespace {

QString mappedLibraries() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? QString::fromLatin1(maps.readAll()) : QString();
}

// Runs one disabled test of this program in a fresh process, where whatever
// it checks is used for the first time; passes when that test passes.
void runChildTest(const char* test) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=") + QString::fromLatin1(test)});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
}

} // namespace

QString linkedLibraries() {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(QUIB_EXECUTABLE)});
    if (!ldd.waitForFinished(20000) || ldd.exitCode() != 0) return {};
    return QString::fromLocal8Bit(ldd.readAllStandardOutput());
}

TEST(StartUpLibraries, TheExecutableBringsNoLibraryOnlyALaterUseNeeds) {
    const QString launched = linkedLibraries();
    ASSERT_TRUE(launched.contains("libQt6Widgets")) << launched;
    const QStringList later = {"libQt6Multimedia", "libpulse", "libsndfile", "libsecret-1", "libgio-2.0",
                               "libZXing", "libqrencode"};
    for (const QString& library : later)
        EXPECT_FALSE(launched.contains(library)) << library.toStdString() << " is mapped by every launch";
}

// The crypto library, SQLite, protobuf and the AMR codec are the system's
// shared libraries, linked as usual: their security updates reach the
// client without a rebuild, and a missing one is the loader's error.
TEST(StartUpLibraries, TheExecutableLinksTheSystemsSharedLibraries) {
    const QString launched = linkedLibraries();
    ASSERT_TRUE(launched.contains("libQt6Widgets")) << launched;
    for (const char* library : {"libcrypto.so", "libsqlite3.so", "libprotobuf.so", "libopencore-amrnb.so"})
        EXPECT_TRUE(launched.contains(QLatin1String(library))) << library << " is not linked:\n"
                                                               << launched.toStdString();
    EXPECT_FALSE(launched.contains("not found")) << launched.toStdString();
}

// The crypto calls work, the variadic key maker's included, and the library
// is mapped before any of them.
TEST(StartUpLibraries, TheCryptoLibraryIsMappedAndItsCallsWork) {
    EXPECT_TRUE(mappedLibraries().contains(QLatin1String("libcrypto.so")));
    EXPECT_EQ(FMCrypto::digest("MD5", "abc").toHex(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(FMCrypto::hmac("SHA256", "key", "The quick brown fox jumps over the lazy dog").toHex(),
              "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
    const JXKeyRef key = JXSecurityUtil::sharedManager()->getRSAPrivateKey();
    ASSERT_TRUE(key.get());
    EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 1024);
    EXPECT_TRUE(FMCrypto::hasPrivateKey(key.get()));
}

TEST(StartUpLibraries, EachModuleIsFoundAndBringsItsLibrariesOnFirstUse) {
    const struct {
        const char* module;
        const char* entry;
        const char* library; // mapped once the module is
    } cases[] = {
        {"quib_sound.so", kFMAudioDeviceCallsGetter, "libpulse"},
        {"quib_keychain.so", kFMKeychainCallsGetter, "libsecret-1"},
        {"quib_qrcode.so", kFMQRCodeCallsGetter, "libZXing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        QFunctionPointer entry = FMModule::resolve(QString::fromLatin1(c.module), c.entry);
        ASSERT_TRUE(entry);
        EXPECT_TRUE(mappedLibraries().contains(QLatin1String(c.library)));
    }
    const auto* sound = FMModule::callTable<FMAudioDeviceCalls>(QStringLiteral("quib_sound.so"),
                                                                kFMAudioDeviceCallsGetter, kFMAudioDeviceCallsVersion);
    ASSERT_TRUE(sound);
    EXPECT_TRUE(sound->open && sound->close && sound->listen && sound->load && sound->play && sound->pause &&
                sound->stop && sound->isPlaying && sound->clear);
    const auto* calls = FMModule::callTable<FMKeychainCalls>(QStringLiteral("quib_keychain.so"),
                                                             kFMKeychainCallsGetter, kFMKeychainCallsVersion);
    ASSERT_TRUE(calls);
    EXPECT_TRUE(calls->store && calls->lookup && calls->release && calls->clear);
    const auto* qr = FMModule::callTable<FMQRCodeCalls>(QStringLiteral("quib_qrcode.so"), kFMQRCodeCallsGetter,
                                                        kFMQRCodeCallsVersion);
    ASSERT_TRUE(qr);
    EXPECT_TRUE(qr->encode && qr->decode && qr->release);
    EXPECT_TRUE(mappedLibraries().contains(QLatin1String("libqrencode")));

    EXPECT_FALSE(FMModule::resolve(QStringLiteral("quib_sound.so"), "no_such_entry"));
    EXPECT_FALSE(FMModule::resolve(QStringLiteral("quib_no_such_module.so"), kFMAudioDeviceCallsGetter));
    EXPECT_FALSE(FMModule::resolve(QStringLiteral("../quib_sound.so"), kFMAudioDeviceCallsGetter))
        << "module names are plain file names";
}

// A module whose table is of another version than this build's is refused,
// whichever way the versions differ; the loaded modules carry this build's.
TEST(StartUpLibraries, AModuleOfAnotherCallTableVersionIsRefused) {
    const uint32_t expected = kFMAudioDeviceCallsVersion;
    const struct {
        const char* name;
        bool table;
        uint32_t found;
        bool accepted;
    } cases[] = {
        {"same version", true, expected, true},
        {"older module", true, expected - 1, false},
        {"newer module", true, expected + 1, false},
        {"no table", false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FMModule::accepts(QStringLiteral("quib_sound.so"), c.table ? &c.found : nullptr, expected),
                  c.accepted);
    }
    using Getter = const FMAudioDeviceCalls* (*)();
    const auto getter = reinterpret_cast<Getter>(FMModule::resolve(QStringLiteral("quib_sound.so"),
                                                                   kFMAudioDeviceCallsGetter));
    ASSERT_TRUE(getter);
    EXPECT_EQ(getter()->version, kFMAudioDeviceCallsVersion);
}

// Only an executable with the build tree's marker next to it looks in the
// build tree; any other looks in the installed library folder alone.
TEST(StartUpLibraries, OnlyTheBuildTreesExecutablesLookInTheBuildTree) {
    const QString ownFolders = FMModule::searchFolders(QCoreApplication::applicationDirPath()).join('|');
    EXPECT_EQ(ownFolders, QDir::cleanPath(QStringLiteral(QUIB_MODULE_BUILD_DIR)));

    QTemporaryDir installed, marked, badlyMarked;
    const auto mark = [](const QTemporaryDir& dir, const QByteArray& text) {
        QFile marker(dir.filePath(QString::fromLatin1(FMModule::kBuildTreeMarker)));
        return marker.open(QIODevice::WriteOnly) && marker.write(text) == text.size();
    };
    ASSERT_TRUE(mark(marked, "/some/build/src\n"));
    ASSERT_TRUE(mark(badlyMarked, "relative/src"));
    const QStringList fromInstalled = FMModule::searchFolders(installed.path());
    ASSERT_EQ(fromInstalled.size(), 1);
    EXPECT_TRUE(fromInstalled.first().endsWith(QStringLiteral("/quib"))) << fromInstalled.first().toStdString();
    EXPECT_FALSE(fromInstalled.first().startsWith(QStringLiteral(QUIB_MODULE_BUILD_DIR)));
    EXPECT_EQ(FMModule::searchFolders(marked.path()), QStringList{QStringLiteral("/some/build/src")});
    EXPECT_EQ(FMModule::searchFolders(badlyMarked.path()), QStringList());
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

// The keychain's worker (its module, libraries and D-Bus connection) starts
// only once the window has been painted: a call the launch makes waits
// until then, and is answered after it.
TEST_F(ShellTest, TheKeychainsWorkerStartsAfterTheWindowsFirstPaint) {
    app = std::make_unique<AppDelegate>();
    app->applicationDidFinishLaunching();
    ASSERT_TRUE(app->window());
    bool painted = false, answered = false, answeredBeforePaint = false;
    QObject::connect(app->window(), &FMMainWindow::firstPainted, [&] { painted = true; });
    QObject context;
    JXKeyChainStore::loadAsync(QStringLiteral("quib.test.startup.held"), &context, [&](const QVariant&) {
        answered = true;
        answeredBeforePaint = !painted;
    });
    ASSERT_TRUE(waitUntil([&] { return answered; }, 10000));
    EXPECT_TRUE(painted);
    EXPECT_FALSE(answeredBeforePaint);
}

// The network monitor (a plugin scan and a system-bus attempt) is loaded
// after what the launch already queued, its screens among it: the first
// use answers "unknown" at once and the monitor's reading follows. A fresh
// process, so this is the first use.
TEST(StartUpNetworkWatch, TheMonitorLoadsAfterTheQueuedWorkAndAReportedStatusStands) {
    runChildTest("StartUpNetworkWatchChild.DISABLED_FirstUse");
}

// Run only as the child of the test above.
TEST(StartUpNetworkWatchChild, DISABLED_FirstUse) {
    const auto monitorMapped = [] { return mappedLibraries().contains(QLatin1String("/networkinformation/")); };
    ASSERT_FALSE(monitorMapped());
    std::vector<qint64> heard;
    QObject owner;
    FMReachability::startMonitoring(&owner, [&](qint64 s) { heard.push_back(s); });
    EXPECT_EQ(heard, std::vector<qint64>{FMReachability::StatusUnknown}) << "answered at once";
    EXPECT_FALSE(monitorMapped()) << "the first use does not wait for the monitor";

    // Work queued after the first use still runs before the monitor loads.
    bool queuedRan = false, monitorBeforeQueued = true;
    QTimer::singleShot(0, [&] {
        queuedRan = true;
        monitorBeforeQueued = monitorMapped();
    });
    // A status reported meanwhile is not overwritten by the first reading.
    FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusNotReachable);
    for (int i = 0; i < 20 && !monitorMapped(); ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(queuedRan);
    EXPECT_FALSE(monitorBeforeQueued);
    EXPECT_TRUE(monitorMapped()) << "loaded once the queue is through";
    EXPECT_EQ(FMReachability::sharedInstance()->reachabilityStatus(), FMReachability::StatusNotReachable);
    EXPECT_EQ(heard, (std::vector<qint64>{FMReachability::StatusUnknown, FMReachability::StatusNotReachable}));
}
