#include "storage/FDBDatabase.h"
#include "foundation/FMIOCounters.h"
#include "foundation/FMNoLinkFolder.h"
#include "storage/FDBAccountFolder.h"
#include "storage/FDBChangeSerials.h"
#include "storage/FDBLockWait.h"
#include "storage/FDBOpening.h"
#include "storage/FMStoredJSON.h"
#include "storage/FDBRowPlan.h"

#include "foundation/FMAfterCommit.h"
#include "foundation/FMDispatch.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMLog.h"
#include "foundation/FMIdentity.h"
#include "foundation/FMReports.h"
#include "foundation/FMThread.h"
#include "storage/FDBTableName.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <sqlite3.h>
#include <unistd.h>

namespace {

constexpr int kMaxCachedStatements = 256;

using FDBChangeSerials::tableKey;

std::atomic<quint64> g_knownTablesEpoch{1};
void tablesMayBeGone() { g_knownTablesEpoch.fetch_add(1); }

bool isBlank(const QString& sql) { return sql.trimmed().isEmpty(); }

thread_local int t_keepsPending = 0;
thread_local FDBDatabase::FaultWatch* t_watch = nullptr;
// Levels this thread has open (it holds the connection's lock meanwhile).
thread_local int t_levels = 0;
// The database whose levels those are.
thread_local FDBDatabase* t_holder = nullptr;

// Transaction control statements, prepared once per connection: a burst of
// nested levels (one per acknowledged message) parsed two statements each.
// Used only under the connection's lock; finalized when it closes.
std::mutex g_controlLock;
QHash<sqlite3*, QHash<QString, sqlite3_stmt*>> g_controlStatements;

void forgetControlStatements(sqlite3* handle) {
    std::lock_guard<std::mutex> lock(g_controlLock);
    const auto it = g_controlStatements.find(handle);
    if (it == g_controlStatements.end()) return;
    for (sqlite3_stmt* stmt : std::as_const(*it)) sqlite3_finalize(stmt);
    g_controlStatements.erase(it);
}

int runControl(sqlite3* handle, const QString& sql, bool quiet = false) {
    sqlite3_stmt* stmt = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_controlLock);
        stmt = g_controlStatements.value(handle).value(sql);
    }
    int rc = SQLITE_OK;
    if (!stmt) {
        const QByteArray utf8 = sql.toUtf8();
        rc = sqlite3_prepare_v3(handle, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc == SQLITE_OK && stmt) {
            std::lock_guard<std::mutex> lock(g_controlLock);
            g_controlStatements[handle].insert(sql, stmt);
        }
    }
    if (stmt) {
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {}
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK && !quiet)
        qCWarning(lcStorage).noquote() << "FDBDatabase:" << sql << "failed:" << QString::fromUtf8(sqlite3_errmsg(handle));
    if (stmt) sqlite3_reset(stmt);
    return rc;
}

} // namespace

FDBDatabase::FDBDatabase()
    : m_writeLane(std::make_shared<JXSliceScheduler::Lane>()), m_lockWait(std::make_unique<FDBLockWait>(*this)) {
    // One connection is shared by several threads; the result is not looked
    // at (once SQLite is in use the setting cannot change, and every
    // connection is opened with its own full mutex anyway).
    sqlite3_config(SQLITE_CONFIG_SERIALIZED);
    // What the foundation carries for a transaction's writes (their typed
    // changes, the named notifications) follows its commit.
    FMAfterCommit::install([](std::function<void()>& step) {
        if (t_levels == 0 || !t_holder) return false;
        t_holder->whenKept(std::move(step));
        return true;
    });
}

FDBDatabase::~FDBDatabase() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    closeLocked();
}

QString FDBDatabase::resetFlagName(const QString& upperUserId) {
    return QStringLiteral("DELETE_DATABASE_KEY_VERSION_%1_%2").arg(upperUserId).arg(kSchemaVersion);
}

bool FDBDatabase::openForAccount(const QString& accountId) { return openForAccount(accountId, nullptr); }

bool FDBDatabase::openForAccount(const QString& accountId, std::unique_ptr<FDBOpening> opening) {
    setAccountId(accountId);
    if (accountId.isEmpty()) return false;
    if (opening && opening->accountId() == accountId) {
        const QString path = dbPath();
        // Waits for the opening if it is still at work.
        sqlite3* handle = opening->take();
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (handle && !m_db && path == opening->path()) adoptLocked(handle, path);
        else if (handle) closeConnection(handle);
        // One that failed is tried again here, as any first use would.
    }
    if (!db()) return false;
    // What the person chose in an earlier session that the file kept waiting.
    m_lockWait->opened(dbPath());
    return true;
}

void FDBDatabase::setAccountId(const QString& accountId) {
    FM_ASSERT_MAIN_THREAD();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (accountId != m_accountId) {
        closeLocked();
        m_accountId = accountId;
    }
    FMFileManager::sharedManager()->setAccountId(accountId);
}

QString FDBDatabase::accountId() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_accountId.isEmpty() ? FMAccount::get().userId() : m_accountId;
}

namespace {

// An id that names the database file: none that could name another place.
bool namesAFile(const QString& rawId) {
    return !rawId.isEmpty() && !rawId.contains(QLatin1Char('/')) && !rawId.contains(QLatin1Char('\\')) &&
           !rawId.startsWith(QLatin1Char('.'));
}

// The account's file, where its folder can be had; nothing is deleted here.
QString pathFor(const QString& rawId) {
    if (!namesAFile(rawId)) return {};
    const QString folder = FMFileManager::sharedManager()->fileDBPathFor(rawId);
    return folder.isEmpty() ? QString() : QDir(folder).filePath(rawId.toUpper() + QStringLiteral(".db"));
}

bool wasReset(const QString& rawId) {
    return QSettings().value(FDBDatabase::resetFlagName(rawId.toUpper()), false).toBool();
}

// Deletes the file (and its log) once per account and schema version, inside
// its folder. A folder that cannot be reached without following a link (its
// file is refused too) has nothing deleted through it, and the flag waits.
void reset(const QString& path, const QString& rawId) {
    const QFileInfo file(path);
    const FMNoLinkFolder folder = FMNoLinkFolder::open(file.path(), false);
    if (!folder.isOpen()) return;
    const QByteArray name = QFile::encodeName(file.fileName());
    for (const char* suffix : {"", "-journal", "-wal", "-shm", "-actions"})
        ::unlinkat(folder.fd(), (name + suffix).constData(), 0); // a failed deletion is ignored
    QSettings settings;
    settings.setValue(FDBDatabase::resetFlagName(rawId.toUpper()), true);
    settings.sync();
}

} // namespace

QString FDBDatabase::dbPath() {
    const QString rawId = accountId();
    if (!wasReset(rawId)) {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // Never delete a file under an open connection.
        if (m_db && m_path == pathFor(rawId)) closeLocked();
    }
    return fileForAccount(rawId);
}

QString FDBDatabase::fileForAccount(const QString& accountId) {
    // Before an opening can run on another thread.
    FDBAccountFolder::steer();
    const QString path = pathFor(accountId);
    if (!path.isEmpty() && !wasReset(accountId)) reset(path, accountId);
    return path;
}

sqlite3* FDBDatabase::db() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The path is worked out when the connection opens, never per statement:
    // it reads the user defaults and the folder. One process serves one
    // account, and close() makes the next use work it out again.
    if (m_db) return m_db;
    const QString path = dbPath();
    if (path.isEmpty()) {
        // No account: answer nothing rather than another account's file.
        return nullptr;
    }
    if (!m_db || m_path != path) {
        closeLocked();
        if (!openLocked(path)) return nullptr;
    }
    return m_db;
}

sqlite3* FDBDatabase::openConnection(const QString& path) {
    // Through a link this account would read and write a file that is not
    // its own (another account's): each of its files is opened in its folder
    // and kept only as a regular file of one name, checked on what was opened.
    std::unique_ptr<FDBAccountFolder> folder = FDBAccountFolder::hold(path);
    if (!folder) {
        qCWarning(lcStorage) << "FDBDatabase: the account's folder is a link or cannot be reached; it is not opened";
        return nullptr;
    }
    sqlite3* handle = nullptr;
    // Opened by the hold's short name (a data folder's path may pass what
    // SQLite takes), inside the folder held; a link put there is refused.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(folder->name().constData(), &handle, flags, nullptr) != SQLITE_OK) {
        qCWarning(lcStorage).noquote() << "FDBDatabase: the account's file is not opened (a link, no regular file"
                                       << "or a second name are refused):"
                                       << (handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QString());
        if (handle) sqlite3_close_v2(handle);
        return nullptr;
    }
    if (!FDBAccountFolder::keepFor(handle, std::move(folder))) {
        sqlite3_close_v2(handle);
        return nullptr;
    }
    // "name" always names a column or table, never a text by accident.
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // Write-ahead log: a commit appends to the log and syncs it once, where
    // a rollback journal syncs the journal and the file several times, and
    // readers do not wait for a writer. The log is still synced at each
    // commit: a message is acknowledged to the server once stored, so a
    // power loss must not undo a commit. The mode is kept in the file; a
    // file made with a rollback journal is switched the first time it is
    // opened here (where the log cannot be used it keeps its journal).
    sqlite3_exec(handle, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(handle, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    // A log left by a process that ended without closing (a crash, a kill)
    // may hold pages as they were before an erase whose checkpoint was still
    // owed (purgeErased): it is copied into the file and emptied before
    // anything else is read. After a clean close there is no log to copy.
    sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    // Whatever a write frees (a burnt message's words, a row's older
    // version, a page a split left) is zeroed, not left in the file's free
    // space where it could be read later (see purgeErased for the log).
    sqlite3_exec(handle, "PRAGMA secure_delete=ON", nullptr, nullptr, nullptr);
    // Every schema change reads the whole schema table: with thousands of
    // conversation tables it outgrows the default 2 MiB page cache and each
    // new table read it again from the file. Up to 16 MiB of pages are kept
    // (only as much as the file has).
    sqlite3_exec(handle, "PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
    // A lock another process holds (a backup, the sqlite3 shell, a second
    // instance) is never waited for: the connection is shared, so a wait
    // in any statement would hold every thread's, the main thread's too.
    // A statement it stops fails at once as busy; its owner keeps what it
    // was to write and tries again on the clock (the IM intake), or says so
    // (a send). Readers pass a writer in the log.
    sqlite3_busy_timeout(handle, 0);
    // The first statement reads and parses every table's definition: with
    // thousands of conversations that is the costly part of opening.
    // A log or shared memory file refused (a link, another name) fails it:
    // a connection that cannot read is no account database.
    if (sqlite3_exec(handle, "SELECT 1 FROM sqlite_master LIMIT 0", nullptr, nullptr, nullptr) != SQLITE_OK) {
        qCWarning(lcStorage).noquote() << "FDBDatabase: the account's file cannot be read:"
                                       << QString::fromUtf8(sqlite3_errmsg(handle));
        closeConnection(handle);
        return nullptr;
    }
    return handle;
}

void FDBDatabase::closeConnection(sqlite3* handle) {
    if (!handle) return;
    // Open cursors keep it, and its folder, until they finish.
    sqlite3_close_v2(handle);
}

bool FDBDatabase::openLocked(const QString& path) {
    sqlite3* handle = openConnection(path);
    if (!handle) return false;
    adoptLocked(handle, path);
    return true;
}

void FDBDatabase::adoptLocked(sqlite3* handle, const QString& path) {
    sqlite3_set_authorizer(handle, &FDBDatabase::authorizer, this);
    FDBChangeSerials::watch(handle);
    m_db = handle;
    m_path = path;
    m_toldFaults = 0; // a new connection tells its own faults
    std::lock_guard<std::mutex> tables(m_tablesLock);
    m_knownTables.clear();
    tablesMayBeGone();
}

void FDBDatabase::close() {
    FM_ASSERT_MAIN_THREAD();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    closeLocked();
    m_lockWait->closed();
}

void FDBDatabase::closeLocked() {
    m_pending.clear(); // its level goes with the connection
    // The last connection to close copies the log into the file and removes it.
    m_purgeOwed = false;
    clearStatementCache();
    if (m_db) forgetControlStatements(m_db);
    FMStoredJSON::clear(); // the account's texts leave memory with its database
    FDBRows::clearStatements();
    closeConnection(m_db);
    m_db = nullptr;
    FDBChangeSerials::everyTableChanged();
    m_path.clear();
    std::lock_guard<std::mutex> tables(m_tablesLock);
    m_knownTables.clear();
    tablesMayBeGone();
}

int FDBDatabase::authorizer(void* self, int action, const char* a, const char* b, const char*, const char*) {
    auto* me = static_cast<FDBDatabase*>(self);
    if (action == SQLITE_DROP_TABLE || action == SQLITE_DROP_TEMP_TABLE) {
        if (a) me->forgetTable(QString::fromUtf8(a));
        if (a) FDBChangeSerials::tableChanged(QString::fromUtf8(a));
    } else if (action == SQLITE_ALTER_TABLE) {
        if (b) me->forgetTable(QString::fromUtf8(b));
        if (b) FDBChangeSerials::tableChanged(QString::fromUtf8(b));
    }
    return SQLITE_OK;
}

sqlite3_stmt* FDBDatabase::checkoutStatement(sqlite3* handle, const QString& sql, QString* error) {
    {
        std::lock_guard<std::mutex> cache(m_cacheLock);
        auto it = m_statements.find(sql);
        if (it != m_statements.end()) {
            sqlite3_stmt* stmt = it.value();
            m_statements.erase(it);
            return stmt;
        }
    }
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(handle, utf8.constData(), utf8.size(), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK || !stmt) {
        noteFailureLocked(rc); // a schema that cannot be read
        if (error) *error = rc != SQLITE_OK ? QString::fromUtf8(sqlite3_errmsg(handle)) : QStringLiteral("empty statement");
        if (stmt) sqlite3_finalize(stmt);
        return nullptr;
    }
    return stmt;
}

void FDBDatabase::checkinStatement(const QString& sql, sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    std::lock_guard<std::mutex> cache(m_cacheLock);
    // A full cache makes room for the statement just used, in place of one
    // taken at random: with thousands of conversations, each naming its own
    // table, a cache that stopped taking statements once full would hold the
    // rare ones and prepare the common ones anew at every use.
    if (m_statements.size() >= kMaxCachedStatements) {
        if (m_statements.contains(sql)) {
            sqlite3_finalize(stmt);
            return;
        }
        auto victim = std::next(m_statements.begin(), QRandomGenerator::global()->bounded(int(m_statements.size())));
        sqlite3_finalize(victim.value());
        m_statements.erase(victim);
    }
    // One lookup of the text: its slot, empty unless a copy was checked in meanwhile.
    sqlite3_stmt*& slot = m_statements[sql];
    if (slot) sqlite3_finalize(stmt);
    else slot = stmt;
}

void FDBDatabase::clearStatementCache() {
    std::lock_guard<std::mutex> cache(m_cacheLock);
    for (sqlite3_stmt* stmt : std::as_const(m_statements)) sqlite3_finalize(stmt);
    m_statements.clear();
}

std::optional<QList<QVariantMap>> FDBDatabase::FDB_executeQuery(const QString& sql, const QVariantList& values,
                                                                QString* error) {
    if (isBlank(sql)) return std::nullopt;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!db()) return std::nullopt;
    QList<QVariantMap> rows;
    FDB_enumerateQuery(sql, values, [&rows](const QVariantMap& row) { rows.append(row); }, error);
    return rows;
}

bool FDBDatabase::FDB_enumerateQuery(const QString& sql, const QVariantList& values,
                                     const std::function<void(const QVariantMap&)>& rowHandler, QString* error) {
    if (isBlank(sql)) return false;
    FMIOCounters::noteStoreRead();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    sqlite3* handle = db();
    if (!handle) return false;
    settlePendingLocked();
    sqlite3_stmt* stmt = checkoutStatement(handle, sql, error);
    if (!stmt) return false;
    if (!sqlite3_stmt_readonly(stmt) && transactionLostLocked(handle)) {
        if (error) *error = QStringLiteral("the enclosing transaction was rolled back");
        checkinStatement(sql, stmt);
        return false;
    }
    bool ok = false;
    // Lives until the statement is checked in (reset, its bindings cleared).
    FDBResultSet::Texts texts;
    if (FDBResultSet::bindValues(stmt, values, error, texts)) {
        const int n = sqlite3_column_count(stmt);
        QStringList names; // at the first row: most lookups find none
        for (;;) {
            const int rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW) {
                if (names.isEmpty())
                    for (int i = 0; i < n; ++i) names << QString::fromUtf8(sqlite3_column_name(stmt, i));
                QVariantMap row;
                for (int i = 0; i < n; ++i) row.insert(names[i], FDBResultSet::columnValue(stmt, i));
                if (rowHandler) rowHandler(row);
                continue;
            }
            ok = rc == SQLITE_DONE;
            if (!ok) {
                if (error) *error = QString::fromUtf8(sqlite3_errmsg(handle));
                noteFailureLocked(rc);
            }
            break;
        }
    }
    checkinStatement(sql, stmt);
    purgeIfIdleLocked();
    return ok;
}

bool FDBDatabase::FDB_executeUpdate(const QString& sql, const QVariantList& values, QString* error) {
    if (isBlank(sql)) return false;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    sqlite3* handle = db();
    if (!handle) return false;
    if (transactionLostLocked(handle)) {
        if (error) *error = QStringLiteral("the enclosing transaction was rolled back");
        return false;
    }
    settlePendingLocked();
    sqlite3_stmt* stmt = checkoutStatement(handle, sql, error);
    if (!stmt) return false;
    bool ok = false;
    // Lives until the statement is checked in (reset, its bindings cleared).
    FDBResultSet::Texts texts;
    if (FDBResultSet::bindValues(stmt, values, error, texts)) {
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {}
        ok = rc == SQLITE_DONE;
        if (!ok) {
            if (error) *error = QString::fromUtf8(sqlite3_errmsg(handle));
            noteFailureLocked(rc);
        }
    }
    checkinStatement(sql, stmt);
    purgeIfIdleLocked();
    return ok;
}

sqlite3_stmt* FDBDatabase::prepareUpdate(const QString& sql, QString* error) {
    if (isBlank(sql)) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    sqlite3* handle = db();
    if (!handle) return nullptr;
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(handle, utf8.constData(), int(utf8.size()), &stmt, nullptr);
    if (rc != SQLITE_OK || !stmt) {
        if (error) *error = rc != SQLITE_OK ? QString::fromUtf8(sqlite3_errmsg(handle)) : QStringLiteral("empty statement");
        if (stmt) sqlite3_finalize(stmt);
        return nullptr;
    }
    return stmt;
}

bool FDBDatabase::stepUpdate(sqlite3_stmt* stmt, QString* error) {
    if (!stmt) return false;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    sqlite3* handle = db();
    if (!handle || handle != sqlite3_db_handle(stmt)) {
        if (error) *error = QStringLiteral("the connection was closed");
        return false;
    }
    if (transactionLostLocked(handle)) {
        if (error) *error = QStringLiteral("the enclosing transaction was rolled back");
        return false;
    }
    settlePendingLocked();
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {}
    const bool ok = rc == SQLITE_DONE;
    if (!ok) {
        if (error) *error = QString::fromUtf8(sqlite3_errmsg(handle));
        noteFailureLocked(rc);
    }
    sqlite3_reset(stmt);
    purgeIfIdleLocked();
    return ok;
}

std::unique_ptr<FDBResultSet> FDBDatabase::executeQuery(const QString& sql, const QVariantList& values,
                                                        QString* error) {
    if (isBlank(sql)) return nullptr;
    FMIOCounters::noteStoreRead();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    sqlite3* handle = db();
    if (!handle) return nullptr;
    settlePendingLocked();
    // A cursor gets a statement of its own: it stays open beyond this call.
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle, utf8.constData(), utf8.size(), &stmt, nullptr) != SQLITE_OK || !stmt) {
        if (error) *error = stmt ? QString::fromUtf8(sqlite3_errmsg(handle)) : QString::fromUtf8(sqlite3_errmsg(handle));
        if (stmt) sqlite3_finalize(stmt);
        return nullptr;
    }
    if (!FDBResultSet::bindValues(stmt, values, error)) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    auto cursor = std::make_unique<FDBResultSet>(handle, stmt);
    // A checkpoint the open cursor held back runs when it closes; a cursor
    // that outlives this instance tells nobody.
    std::weak_ptr<FDBDatabase> owner;
    if (auto me = FMSingletonSlot<FDBDatabase>::peek(); me.get() == this) owner = me;
    cursor->setEnded([owner] {
        if (auto database = owner.lock()) database->statementEnded();
    });
    return cursor;
}

bool FDBDatabase::isExistTable(const QString& tableName) {
    if (tableName.isEmpty()) return false;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    sqlite3* handle = db();
    if (!handle) return false;
    // SQLite's own tables answer as the schema table lists them.
    if (tableName.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive)) {
        const auto rows = FDB_executeQuery(
            QStringLiteral("select count(*) as 'count' from sqlite_master where type ='table' and name = ?"),
            {tableName});
        return rows && !rows->isEmpty() && rows->first().value(QStringLiteral("count")).toLongLong() > 0;
    }
    // The connection's parsed schema answers: a look at sqlite_master is a
    // pass over every table's definition, which with thousands of
    // conversations costs more than the work it guards. Outside a
    // transaction the schema is brought up to date first (another
    // connection may have changed it); inside one it cannot change but by us.
    if (sqlite3_get_autocommit(handle))
        sqlite3_exec(handle, "SELECT 1 FROM sqlite_master LIMIT 0", nullptr, nullptr, nullptr);
    // A view or a missing table is an error here.
    return sqlite3_table_column_metadata(handle, "main", tableName.toUtf8().constData(), nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool FDBDatabase::deleteTable(const QString& tableName) {
    if (tableName.isEmpty()) return false;
    forgetTable(tableName);
    return FDB_executeUpdate(QStringLiteral("DROP TABLE ") + FDBTableName::quoted(tableName));
}

// Transactions ---------------------------------------------------------------

bool FDBDatabase::transactionLostLocked(sqlite3* handle) const {
    return handle && !m_levels.isEmpty() && sqlite3_get_autocommit(handle);
}

int FDBDatabase::transactionDepth() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return int(m_levels.size());
}

bool FDBDatabase::beginTransaction() {
    // This lock is the level's hold on the connection; commit or rollback
    // gives it back.
    m_lock.lock();
    sqlite3* handle = db();
    // A pending write belongs to the level it was made in.
    settlePendingLocked(true);
    bool ok = false;
    QString name;
    if (m_levels.isEmpty()) m_levelFault = Fault::None;
    if (handle && !transactionLostLocked(handle)) {
        if (m_levels.isEmpty() && sqlite3_get_autocommit(handle)) {
            // The write lock is taken first, so a transaction never reads and
            // then finds it cannot write. A connection that cannot take it
            // (one that may not write, or another connection holds it) begins
            // deferred, without waiting: its reads run, and its first write
            // meets the fault at once.
            ok = runControl(handle, QStringLiteral("BEGIN IMMEDIATE TRANSACTION"), true) == SQLITE_OK ||
                 controlLocked(handle, QStringLiteral("BEGIN TRANSACTION"));
        } else {
            // Inside a level of ours, or a transaction begun by a plain
            // statement. Named by depth: unique among the open levels, and
            // the same few statements serve every level.
            name = QStringLiteral("fdb_level_%1").arg(m_levels.size() + 1);
            ok = controlLocked(handle, QStringLiteral("SAVEPOINT ") + name);
        }
    }
    if (!ok) {
        m_lock.unlock();
        return false;
    }
    m_levels.append(name);
    m_levelWork.append(QList<Settled>());
    m_levelKeys.append(++m_levelsOpened);
    ++t_levels;
    t_holder = this;
    return true;
}

void FDBDatabase::whenSettled(Settled settled) {
    if (!settled) return;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // The levels are this thread's while it holds the lock with one open.
        if (t_levels > 0 && !m_levelWork.isEmpty()) {
            m_levelWork.last().append(std::move(settled));
            return;
        }
    }
    settled(true);
}

quint64 FDBDatabase::levelHere() {
    if (t_levels == 0) return 0;
    // Held by this thread already while its level is open.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_levelKeys.isEmpty() ? 0 : m_levelKeys.last();
}

void FDBDatabase::settleLevelWorkLocked(bool kept) {
    if (m_levelWork.isEmpty()) return;
    QList<Settled> work = m_levelWork.takeLast();
    if (work.isEmpty()) return;
    if (!kept) {
        for (auto it = work.rbegin(); it != work.rend(); ++it) (*it)(false);
        return;
    }
    // An inner level's work waits for the outermost commit.
    if (!m_levelWork.isEmpty()) {
        m_levelWork.last().append(std::move(work));
        return;
    }
    for (const Settled& settled : work) settled(true);
}

bool FDBDatabase::commit() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    sqlite3* handle = db();
    settlePendingLocked(true);
    if (m_levels.isEmpty()) return handle && controlLocked(handle, QStringLiteral("COMMIT TRANSACTION"));
    const QString name = m_levels.last();
    const bool lost = !handle || transactionLostLocked(handle);
    const bool ok = !lost && controlLocked(handle, name.isEmpty() ? QStringLiteral("COMMIT TRANSACTION")
                                                                   : QStringLiteral("RELEASE SAVEPOINT ") + name);
    // A commit that failed while the transaction is still there leaves the
    // level open, so the caller's rollback closes this level and no other.
    if (!ok && !lost && !sqlite3_get_autocommit(handle)) return false;
    m_levels.removeLast();
    m_levelKeys.removeLast();
    if (--t_levels == 0) t_holder = nullptr;
    // SQLite undid the whole transaction: what it made is gone as after a
    // rollback.
    if (!ok) forgetUndoneLocked();
    // A commit that failed with its level closed took the level's work
    // along (an inner one's goes with the enclosing level, lost as well).
    settleLevelWorkLocked(ok || !m_levels.isEmpty());
    purgeIfIdleLocked();
    m_lock.unlock();
    return ok;
}

void FDBDatabase::forgetUndoneLocked() {
    FDBChangeSerials::everyTableChanged(); // a savepoint's rollback calls no hook
    // A table or index made in the level undone is gone with it.
    std::lock_guard<std::mutex> tables(m_tablesLock);
    m_knownTables.clear();
    tablesMayBeGone();
}

bool FDBDatabase::rollback() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    sqlite3* handle = db();
    forgetUndoneLocked();

    // Whatever is pending was put off in this level (opening a level settles).
    m_pending.clear();
    if (m_levels.isEmpty()) return handle && controlLocked(handle, QStringLiteral("ROLLBACK TRANSACTION"));
    const QString name = m_levels.takeLast();
    m_levelKeys.removeLast();
    if (--t_levels == 0) t_holder = nullptr;
    bool ok;
    if (!handle || sqlite3_get_autocommit(handle)) {
        // SQLite already rolled everything back: the outermost level's work
        // is undone as asked; an inner level took its enclosing ones along.
        ok = name.isEmpty();
    } else if (name.isEmpty()) {
        ok = controlLocked(handle, QStringLiteral("ROLLBACK TRANSACTION"));
    } else {
        ok = controlLocked(handle, QStringLiteral("ROLLBACK TO SAVEPOINT ") + name) &&
             controlLocked(handle, QStringLiteral("RELEASE SAVEPOINT ") + name);
    }
    // Once the file says what it was, what follows it in memory does too.
    settleLevelWorkLocked(false);
    purgeIfIdleLocked();
    m_lock.unlock();
    return ok;
}

bool FDBDatabase::FDB_inTransaction(const std::function<bool()>& block) {
    if (!block) return false;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!beginTransaction()) return false;
    const qsizetype depth = m_levels.size();
    // Closes what the block left open above this level, then this level.
    const auto unwind = [&] {
        while (m_levels.size() >= depth && !m_levels.isEmpty()) rollback();
    };
    bool ok = false;
    try {
        ok = block();
    } catch (...) {
        unwind();
        throw;
    }
    if (m_levels.size() != depth) {
        // The block left a level of its own open (or closed ours): its work
        // cannot be told apart, so none of it is kept.
        qCWarning(lcStorage) << "FDBDatabase: a transaction block left its levels unbalanced";
        unwind();
        return false;
    }
    if (ok && commit()) return true;
    if (m_levels.size() == depth) rollback(); // else the failed commit closed it
    return false;
}

// Faults ----------------------------------------------------------------------

FDBDatabase::Fault FDBDatabase::faultOf(int sqliteCode) {
    switch (sqliteCode & 0xff) {
    case SQLITE_FULL: return Fault::Full;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM: return Fault::ReadOnly;
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return Fault::WriteFailed;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Fault::Busy;
    default: return Fault::None;
    }
}

FDBDatabase::Fault FDBDatabase::transactionFault() {
    if (t_levels == 0) return Fault::None;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_levelFault;
}

bool FDBDatabase::inTransactionHere() { return t_levels > 0; }

bool FDBDatabase::writeLockFree() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    sqlite3* handle = db();
    if (!handle || !m_levels.isEmpty()) return handle != nullptr;
    // Taken and given back at once: nothing is written.
    const bool free = sqlite3_exec(handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (free) sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
    return free;
}

void FDBDatabase::noteFailureLocked(int sqliteCode) {
    if (t_watch) t_watch->m_refused = true;
    const Fault fault = faultOf(sqliteCode);
    if (fault == Fault::None) return;
    if (t_levels > 0 && m_levelFault == Fault::None) m_levelFault = fault;
    if (t_watch && t_watch->m_fault == Fault::None) t_watch->m_fault = fault;
    if (fault == Fault::Busy) return;
    const int bit = 1 << int(fault);
    if (m_toldFaults & bit) return;
    m_toldFaults |= bit;
    const FMReport::Kind kind = fault == Fault::Full       ? FMReport::Kind::StoreFull
                                : fault == Fault::ReadOnly ? FMReport::Kind::StoreReadOnly
                                                           : FMReport::Kind::StoreWriteFailed;
    qCWarning(lcStorage).noquote() << "FDBDatabase: the account's store cannot be written:"
                                   << QString::fromUtf8(sqlite3_errstr(sqliteCode));
    // Told on the main thread once the statement is over, whoever met it.
    FMDispatch::mainAsync([kind] { FMReports::send(kind); });
}

bool FDBDatabase::controlLocked(sqlite3* handle, const QString& sql) {
    const int rc = runControl(handle, sql);
    if (rc != SQLITE_OK) noteFailureLocked(rc);
    return rc == SQLITE_OK;
}

// Pending writes --------------------------------------------------------------

void FDBDatabase::addPendingWrite(std::shared_ptr<FDBPendingWrite> write) {
    if (!write) return;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_pending.contains(write)) m_pending.append(std::move(write));
    if (m_levels.isEmpty()) settlePendingLocked(true);
}

void FDBDatabase::settleBeforeStatement() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    settlePendingLocked();
}

void FDBDatabase::settlePendingLocked(bool always) {
    if (m_pending.isEmpty() || (!always && t_keepsPending > 0)) return;
    // Out of the slot first: settling runs statements of its own.
    const QList<std::shared_ptr<FDBPendingWrite>> writes = std::exchange(m_pending, {});
    for (const auto& w : writes) w->settle();
}

// Purging the log -------------------------------------------------------------

void FDBDatabase::purgeErased() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_db) return;
    m_purgeOwed = true;
    purgeIfIdleLocked();
}

void FDBDatabase::statementEnded() {
    if (!m_purgeOwed) return; // most closes: no wait for the connection
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    purgeIfIdleLocked();
}

void FDBDatabase::purgeIfIdleLocked() {
    if (!m_purgeOwed || !m_db) return;
    // Inside a transaction the log cannot be emptied; its end calls again.
    if (!m_levels.isEmpty() || !sqlite3_get_autocommit(m_db)) return;
    // Readers of another connection are not waited for (nothing on this
    // connection waits): tried again below.
    const int rc = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    // Locked: a statement of this connection is still reading; its end
    // (statement, cursor, level) calls again. Busy: another connection
    // reads the file; the next end of a statement of ours tries again.
    if (rc == SQLITE_OK) m_purgeOwed = false;
    else if (rc != SQLITE_LOCKED && rc != SQLITE_BUSY)
        qCWarning(lcStorage).noquote() << "FDBDatabase: the log was not emptied:" << QString::fromUtf8(sqlite3_errstr(rc));
}

FDBDatabase::FaultWatch::FaultWatch() : m_outer(t_watch) { t_watch = this; }
FDBDatabase::FaultWatch::~FaultWatch() {
    t_watch = m_outer;
    if (m_outer && m_outer->m_fault == Fault::None) m_outer->m_fault = m_fault;
    if (m_outer && m_refused) m_outer->m_refused = true;
}

FDBDatabase::KeepsPending::KeepsPending() { ++t_keepsPending; }
FDBDatabase::KeepsPending::~KeepsPending() { --t_keepsPending; }

qint64 FDBDatabase::lastInsertRowId() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

QString FDBDatabase::lastErrorMessage() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}

bool FDBDatabase::isKnownTable(const QString& tableName) {
    std::lock_guard<std::mutex> tables(m_tablesLock);
    return m_knownTables.contains(tableKey(tableName));
}

quint64 FDBDatabase::knownTablesEpoch() { return g_knownTablesEpoch.load(); }

void FDBDatabase::rememberTable(const QString& tableName) {
    std::lock_guard<std::mutex> tables(m_tablesLock);
    m_knownTables.insert(tableKey(tableName));
}

void FDBDatabase::forgetTable(const QString& tableName) {
    std::lock_guard<std::mutex> tables(m_tablesLock);
    const QString key = tableKey(tableName);
    tablesMayBeGone();
    m_knownTables.remove(key);
    // What was recorded of the table's indexes ("table/index") goes with it.
    const QString prefix = key + QLatin1Char('/');
    m_knownTables.removeIf([&prefix](const QString& k) { return k.startsWith(prefix); });
}
