#include "app/AppDelegate.h"
#include "app/FMSingleInstance.h"
#include "foundation/FMDispatch.h"
#include "ui/kit/FMTheme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>

int main(int argc, char** argv) {
    // The web windows' engine, loaded later as a module, shares OpenGL
    // contexts; this has to be said before the application exists (without
    // it the engine crashes when the first web window opens). Under X11 it
    // costs the OpenGL driver's mapping at launch.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("quib");
    QCoreApplication::setApplicationName("quib");
    QGuiApplication::setApplicationDisplayName("quib");
    FMTheme::apply();
    // The main window never closes; quitting is explicit.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    // One client per profile: a second launch brings the running one forward.
    FMSingleInstance instance(FMSingleInstance::profileFolder());
    if (!instance.claim()) {
        const bool shown = instance.askRunningToShow();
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
    return app.exec();
}
