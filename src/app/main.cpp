#include "app/AppDelegate.h"
#include "app/FMSingleInstance.h"
#include "foundation/FMDispatch.h"
#include "foundation/versionManage.h"
#include "http/FMHTTPTransport.h"
#include "ui/kit/FMTheme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>

int main(int argc, char** argv) {
    // No Qt::AA_ShareOpenGLContexts here: it would map the OpenGL driver at
    // launch. The web windows make the shared context the browser engine
    // needs when the first of them opens (ui/web/FMWebViewWindow.cpp).
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("quib");
    QCoreApplication::setApplicationName("quib");
    QGuiApplication::setApplicationDisplayName("quib");
    // Requests and the version check name the version this build carries.
    QCoreApplication::setApplicationVersion(versionManage::builtVersion());
    FMTheme::apply();
    // The main window never closes; quitting is explicit.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    // One client per profile: a second launch brings the running one forward.
    // A relaunch starts this while the ending client still holds the profile:
    // it takes the profile over as soon as that one is gone.
    FMSingleInstance instance(FMSingleInstance::profileFolder());
    const FMSingleInstance::Launch launch = instance.claimOrShowRunning();
    if (launch != FMSingleInstance::Launch::Claimed) {
        const bool shown = launch == FMSingleInstance::Launch::ShownRunning;
        QTextStream(stdout) << (shown ? "quib is already running for this profile: brought to the front"
                                      : "quib is already running for this profile")
                            << Qt::endl;
        return shown ? 0 : 1;
    }

    AppDelegate delegate;
    QObject::connect(&instance, &FMSingleInstance::showRequested, &delegate,
                     [&delegate] { delegate.applicationShouldHandleReopen(false); });
    // Start-up measurement: quit as soon as the login window is on screen.
    if (QCoreApplication::arguments().contains(QStringLiteral("--exit-when-shown")))
        QObject::connect(&delegate, &AppDelegate::loginWindowShown, &app, [] {
            QTextStream(stdout) << "login window shown" << Qt::endl;
            FMDispatch::mainAsync([] { QCoreApplication::quit(); });
        });
    delegate.applicationDidFinishLaunching();
    const int status = app.exec();
    // The network threads stop while the application is still whole.
    FMHTTPTransport::deleteApplicationManagers();
    return status;
}
