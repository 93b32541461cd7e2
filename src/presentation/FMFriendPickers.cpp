#include "presentation/FMFriendPickers.h"

#include "api/FMGetUserInfoAPI.h"
#include "contacts/FMFriendManager.h"
#include "foundation/FMString.h"
#include "foundation/JXConstant.h"
#include "storage/FMUserModel.h"

#include <QPointer>

namespace {

QString L(const QString& key) { return JXConstant::sharedInstance()->LocalizedWithStr(key); }

QString counter(qsizetype n) { return L(QStringLiteral("已选择%zd个联系人")).replace(QLatin1String("%zd"), QString::number(n)); }

} // namespace

namespace FMPickerSearch {

QString pinyinOf(const QString& text) {
    if (text.isEmpty()) return {};
    // Main thread only, like the pickers; a name is transliterated once.
    static QHash<QString, QString> cache;
    auto it = cache.constFind(text);
    if (it != cache.constEnd()) return it.value();
    if (cache.size() > 20000) cache.clear();
    const QString value = FMString::fm_pinyinValue(text).toLower();
    cache.insert(text, value);
    return value;
}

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

void FMMultipleFriendPick::load() {
    const Users source = m_options.candidates ? *m_options.candidates : FMPickerSearch::storedFriends();
    m_candidates.clear();
    QSet<QString> seen;
    for (const auto& user : source) {
        if (!user || m_options.ignored.contains(user->userId) || seen.contains(user->userId)) continue;
        seen.insert(user->userId);
        user->nickPinyin = FMPickerSearch::pinyinOf(user->userNickname());
        user->remarkPinyin = FMPickerSearch::pinyinOf(user->remarkName);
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
    rebuild();
}

QString FMMultipleFriendPick::nameOf(const FMUserModel& user) const {
    return m_options.inGroup ? user.showNickNameInGroup() : user.showNickName();
}

std::shared_ptr<FMUserModel> FMMultipleFriendPick::candidate(const QString& userId) const {
    for (const auto& user : m_candidates)
        if (user->userId == userId) return user;
    return nullptr;
}

FMMultipleFriendPick::Outcome FMMultipleFriendPick::clickRow(int row) {
    if (row < 0 || row >= m_list->rowCount()) return Ignored;
    return click(m_list->valueAt(row).userId, true);
}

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
        QPointer<FMMultipleFriendPick> self(this);
        auto again = [self, userId] {
            if (!self) return;
            self->m_fetching.remove(userId);
            self->click(userId, false);
        };
        api->doSuccess = [self, userId, again](const QVariant&) {
            if (!self) return;
            if (auto stored = FDBModel::FDB_read<FMUserModel>(userId)) {
                if (auto held = self->candidate(userId); held && !stored->dhMsgPublicKey.isEmpty())
                    held->dhMsgPublicKey = stored->dhMsgPublicKey;
            }
            again();
        };
        api->doError = [again](const QVariant&) { again(); };
        api->doFailed = [again](const FMError&) { again(); };
        api->request()();
        return FetchingKey;
    }
    toggle(userId);
    return Toggled;
}

void FMMultipleFriendPick::toggle(const QString& userId) {
    if (m_chosen.contains(userId))
        m_chosen.remove(userId);
    else
        m_chosen.insert(userId);
    rebuild();
}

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

void FMMultipleFriendPick::rebuild() {
    const QString lowered = m_search.toLower();
    QList<FMPickRow> left;
    QList<FMPickRow> right;
    for (const auto& user : m_candidates) {
        const bool ticked = m_chosen.contains(user->userId);
        if (ticked) right << FMPickRow{user->userId, nameOf(*user), false, false};
        if (FMPickerSearch::matches(*user, lowered)) left << FMPickRow{user->userId, nameOf(*user), ticked, true};
    }
    if (left != m_list->rows()) m_list->setRows(left);
    if (right != m_chosenList->rows()) m_chosenList->setRows(right);
    Q_EMIT changed();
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
    show(m_rows);
}

std::shared_ptr<FMUserModel> FMSingleFriendPick::confirm(QString* refusal) const {
    for (const auto& user : m_rows)
        if (!m_selected.isEmpty() && user->userId == m_selected) return user;
    if (refusal) *refusal = L(QStringLiteral("请选择要分享的好友！"));
    return nullptr;
}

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
    Q_EMIT changed();
}

// --- older picker -------------------------------------------------------------------------

void FMSelectUserTicks::setTicked(const QString& userId, bool on, const std::shared_ptr<FMUserModel>& user) {
    if (on) {
        if (!isTicked(userId) && user) m_ticked << user;
        return;
    }
    m_ticked.removeIf([&](const std::shared_ptr<FMUserModel>& u) { return u && u->userId == userId; });
}

bool FMSelectUserTicks::isTicked(const QString& userId) const {
    for (const auto& u : m_ticked)
        if (u && u->userId == userId) return true;
    return false;
}
