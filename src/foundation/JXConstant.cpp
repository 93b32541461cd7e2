/*
 * Answers the interface texts, emoji, area codes and countries out of a read-only SQLite file.
 * Construction picks the language, maps it to a column and loads two text tables, which lookups
 * then read without taking a lock of this class. The lists are built on first request under
 * m_dbMutex, which also guards the connection. queryRows and openDBLocked expect their caller to
 * hold that mutex already.
 */
#include "foundation/JXConstant.h"
#include "foundation/FMLog.h"

#include "foundation/JXMyTools.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <sqlite3.h>

namespace {

std::mutex g_instanceMutex;
std::shared_ptr<JXConstant> g_instance;

// Kept apart from the instance mutex: sharedInstance() runs the constructor under that one, and
// the constructor asks for databasePath(), so a single shared mutex would deadlock.
std::mutex g_pathMutex;
QString g_databasePath;

const QString kDatabaseName = QStringLiteral("constant.db");

// The order of the folders is their priority. Empty names are skipped because QDir reads an empty
// path as the current directory.
QString firstExisting(const QStringList& folders) {
    for (const QString& folder : folders) {
        if (folder.isEmpty()) continue;
        const QString path = QDir(folder).filePath(kDatabaseName);
        if (QFileInfo::exists(path)) return QDir::cleanPath(path);
    }
    return {};
}

// Text and blobs are copied, since SQLite's pointers last only until the next step or finalize.
// Their length comes from the byte count, so a zero byte inside a value does not cut it short.
QVariant columnValue(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                 sqlite3_column_bytes(stmt, i));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, i)),
                          sqlite3_column_bytes(stmt, i));
    default:
        return {};
    }
}

} // namespace

std::shared_ptr<JXConstant> JXConstant::sharedInstance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance) g_instance = std::shared_ptr<JXConstant>(new JXConstant);
    return g_instance;
}

void JXConstant::destroyInstance() {
    // Takes the reference out of the lock's scope: if it is the last one, the destructor closes
    // the database after the mutex is released.
    std::shared_ptr<JXConstant> old;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        old.swap(g_instance);
    }
}

void JXConstant::setDatabasePath(const QString& path) {
    std::lock_guard<std::mutex> lock(g_pathMutex);
    g_databasePath = path;
}

QString JXConstant::databasePath() {
    {
        std::lock_guard<std::mutex> lock(g_pathMutex);
        // An explicit path is answered without checking that the file exists.
        if (!g_databasePath.isEmpty()) return g_databasePath;
    }
    // applicationDirPath() needs an application object; without one only the compiled-in folders
    // are searched.
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    QStringList folders;
    if (!appDir.isEmpty()) folders << appDir << appDir + QStringLiteral("/../share/quib");
#ifdef QUIB_INSTALL_DATADIR
    folders << QStringLiteral(QUIB_INSTALL_DATADIR);
#endif
#ifdef QUIB_BUILD_RESOURCE_DIR
    folders << QStringLiteral(QUIB_BUILD_RESOURCE_DIR);
#endif
    const QString found = firstExisting(folders);
    if (!found.isEmpty()) return found;
    // Nothing was found, yet a path is still answered: opening it then fails with a logged
    // warning, and resourceDirectory() still has a folder to name.
    return QDir(appDir.isEmpty() ? QDir::currentPath() : appDir).filePath(kDatabaseName);
}

QString JXConstant::resourceDirectory() {
    return QFileInfo(databasePath()).absolutePath();
}

QString JXConstant::emojiImagePath(const QString& filename) {
    // Names come from our own table, but never let one climb out of the folder.
    if (filename.isEmpty() || filename.contains(QLatin1Char('/')) || filename.contains(QLatin1Char('\\'))
        || filename.startsWith(QLatin1Char('.')))
        return {};
    return QDir(resourceDirectory()).filePath(QStringLiteral("emoji/") + filename);
}

// The result goes into SQL as a column name in loadLocalized(), so only these fixed names may
// leave here: "th" stays "th", while "fr" becomes "en".
QString JXConstant::columnForLanguage(const QString& language) {
    static const QStringList known = {QStringLiteral("zh"), QStringLiteral("big5"), QStringLiteral("malay"),
                                      QStringLiteral("th")};
    return known.contains(language) ? language : QStringLiteral("en");
}

JXConstant::JXConstant() {
    loadLanguage();
}

JXConstant::~JXConstant() {
    if (m_db) sqlite3_close(m_db);
}

void JXConstant::loadLanguage() {
    const QVariant stored = QSettings().value(QStringLiteral("kLocalLanguage"));
    // A stored value that is not a string counts as no choice, and the system's language is used.
    const QString chosen = stored.typeId() == QMetaType::QString ? stored.toString() : QString();
    m_sysLanguage = chosen.isEmpty() ? JXMyTools::getCurrentSysLanguage() : chosen;
    // Must be set before loadLocalized(), which builds its query from it.
    m_sysName = columnForLanguage(m_sysLanguage);
    // Each table is replaced as a whole, so a lookup under way on another thread keeps the old
    // table through its own reference.
    m_localized.store(loadLocalized());
    m_bundle.store(loadBundleTable());
}

void JXConstant::resetlocalized() {
    loadLanguage();
}

// For callers that do not hold m_dbMutex. Methods that do must call openDBLocked(), as std::mutex
// cannot be locked twice by one thread.
sqlite3* JXConstant::openDB() {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    return openDBLocked();
}

sqlite3* JXConstant::openDBLocked() {
    if (m_db) {
        // A small query tests the kept connection. Only when it fails is the path asked for again,
        // so a path set later has no effect on a connection that still answers.
        if (sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK)
            return m_db;
        sqlite3_close(m_db);
        m_db = nullptr;
    }
    const QByteArray path = QFile::encodeName(databasePath());
    sqlite3* db = nullptr;
    // Read-only mode makes a missing file an error instead of creating an empty database.
    // FULLMUTEX lets SQLite serialize calls on the connection, which openDB() hands to callers
    // outside m_dbMutex.
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        qCWarning(lcFoundation) << "constant.db cannot be opened:" << (db ? sqlite3_errmsg(db) : "out of memory");
        // SQLite can hand back a connection even when opening fails, and it has to be closed;
        // closing null does nothing.
        sqlite3_close(db);
        return nullptr;
    }
    m_db = db;
    return m_db;
}

// `ok` becomes true only when the query ran to its end. An error midway leaves it false but still
// returns the rows read so far, so a caller that keeps the result must check it.
QList<QVariantMap> JXConstant::queryRows(const QString& sql, bool* ok) {
    QList<QVariantMap> rows;
    *ok = false;
    sqlite3* db = openDBLocked();
    if (!db) return rows;
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK) {
        qCWarning(lcFoundation) << "constant.db query failed:" << sqlite3_errmsg(db) << sql;
        return rows;
    }
    const int columns = sqlite3_column_count(stmt);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        QVariantMap row;
        // A NULL column counts as one the row does not have, so the country
        // mapping falls through to its next column name.
        for (int i = 0; i < columns; ++i) {
            if (sqlite3_column_type(stmt, i) != SQLITE_NULL)
                row.insert(QString::fromUtf8(sqlite3_column_name(stmt, i)), columnValue(stmt, i));
        }
        rows << row;
    }
    *ok = rc == SQLITE_DONE;
    sqlite3_finalize(stmt);
    return rows;
}

std::shared_ptr<const JXConstant::Table> JXConstant::loadLocalized() {
    auto table = std::make_shared<Table>();
    std::lock_guard<std::mutex> lock(m_dbMutex);
    bool ok = false;
    // The column comes from the fixed mapping above, never from outside text.
    const QString sql = QStringLiteral("select ios,\"%1\" from lang").arg(m_sysName);
    for (const QVariantMap& row : queryRows(sql, &ok)) {
        const QString key = row.value(QStringLiteral("ios")).toString();
        const QString text = row.value(m_sysName).toString();
        // An empty translation is left out, so LocalizedWithStr() goes on to the bundled table for
        // that key.
        if (key.isEmpty() || text.isEmpty()) continue;
        table->insert(key, text);
    }
    return table;
}

std::shared_ptr<const JXConstant::Table> JXConstant::loadBundleTable() const {
    auto table = std::make_shared<Table>();
    // The file follows the system's language, not the stored choice: with "th" stored on an
    // English system, the database texts come from column "th" and this table from "en.json".
    QFile file(QDir(resourceDirectory()).filePath(
        QStringLiteral("AppLocalizable/%1.json").arg(JXMyTools::getCurrentSysLanguage())));
    if (!file.open(QIODevice::ReadOnly)) return table;
    // Unreadable JSON gives an empty object and so an empty table, the same result as a file that
    // does not open.
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString()) table->insert(it.key(), it.value().toString());
    }
    return table;
}

QString JXConstant::LocalizedWithStr(const QString& key) const {
    if (key.isNull()) return QStringLiteral("");
    // The local reference keeps the table alive while the iterator is used, even if
    // resetlocalized() replaces it meanwhile.
    const auto localized = m_localized.load();
    if (const auto it = localized->constFind(key); it != localized->constEnd() && !it->isEmpty()) return *it;
    const auto bundle = m_bundle.load();
    if (const auto it = bundle->constFind(key); it != bundle->constEnd()) return *it;
    return key;
}

QVariantList JXConstant::emojiArray() {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (m_haveEmoji) return m_emoji;
    bool ok = false;
    const auto rows = queryRows(QStringLiteral("select filename,english,chinese from emoji order by id"), &ok);
    QVariantList list;
    for (const QVariantMap& row : rows) {
        list << QVariantMap{{QStringLiteral("filename"), row.value(QStringLiteral("filename")).toString()},
                            {QStringLiteral("english"), row.value(QStringLiteral("english")).toString()},
                            {QStringLiteral("chinese"), row.value(QStringLiteral("chinese")).toString()}};
    }
    // A failed read is not kept, so the next call tries again; an empty table that was read to its
    // end is kept.
    if (!ok) return {};
    m_emoji = list;
    m_haveEmoji = true;
    return m_emoji;
}

// The list is copied out but its records are shared, so a change to one record is seen by every
// holder.
QList<std::shared_ptr<FMCountryModel>> JXConstant::areaCodeList() {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (m_haveAreaCodes) return m_areaCodeList;
    bool ok = false;
    for (const QVariantMap& row : queryRows(QStringLiteral("SELECT * FROM SMS_country") + areaCodeOrder(), &ok))
        m_areaCodeList << FMModel::modelWithJSON<FMCountryModel>(row);
    m_haveAreaCodes = true;
    return m_areaCodeList;
}

QStringList JXConstant::areaCodePrefixes() {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (m_havePrefixes) return m_prefixes;
    bool ok = false;
    const auto rows = queryRows(QStringLiteral("SELECT prefix FROM SMS_country") + areaCodeOrder(), &ok);
    // Leaves m_havePrefixes false, so a failed read is repeated on the next call.
    if (!ok) return {};
    QStringList prefixes;
    for (const QVariantMap& row : rows) {
        // As the country record reads it: the stored value as text.
        const QString prefix = row.value(QStringLiteral("prefix")).toString();
        if (!prefix.isEmpty()) prefixes << prefix;
    }
    m_prefixes = prefixes;
    m_havePrefixes = true;
    return m_prefixes;
}

// Shared by the full list and the prefixes so that both come in the same order. A list already
// built keeps its order after resetlocalized().
QString JXConstant::areaCodeOrder() const {
    return JXMyTools::isChineseLanguage(m_sysLanguage) ? QStringLiteral(" ORDER BY prefix")
                                                       : QStringLiteral(" ORDER BY en");
}

QList<std::shared_ptr<FMCountryModel>> JXConstant::countryList() {
    std::lock_guard<std::mutex> lock(m_dbMutex);
    if (m_haveCountries) return m_countryList;
    const QString sql = JXMyTools::isChineseLanguage(m_sysLanguage)
                            ? QStringLiteral("SELECT * FROM tb_areas WHERE type=1 ORDER BY id")
                            : QStringLiteral("SELECT * FROM tb_areas WHERE type=1 ORDER BY enName");
    bool ok = false;
    for (const QVariantMap& row : queryRows(sql, &ok))
        m_countryList << FMModel::modelWithJSON<FMCountryModel>(row);
    m_haveCountries = true;
    return m_countryList;
}
