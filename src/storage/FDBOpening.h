#pragma once

#include <QObject>
#include <QString>

#include <memory>

struct sqlite3;

// An account's database opened off the main thread while the sign-in goes
// on: with thousands of conversations, opening it and reading its schema
// (the first statement parses every table's definition) would stall the
// window. The sign-in makes one as soon as it knows the account and hands it
// to the account session, whose FDBDatabase::openForAccount takes the
// connection over. Main thread only; the opening itself runs on a thread of
// the shared pool.
class FDBOpening : public QObject {
    Q_OBJECT
public:
    // Works out the account's file (FDBDatabase::fileForAccount) and starts
    // opening it.
    explicit FDBOpening(const QString& accountId, QObject* parent = nullptr);
    // A connection nobody took is closed; an opening still at work is let
    // go without waiting for it (its thread closes what it opens).
    ~FDBOpening() override;

    QString accountId() const { return m_accountId; }
    QString path() const { return m_path; }
    bool isFinished() const;
    // Finished with the file open (its connection not taken yet).
    bool isOpen() const;
    // The connection, once; waits for the opening if it is still at work.
    // Null when the file could not be opened (or it was taken before).
    sqlite3* take();

Q_SIGNALS:
    // The opening has finished, the file open or not.
    void finished();

private:
    struct Work;
    const QString m_accountId;
    const QString m_path;
    const std::shared_ptr<Work> m_work;
};
