// The test server program's kept state (--state DIR): the demo is seeded
// into it once, a restart reads it back instead of seeding again, and a
// state it cannot read stops it without being written over.
#include "DemoClients.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace democlients;

namespace {

// Runs the server until it printed `marker`, then kills it; answers its output.
QByteArray runUntil(const QStringList& args, const QByteArray& marker, int* exitCode = nullptr) {
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral(QUIB_TESTSERVER), args);
    if (!server.waitForStarted(5000)) return {};
    QByteArray out;
    waitUntil([&] {
        out += server.readAll();
        return out.contains(marker) || server.state() == QProcess::NotRunning;
    }, 15000);
    if (server.state() != QProcess::NotRunning) {
        // Past the write made at start (after the marker: a slow machine may
        // take seconds), then gone without warning.
        if (args.contains(QStringLiteral("--state")))
            waitUntil([&] {
                out += server.readAll();
                return out.contains("State written to") || server.state() == QProcess::NotRunning;
            }, 15000);
        server.kill();
    }
    server.waitForFinished(5000);
    out += server.readAll();
    if (exitCode) *exitCode = server.exitStatus() == QProcess::NormalExit ? server.exitCode() : -1;
    return out;
}

QJsonObject partsOf(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object().value("parts").toObject();
}

TEST(ServerState, TheDemoIsSeededOnceAndReadBackAfterAKill) {
    QTemporaryDir dir;
    const QStringList args{"--demo", "--demo-chats", "--state", dir.filePath("server")};
    const QString file = dir.filePath("server/state.json");

    const QByteArray first = runUntil(args, "Demo chats");
    ASSERT_TRUE(first.contains("Demo chats: friends")) << first.toStdString();
    const QJsonObject seeded = partsOf(file);
    ASSERT_FALSE(seeded.isEmpty()) << "written at start";
    EXPECT_EQ(QFile(file).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0) << "the owner's only";

    const QByteArray second = runUntil(args, "Demo chats");
    EXPECT_TRUE(second.contains("restored")) << second.toStdString();
    EXPECT_TRUE(second.contains("Demo chats: kept")) << second.toStdString();
    const QJsonObject kept = partsOf(file);
    // One group, the same messages, the same friendships: nothing twice.
    EXPECT_EQ(kept.value("rooms").toObject().value("rooms").toArray().size(), 1);
    EXPECT_EQ(kept.value("im").toObject().value("log"), seeded.value("im").toObject().value("log"));
    EXPECT_EQ(kept.value("friends"), seeded.value("friends"));
    EXPECT_EQ(kept.value("uploads"), seeded.value("uploads"));
    EXPECT_EQ(kept.value("accounts").toObject().value("accounts"), seeded.value("accounts").toObject().value("accounts"));
}

TEST(ServerState, AStateItCannotReadStopsTheServerAndIsKept) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("server"));
    const QString file = dir.filePath("server/state.json");
    for (const QByteArray& bad : {QByteArray("{\"format\": 1, \"parts\": {"), QByteArray("[1, 2]"),
                                  QByteArray("{\"format\": 99, \"parts\": {}}")}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bad);
        f.close();
        int code = 0;
        const QByteArray out = runUntil({"--demo", "--state", dir.filePath("server")}, "Demo account", &code);
        EXPECT_EQ(code, 1) << out.toStdString();
        EXPECT_TRUE(out.contains("state.json")) << out.toStdString();
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), bad) << "not written over";
    }
}

} // namespace
