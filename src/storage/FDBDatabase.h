#pragma once

#include "foundation/FMSingleton.h"
#include "foundation/JXSliceScheduler.h"
#include "storage/FDBResultSet.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;
class FDBOpening;
class FDBLockWait;

// A write put off inside a transaction (FDBDatabase::addPendingWrite): many
// small writes to the same rows become one.
class FDBPendingWrite {
public:
    virtual ~FDBPendingWrite() = default;
    // Writes what was put off (statements on the same connection).
    virtual void settle() = 0;
};

// Owner of the signed-in account's database: one SQLite file per account, one
// connection for the whole process, shared by every storage class and every
// thread (SQLite's serialized mode is the only guard).
//
// The account is told by the account session (openForAccount); until it is,
// the installed identity's user id stands for it. Nothing is read from the
// user defaults but the reset flag below.
//
// The file is <FMFileManager::fileDBPathFor(id)>/<ACCOUNT ID IN UPPER CASE>.db.
// It is emptied once per account and schema version: while the boolean user
// default "DELETE_DATABASE_KEY_VERSION_<ID>_29" is unset, the next use
// deletes the file.
//
// Every value travels as a bound parameter; table and column names are
// written through FDBTableName::quoted().
class FDBDatabase : public FMSingleton {
    Q_GADGET
    FM_ACCOUNT_SINGLETON(FDBDatabase)
public:
    static constexpr int kSchemaVersion = 29;

    static std::shared_ptr<FDBDatabase> shared(const std::source_location& caller = std::source_location::current()) {
        return sharedInstance(caller);
    }
    ~FDBDatabase() override;

    // Opens the connection for this account (closing one open for another)
    // and points the file manager's account folders at it. false when the id
    // cannot name a file or the file cannot be opened. An empty id forgets
    // the account and closes. With an opening of this account's file (made
    // off the main thread while the sign-in went on) its connection is taken
    // over, waiting for it if it is not ready yet.
    bool openForAccount(const QString& accountId);
    bool openForAccount(const QString& accountId, std::unique_ptr<FDBOpening> opening);
    // The same without opening: the next use opens the account's file.
    void setAccountId(const QString& accountId);
    // The account the connection is for (the installed identity's user id
    // until openForAccount is called).
    QString accountId();

    // Full path of the account database; deletes the file once per account
    // and schema version (closing the connection to it first). Empty while
    // there is no usable account id.
    QString dbPath();
    // The same for a given account, before anyone is signed in (the file
    // manager's folder for that account; the file is not open then).
    static QString fileForAccount(const QString& accountId);
    // A new connection to the file, set up as the account connection is
    // (its log, its syncing, secure deletion), a log left by a process that
    // did not close copied in and emptied, and its schema read. Null when the
    // file cannot be opened or read, when a link stands anywhere on `path`
    // (fileForAccount answers it resolved), and when the file or one SQLite
    // keeps beside it is a link, has another name or is no regular file:
    // never another file through it (FDBAccountFolder). Any thread.
    static sqlite3* openConnection(const QString& path);
    // Closes a connection openConnection made; its folder goes with it once
    // its last cursor has finished.
    static void closeConnection(sqlite3* handle);
    // The account connection, opened when needed; null when there is no
    // account yet or the file cannot be opened.
    sqlite3* db();
    // Closes the connection; the next db() opens it again.
    void close();

    // One query, all rows read into memory. Nothing when there is no
    // connection or the statement text is empty; an empty list when the
    // statement fails (the error goes to `error`) or yields no rows.
    std::optional<QList<QVariantMap>> FDB_executeQuery(const QString& sql, const QVariantList& values = {},
                                                       QString* error = nullptr);
    // The same query, each row handed to `row` as it is read (nothing is held
    // in memory). false when there is no connection, the text is empty or the
    // statement fails.
    bool FDB_enumerateQuery(const QString& sql, const QVariantList& values,
                            const std::function<void(const QVariantMap&)>& row, QString* error = nullptr);
    // One statement that returns no rows; false on the same conditions or an error.
    bool FDB_executeUpdate(const QString& sql, const QVariantList& values = {}, QString* error = nullptr);
    // An open cursor over the rows of one query, or null on failure.
    std::unique_ptr<FDBResultSet> executeQuery(const QString& sql, const QVariantList& values = {},
                                               QString* error = nullptr);
    bool executeUpdate(const QString& sql, const QVariantList& values = {}, QString* error = nullptr) {
        return FDB_executeUpdate(sql, values, error);
    }

    // One write statement run many times with bindings of the caller's own
    // (FDBModel::RowInserter): prepared on the account connection, owned and
    // finalized by the caller. null when there is no connection or the text
    // does not prepare.
    sqlite3_stmt* prepareUpdate(const QString& sql, QString* error = nullptr);
    // Runs such a statement once as FDB_executeUpdate runs its own (refused
    // when the enclosing transaction was lost or the connection changed),
    // then resets it for the next bindings.
    bool stepUpdate(sqlite3_stmt* stmt, QString* error = nullptr);

    bool isExistTable(const QString& tableName);
    // DROP TABLE; the table is also forgotten by the mappers' "made sure of" record.
    bool deleteTable(const QString& tableName);

    // Transactions nest. The outermost level is BEGIN ... COMMIT/ROLLBACK;
    // a level opened inside another is a savepoint of its own, so rolling it
    // back undoes only its own work and leaves the enclosing level open.
    // beginTransaction holds the connection for the calling thread until the
    // matching commit or rollback (other threads wait rather than join).
    // commit/rollback without an open level run a plain COMMIT/ROLLBACK.
    bool beginTransaction();
    bool commit();
    bool rollback();
    // Runs `block` as one level: commits it when the block answers true,
    // else rolls it back (an exception rolls it back and is rethrown). Answers
    // true only when the level's work was kept.
    bool FDB_inTransaction(const std::function<bool()>& block);
    // Open levels on this connection (0 outside any transaction).
    int transactionDepth();

    // The one way to say "after this commit": what lives outside the file
    // (the typed changes its writes post, receipts and questions to the
    // service, pools and timers, times and counters kept in memory, badges)
    // follows what the calling thread's open transaction keeps: `settled(true)` once its outermost
    // level has committed, in the order added; `settled(false)` once the
    // level it was added in, or one enclosing it, is rolled back or fails to
    // commit, in the reverse order, so that undoing steps compose. Outside
    // any level of the calling thread it runs at once, with true.
    using Settled = std::function<void(bool kept)>;
    void whenSettled(Settled settled);
    // The same for a step that runs only once kept (at once outside a level).
    void whenKept(std::function<void()> step) {
        if (step) whenSettled([step = std::move(step)](bool kept) {
            if (kept) step();
        });
    }
    // The innermost level the calling thread holds open, by a number no
    // other level of this process's connection takes (0 outside any level):
    // what whenSettled adds to now. Lets one step kept per level take in
    // what the level does next instead of a step of its own each time.
    quint64 levelHere();

    // Writes put off until the connection is next used for anything else.
    // They are settled (written) before the next statement outside a
    // KeepsPending scope, before a transaction level opens and before one
    // commits; a rollback of the level drops them, as it drops the level's
    // other work. So every statement, reader or writer, sees the rows as if
    // the writes had been made at once. Only inside a level held by the
    // calling thread (outside one a write added is settled at once). Several
    // kinds may be pending together; they are settled in the order they were
    // added, so two kinds never write the same columns.
    template <class T>
    std::shared_ptr<T> pendingWrite() {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        for (const auto& w : m_pending)
            if (auto t = std::dynamic_pointer_cast<T>(w)) return t;
        return nullptr;
    }
    void addPendingWrite(std::shared_ptr<FDBPendingWrite> write);
    // What every statement runner of the storage layer calls before it runs
    // a statement of its own (FDBRows).
    void settleBeforeStatement();
    class KeepsPending {
    public:
        KeepsPending();
        ~KeepsPending();
        KeepsPending(const KeepsPending&) = delete;
        KeepsPending& operator=(const KeepsPending&) = delete;
    };

    // The words of a burnt or expired message were just erased: the page
    // space they held is zeroed as they go (secure deletion), and the log
    // must not keep the pages as they were. A truncating checkpoint copies the
    // log into the file and empties it once nothing holds the connection: at
    // once when it is idle, else when what holds it ends (the outermost
    // commit or rollback, the end of a statement, a cursor's close). Call it
    // after the burn's last write. A process that ends before then leaves
    // the checkpoint to the next opening of the file (openConnection).
    void purgeErased();
    // Called by a cursor of this connection when it closes (FDBResultSet).
    void statementEnded();

    qint64 lastInsertRowId();
    QString lastErrorMessage();

    // What a failed statement says of the store itself rather than of the
    // statement: the disk (or the file's page limit) is full; the file or
    // its folder cannot be written; the system refused a write or a read (a
    // file size limit, an I/O error, a damaged file). Busy and Locked: the
    // file is held elsewhere for now. A statement's own fault (a constraint,
    // a mistake in its text) is None.
    enum class Fault { None, Full, ReadOnly, WriteFailed, Busy };
    static Fault faultOf(int sqliteCode);
    // The first fault a statement met since this thread's outermost level
    // began (None outside a level, and for another thread's): what the
    // level wrote cannot all be kept, so its owner rolls it back. A fault of
    // the store is also reported (FMReport::StoreFull, StoreReadOnly,
    // StoreWriteFailed), once for each cause while a connection is open: the
    // records that keep arriving while it lasts are not told of again.
    Fault transactionFault();
    // The first fault of the store a statement of the calling thread meets
    // while the watch lives, the commit of a level among them (a commit can
    // fail when every statement before it succeeded): what a caller tells
    // the person when its write was not kept.
    class FaultWatch {
    public:
        FaultWatch();
        ~FaultWatch();
        FaultWatch(const FaultWatch&) = delete;
        FaultWatch& operator=(const FaultWatch&) = delete;
        Fault fault() const { return m_fault; }
        // Whether any statement failed meanwhile, for the store's sake or
        // its own (a constraint): what a write meant to store was refused.
        bool refused() const { return m_refused; }

    private:
        friend class FDBDatabase;
        FaultWatch* m_outer = nullptr;
        Fault m_fault = Fault::None;
        bool m_refused = false;
    };
    // Whether the calling thread has a level open (no wait for the lock).
    static bool inTransactionHere();
    // Whether a write could begin now: the file's write lock is taken and
    // given back at once (true inside a level this thread holds, which has it).
    bool writeLockFree();

    // The lane of the account's long writes: the merges of the recent list
    // and of the friend list, the expiry pass; a job to its end before the
    // next (JXSliceScheduler, main thread). The incoming records keep a lane
    // of their own and come between these jobs' slices.
    std::shared_ptr<JXSliceScheduler::Lane> writeLane() const { return m_writeLane; }
    // Where the writes a lock another process holds stops wait for the file
    // (main thread): one policy for the whole store.
    FDBLockWait& lockWait() { return *m_lockWait; }

    // Record of tables the mappers have made sure of. Any DROP or ALTER of a
    // table on this connection, and any change of connection, forgets it.
    bool isKnownTable(const QString& tableName);
    void rememberTable(const QString& tableName);
    void forgetTable(const QString& tableName);
    // Moves on whenever a table the record knew may be gone (a drop, an
    // alter, a change of connection or of account): a memo of a table made
    // sure of, taken with the value before the check, holds while it stays.
    static quint64 knownTablesEpoch();

    // Name of the reset flag for an (upper-cased) account id.
    static QString resetFlagName(const QString& upperUserId);

private:
    FDBDatabase();
    bool openLocked(const QString& path);
    void adoptLocked(sqlite3* handle, const QString& path);
    void closeLocked();
    sqlite3_stmt* checkoutStatement(sqlite3* db, const QString& sql, QString* error);
    void checkinStatement(const QString& sql, sqlite3_stmt* stmt);
    void clearStatementCache();
    static int authorizer(void* self, int action, const char* a, const char* b, const char* c, const char* d);

    // The connection lost the transaction its open levels belong to (SQLite
    // rolled it all back): writes are refused until the levels are closed,
    // so they cannot slip out as separate transactions.
    bool transactionLostLocked(sqlite3* handle) const;

    // Settles the pending writes: before a statement unless a KeepsPending
    // scope is open, always when `always`. Called with m_lock held.
    void settlePendingLocked(bool always = false);
    // A statement failed with `sqliteCode`: the fault noted for the open
    // level, and reported when it is the store's. m_lock held.
    void noteFailureLocked(int sqliteCode);
    // BEGIN, COMMIT, SAVEPOINT ... with its failure noted. m_lock held.
    bool controlLocked(sqlite3* handle, const QString& sql);
    // The work of the innermost level, which just closed: `kept` when it
    // committed. m_lock held.
    void settleLevelWorkLocked(bool kept);
    // Forgets what an undone transaction made (tables, indexes, serials).
    void forgetUndoneLocked();
    // Runs the owed checkpoint when nothing holds the connection. m_lock held.
    void purgeIfIdleLocked();

    std::recursive_mutex m_lock; // the connection pointer and its path
    sqlite3* m_db = nullptr;
    QString m_path;
    QString m_accountId;

    std::mutex m_cacheLock;
    QHash<QString, sqlite3_stmt*> m_statements; // idle prepared statements by text

    std::mutex m_tablesLock;
    QSet<QString> m_knownTables;

    // Open transaction levels, outermost first: an empty name for BEGIN, a
    // savepoint name for the inner ones. Touched only by the thread holding
    // m_lock, which it keeps while any level is open.
    QStringList m_levels;
    // Per open level, what follows it (whenSettled); an inner level's moves
    // to the enclosing one when it commits.
    QList<QList<Settled>> m_levelWork;
    QList<quint64> m_levelKeys; // per open level, see levelHere
    quint64 m_levelsOpened = 0;
    QList<std::shared_ptr<FDBPendingWrite>> m_pending; // see addPendingWrite
    Fault m_levelFault = Fault::None; // since the outermost level began
    int m_toldFaults = 0;             // the causes reported for this connection (bits of Fault)
    const std::shared_ptr<JXSliceScheduler::Lane> m_writeLane;
    const std::unique_ptr<FDBLockWait> m_lockWait;
    // See purgeErased; set and cleared under m_lock, read without it by a
    // cursor's close (which takes the lock only when a purge is owed).
    std::atomic<bool> m_purgeOwed{false};
};
