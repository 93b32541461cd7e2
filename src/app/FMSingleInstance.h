#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

// One running client per profile (its settings and data folders): the
// first launch holds a lock in the profile's data folder and listens on a
// local socket named after it; a later launch finds the lock taken, asks
// the running client to come forward and ends. A lock left by a process
// that is gone is taken over, and so is the profile of a client that holds
// it but no longer answers because it is ending (a relaunch).
class FMSingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder`: the profile's own folder (the lock lies in it).
    explicit FMSingleInstance(const QString& folder, QObject* parent = nullptr);
    ~FMSingleInstance() override;

    // The profile of this process (the application's data folder).
    static QString profileFolder();

    // Takes the profile: true when no other client runs it; this one then
    // listens for later launches.
    bool claim();
    // Asks the client that holds the profile to come forward; true once it
    // answered, false when none did within `waitMs` (it may still be
    // starting, or be ending).
    bool askRunningToShow(int waitMs = 10000) const;

    enum class Launch { Claimed, ShownRunning, NoAnswer };
    // What a launch does: takes the profile, or has the client running it
    // come forward; until `waitMs` passes it keeps trying both, so a client
    // that is still starting answers and one that is ending hands over.
    Launch claimOrShowRunning(int waitMs = 10000);

    // The local socket's name: a path in the user's own runtime folder.
    QString socketName() const { return m_socketName; }

Q_SIGNALS:
    // A later launch of the same profile asked for the window.
    void showRequested();

private:
    // One attempt: connected, asked and answered within `waitMs`.
    bool askOnce(int waitMs) const;

    QString m_folder;
    QString m_socketName;
    QLockFile m_lock;
    QLocalServer* m_server = nullptr;
};
