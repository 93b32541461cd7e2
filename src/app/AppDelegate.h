#pragma once

#include <QObject>

// Owns the application's start-up. The window and the login screen come with
// the application shell; until then the program starts and ends cleanly.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void applicationDidFinishLaunching();
};
