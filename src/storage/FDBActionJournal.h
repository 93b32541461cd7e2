#pragma once

#include "storage/FMKeptAction.h"

#include <QList>
#include <QString>

// The person's actions a held file keeps waiting, on disk beside the
// account's database (<ID>.db-actions), so that they outlive the session:
// a sign-out, a quit or a kill before the file is free leaves them for the
// next opening of that account's store, which applies them before any
// other writer. One line per entry, appended and synced before the person
// is told it is kept; a line "done" follows once its write has ended
// (committed, or refused and told). A write applied twice (a kill between
// its commit and its done line) finds what it wrote already there. The
// file is opened inside the account's folder held by its descriptor, never
// through a link, and is emptied once nothing in it waits. Main thread.
class FDBActionJournal {
public:
    FDBActionJournal() = default;
    ~FDBActionJournal();
    FDBActionJournal(const FDBActionJournal&) = delete;
    FDBActionJournal& operator=(const FDBActionJournal&) = delete;

    struct Entry {
        quint64 seq = 0;
        FMKeptAction action;
    };
    // Opens the journal beside `databasePath` (closing one open before):
    // the entries not done, in the order they were taken. Nothing when it
    // cannot be opened without following a link.
    QList<Entry> open(const QString& databasePath);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    // The action appended and synced: its number, 0 when it could not be
    // written (the action then lives only as long as this session).
    quint64 append(const FMKeptAction& action);
    // The entry's write has ended; with none left waiting the file is emptied.
    void done(quint64 seq);

private:
    bool writeLine(const QByteArray& line, bool sync);
    int m_fd = -1;
    quint64 m_next = 1;
    QList<quint64> m_waiting;
};
