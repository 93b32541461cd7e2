// One client per profile: a second launch for the same settings and data
// folders brings the running client forward and ends; another profile gets a
// client of its own; a lock left by a client that was killed is taken over.
#include "app/FMSingleInstance.h"

#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

#include <future>
#include <memory>

namespace {

using quibtest::waitUntil;

TEST(SingleInstance, TheSecondOfAProfileAsksTheFirstToShowAndAnotherProfileRunsApart) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString profile = home.filePath("one"), other = home.filePath("two");
    auto first = std::make_unique<FMSingleInstance>(profile);
    ASSERT_TRUE(first->claim());
    QSignalSpy shown(first.get(), &FMSingleInstance::showRequested);

    FMSingleInstance second(profile);
    EXPECT_FALSE(second.claim()) << "the profile is taken";
    // The first answers from this thread's event loop: the second asks from
    // another, as it would from its own process.
    auto asked = std::async(std::launch::async, [&] { return second.askRunningToShow(); });
    ASSERT_TRUE(waitUntil([&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 15000));
    EXPECT_TRUE(asked.get());
    EXPECT_TRUE(waitUntil([&] { return shown.count() == 1; }, 10000));
    EXPECT_TRUE(first->socketName().startsWith(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/"))
        << "the socket lies in the user's own runtime folder: " << first->socketName().toStdString();

    FMSingleInstance elsewhere(other);
    EXPECT_TRUE(elsewhere.claim()) << "another profile is free";
    EXPECT_NE(elsewhere.socketName(), first->socketName());

    // Once the first ended, the profile is free again.
    first.reset();
    FMSingleInstance third(profile);
    EXPECT_TRUE(third.claim());
}

TEST(SingleInstance, NothingAnswersWhileNoClientHoldsTheProfile) {
    QTemporaryDir home;
    FMSingleInstance lonely(home.filePath("p"));
    EXPECT_FALSE(lonely.askRunningToShow(300));
}

TEST(SingleInstance, ASocketLeftByAClientThatEndedIsNoAnswerAndIsTakenOver) {
    QTemporaryDir home;
    const QString profile = home.filePath("p");
    // A socket file under the profile's name that nobody serves any more.
    auto gone = std::make_unique<QLocalServer>();
    FMSingleInstance probe(profile);
    QLocalServer::removeServer(probe.socketName());
    ASSERT_TRUE(gone->listen(probe.socketName()));
    gone->setMaxPendingConnections(0);
    // While it is there, only the system accepts connections: nothing reads.
    FMSingleInstance launch(profile);
    EXPECT_FALSE(launch.askRunningToShow(800)) << "a connection nobody answers is no running client";
    gone.reset();
    EXPECT_EQ(launch.claimOrShowRunning(2000), FMSingleInstance::Launch::Claimed);
    FMSingleInstance later(profile);
    EXPECT_FALSE(later.claim());
    auto asked = std::async(std::launch::async, [&] { return later.claimOrShowRunning(5000); });
    ASSERT_TRUE(waitUntil([&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 15000));
    EXPECT_EQ(asked.get(), FMSingleInstance::Launch::ShownRunning);
}

// The client's executable, launched as a user would twice for one profile.
class ClientLaunches : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }
    void TearDown() override {
        for (auto& p : launched)
            if (p->state() != QProcess::NotRunning) {
                if (p->processId() > 0) ::kill(pid_t(p->processId()), SIGCONT);
                p->kill();
                p->waitForFinished(3000);
            }
        // Killed clients leave their sockets' files behind.
        for (const QString& profile : profiles) QLocalServer::removeServer(FMSingleInstance(folderOf(profile)).socketName());
    }

    QProcess& launch(const QString& profile) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (const char* name : {"data", "config", "cache"})
            env.insert(QStringLiteral("XDG_%1_HOME").arg(QString::fromLatin1(name).toUpper()),
                       home.filePath(profile + "/" + name));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(QStringLiteral(QUIB_EXECUTABLE), {});
        launched.push_back(std::move(p));
        profiles.insert(profile);
        return *launched.back();
    }
    // What a launch said and how it ended, for a failure's message.
    static std::string story(QProcess& p) {
        return QStringLiteral("state %1, error %2, exit %3 (%4), said: %5")
            .arg(p.state())
            .arg(p.error())
            .arg(p.exitCode())
            .arg(p.exitStatus() == QProcess::NormalExit ? "normal" : "crashed")
            .arg(QString::fromLocal8Bit(p.readAll()))
            .toStdString();
    }
    // The profile's data folder, where a running client holds its lock.
    QString folderOf(const QString& profile) const { return home.filePath(profile + "/data/quib/quib"); }
    QString lockOf(const QString& profile) const { return folderOf(profile) + "/instance.lock"; }
    // The client runs and answers on its profile's socket (a slow start-up
    // on a busy machine included).
    // QProcess says Running only once its event loop saw the start: a client
    // that answers before that was once taken for one that is not running.
    bool running(const QString& profile, QProcess& p) {
        if (!p.waitForStarted(30000)) return false;
        FMSingleInstance probe(folderOf(profile));
        return waitUntil([&] { return p.state() == QProcess::NotRunning || probe.askRunningToShow(2000); }, 30000) &&
               p.state() == QProcess::Running;
    }

    QTemporaryDir home;
    std::vector<std::unique_ptr<QProcess>> launched;
    QSet<QString> profiles;
};

TEST_F(ClientLaunches, ASecondLaunchOfAProfileEndsAndBringsTheFirstForward) {
    QProcess& first = launch("p1");
    ASSERT_TRUE(running("p1", first)) << story(first);

    QProcess& second = launch("p1");
    ASSERT_TRUE(second.waitForFinished(20000)) << "the second launch ended";
    const QByteArray said = second.readAll();
    EXPECT_EQ(second.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains("brought to the front")) << said.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running) << "the first client goes on";

    QProcess& apart = launch("p2");
    EXPECT_TRUE(running("p2", apart)) << "a second profile has a client of its own";
}

TEST_F(ClientLaunches, ALockLeftByAKilledClientIsTakenOver) {
    QProcess& first = launch("p1");
    ASSERT_TRUE(running("p1", first)) << story(first);
    first.kill();
    ASSERT_TRUE(first.waitForFinished(5000));
    ASSERT_TRUE(QFile::exists(lockOf("p1"))) << "left behind";

    QProcess& again = launch("p1");
    ASSERT_TRUE(running("p1", again)) << "the new client runs: " << story(again);
    // It holds the profile now: a later launch is sent to it.
    QProcess& later = launch("p1");
    ASSERT_TRUE(later.waitForFinished(20000));
    const QByteArray said = later.readAll();
    EXPECT_TRUE(said.contains("brought to the front")) << said.toStdString();
    EXPECT_EQ(again.state(), QProcess::Running);
}

// A relaunch starts the new client while the old one ends: the old one still
// holds the profile and the system still accepts connections on its socket,
// but nothing answers any more. The new client waits and takes the profile
// over instead of ending with no client left.
TEST_F(ClientLaunches, AClientThatHoldsTheProfileButNoLongerAnswersHandsItOverWhenItEnds) {
    QProcess& ending = launch("p1");
    ASSERT_TRUE(running("p1", ending)) << story(ending);
    ASSERT_EQ(::kill(pid_t(ending.processId()), SIGSTOP), 0);

    QProcess& next = launch("p1");
    // Asked twice without an answer, it still waits.
    QByteArray said;
    ASSERT_TRUE(waitUntil([&] {
        said += next.readAll();
        return said.count("does not answer") >= 2 || next.state() == QProcess::NotRunning;
    }, 30000)) << said.toStdString();
    EXPECT_EQ(next.state(), QProcess::Running) << "still waiting for the profile: " << said.toStdString() << story(next);
    ending.kill();
    ASSERT_TRUE(ending.waitForFinished(5000));
    ASSERT_TRUE(running("p1", next)) << "the new client runs: " << story(next);
}

} // namespace
