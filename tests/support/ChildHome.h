#pragma once

// A child process a test starts (this test executable run again) works in
// its parent's temporary home: the parent's database, caches and user
// defaults, never a home of its own.

#include "foundation/FMFileManager.h"
#include "support/TempHome.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QString>

#include <utility>
#include <vector>

namespace quibtest {

inline void useParentHome(const QString& home) {
    QDir(tempHome().root).removeRecursively();
    for (const char* name : {"data", "cache", "config"}) {
        const QByteArray var = QByteArray("XDG_") + QByteArray(name).toUpper() + "_HOME";
        qputenv(var.constData(), (home + "/" + name).toLocal8Bit());
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home + "/config");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home + "/config");
    FMFileManager::sharedManager()->setLibraryRootPath(QString());
    FMFileManager::sharedManager()->setCacheRootPath(QString());
    FMFileManager::sharedManager()->setFileCachePath(QString());
}

// This test executable run again as the child test `test`, with `vars` in
// its environment and its errors on the parent's; killed as a crash kills
// the application: without a word of warning.
class ChildTest {
public:
    ChildTest(const QString& test, const std::vector<std::pair<const char*, QString>>& vars) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : vars) env.insert(QString::fromLatin1(name), value);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + test});
        m_started = m_process.waitForStarted(10000);
    }
    ~ChildTest() { kill(); }
    bool started() const { return m_started; }
    // Whether it said `word` before it ended or two minutes went by.
    bool says(const QByteArray& word) {
        QDeadlineTimer deadline(120000);
        while (!m_said.contains(word) && !deadline.hasExpired() && m_process.state() == QProcess::Running)
            if (m_process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)))) readSaid();
        return m_said.contains(word);
    }
    // What it wrote on its output so far.
    const QByteArray& said() {
        readSaid();
        return m_said;
    }
    // How it ended: a crash when the kill ended it.
    QProcess::ExitStatus kill() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
        readSaid();
        return m_process.exitStatus();
    }

private:
    void readSaid() { m_said += m_process.readAllStandardOutput(); }
    QProcess m_process;
    QByteArray m_said;
    bool m_started = false;
};

} // namespace quibtest
