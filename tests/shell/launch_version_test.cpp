// The client's executable names the version it carries in what it sends:
// the login window's first request, to the API address of the server list
// in its documents folder, has it as "clientVersion".
#include "api/TestApiServer.h"
#include "app/FMSingleInstance.h"
#include "foundation/versionManage.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(LaunchedClient, NamesTheVersionItCarriesInItsRequests) {
    quibtest::TestApiServer api;
    ASSERT_TRUE(api.start());
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QDir().mkpath(home.filePath("Documents"));
    QFile list(home.filePath("Documents/serverList.plist"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array><string>" +
               api.apiBaseUrl().toUtf8() + "</string></array></plist>\n");
    list.close();

    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    for (const char* name : {"DATA", "CONFIG", "CACHE"})
        env.insert(QStringLiteral("XDG_%1_HOME").arg(QLatin1String(name)), home.filePath(QLatin1String(name).toString()));
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QStringLiteral(QUIB_EXECUTABLE), {});
    ASSERT_TRUE(client.waitForStarted(30000));
    const bool asked = quibtest::waitUntil([&] { return !api.requestsFor("config").isEmpty(); }, 60000);
    client.kill();
    client.waitForFinished(5000);
    // A killed client leaves its socket's file behind.
    QLocalServer::removeServer(FMSingleInstance(home.filePath("DATA/quib/quib")).socketName());
    ASSERT_TRUE(asked) << "the login window asked for the configuration: " << client.readAll().toStdString();

    const QString version = versionManage::builtVersion();
    EXPECT_FALSE(version.isEmpty());
    EXPECT_EQ(api.requestsFor("config").first().header("clientVersion"), version);
}
