#ifdef QUIB_TEST_NO_WIDGETS
#include <QGuiApplication>
#else
#include <QApplication>
#endif
#include <gtest/gtest.h>

// Every test program gets its own data, cache and config folders: test
// programs run side by side, and one clearing the user defaults must not
// take another's flags (an account database emptied mid-test).
#include "support/TempHome.h"

#include "foundation/FMAccountScope.h"
#include "http/FMHTTPTransport.h"
#include "support/Wait.h"

#include <QDeadlineTimer>
#include <QNetworkReply>

// Tests that need the main loop spin it themselves; the application object
// must exist before any Qt service is touched.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef QUIB_TEST_NO_WIDGETS
    // The areas below the screens link no Widgets.
    QGuiApplication app(argc, argv);
#else
    QApplication app(argc, argv);
#endif
    QCoreApplication::setOrganizationName("quib-tests");
    QCoreApplication::setApplicationName("quib-tests");
    // Tests build their own per-account services without an account session;
    // the guard's own tests step outside with FMAccountScope::Outside.
    FMAccountScope::TestSession testSession;
    ::testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    // A download the last screen started (an avatar) may still run: it ends
    // here, its servers gone. Cut off at exit instead, the network library
    // would leave that request's objects behind on its own thread.
    // On a loaded machine (the sanitizers) it may not end in time: it is
    // then stopped.
    const auto drain = [&app](int ms) {
        const QDeadlineTimer deadline(ms);
        while (!app.findChildren<QNetworkReply*>().isEmpty() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    };
    if (!app.findChildren<QNetworkReply*>().isEmpty()) {
        drain(5000);
        for (QNetworkReply* reply : app.findChildren<QNetworkReply*>()) reply->abort();
        drain(2000);
        // The network thread lets go of an ended request's objects a little
        // after the request itself is gone: what it posts back runs.
        quibtest::waitIdle(2000);
    }
    // Their network threads stop while the application is still whole.
    FMHTTPTransport::deleteApplicationManagers();
    return failed;
}
