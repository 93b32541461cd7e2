/*
 * Builds the contacts list from two readers, one for the fixed rows and one for the friends, and
 * keeps it current as contacts change. A change schedules a reload, which reads both lists, has
 * them arranged into rows and then applies the result to the model. Arranging cleans each friend's
 * display name, turns it into a sort key, sorts by that key and puts a letter row before each
 * group. The key cache and the requests badge live in the model and are handed to every
 * arrangement, so they outlast a reload.
 */
#include "presentation/FMContactsList.h"

#include "contacts/FMFriendManager.h"
#include "foundation/FMChanges.h"
#include "foundation/FMString.h"
#include "storage/FDBServer.h"
#include "storage/FMUserModel.h"

#include <QSet>

#include <algorithm>

namespace FMContactsSort {

QString cleanName(const QString& name) {
    // Separators, brackets and currency marks never decide the order.
    static const QSet<QChar> removed = [] {
        QSet<QChar> s;
        for (QChar c : QStringLiteral(",.~#&<>()[]{}^/|*+$_@？￥￡￠￢￣（）、《》【】「」『』—¤§¨€")) s.insert(c);
        return s;
    }();
    // Trimming touches only the ends; spaces inside the name stay because sortKey finds word
    // starts by them. "Ann (Lee)" becomes "Ann Lee".
    const QString trimmed = name.trimmed();
    QString out;
    out.reserve(trimmed.size());
    for (QChar c : trimmed)
        if (!removed.contains(c)) out.append(c);
    return out;
}

namespace {
bool isLatinLetter(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool isCapital(QChar c) { return c >= u'A' && c <= u'Z'; }
} // namespace

QString sortKey(const QString& cleanedName) {
    if (cleanedName.isEmpty()) return QStringLiteral("#");
    // The first character alone picks the branch, so a name that starts with a Latin letter is
    // never transliterated, whatever follows it.
    if (isLatinLetter(cleanedName.front())) {
        QString out = cleanedName.toLower();
        bool wordStart = true;
        for (QChar& c : out) {
            // Only the first character after a space can be raised, and the name was lower-cased
            // before: "mcDONALD lee" gives "Mcdonald Lee". A digit at a word start uses up that
            // place, so "a 1b" gives "A 1b".
            if (wordStart && c.isLetter()) c = c.toUpper();
            wordStart = c.isSpace();
        }
        return out;
    }
    QString initials;
    // Empty parts are skipped, which guarantees that front() below has a character to read.
    const QStringList parts = FMString::fm_pinyinValue(cleanedName).split(u' ', Qt::SkipEmptyParts);
    for (const QString& part : parts) initials.append(part.front());
    initials = initials.toUpper();
    // Initials that start with anything outside A-Z fall under "#", so a key's first character is
    // "#" or a capital. arrange() relies on this for its groups.
    if (initials.isEmpty() || !isCapital(initials.front())) return QStringLiteral("#");
    return initials;
}

QString indexLetter(const QString& key) { return key.isEmpty() ? QStringLiteral("#") : key.left(1); }

QString KeyCache::keyOf(const QString& userId, const QString& displayName) {
    auto it = m_keys.find(userId);
    // An entry counts only while the display name is the one it was made from; a renamed record
    // falls through and its entry is overwritten below.
    if (it != m_keys.end() && it->name == displayName) return it->key;
    ++m_computed;
    const QString key = sortKey(cleanName(displayName));
    m_keys.insert(userId, {displayName, key});
    return key;
}

} // namespace FMContactsSort

namespace FMContactsRows {

const QStringList& systemAccounts() {
    static const QStringList ids{"10000", "1100", "1300", "1400"};
    return ids;
}

const QStringList& localEntries() {
    static const QStringList ids{"LOCAL_10001", "LOCAL_10007", "LOCAL_10003", "LOCAL_10004", "LOCAL_10005"};
    return ids;
}

bool isSystemOrLocal(const QString& userId) {
    // Most ids are long numbers: only short ones and "LOCAL_" ones are looked up.
    if (userId.size() > 5 && !userId.startsWith(u'L')) return false;
    return systemAccounts().contains(userId) || localEntries().contains(userId);
}

QList<FMContactsRowValue> arrange(const Users& fixedRows, const Users& friends, FMContactsSort::KeyCache& keys,
                                  qint64 requestsBadge) {
    QList<FMContactsRowValue> rows;
    // Room for 27 letter rows, "#" and A to Z, which is the most the sort keys can produce.
    rows.reserve(fixedRows.size() + friends.size() + 27);
    for (const auto& u : fixedRows) {
        if (!u) continue;
        FMContactsRowValue row;
        row.kind = FMContactsRowValue::System;
        row.userId = u->userId;
        row.name = u->showNickName();
        if (u->userId == QLatin1String("LOCAL_10001")) row.badge = requestsBadge;
        rows << row;
    }
    // The raw pointer is good for this call only: the caller's list holds the records while the
    // rows are built.
    struct Sorted { QString key; const FMUserModel* user; QString name; };
    std::vector<Sorted> sorted;
    sorted.reserve(size_t(friends.size()));
    for (const auto& u : friends) {
        if (!u || u->userId.isEmpty() || u->userId == QLatin1String("1500")) continue;
        QString name = u->showNickName();
        // The initialisers of a braced list run from left to right, so keyOf reads the name before
        // it is moved away.
        sorted.push_back({keys.keyOf(u->userId, name), u.get(), std::move(name)});
    }
    // Equal keys keep the store's order (status, then newest first).
    std::stable_sort(sorted.begin(), sorted.end(), [](const Sorted& a, const Sorted& b) { return a.key < b.key; });
    QChar letter;
    bool first = true;
    for (const Sorted& s : sorted) {
        const QChar l = s.key.isEmpty() ? QChar(u'#') : s.key.front();
        // The keys are sorted, so equal first characters stand together and each letter gets one
        // row. Keys compare by character code: "#" comes first, and "ZS" comes before "Zoe"
        // because "S" is below "o". The flag opens the first group without relying on the initial
        // value of the letter.
        if (first || l != letter) {
            first = false;
            letter = l;
            rows << FMContactsRowValue{FMContactsRowValue::Letter, QString(), QString(l), 0, false};
        }
        FMContactsRowValue row;
        row.userId = s.user->userId;
        row.name = s.name;
        // A service account among the friends keeps its sorted place under its letter but is
        // painted as a system row; a local entry found here gets the same kind without the
        // official mark.
        if (isSystemOrLocal(row.userId)) {
            row.kind = FMContactsRowValue::System;
            row.official = systemAccounts().contains(row.userId);
        }
        rows << row;
    }
    return rows;
}

QString kindOf(const FMContactsRowValue& row) {
    switch (row.kind) {
    case FMContactsRowValue::Letter: return QStringLiteral("FMFriendListFirstWordCell");
    case FMContactsRowValue::System: return QStringLiteral("FMFriendListSystemCell");
    case FMContactsRowValue::Friend: break;
    }
    return QStringLiteral("FMFriendListCell");
}

QStringList menuItems(const FMContactsRowValue& row) {
    if (row.kind != FMContactsRowValue::Friend || isSystemOrLocal(row.userId)) return {};
    return {QStringLiteral("删除好友"), QStringLiteral("加入黑名单")};
}

} // namespace FMContactsRows

FMContactsListModel::Reader FMContactsListModel::storeFriends() {
    return [] { return FDBServer::fetchFriendAndSystemFriendList(); };
}

FMContactsListModel::Reader FMContactsListModel::fixedRows() {
    return [] { return FMFriendManager::sharedManager()->getLocalSystemFriend(); };
}

FMContactsListModel::FMContactsListModel(QObject* parent) : FMContactsListModel(storeFriends(), fixedRows(), parent) {}

FMContactsListModel::FMContactsListModel(Reader friends, Reader fixed, QObject* parent)
    : FMRowListModel<FMContactsRowValue>(
          QStringLiteral("FMFriendListCell"), [](const FMContactsRowValue& r) { return r.key(); },
          [](const FMContactsRowValue& r) { return r.name; }, parent),
      m_friends(std::move(friends)), m_fixed(std::move(fixed)) {
    // Replaces the single cell name given to the base class, since this list mixes three kinds of
    // row.
    setKindOf(&FMContactsRows::kindOf);
    // Letter rows are 40 high, the others 60.
    setSizeOf([](const FMContactsRowValue& r) { return QSize(0, r.kind == FMContactsRowValue::Letter ? 40 : 60); });
    // Any friend, profile or list change: read again on the next turn (a
    // burst of changes costs one read).
    m_contacts = FMChangeHub::shared().contacts().subscribe([this](const FMContactUpdate& u) {
        if (u.has(FMContactUpdate::Members)) return; // member lists never change this list
        schedule();
    });
}

void FMContactsListModel::schedule() {
    m_nextTurn.request(this, [this] { reload(); });
}

void FMContactsListModel::reload() {
    m_nextTurn.done();
    ++m_reloads;
    // A reader that was not given counts as an empty list.
    const Users fixed = m_fixed ? m_fixed() : Users();
    const Users friends = m_friends ? m_friends() : Users();
    m_records.clear();
    // The fixed rows come first and a known id is not overwritten, so for an id in both lists
    // recordOf() returns the fixed record.
    for (const auto& u : fixed + friends)
        if (u && !m_records.contains(u->userId)) m_records.insert(u->userId, u);
    apply(FMContactsRows::arrange(fixed, friends, m_keys, m_badge));
}

void FMContactsListModel::apply(QList<FMContactsRowValue> next) {
    const auto& current = rows();
    // Rows are compared by key, position by position. A new badge keeps all keys in place and
    // updates one row; a rename from "Ann" to "Zed" moves the friend and usually its letter row,
    // and then the whole list is reset.
    bool sameOrder = current.size() == next.size();
    for (int i = 0; sameOrder && i < next.size(); ++i) sameOrder = current.at(i).key() == next.at(i).key();
    if (!sameOrder) {
        setRows(std::move(next));
        return;
    }
    for (int i = 0; i < next.size(); ++i)
        if (!(current.at(i) == next.at(i))) updateRow(i, next.at(i));
}

void FMContactsListModel::setRequestsBadge(qint64 count) {
    if (m_badge == count) return;
    // Stored before the row is looked up: if the requests row is not listed yet, the next reload
    // passes this count to arrange() and the row appears with it.
    m_badge = count;
    const int row = rowOfKey(QStringLiteral("LOCAL_10001"));
    if (row < 0) return;
    FMContactsRowValue value = valueAt(row);
    value.badge = count;
    updateRow(row, value);
}

std::shared_ptr<FMUserModel> FMContactsListModel::recordOf(const QString& userId) const {
    return m_records.value(userId);
}

bool FMContactsListModel::isListedFriend(const QString& userId) const {
    const int row = rowOfKey(userId);
    // An ordinary friend is recognised by having a menu, so letter, service and local rows give
    // false, and the answer always agrees with what the menu offers.
    return row >= 0 && !FMContactsRows::menuItems(valueAt(row)).isEmpty();
}
