#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

struct sqlite3;

// SQLite opens the account database's files by name, through whatever links
// and names stand on their path when it does, and takes names of at most 512
// bytes. While the account's folder is held, SQLite is given a short name of
// its own for the file (name()), whatever the length of the folder's path:
// every file SQLite opens by that name (the database, its log, its shared
// memory, its journal) is opened relative to the folder's descriptor
// (FMNoLinkFolder), never through a link, and kept only when what was opened
// is a regular file with that one name: another account's file linked in
// (symbolic or hard, before the opening or while it goes on) is refused, and
// so is a folder or a pipe. Its look-ups and removals stay in that folder
// too, and no call by such a name ever reaches the file system as a path.
// Files SQLite opens elsewhere are opened as they always are.
class FDBAccountFolder {
public:
    // Holds the folder of `file`, a path with no link in it. Null when the
    // folder cannot be reached without following a link, or SQLite's file
    // calls cannot be steered (nothing is opened then).
    static std::unique_ptr<FDBAccountFolder> hold(const QString& file);
    // Steers SQLite's file calls from now on (no other thread may be in them
    // meanwhile): the application's launch does it before its threads start;
    // the account's file lookup and hold() do it where nothing launched.
    static bool steer();
    ~FDBAccountFolder();
    FDBAccountFolder(const FDBAccountFolder&) = delete;
    FDBAccountFolder& operator=(const FDBAccountFolder&) = delete;

    // The name to open the file by in SQLite while the folder is held.
    const QByteArray& name() const { return m_name; }

    // The connection opened while `held` was held keeps the folder for as
    // long as it lives, until its last cursor ends (its log and journal are
    // made and removed until then). False when it cannot: `held` is let go,
    // and the connection is to be closed.
    static bool keepFor(sqlite3* handle, std::unique_ptr<FDBAccountFolder> held);

private:
    FDBAccountFolder(QByteArray key, QByteArray name) : m_key(std::move(key)), m_name(std::move(name)) {}
    const QByteArray m_key;
    const QByteArray m_name;
};
