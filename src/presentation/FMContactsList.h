#pragma once

#include "foundation/FMSubject.h"
#include "presentation/FMNextTurn.h"
#include "presentation/FMRowModel.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class FMUserModel;

// The contacts list's order: names cleaned, sort keys, index letters.
namespace FMContactsSort {
// The display name with surrounding white space trimmed and the separator
// and bracket characters removed ("(Ann)" -> "Ann").
QString cleanName(const QString& name);
// The sort key of a cleaned name: a Latin name with each word capitalised;
// any other name the upper-cased initials of its Latin transliteration
// ("张三" -> "ZS"); "#" for an empty name or one whose key would not start
// with A-Z. "#" sorts before "A".
QString sortKey(const QString& cleanedName);
// The index letter of a key (its first character).
QString indexLetter(const QString& key);

// Keys remembered per record: a record's key is worked out again only
// when its display name changed, so a rebuild transliterates nothing it
// has seen before.
class KeyCache {
public:
    QString keyOf(const QString& userId, const QString& displayName);
    int computed() const { return m_computed; }
    void clear() { m_keys.clear(); }

private:
    struct Entry { QString name; QString key; };
    QHash<QString, Entry> m_keys;
    int m_computed = 0;
};
} // namespace FMContactsSort

// One row of the contacts list.
struct FMContactsRowValue {
    enum Kind { Letter, System, Friend };
    Kind kind = Friend;
    QString userId;    // empty for a letter row
    QString name;      // display name, or the letter
    qint64 badge = 0;  // the friend-requests row's unread count
    bool official = false; // a service account ("10000", "1100", "1300", "1400")
    QString key() const { return kind == Letter ? QStringLiteral("letter:") + name : userId; }
    bool operator==(const FMContactsRowValue&) const = default;
};
Q_DECLARE_METATYPE(FMContactsRowValue)

namespace FMContactsRows {
using Users = QList<std::shared_ptr<FMUserModel>>;
// Service accounts drawn as system rows with the official label.
const QStringList& systemAccounts();
// The fixed local entries (friend requests, tags, blacklist, ...).
const QStringList& localEntries();
bool isSystemOrLocal(const QString& userId);
// The rows: the fixed rows in order, then the friends (never "1500")
// sorted by key and grouped under their index letters.
QList<FMContactsRowValue> arrange(const Users& fixedRows, const Users& friends, FMContactsSort::KeyCache& keys,
                                  qint64 requestsBadge);
// The row kind that paints a row.
QString kindOf(const FMContactsRowValue& row);
// The friend-only menu ("删除好友", "加入黑名单"); empty for any other row.
QStringList menuItems(const FMContactsRowValue& row);
} // namespace FMContactsRows

// The contacts list: fixed rows, then friends under index letters. It follows
// the typed contact changes: the list is read again on the next turn of the
// event loop and only rows whose value changed are announced (a reset only
// when the rows' order changed). Keys are cached per record.
class FMContactsListModel : public FMRowListModel<FMContactsRowValue> {
    Q_OBJECT
public:
    using Users = FMContactsRows::Users;
    using Reader = std::function<Users()>;
    // The stored friends and service accounts; the fixed rows.
    static Reader storeFriends();
    static Reader fixedRows();

    explicit FMContactsListModel(QObject* parent = nullptr);
    FMContactsListModel(Reader friends, Reader fixed, QObject* parent = nullptr);

    // Reads and applies now (what a pending change does on the next turn).
    void reload();
    // The friend-requests row's count; only that row is announced.
    void setRequestsBadge(qint64 count);
    qint64 requestsBadge() const { return m_badge; }

    // The listed record of an id (null when not listed now).
    std::shared_ptr<FMUserModel> recordOf(const QString& userId) const;
    // Whether the id is listed now as an ordinary friend (the menu's actions
    // re-check this when they run).
    bool isListedFriend(const QString& userId) const;
    int reloads() const { return m_reloads; }
    const FMContactsSort::KeyCache& keys() const { return m_keys; }

private:
    void schedule();
    void apply(QList<FMContactsRowValue> rows);

    Reader m_friends;
    Reader m_fixed;
    QHash<QString, std::shared_ptr<FMUserModel>> m_records;
    FMContactsSort::KeyCache m_keys;
    qint64 m_badge = 0;
    FMNextTurn m_nextTurn;
    int m_reloads = 0;
    FMSubscription m_contacts;
};
