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
// that is gone is taken over.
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
    // Asks the client that holds the profile to come forward; false when
    // none answered within `waitMs` (it may still be starting).
    bool askRunningToShow(int waitMs = 10000) const;

    QString socketName() const { return m_socketName; }

Q_SIGNALS:
    // A later launch of the same profile asked for the window.
    void showRequested();

private:
    QString m_folder;
    QString m_socketName;
    QLockFile m_lock;
    QLocalServer* m_server = nullptr;
};
