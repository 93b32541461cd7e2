/*
 * Holds the data behind a friend's page and behind the form that edits the remark, description and
 * phone. Both models keep their own copy of the user and follow the store through
 * followStoredUser, which replaces that copy and lets the model emit changed. The page works out
 * its fields on demand, laying a remark from m_remarks over the stored one. The editor sends only
 * requests its differences call for and joins their results into one saveEnded.
 */
#include "presentation/FMFriendPage.h"
#include "presentation/FMChatOpening.h"

#include "api/FMFriendAPIs.h"
#include "api/FMGetUserInfoAPI.h"
#include "contacts/FMFriendManager.h"
#include "foundation/FMChanges.h"
#include "storage/FMUserModel.h"
#include "presentation/FMUserCard.h"

#include <QPointer>

namespace {

// Takes over the stored record of the user shown whenever the store
// announces that it changed (for as long as `owner` lives); `gone` hears
// that the row went (the friendship ended, on either side).
void followStoredUser(QObject* owner, FMUserModel& user, std::function<void()> changed,
                      std::function<void()> gone = {}) {
    // `user` is captured by reference, so it must live as long as the subscription; both callers
    // pass a member of the owner itself.
    FMChangeHub::shared().contacts().subscribe(owner, [&user, changed = std::move(changed),
                                                       gone = std::move(gone)](const FMContactUpdate& u) {
        if (user.userId.isEmpty() || u.userId != user.userId) return;
        const auto stored = FDBModel::FDB_read<FMUserModel>(user.userId);
        // `gone` is optional: the editor passes none and simply keeps its last copy.
        if (!stored) {
            if (gone) gone();
            return;
        }
        // The user's own description is the profile's, never stored.
        const QString own = user.ownDescription;
        user = *stored;
        user.ownDescription = own;
        changed();
    });
}

// fieldsOf hides the remark for these ids and commitRemark refuses one, so both go through this
// test.
bool isServiceAccount(const QString& userId) {
    return userId == QLatin1String("10000") || userId == QLatin1String("1100") || userId == QLatin1String("1300") ||
           userId == QLatin1String("1400");
}

} // namespace

FMFriendPageModel::FMFriendPageModel(QObject* parent) : QObject(parent) {
    followStoredUser(this, m_user, [this] { Q_EMIT changed(); }, [this] { Q_EMIT userRemoved(); });
}

void FMFriendPageModel::setUser(const FMUserModel& user) {
    m_user = user;
    Q_EMIT changed();
}

FMFriendPageModel::Fields FMFriendPageModel::fieldsOf(const FMUserModel& user) {
    Fields f;
    f.nickname = user.userNickname();
    f.sexImage = FMUserCardRules::sexImage(user.sex);
    f.description = user.userDescription.isEmpty() ? user.ownDescription : user.userDescription;
    f.remark = user.remarkName;
    // Not every record carries an account: the id stands in, as on the card.
    f.account = user.account.isEmpty() ? user.userId : user.account;
    f.area = FMUserCardRules::areaText(user.countryId);
    f.showsRemark = !isServiceAccount(user.userId);
    return f;
}

FMFriendPageModel::Fields FMFriendPageModel::fields() const {
    Fields f = fieldsOf(m_user);
    // Tests whether a value is present, not whether it has text, so a remark being cleared also
    // replaces the stored one.
    if (const auto saving = m_remarks.shown(m_user.userId)) f.remark = *saving;
    return f;
}

bool FMFriendPageModel::commitRemark(const QString& text) {
    if (m_user.userId.isEmpty() || isServiceAccount(m_user.userId)) return false;
    return m_remarks.save(m_user.userId, text, m_user.remarkName);
}

void FMFriendPageModel::startChat() {
    if (!m_user.userId.isEmpty()) FMChatOpening::open(m_user);
}

// --- editor ---------------------------------------------------------------------------------

FMFriendEdits FMFriendEdits::of(const FMUserModel& stored, const QString& remark, const QString& describe,
                                const QString& phone) {
    // An empty field counts as no edit. With the stored remark "Ann", a form holding "Ann", "" and
    // a new phone "123" yields only the phone.
    FMFriendEdits e;
    if (!remark.isEmpty() && remark != stored.remarkName) e.remark = remark;
    if (!describe.isEmpty() && describe != stored.userDescription) e.describe = describe;
    if (!phone.isEmpty() && phone != stored.telephone) e.phone = phone;
    return e;
}

FMFriendEditorModel::FMFriendEditorModel(QObject* parent) : QObject(parent) {
    followStoredUser(this, m_user, [this] { Q_EMIT changed(); });
}

void FMFriendEditorModel::setUser(const FMUserModel& user) {
    m_user = user;
    Q_EMIT changed();
}

void FMFriendEditorModel::refresh() {
    if (m_user.userId.isEmpty()) return;
    auto api = std::make_shared<FMGetUserInfoAPI>();
    api->userId = m_user.userId;
    api->reportsWaiting = false;
    const QString id = m_user.userId;
    QPointer<FMFriendEditorModel> self(this);
    // The completion is stored in the request itself, so a strong pointer here would make the
    // request own itself and never be freed.
    const std::weak_ptr<FMGetUserInfoAPI> asked = api;
    api->completion = [self, asked, id](const FMAPIResult& result) {
        const auto api = asked.lock();
        const auto profile = result.isSuccess() && api ? api->profile() : nullptr;
        // The answer is dropped when the model is gone, the user shown has changed meanwhile, or
        // the profile names another id.
        if (!self || !profile || self->m_user.userId != id || (!profile->userId.isEmpty() && profile->userId != id))
            return;
        // The endpoint's record: what changed since it was asked stays.
        self->m_user = *profile;
        // A profile without an id passes the check above; the id is put back because saving and
        // following the store depend on it.
        self->m_user.userId = id;
        Q_EMIT self->changed();
    };
    api->request()();
}

// Answers how many requests were started, 0 to 2. With 0 no saveEnded follows, so the caller must
// not wait for it.
int FMFriendEditorModel::save(const QString& remark, const QString& describe, const QString& phone) {
    const FMFriendEdits edits = FMFriendEdits::of(m_user, remark, describe, phone);
    if (edits.isEmpty() || m_user.userId.isEmpty()) return 0;
    // The endpoints store what the server accepted.
    QList<std::shared_ptr<FMAPIRequest>> runs;
    if (edits.remark || edits.describe) {
        // Both fields go as the form holds them, whichever changed.
        runs << FMSetFriendRemarkNameAPI::keepingTheOther(m_user.userId, remark, describe);
    }
    if (edits.phone) {
        auto api = std::make_shared<FMSetFriendPhoneRemarkAPI>();
        api->toUserId = m_user.userId;
        api->phoneRemark = *edits.phone;
        runs << api;
    }
    // A save begun while another is running joins it: the failure flag is kept, and a single
    // saveEnded covers both.
    if (m_saving == 0) m_saveFailed = false;
    // The full count is set before any request runs, so an early answer cannot end the save too
    // soon. With two requests, a success takes it from 2 to 1, then a failure takes it to 0 and
    // emits saveEnded(false).
    m_saving += int(runs.size());
    QPointer<FMFriendEditorModel> self(this);
    for (const auto& api : runs)
        api->completion = [self](const FMAPIResult& result) {
            if (!self || self->m_saving == 0) return;
            if (!result.isSuccess()) self->m_saveFailed = true;
            if (--self->m_saving == 0) Q_EMIT self->saveEnded(!self->m_saveFailed);
        };
    for (const auto& api : runs) api->request()();
    return int(runs.size());
}
