#include "presentation/FMUserCard.h"
#include "presentation/FMChatOpening.h"
#include "presentation/FMModelThreads.h"

#include "api/FMFriendAPIs.h"
#include "api/FMGetUserInfoAPI.h"
#include "contacts/FMFriendManager.h"
#include "foundation/FMChanges.h"
#include "foundation/FMCountryManager.h"
#include "foundation/JXConstant.h"
#include "storage/FMFriendTagModel.h"
#include "storage/FMKeptMessage.h"
#include "storage/FMMessageManager.h"
#include "storage/FMMessageSender.h"
#include "storage/FMSQL.h"
#include "storage/JXMessageObject.h"

#include <QPointer>
#include <QSet>

namespace FMUserCardRules {

namespace {
QString L(const char* key) { return JXConstant::sharedInstance()->LocalizedWithStr(QString::fromUtf8(key)); }
} // namespace

bool isSystemId(const QString& userId) {
    static const QSet<QString> ids{"10000",       "1100",        "1300",        "1400",       "LOCAL_10001",
                                   "LOCAL_10007", "LOCAL_10003", "LOCAL_10004", "LOCAL_10005"};
    return ids.contains(userId);
}

Kind kindOf(const QString& userId, const QString& myUserId, const QString& roomId, int friendStatus) {
    if (!myUserId.isEmpty() && userId == myUserId) return Myself;
    if (isSystemId(userId)) return SystemAccount;
    const bool isFriend = friendStatus == 2;
    if (!roomId.isEmpty()) return isFriend ? FriendInGroup : MemberInGroup;
    return isFriend ? Friend : Stranger;
}

QString remarkCaption() { return L("备 注"); }

QList<Row> rows(Kind kind, const RowValues& v) {
    const Row remark{remarkCaption(), v.remark};
    const Row nick{L("群昵称"), v.nickInGroup};
    const Row area{L("地 区"), v.area};
    const Row source{L("来 源"), v.source};
    const Row tags{L("标 签"), v.tags};
    QList<Row> out;
    const auto optional = [&out](const Row& r) {
        if (!r.value.isEmpty()) out << r;
    };
    switch (kind) {
    case Friend:
        out << remark;
        optional(tags);
        out << area;
        break;
    case FriendInGroup:
        out << remark;
        optional(nick);
        out << area;
        optional(source);
        optional(tags);
        break;
    case MemberInGroup:
        optional(nick);
        out << area;
        optional(source);
        break;
    case Stranger:
    case Myself:
    case SystemAccount: out << area; break;
    }
    return out;
}

QList<int> buttons(Kind kind) {
    switch (kind) {
    case Friend:
    case FriendInGroup: return {Chat, ShareCard, QRCode};
    case Stranger:
    case MemberInGroup: return {AddFriend, ShareCard, QRCode};
    case Myself: return {ShareCard, QRCode};
    case SystemAccount: return {ShareCard};
    }
    return {};
}

QString imageOfButton(int tag) {
    switch (tag) {
    case AddFriend: return QStringLiteral("icon_user_panel_add");
    case Chat: return QStringLiteral("icon_user_panel_chat");
    case ShareCard: return QStringLiteral("icon_user_panel_share");
    case QRCode: return QStringLiteral("icon_user_panel_qrcode");
    default: return {};
    }
}

QString tagNames(const QList<std::shared_ptr<FMFriendTagModel>>& tags, const QString& userId) {
    QStringList names;
    if (userId.isEmpty()) return {};
    for (const auto& tag : tags)
        if (tag && tag->userIdList.split(QLatin1Char(',')).contains(userId)) names << tag->groupName;
    return names.join(QLatin1Char(','));
}

QString areaText(const QString& countryId) {
    const QString name = countryId.isEmpty() ? QString() : FMCountryManager::getCountryName(countryId);
    return name.isEmpty() ? QStringLiteral("--") : name;
}

QString accountLine(const QString& account, const QString& userId) {
    return L("奎布号：") + (account.isEmpty() ? userId : account);
}

QString sexImage(int sex) {
    if (sex == 1) return QStringLiteral("icon_sex_men");
    if (sex == 0) return QStringLiteral("icon_sex_women");
    return {};
}

} // namespace FMUserCardRules

using namespace FMUserCardRules;

FMUserCardModel::FMUserCardModel(Context context, QObject* parent) : QObject(parent), m_context(std::move(context)) {
    // The friendship is the stored one: a friend who ends it (or one made
    // meanwhile) turns the card shown as it stands.
    FMChangeHub::shared().contacts().subscribe(this, [this](const FMContactUpdate& u) {
        FMModelThreads::run(this, [this, id = u.userId] {
            if (!hasUser() || (!id.isEmpty() && id != m_user.userId)) return;
            if (storedStatus(m_user.userId) != int(m_user.status)) rebuild();
        });
    });
}

int FMUserCardModel::storedStatus(const QString& userId) {
    const auto stored = userId.isEmpty() ? nullptr : FDBModel::FDB_read<FMUserModel>(userId);
    return stored ? int(stored->status) : 0;
}

Kind FMUserCardModel::kind() const { return kindOf(m_user.userId, m_context.myUserId, m_roomId, m_user.status); }

bool FMUserCardModel::remarkEditable() const {
    return !m_rows.isEmpty() && m_rows.first().caption == remarkCaption();
}

void FMUserCardModel::show(const FMUserModel& user, const QString& roomId, bool fromCard) {
    m_remarks.forgetUnsent();
    m_user = user;
    m_roomId = roomId;
    m_fromCard = fromCard;
    rebuild();
    request(user.userId);
}

void FMUserCardModel::showId(const QString& userId, const QString& roomId, bool fromCard) {
    m_remarks.forgetUnsent();
    m_roomId = roomId;
    m_fromCard = fromCard;
    if (const auto stored = userId.isEmpty() ? nullptr : FDBModel::FDB_read<FMUserModel>(userId)) {
        m_user = *stored;
        rebuild();
    } else {
        m_user = FMUserModel();
        m_user.userId = userId;
    }
    request(userId);
}

void FMUserCardModel::request(const QString& userId) {
    const quint64 generation = ++m_generation;
    auto api = std::make_shared<FMGetUserInfoAPI>();
    api->userId = userId;
    api->reportsWaiting = false;
    QPointer<FMUserCardModel> self(this);
    const std::weak_ptr<FMGetUserInfoAPI> asked = api;
    api->completion = [self, asked, generation, userId](const FMAPIResult& result) {
        if (!result.isSuccess()) return;
        // A reply for a user no longer shown changes nothing.
        if (!self || self->m_generation != generation) return;
        const auto api = asked.lock();
        self->takeServerRecord(api ? api->profile() : nullptr, result.data, userId);
    };
    api->request()();
}

void FMUserCardModel::takeServerRecord(const std::shared_ptr<FMUserModel>& profile, const QVariant& data,
                                       const QString& userId) {
    if (profile) {
        // The endpoint's record: what changed since the request was asked
        // stays as changed. It speaks for the id asked about only.
        if (profile->userId.isEmpty() || profile->userId == userId) {
            m_user = *profile;
            m_user.userId = userId;
        }
    } else if (data.typeId() == QMetaType::QVariantMap && !data.toMap().isEmpty()) {
        // The own profile, which the account's record keeps.
        const auto fresh = FMBaseModel::yy_modelWithDictionary<FMUserModel>(data.toMap(), QStringLiteral("user/get"));
        if (fresh->userId.isEmpty() || fresh->userId == userId) {
            if (fresh->userId.isEmpty()) fresh->userId = userId;
            m_user = *fresh;
        }
    } else if (const auto stored = FDBModel::FDB_read<FMUserModel>(userId)) {
        m_user = *stored;
    }
    rebuild();
}

void FMUserCardModel::rebuild() {
    // The friendship is the stored one.
    m_user.status = storedStatus(m_user.userId);
    RowValues values;
    values.remark = m_remarks.shown(m_user.userId).value_or(m_user.remarkName);
    values.area = areaText(m_user.countryId);
    if (!m_roomId.isEmpty() && !m_user.userId.isEmpty()) {
        if (const auto member = m_context.memberInfo ? m_context.memberInfo(m_user.userId, m_roomId) : nullptr) {
            values.nickInGroup = member->nickInGroup;
            values.source = member->inviteUserNikeName + member->addRoomDetails;
        }
    }
    if (m_context.tags) values.tags = tagNames(m_context.tags(), m_user.userId);
    if (m_context.fetchTagsOnce) m_context.fetchTagsOnce();
    const Kind k = kind();
    m_rows = FMUserCardRules::rows(k, values);
    m_buttons = FMUserCardRules::buttons(k);
    Q_EMIT changed();
}

bool FMUserCardModel::commitRemark(const QString& text) {
    if (!remarkEditable() || m_user.userId.isEmpty()) return false;
    if (!m_remarks.save(m_user.userId, text, m_user.remarkName)) return false;
    rebuild();
    return true;
}

void FMUserCardModel::remarkSaved(const QString& userId, const QString& text, bool accepted) {
    if (m_user.userId != userId) return; // another user is shown by now
    if (accepted) m_user.remarkName = text;
    rebuild();
}

void FMUserCardModel::addFriend() {
    if (m_user.userId.isEmpty()) return;
    auto api = std::make_shared<FMAddFriendAPI>();
    api->toUserId = m_user.userId;
    api->toUserNickName = m_user.userNickname();
    api->fromAddType = m_fromCard ? 2 : 3;
    QPointer<FMUserCardModel> self(this);
    api->completion = [self](const FMAPIResult& result) {
        if (self && result.isSuccess()) Q_EMIT self->closeRequested();
    };
    api->request()();
}

void FMUserCardModel::startChat() {
    if (m_user.userId.isEmpty()) return;
    FMChatOpening::open(m_user);
    Q_EMIT closeRequested();
}

std::shared_ptr<JXMessageObject> FMUserCardModel::shareCardTo(const QString& friendId) {
    if (m_user.userId.isEmpty() || friendId.isEmpty()) return nullptr;
    auto msg = FMMessageManager::prepareSendMsgToUserId(friendId, 8, m_user.userNickname());
    if (!msg) return nullptr;
    msg->objectId = m_user.userId;
    if (!FMKeptMessage::keep(*msg, FMKeptMessage::Announce::No)) return nullptr;
    FMSender::get().sendMessage(msg, QString());
    return msg;
}
