// The functions of scripts/run-demo.sh (scripts/demo-lib.sh), run by bash
// against temporary folders and processes of this test: the documents
// folder it finds is the one the client reads its server list from, the
// demo clients it counts are the live processes of the client program with
// a profile of the demo (a relaunched one and one whose program was rebuilt
// included), the last one to end ends the servers (the script on its way
// out, or the watcher it starts beside them), and as root it switches the
// browser engine's sandbox off.
#include "foundation/versionManage.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The data folder need not exist: the path is cleaned, not resolved.
const QString kLib = QDir::cleanPath(QStringLiteral(QUIB_TEST_DATA_DIR "/../../../scripts/demo-lib.sh"));

// What a function of the library prints when bash runs it with `env`.
QString runLib(const QProcessEnvironment& env, const QStringList& call, int* exitCode = nullptr) {
    QProcess bash;
    bash.setProcessEnvironment(env);
    bash.start(QStringLiteral("bash"), QStringList{"-c", "source \"$1\"; shift; \"$@\"", "bash", kLib} + call);
    if (!bash.waitForFinished(60000)) {
        bash.kill();
        bash.waitForFinished();
    }
    if (exitCode) *exitCode = bash.exitCode();
    return QString::fromLocal8Bit(bash.readAllStandardOutput()).trimmed();
}

bool write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// The variables of this process, set or unset for the span of a scope.
class Variables {
public:
    ~Variables() {
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            if (it.value().isNull()) qunsetenv(it.key());
            else qputenv(it.key(), it.value());
        }
    }
    void set(const char* name, const QString& value) {
        keep(name);
        if (value.isNull()) qunsetenv(name);
        else qputenv(name, value.toLocal8Bit());
    }

private:
    void keep(const char* name) {
        if (!m_saved.contains(name)) m_saved.insert(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
    }
    QHash<const char*, QByteArray> m_saved;
};

TEST(DemoScripts, TheDocumentsFolderIsTheOneTheClientReadsItsServerListFrom) {
    struct Case {
        const char* name;
        QByteArray userDirs; // null: no user-dirs.dirs
        bool ownConfigFolder; // XDG_CONFIG_HOME set, else ~/.config
        QString expected;     // below the home folder ("~/"), or absolute
    };
    const QList<Case> cases{
        {"no user-dirs.dirs", QByteArray(), false, "~/Documents"},
        {"quoted, below the home", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", false,
         "~/Dokumente"},
        {"absolute with a trailing slash", "XDG_DOCUMENTS_DIR=\"/srv/papers/\"\n", false, "/srv/papers"},
        {"unquoted", "XDG_DOCUMENTS_DIR=$HOME/Papers\n", false, "~/Papers"},
        {"the last line counts", "XDG_DOCUMENTS_DIR=\"$HOME/First\"\nXDG_DOCUMENTS_DIR=\"$HOME/Second\"", false,
         "~/Second"},
        {"other folders only", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", false, "~/Documents"},
        {"a comment", "# XDG_DOCUMENTS_DIR=\"$HOME/Commented\"\n", false, "~/Documents"},
        {"an empty value", "XDG_DOCUMENTS_DIR=\n", false, "~/Documents"},
        {"in the configured folder", "XDG_DOCUMENTS_DIR=\"$HOME/Configured\"\n", true, "~/Configured"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString home = root.filePath("home");
        QDir().mkpath(home);
        const QString config = c.ownConfigFolder ? root.filePath("config") : home + "/.config";
        if (!c.userDirs.isNull()) ASSERT_TRUE(write(config + "/user-dirs.dirs", c.userDirs));

        Variables vars;
        vars.set("HOME", home);
        vars.set("XDG_CONFIG_HOME", c.ownConfigFolder ? config : QString());
        versionManage::setDocumentsDirectory(QString());
        const QString expected = c.expected.startsWith("~/") ? home + c.expected.mid(1) : c.expected;
        EXPECT_EQ(versionManage::documentsDirectory(), expected) << "the client";
        EXPECT_EQ(runLib(QProcessEnvironment::systemEnvironment(), {"documents_folder"}), expected) << "the script";
    }
}

// Processes standing in for clients: a copy of a program that only waits,
// named as the client, started with a profile's configuration folder.
class DemoProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        demo = QDir(root.path()).canonicalPath() + "/build/demo";
        client = QDir(root.path()).canonicalPath() + "/build/src/quib";
        QDir().mkpath(demo);
        QDir().mkpath(QFileInfo(client).path());
        ASSERT_TRUE(QFile::copy(waiter, client));
        QFile::setPermissions(client, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        serversProgram = QDir(root.path()).canonicalPath() + "/build/tools/testserver/quib-testserver";
        QDir().mkpath(QFileInfo(serversProgram).path());
        ASSERT_TRUE(QFile::copy(waiter, serversProgram));
        QFile::setPermissions(serversProgram, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override {
        const QList<qint64> left = started;
        for (qint64 pid : left) end(pid);
    }

    QProcessEnvironment profileEnvironment(const QString& config) const {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config);
        return env;
    }
    QString profileConfig(const QString& profile) const { return demo + "/profile-" + profile + "/config"; }

    // A process of `program` that lives until ended, detached as a relaunch is.
    qint64 start(const QString& program, const QString& config) {
        QProcess p;
        p.setProgram(program);
        p.setArguments({"600"});
        p.setProcessEnvironment(profileEnvironment(config));
        // Not holding the test's output open: whoever reads it waits for its end.
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        qint64 pid = 0;
        if (!p.startDetached(&pid)) ADD_FAILURE() << "cannot start " << program.toStdString();
        started << pid;
        return pid;
    }
    // Whether `p` ended within `ms` (an end the event loop saw already included).
    static bool ended(QProcess& p, int ms) { return p.state() == QProcess::NotRunning || p.waitForFinished(ms); }
    void end(qint64 pid) {
        ::kill(pid_t(pid), SIGKILL);
        quibtest::waitUntil([&] { return ::kill(pid_t(pid), 0) != 0; }, 5000);
        started.removeAll(pid);
    }

    QStringList clients(const QString& profile = QString()) {
        QStringList call{"demo_clients", client, demo};
        if (!profile.isEmpty()) call << profile;
        QStringList pids = runLib(QProcessEnvironment::systemEnvironment(), call).split('\n', Qt::SkipEmptyParts);
        pids.sort();
        return pids;
    }
    static QStringList pids(QList<qint64> list) {
        QStringList out;
        for (qint64 p : list) out << QString::number(p);
        out.sort();
        return out;
    }

    const QString waiter = QStringLiteral("/bin/sleep");
    QTemporaryDir root;
    QString demo;
    QString client;
    QString serversProgram; // a waiting program named as the servers'
    QList<qint64> started;
};

TEST_F(DemoProcesses, TheClientsCountedAreTheLiveProcessesOfTheClientProgramWithAProfileOfTheDemo) {
    const qint64 one = start(client, profileConfig("1"));
    const qint64 two = start(client, profileConfig("2"));
    start(client, root.filePath("elsewhere/config"));    // another folder: not the demo's
    start(client, profileConfig("1") + "/more");          // not a profile's folder
    start(waiter, profileConfig("1"));                    // another program
    ASSERT_TRUE(quibtest::waitUntil([&] { return clients() == pids({one, two}); }, 10000)) << clients().join(' ').toStdString();
    EXPECT_EQ(clients("1"), pids({one}));
    EXPECT_EQ(clients("2"), pids({two}));
    EXPECT_EQ(clients("3"), QStringList());

    // A sign-out: the client starts its successor and ends; the successor counts.
    const qint64 relaunched = start(client, profileConfig("1"));
    end(one);
    EXPECT_EQ(clients("1"), pids({relaunched}));

    // The program rebuilt under a running client: it still counts, and so
    // does one of the new program.
    ASSERT_TRUE(QFile::remove(client));
    ASSERT_TRUE(QFile::copy(waiter, client));
    QFile::setPermissions(client, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const qint64 rebuilt = start(client, profileConfig("2"));
    EXPECT_EQ(clients(), pids({relaunched, two, rebuilt}));

    for (qint64 pid : {relaunched, two, rebuilt}) end(pid);
    EXPECT_EQ(clients(), QStringList());
}

TEST_F(DemoProcesses, TheLastClientToEndEndsTheServersAndARelaunchedOneIsWaitedFor) {
    struct Case {
        const char* name;
        QStringList profilesAlive; // clients alive when profile 1's client ended
        const char* wait;          // leave_demo's WAIT
        bool returnsAtOnce;
        bool serversEnd;           // once every client named above has ended
        bool pidFileKept;
        bool serversProgram = true; // false: the recorded pid is another program's (servers ended before)
    };
    const QList<Case> cases{
        {"no other client", {}, "yes", true, true, false},
        {"another profile's client", {"2"}, "yes", true, false, true},
        {"this profile relaunched", {"1"}, "yes", false, true, false},
        {"interrupted while this profile's relaunched one lives", {"1"}, "no", true, false, true},
        {"the recorded pid taken by another program", {}, "yes", true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess servers;
        servers.start(c.serversProgram ? serversProgram : waiter, {"600"});
        ASSERT_TRUE(servers.waitForStarted());
        const QString pidFile = demo + "/testserver.pid";
        ASSERT_TRUE(write(pidFile, QByteArray::number(servers.processId())));
        QList<qint64> alive;
        for (const QString& profile : c.profilesAlive) alive << start(client, profileConfig(profile));
        ASSERT_TRUE(quibtest::waitUntil([&] { return clients().size() == alive.size(); }, 10000));

        QProcess leave;
        leave.start("bash", {"-c", "source \"$1\"; shift; \"$@\"", "bash", kLib, "leave_demo", client, demo, "1",
                             pidFile, c.wait});
        ASSERT_TRUE(leave.waitForStarted());
        const bool returned = ended(leave, 3000);
        EXPECT_EQ(returned, c.returnsAtOnce);
        if (!returned) {
            EXPECT_EQ(servers.state(), QProcess::Running) << "the servers wait for the relaunched client";
            for (qint64 pid : alive) end(pid);
            EXPECT_TRUE(ended(leave, 15000)) << "the relaunched client ended";
        }
        EXPECT_EQ(ended(servers, c.serversEnd ? 5000 : 500), c.serversEnd);
        EXPECT_EQ(QFile::exists(pidFile), c.pidFileKept);
        for (qint64 pid : alive) end(pid);
        servers.kill();
        servers.waitForFinished();
        QFile::remove(pidFile);
    }
}

TEST_F(DemoProcesses, TheServersStartDetachedInASessionOfTheirOwnAndOutliveTheScriptAndItsChildren) {
    const QString pidFile = demo + "/testserver.pid";
    const QString log = demo + "/testserver.log";
    // The script's stand-in: starts the servers, tells its own pid, then
    // waits until its children are ended, as a desktop's stop or a closed
    // terminal ends a client's script.
    QProcess script;
    script.start("bash", {"-c", "source \"$1\"; shift; start_detached \"$@\"; echo $$; exec sleep 600", "bash", kLib,
                          pidFile, log, serversProgram, "600"});
    ASSERT_TRUE(script.waitForStarted());
    ASSERT_TRUE(quibtest::waitUntil([&] { return script.canReadLine(); }, 10000));
    const qint64 scriptPid = script.readLine().trimmed().toLongLong();
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const qint64 servers = f.readAll().trimmed().toLongLong();
    ASSERT_GT(servers, 0);
    started << servers;

    const auto field = [](qint64 pid, int n) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) return qint64(-1);
        const QByteArray text = stat.readAll();
        // After the program's name in parentheses: state, ppid, pgrp, session.
        return text.mid(text.lastIndexOf(')') + 2).split(' ').value(n).toLongLong();
    };
    EXPECT_NE(field(servers, 1), scriptPid) << "no child of the script";
    // Its own session and program once it has started running them.
    EXPECT_TRUE(quibtest::waitUntil([&] { return field(servers, 3) == servers; }, 5000)) << "a session of its own";
    EXPECT_TRUE(QFile::exists(log));
    int exitCode = -1;
    EXPECT_TRUE(quibtest::waitUntil(
        [&] {
            runLib(QProcessEnvironment::systemEnvironment(), {"is_demo_servers", QString::number(servers)}, &exitCode);
            return exitCode == 0;
        },
        5000))
        << "the servers' program";
    runLib(QProcessEnvironment::systemEnvironment(), {"is_demo_servers", QString::number(scriptPid)}, &exitCode);
    EXPECT_NE(exitCode, 0) << "another program";

    // The script and its children ended: the servers live on.
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(scriptPid));
    if (children.open(QIODevice::ReadOnly))
        for (const QByteArray& child : children.readAll().split(' '))
            if (child.trimmed().toLongLong() > 0) ::kill(pid_t(child.trimmed().toLongLong()), SIGTERM);
    ::kill(pid_t(scriptPid), SIGTERM);
    ASSERT_TRUE(ended(script, 5000));
    EXPECT_EQ(::kill(pid_t(servers), 0), 0);
}

TEST_F(DemoProcesses, TheWatcherEndsTheServersOnceNoClientHasRunForItsGraceHoweverTheClientsEnded) {
    QProcess servers;
    servers.start(serversProgram, {"600"});
    ASSERT_TRUE(servers.waitForStarted());
    const QString pidFile = demo + "/testserver.pid";
    ASSERT_TRUE(write(pidFile, QByteArray::number(servers.processId())));
    const qint64 first = start(client, profileConfig("1"));
    ASSERT_TRUE(quibtest::waitUntil([&] { return clients() == pids({first}); }, 10000));

    QProcess watcher;
    watcher.start("bash", {"-c", "source \"$1\"; shift; watch_demo \"$@\"", "bash", kLib, client, demo, pidFile, "1"});
    ASSERT_TRUE(watcher.waitForStarted());
    EXPECT_FALSE(ended(servers, 3000)) << "a client runs";

    // A sign-out: the successor starts, the first ends; no script is told.
    const qint64 relaunched = start(client, profileConfig("1"));
    end(first);
    EXPECT_FALSE(ended(servers, 3000)) << "the relaunched client runs";
    EXPECT_EQ(watcher.state(), QProcess::Running);

    end(relaunched);
    EXPECT_TRUE(ended(servers, 10000)) << "no client left";
    EXPECT_TRUE(ended(watcher, 5000));
    EXPECT_FALSE(QFile::exists(pidFile));

    // Servers ended another way: the watcher ends without touching the
    // process that has their pid now.
    QProcess other;
    other.start(waiter, {"600"});
    ASSERT_TRUE(other.waitForStarted());
    ASSERT_TRUE(write(pidFile, QByteArray::number(other.processId())));
    QProcess late;
    late.start("bash", {"-c", "source \"$1\"; shift; watch_demo \"$@\"", "bash", kLib, client, demo, pidFile, "1"});
    EXPECT_TRUE(ended(late, 5000));
    EXPECT_EQ(other.state(), QProcess::Running);
    other.kill();
    other.waitForFinished();
}

TEST(DemoScripts, AsRootTheBrowserEnginesSandboxIsSwitchedOffUnlessTheUserSetTheSwitch) {
    struct Case {
        const char* uid;
        QString variable; // null: unset
        QString printed;
    };
    const QList<Case> cases{
        {"0", QString(), "QTWEBENGINE_DISABLE_SANDBOX=1"},
        {"0", "", ""},
        {"0", "1", ""},
        {"1000", QString(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.uid) + " " + (c.variable.isNull() ? "unset" : c.variable.toStdString()));
        auto env = QProcessEnvironment::systemEnvironment();
        env.remove("QTWEBENGINE_DISABLE_SANDBOX");
        if (!c.variable.isNull()) env.insert("QTWEBENGINE_DISABLE_SANDBOX", c.variable);
        EXPECT_EQ(runLib(env, {"engine_sandbox_switch", c.uid}), c.printed);
    }
}

} // namespace
