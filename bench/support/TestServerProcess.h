#pragma once

// The repository's test server program, started with `arguments` for a
// benchmark that drives whole clients; ready once its output names `ready`.
// `api` is the API server's address it printed (empty when it never came up).

#include "SpinUntil.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

struct TestServerProcess {
    QProcess process;
    QString api;
    TestServerProcess(const QStringList& arguments, const QByteArray& ready) {
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(QUIB_TESTSERVER), arguments);
        QByteArray out;
        spinUntil([&] {
            process.waitForReadyRead(50);
            out += process.readAll();
            return out.contains(ready);
        }, 120000);
        const auto m = QRegularExpression("API server on (\\S+)").match(QString::fromUtf8(out));
        if (m.hasMatch()) api = m.captured(1);
    }
    ~TestServerProcess() {
        process.terminate();
        if (!process.waitForFinished(3000)) process.kill();
        process.waitForFinished();
    }
};
