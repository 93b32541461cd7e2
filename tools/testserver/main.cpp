// The service's side for local try-outs on 127.0.0.1.
//   quib-testserver --im-port 5666
#include "im/TestIMServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("quib-testserver");

    QCommandLineParser parser;
    parser.setApplicationDescription("Local IM server for quib desktop.");
    parser.addHelpOption();
    const QCommandLineOption imPort("im-port", "Port of the IM server (0 = any free port).", "port", "0");
    parser.addOption(imPort);
    parser.process(app);

    QTextStream out(stdout);
    quibtest::TestIMServer im;
    if (!im.start(static_cast<quint16>(parser.value(imPort).toUInt()))) {
        QTextStream(stderr) << "cannot listen on 127.0.0.1:" << parser.value(imPort) << "\n";
        return 1;
    }
    out << "IM server on 127.0.0.1:" << im.port() << Qt::endl;
    return app.exec();
}
