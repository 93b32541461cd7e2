#include "app/AppDelegate.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("quib");
    QCoreApplication::setApplicationName("quib");
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
