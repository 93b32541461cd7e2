#pragma once

#include <QObject>
#include <QString>
#include <mutex>
#include <thread>

struct sqlite3;

// An account's database opened off the main thread while the sign-in goes
// on: with thousands of conversations, opening it and reading its schema
// (the first statement parses every table's definition) would stall the
// window. Made as soon as the account is known; the account session hands
// it to FDBDatabase::openForAccount, which takes the connection over.
// Main thread only, apart from its own thread.
class FDBOpening : public QObject {
    Q_OBJECT
public:
    // Works out the account's file (FDBDatabase::fileForAccount) and starts
    // opening it.
    explicit FDBOpening(const QString& accountId, QObject* parent = nullptr);
    // Waits for its thread; a connection nobody took is closed.
    ~FDBOpening() override;

    QString accountId() const { return m_accountId; }
    QString path() const { return m_path; }
    bool isFinished() const;
    // The connection, once; waits for the thread if it is still at work.
    // Null when the file could not be opened (or it was taken before).
    sqlite3* take();

Q_SIGNALS:
    // Its thread has finished, the file open or not.
    void finished();

private:
    const QString m_accountId;
    const QString m_path;
    mutable std::mutex m_lock;
    bool m_finished = false;
    sqlite3* m_handle = nullptr;
    std::thread m_thread;
};
