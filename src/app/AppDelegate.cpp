#include "app/AppDelegate.h"

#include <QCoreApplication>
#include <QTimer>

void AppDelegate::applicationDidFinishLaunching() {
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
}
