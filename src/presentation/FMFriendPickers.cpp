/*
 * Holds the choosing rules of the friend pickers and keeps their list rows in step with the
 * choice. In the multiple pick, loading turns the source into candidates with a parallel list of
 * search entries, a search yields candidate indexes, and a click changes a set of user ids from
 * which ticks, chosen pane and result are all derived; a search or click finds nobody until load()
 * has run. The single pick filters or queries again on each search and remembers one id. An older
 * tick list keeps whole records instead of ids.
 */
#include "presentation/FMFriendPickers.h"

#include "api/FMGetUserInfoAPI.h"
#include "contacts/FMFriendManager.h"
#include "foundation/FMString.h"
#include "foundation/FMCountText.h"
#include "foundation/JXConstant.h"
#include "storage/FMUserModel.h"

#include <QPointer>

#include <algorithm>

namespace {

QString L(const QString& key) { return JXConstant::sharedInstance()->LocalizedWithStr(key); }

QString counter(qsizetype n) {
    return FMCountText::localized(QStringLiteral("已选择%zd个联系人"), n);
}

} // namespace

namespace FMPickerSearch {

QString pinyinOf(const QString& text) {
    // An empty text never enters the cache, so a friend without a remark costs nothing here.
    if (text.isEmpty()) return {};
    // Main thread only, like the pickers; a name is transliterated once.
    static QHash<QString, QString> cache;
    auto it = cache.constFind(text);
    if (it != cache.constEnd()) return it.value();
    // The whole cache goes at once instead of entry by entry: it can reach 20001 texts, and the
    // next unknown text empties it before being added.
    if (cache.size() > 20000) cache.clear();
    const QString value = FMString::fm_pinyinValue(text).toLower();
    cache.insert(text, value);
    return value;
}

// The caller must pass text that is already lower-cased, since nothing here lowers it. The names
// are compared with case, so "bob" misses the nickname "Bob" in the first test and it is left to
// the lower-cased key to match.
bool matches(const FMUserModel& user, const QString& lowered) {
    if (lowered.isEmpty()) return true;
    const QString nick = user.userNickname();
    if (nick.contains(lowered) || user.remarkName.contains(lowered)) return true;
    // The keys the pickers put on the records when they load them; worked
    // out here only for records that have none.
    const QString nickKey = user.nickPinyin.isEmpty() ? pinyinOf(nick) : user.nickPinyin;
    if (nickKey.contains(lowered)) return true;
    const QString remarkKey = user.remarkPinyin.isEmpty() ? pinyinOf(user.remarkName) : user.remarkPinyin;
    return remarkKey.contains(lowered);
}

QList<std::shared_ptr<FMUserModel>> storedFriends() {
    const auto manager = FMFriendManager::sharedManager();
    return manager ? manager->getNotSystemFriendFromSQL() : QList<std::shared_ptr<FMUserModel>>();
}

} // namespace FMPickerSearch

// --- multiple ------------------------------------------------------------------------------

FMMultipleFriendPick::FMMultipleFriendPick(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
    auto key = [](const FMPickRow& r) { return r.userId; };
    auto text = [](const FMPickRow& r) { return r.name; };
    m_list = new FMRowListModel<FMPickRow>(QStringLiteral("FMSelectFriendCell"), key, text, this);
    m_chosenList = new FMRowListModel<FMPickRow>(QStringLiteral("FMSelectFriendCell"), key, text, this);
    // An id both required and ignored is listed and chosen.
    for (const QString& id : m_options.required) m_options.ignored.removeAll(id);
}

// Starts over from the source: earlier clicks are forgotten and the choice is again the required
// and default ids, but only those found among the candidates. The search text survives, so the
// list comes back filtered by it.
void FMMultipleFriendPick::load() {
    const Users source = m_options.candidates ? *m_options.candidates : FMPickerSearch::storedFriends();
    m_candidates.clear();
    m_entries.clear();
    m_indexOf.clear();
    for (const auto& user : source) {
        // Of two records with the same id the first is kept. Skipping the second matters because
        // clicks, ticks and m_indexOf all identify a person by id alone.
        if (!user || m_options.ignored.contains(user->userId) || m_indexOf.contains(user->userId)) continue;
        const QString nick = user->userNickname();
        user->nickPinyin = FMPickerSearch::pinyinOf(nick);
        user->remarkPinyin = FMPickerSearch::pinyinOf(user->remarkName);
        // The index is taken before the appends below, so it is the position this user gets in
        // both m_entries and m_candidates. The two lists must grow together, because hits and rows
        // use one index for both.
        m_indexOf.insert(user->userId, int(m_candidates.size()));
        m_entries << Entry{nameOf(*user), nick, user->remarkName, user->nickPinyin, user->remarkPinyin};
        m_candidates << user;
    }
    m_chosen.clear();
    for (const auto& user : m_candidates)
        if (m_options.required.contains(user->userId) || m_options.defaults.contains(user->userId))
            m_chosen.insert(user->userId);
    rebuild();
}

void FMMultipleFriendPick::setSearchText(const QString& text) {
    if (text == m_search) return;
    m_search = text;
    filter();
    showHits(false);
    Q_EMIT changed();
}

QString FMMultipleFriendPick::nameOf(const FMUserModel& user) const {
    return m_options.inGroup ? user.showNickNameInGroup() : user.showNickName();
}

std::shared_ptr<FMUserModel> FMMultipleFriendPick::candidate(const QString& userId) const {
    const auto it = m_indexOf.constFind(userId);
    return it == m_indexOf.constEnd() ? nullptr : m_candidates.at(it.value());
}

// The row is turned into a user id at once, as row numbers change meaning with every search.
FMMultipleFriendPick::Outcome FMMultipleFriendPick::clickRow(int row) {
    if (row < 0 || row >= m_list->rowCount()) return Ignored;
    return click(m_list->valueAt(row).userId, true);
}

// The checks run in a fixed order: unknown or still being fetched, then required, then the key
// rule. The key is asked for only when choosing in a secret group, so a person already chosen can
// be unchosen without one. mayFetch is false on the repeated click, which ends the cycle after one
// fetch.
FMMultipleFriendPick::Outcome FMMultipleFriendPick::click(const QString& userId, bool mayFetch) {
    const auto user = candidate(userId);
    if (!user || m_fetching.contains(userId)) return Ignored;
    if (m_options.required.contains(userId)) return Fixed;
    if (m_options.secret && !m_chosen.contains(userId) && user->dhMsgPublicKey.isEmpty()) {
        if (!mayFetch) {
            Q_EMIT refused(L(QStringLiteral("此用户不能进入私密群组")));
            return NoKey;
        }
        // The key may be known only to the server: one profile fetch, then
        // the same click again without fetching. The answer names the id,
        // so a search typed meanwhile cannot move it to another person.
        m_fetching.insert(userId);
        auto api = std::make_shared<FMGetUserInfoAPI>();
        api->userId = userId;
        // The pick may be destroyed before the answer comes, so the callbacks hold a guarded
        // pointer and check it before use.
        QPointer<FMMultipleFriendPick> self(this);
        auto again = [self, userId] {
            if (!self) return;
            // Must come before the click, which ignores an id that is still in m_fetching.
            self->m_fetching.remove(userId);
            self->click(userId, false);
        };
        api->completion = [self, userId, again](const FMAPIResult& result) {
            if (result.error.kind == FMError::Kind::Refused) return;
            // After such a failure the click is still repeated, so the user gets the refusal text
            // unless a key has turned up on the candidate in the meantime.
            if (!result.isSuccess()) return again();
            if (!self) return;
            if (auto stored = FDBModel::FDB_read<FMUserModel>(userId)) {
                // The candidate is looked up again by id because a load() during the fetch may
                // have replaced the records. The key is copied onto the held record, as that is
                // the one the repeated click examines.
                if (auto held = self->candidate(userId); held && !stored->dhMsgPublicKey.isEmpty())
                    held->dhMsgPublicKey = stored->dhMsgPublicKey;
            }
            again();
        };
        api->request()();
        return FetchingKey;
    }
    toggle(userId);
    return Toggled;
}

void FMMultipleFriendPick::toggle(const QString& userId) {
    const bool on = !m_chosen.contains(userId);
    if (on)
        m_chosen.insert(userId);
    else
        m_chosen.remove(userId);
    // Only the clicked row's tick changes on the left.
    const int index = m_indexOf.value(userId, -1);
    // The binary search relies on m_shown being in ascending order, which filter() ensures by
    // collecting indexes from low to high. With m_shown 2, 5, 9 and index 5 the row is 1; with
    // index 6 the search stops at 9, and no row is updated because the search text hides that
    // person.
    const auto at = std::lower_bound(m_shown.cbegin(), m_shown.cend(), index);
    if (index >= 0 && at != m_shown.cend() && *at == index) {
        const int row = int(at - m_shown.cbegin());
        FMPickRow value = m_list->valueAt(row);
        value.ticked = on;
        m_list->updateRow(row, value);
    }
    showChosen();
    Q_EMIT changed();
}

// Walks the candidates rather than the set, so the result has the candidates' order and not the
// order of the clicks.
FMMultipleFriendPick::Users FMMultipleFriendPick::chosen() const {
    Users out;
    for (const auto& user : m_candidates)
        if (m_chosen.contains(user->userId)) out << user;
    return out;
}

QStringList FMMultipleFriendPick::chosenIds() const {
    QStringList out;
    for (const auto& user : chosen()) out << user->userId;
    return out;
}

QString FMMultipleFriendPick::counterText() const { return counter(chosen().size()); }

bool FMMultipleFriendPick::entryMatches(const Entry& e, const QString& lowered) {
    return e.nick.contains(lowered) || e.remark.contains(lowered) || e.nickKey.contains(lowered) ||
           e.remarkKey.contains(lowered);
}

// The levels hold indexes into the candidates of the previous load. They must go before filter()
// runs, since it would otherwise find the unchanged text on top and keep the old hits.
void FMMultipleFriendPick::rebuild() {
    m_levels.clear();
    filter();
    showHits(true);
    showChosen();
    Q_EMIT changed();
}

// Leaves the hits for the current text in the last level. After "a" and "ab", deleting back to "a"
// drops "ab" and returns with the stored hits, while changing to "ac" drops "ab" and tests only
// the hits of "a". With no level left, all entries are scanned.
void FMMultipleFriendPick::filter() {
    const QString lowered = m_search.toLower();
    // Drop the levels the new text does not extend; a text that contains a
    // longer one can only match fewer candidates.
    while (!m_levels.isEmpty() && !lowered.startsWith(m_levels.constLast().lowered)) m_levels.removeLast();
    if (!m_levels.isEmpty() && m_levels.constLast().lowered == lowered) return;
    Level level{lowered, {}};
    if (m_levels.isEmpty()) {
        level.hits.reserve(m_entries.size());
        for (int i = 0; i < m_entries.size(); ++i)
            if (lowered.isEmpty() || entryMatches(m_entries.at(i), lowered)) level.hits << i;
    } else {
        const QList<int>& from = m_levels.constLast().hits;
        level.hits.reserve(from.size());
        for (int i : from)
            if (entryMatches(m_entries.at(i), lowered)) level.hits << i;
    }
    // A pasted text or a long typed one keeps only a bounded trail.
    if (m_levels.size() >= 64) m_levels.remove(1, m_levels.size() - 32);
    // At 64 levels the trim above leaves 32, the first and the latest 31, and this makes 33. Each
    // remaining level still extends the one below it, so deleting back into the gap only means
    // filtering again from a wider level.
    m_levels << std::move(level);
}

// Equal indexes mean equal rows only while the candidates stay the same. A rebuild therefore
// forces the reset, whereas a keystroke that changes no hits leaves the list untouched.
void FMMultipleFriendPick::showHits(bool force) {
    const QList<int>& hits = m_levels.constLast().hits;
    if (!force && hits == m_shown) return;
    m_shown = hits;
    QList<FMPickRow> left;
    left.reserve(hits.size());
    for (int i : hits) {
        const QString& id = m_candidates.at(i)->userId;
        left << FMPickRow{id, m_entries.at(i).name, m_chosen.contains(id), true};
    }
    m_list->setRows(std::move(left));
}

void FMMultipleFriendPick::showChosen() {
    QList<FMPickRow> right;
    for (int i = 0; i < m_candidates.size(); ++i)
        if (m_chosen.contains(m_candidates.at(i)->userId))
            right << FMPickRow{m_candidates.at(i)->userId, m_entries.at(i).name, false, false};
    if (right == m_chosenList->rows()) return;
    // One row in or out after a click; anything else is one reset.
    const QList<FMPickRow>& old = m_chosenList->rows();
    // Looks for the first difference and then requires the rest to agree. Old A, C and new A, B, C
    // differ at 1, and the remaining C matches, so B is inserted at row 1. If the rest differs,
    // the full reset at the end applies.
    if (right.size() == old.size() + 1) {
        int at = 0;
        while (at < old.size() && old.at(at) == right.at(at)) ++at;
        if (std::equal(old.cbegin() + at, old.cend(), right.cbegin() + at + 1))
            return m_chosenList->insertRow(at, right.at(at));
    } else if (right.size() + 1 == old.size()) {
        int at = 0;
        while (at < right.size() && old.at(at) == right.at(at)) ++at;
        if (std::equal(right.cbegin() + at, right.cend(), old.cbegin() + at + 1)) return m_chosenList->removeRowAt(at);
    }
    m_chosenList->setRows(std::move(right));
}

// --- single --------------------------------------------------------------------------------

FMSingleFriendPick::FMSingleFriendPick(QObject* parent) : QObject(parent) {
    m_model = new FMRowListModel<FMPickRow>(
        QStringLiteral("FMSelectFriendCell"), [](const FMPickRow& r) { return r.userId; },
        [](const FMPickRow& r) { return r.name; }, this);
}

void FMSingleFriendPick::setSearchText(const QString& text) {
    m_search = text;
    reload();
}

// Once setUsers() has been called, even with an empty list, the store is no longer consulted.
void FMSingleFriendPick::reload() {
    if (m_users) {
        const QString lowered = m_search.toLower();
        Users rows;
        for (const auto& user : *m_users)
            if (FMPickerSearch::matches(*user, lowered)) rows << user;
        show(rows);
        return;
    }
    const auto manager = FMFriendManager::sharedManager();
    if (!manager) return show({});
    // Not trimmed; the store escapes "%" and "_".
    show(m_search.isEmpty() ? manager->getNotSystemFriendFromSQL() : manager->searchNotSystemFriendFromSQL(m_search));
}

// Null entries are dropped here because reload() and show() dereference each record without a
// check.
void FMSingleFriendPick::setUsers(const Users& users) {
    Users kept;
    for (const auto& user : users) {
        if (!user) continue;
        user->nickPinyin = FMPickerSearch::pinyinOf(user->userNickname());
        user->remarkPinyin = FMPickerSearch::pinyinOf(user->remarkName);
        kept << user;
    }
    m_users = kept;
    reload();
}

void FMSingleFriendPick::selectRow(int row) {
    if (row < 0 || row >= m_rows.size()) return;
    m_selected = m_rows.at(row)->userId;
    // show() takes its list by value, so it works on a copy and can move that into m_rows.
    show(m_rows);
}

// The refusal text is written only when nobody is chosen, and the caller may pass null if it does
// not want it.
std::shared_ptr<FMUserModel> FMSingleFriendPick::confirm(QString* refusal) const {
    for (const auto& user : m_rows)
        if (!m_selected.isEmpty() && user->userId == m_selected) return user;
    if (refusal) *refusal = L(QStringLiteral("请选择要分享的好友！"));
    return nullptr;
}

// The single place where rows and ticks are set. Each reload and selection passes through it, so
// the choice is checked against what is listed every time.
void FMSingleFriendPick::show(Users rows) {
    m_rows = std::move(rows);
    bool listed = false;
    QList<FMPickRow> values;
    for (const auto& user : m_rows) {
        const bool ticked = user->userId == m_selected;
        listed = listed || ticked;
        values << FMPickRow{user->userId, user->showNickName(), ticked, true};
    }
    // A choice the list no longer shows is dropped, so a confirmation never
    // hands over someone the user cannot see.
    if (!listed) m_selected.clear();
    if (values != m_model->rows()) m_model->setRows(values);
}

// --- older picker -------------------------------------------------------------------------

void FMSelectUserTicks::setTicked(const QString& userId, bool on, const std::shared_ptr<FMUserModel>& user) {
    if (on) {
        // A second tick for the same id adds nothing, which keeps the first tick's place in the
        // order. A tick without a record is ignored.
        if (!isTicked(userId) && user) m_ticked << user;
        return;
    }
    // Removes every record with this id, as preset() takes its list without looking for
    // duplicates.
    m_ticked.removeIf([&](const std::shared_ptr<FMUserModel>& u) { return u && u->userId == userId; });
}

bool FMSelectUserTicks::isTicked(const QString& userId) const {
    for (const auto& u : m_ticked)
        if (u && u->userId == userId) return true;
    return false;
}
