#pragma once

#include "foundation/FMCountryModel.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <memory>
#include <mutex>

struct sqlite3;

// The read-only constants database "constant.db": the interface language,
// every user-visible text, the emoji list, the SMS area codes and the
// countries. The language is fixed when the instance is created.
class JXConstant {
public:
    using Table = QHash<QString, QString>;

    static std::shared_ptr<JXConstant> sharedInstance();
    // Drops the shared instance; the next sharedInstance() reads the language
    // and the texts again. Holders of the old instance keep a working object.
    static void destroyInstance();

    // Where constant.db is read from. An explicit path wins; otherwise the
    // executable's folder, <prefix>/share/quib, then the build tree.
    static void setDatabasePath(const QString& path);
    static QString databasePath();
    // The folder of constant.db: the emoji images ("emoji/") and the bundled
    // string tables ("AppLocalizable/<language>.json") sit beside it.
    static QString resourceDirectory();
    // Full path of an emoji image named by the emoji list's "filename".
    static QString emojiImagePath(const QString& filename);

    // "zh", "big5" or "en" (or whatever the user default "kLocalLanguage"
    // holds), fixed for the life of the instance.
    QString sysLanguage() const { return m_sysLanguage; }
    // The column of table `lang` for that language.
    QString sysName() const { return m_sysName; }

    // The text of `key` in the interface language: the database, then the
    // bundled string table, then the key itself; "" for a null key.
    QString LocalizedWithStr(const QString& key) const;

    // Rows {"filename", "english", "chinese"} in table order. The database is
    // read once and the list kept: it is asked for once per emoji token.
    QVariantList emojiArray();
    // Built on first call, then the same list is answered.
    QList<std::shared_ptr<FMCountryModel>> areaCodeList();
    // Just the dialling codes of areaCodeList(), in its order and without
    // "+" ("86"); rows without one are left out. Read on its own: the login
    // screen needs no more at launch.
    QStringList areaCodePrefixes();
    QList<std::shared_ptr<FMCountryModel>> countryList();

    // The open connection, reopened when it no longer answers; null when the
    // file cannot be opened. Read-only.
    sqlite3* openDB();
    // Re-reads the language and the texts (the country lists stay).
    void resetlocalized();

    // Column mapping of a language code to its `lang` column.
    static QString columnForLanguage(const QString& language);

    ~JXConstant();
    JXConstant(const JXConstant&) = delete;
    JXConstant& operator=(const JXConstant&) = delete;

private:
    JXConstant();
    void loadLanguage();
    std::shared_ptr<const Table> loadLocalized();
    std::shared_ptr<const Table> loadBundleTable() const;
    QList<QVariantMap> queryRows(const QString& sql, bool* ok);
    // The area codes' order: by code in Chinese, by English name otherwise.
    QString areaCodeOrder() const;
    sqlite3* openDBLocked();

    QString m_sysLanguage;
    QString m_sysName;
    std::atomic<std::shared_ptr<const Table>> m_localized;
    std::atomic<std::shared_ptr<const Table>> m_bundle;

    std::mutex m_dbMutex; // the connection and the lazily built lists
    sqlite3* m_db = nullptr;
    bool m_haveEmoji = false;
    QVariantList m_emoji;
    bool m_haveAreaCodes = false;
    QList<std::shared_ptr<FMCountryModel>> m_areaCodeList;
    bool m_havePrefixes = false;
    QStringList m_prefixes;
    bool m_haveCountries = false;
    QList<std::shared_ptr<FMCountryModel>> m_countryList;
};
