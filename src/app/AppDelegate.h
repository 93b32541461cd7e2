#pragma once

#include <QObject>
#include <QString>

#include <memory>

class FMAccountSession;

// Owns the application's start-up and the signed-in account's session. The
// window and the login screen come with the application shell; until then
// the program starts and ends cleanly.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();

    // After a login: the account's session (ending one still running).
    FMAccountSession* startSession(const QString& userId);
    // Logout or relaunch: the session's services end in reverse order.
    void endSession();
    FMAccountSession* session() const { return m_session.get(); }

private:
    std::unique_ptr<FMAccountSession> m_session;
};
