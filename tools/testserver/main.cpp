// The service's side for local try-outs: serves the API on 127.0.0.1.
//   quib-testserver --api-port 8092 [--im-port N]
#include "api/TestApiServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("quib-testserver");

    QCommandLineParser parser;
    parser.setApplicationDescription("Local API server (and IM server) for quib desktop.");
    parser.addHelpOption();
    const QCommandLineOption apiPort("api-port", "Port of the API server (0 = any free port).", "port", "0");
    // The IM server joins this program later; its port is already handed to
    // the configuration reply so clients find it.
    const QCommandLineOption imPort("im-port", "Port of the IM server.", "port", "0");
    parser.addOption(apiPort);
    parser.addOption(imPort);
    parser.process(app);

    QTextStream out(stdout);
    quibtest::TestApiServer api;
    if (!api.start(static_cast<quint16>(parser.value(apiPort).toUInt()))) {
        QTextStream(stderr) << "cannot listen on 127.0.0.1:" << parser.value(apiPort) << "\n";
        return 1;
    }
    api.setImPort(static_cast<quint16>(parser.value(imPort).toUInt()));
    out << "API server on " << api.apiBaseUrl() << Qt::endl;
    return app.exec();
}
