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
// announces that it changed (for as long as `owner` lives).
void followStoredUser(QObject* owner, FMUserModel& user, std::function<void()> changed) {
    FMChangeHub::shared().contacts().subscribe(owner, [&user, changed = std::move(changed)](const FMContactUpdate& u) {
        if (user.userId.isEmpty() || u.userId != user.userId) return;
        const auto stored = FDBModel::FDB_read<FMUserModel>(user.userId);
        if (!stored) return;
        user = *stored;
        changed();
    });
}

bool isServiceAccount(const QString& userId) {
    return userId == QLatin1String("10000") || userId == QLatin1String("1100") || userId == QLatin1String("1300") ||
           userId == QLatin1String("1400");
}

} // namespace

FMFriendPageModel::FMFriendPageModel(QObject* parent) : QObject(parent) {
    followStoredUser(this, m_user, [this] { Q_EMIT changed(); });
}

void FMFriendPageModel::setUser(const FMUserModel& user) {
    m_user = user;
    Q_EMIT changed();
}

FMFriendPageModel::Fields FMFriendPageModel::fieldsOf(const FMUserModel& user) {
    Fields f;
    f.nickname = user.userNickname();
    f.sexImage = FMUserCardRules::sexImage(user.sex);
    f.description = user.userDescription;
    f.remark = user.remarkName;
    // Not every record carries an account: the id stands in, as on the card.
    f.account = user.account.isEmpty() ? user.userId : user.account;
    f.area = FMUserCardRules::areaText(user.countryId);
    f.showsRemark = !isServiceAccount(user.userId);
    return f;
}

bool FMFriendPageModel::commitRemark(const QString& text) {
    if (m_user.userId.isEmpty() || isServiceAccount(m_user.userId)) return false;
    // A missing stored remark counts as different from an empty field.
    if (!m_user.remarkName.isNull() && text == m_user.remarkName) return false;
    if (m_user.remarkName.isNull() && text.isEmpty()) return false;
    auto api = FMSetFriendRemarkNameAPI::keepingTheOther(m_user.userId, text, std::nullopt);
    const QString userId = m_user.userId;
    QPointer<FMFriendPageModel> self(this);
    api->completion = [self, userId](const FMAPIResult& result) {
        // A refused remark: the page shows the stored one again.
        if (!result.isSuccess() && self && self->m_user.userId == userId) Q_EMIT self->changed();
    };
    api->request()();
    return true;
}

void FMFriendPageModel::startChat() {
    if (!m_user.userId.isEmpty()) FMChatOpening::open(m_user);
}

// --- editor ---------------------------------------------------------------------------------

FMFriendEdits FMFriendEdits::of(const FMUserModel& stored, const QString& remark, const QString& describe,
                                const QString& phone) {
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
    api->completion = [self, id](const FMAPIResult& result) {
        if (!result.isSuccess()) return;
        const QVariant& data = result.data;
        if (!self || self->m_user.userId != id || data.typeId() != QMetaType::QVariantMap) return;
        self->m_user.yy_modelSetWithDictionary(data.toMap(), QStringLiteral("user/get"));
        self->m_user.userId = id;
        Q_EMIT self->changed();
    };
    api->request()();
}

int FMFriendEditorModel::save(const QString& remark, const QString& describe, const QString& phone) {
    const FMFriendEdits edits = FMFriendEdits::of(m_user, remark, describe, phone);
    if (edits.isEmpty() || m_user.userId.isEmpty()) return 0;
    // The endpoints store what the server accepted; the editor has closed.
    QList<std::function<void()>> runs;
    if (edits.remark || edits.describe) {
        // Both fields go as the form holds them, whichever changed.
        runs << FMSetFriendRemarkNameAPI::keepingTheOther(m_user.userId, remark, describe)->request();
    }
    if (edits.phone) {
        auto api = std::make_shared<FMSetFriendPhoneRemarkAPI>();
        api->toUserId = m_user.userId;
        api->phoneRemark = *edits.phone;
        runs << api->request();
    }
    for (const auto& run : runs) run();
    return int(runs.size());
}
