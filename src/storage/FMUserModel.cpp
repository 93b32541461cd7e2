#include "storage/FMUserModel.h"

#include "foundation/FMDate.h"
#include "foundation/FMNumber.h"
#include "foundation/FMString.h"
#include "storage/FMAvatarAddress.h"
#include "storage/FMDisplayNames.h"
#include "storage/FMHiddenChats.h"
#include "storage/JXMessageObject.h"

#include <QDateTime>
#include <QMetaProperty>

namespace {

const QStringList& localServiceIds() {
    static const QStringList ids = {"LOCAL_10001", "LOCAL_10007", "LOCAL_10003", "LOCAL_10004", "LOCAL_10005"};
    return ids;
}

QString idText(const QVariant& v) {
    const QVariant t = FMModel::coerce(v, QMetaType(QMetaType::QString));
    return t.isValid() ? t.toString() : QString();
}

} // namespace

QString FMUserModel::userNickname() const {
    if (!m_userNickname.isEmpty()) return m_userNickname;
    if (!nickInGroup.isEmpty()) return nickInGroup;
    return m_userNickname;
}

QString FMUserModel::userHead() const {
    QString url = FMNames::get().userHeadUrl(userId, isGroup());
    if (url.isEmpty()) url = FMAvatarAddress::userHeadImgUrl(userId, isGroup());
    if (!url.isEmpty()) return url;
    return m_userHead;
}

int FMUserModel::userType() const {
    if (m_userType != 0) return m_userType;
    if (!userId.isEmpty() && localServiceIds().contains(userId)) return FMUserTypeService;
    if (isGroup()) return FMUserTypeGroup;
    return 0;
}

double FMUserModel::timeSend() const { return FMDate::fm_secondsFromTimeNumber(m_timeSend); }
void FMUserModel::setCompanyIdValue(const QVariant& v) {
    if (v.typeId() == QMetaType::QString) companyId = v.toString().isNull() ? QVariant() : v;
    else companyId = FMNumber::fm_numberObject(v);
}
void FMUserModel::setTimeSendValue(const QVariant& v) {
    if (v.typeId() == QMetaType::QDateTime) {
        if (v.toDateTime().isValid()) m_timeSend = v.toDateTime().toMSecsSinceEpoch() / 1000.0;
        else m_timeSend.clear();
        return;
    }
    m_timeSend.setVariant(v);
}
double FMUserModel::lastSysncTime() const { return FMDate::fm_secondsFromTimeNumber(m_lastSysncTime); }
double FMUserModel::openTopChatTime() const { return FMDate::fm_secondsFromTimeNumber(m_openTopChatTime); }
double FMUserModel::createTime() const { return FMDate::fm_secondsFromTimeNumber(m_createTime); }

bool FMUserModel::isGroup() const {
    return userId.size() >= 13 && !roomId.isEmpty();
}

void FMUserModel::setIsLostChatKeyGroup(const QVariant& v) {
    m_isLostChatKeyGroup = FMNumber::fm_numberObject(v);
}

void FMUserModel::setBirthday(const QVariant& v) {
    m_birthday = v.typeId() == QMetaType::QDateTime ? FMDate::fm_dateSeconds(v) : FMNumber::fm_numberObject(v);
}
void FMUserModel::setTimeCreate(const QVariant& v) { m_timeCreate = FMDate::fm_dateSeconds(v); }
void FMUserModel::setIsMySend(const QVariant& v) { m_isMySend = FMNumber::fm_numberObject(v); }
void FMUserModel::setShowRead(const QVariant& v) { m_showRead = FMNumber::fm_numberObject(v); }
void FMUserModel::setIsupdate(const QVariant& v) { m_isupdate = FMNumber::fm_numberObject(v); }

void FMUserModel::loadFromObject(const FMModel& other) { yy_modelSetWithDictionary(other.toJSONMap()); }

bool FMUserModel::hideChatSwitch() const {
    if (FMHiddenChats::isRevealed()) return false;
    return m_hideChatSwitch;
}

QVariantMap FMUserModel::notice() const {
    if (readNotice || m_notice.isEmpty()) return {};
    const QString id = idText(m_notice.value(QStringLiteral("id")));
    const QVariant text = m_notice.value(QStringLiteral("text"));
    if (id.isEmpty() || text.typeId() != QMetaType::QString || text.toString().isEmpty()) return {};
    for (const QVariant& element : notices) {
        if (element.typeId() != QMetaType::QVariantMap) continue;
        if (idText(element.toMap().value(QStringLiteral("id"))) == id) return m_notice;
    }
    return {};
}

QString FMUserModel::showNickName() const {
    if (!remarkName.isEmpty()) return remarkName;
    const QString nick = userNickname();
    if (!nick.isEmpty()) return nick;
    return QString(QLatin1String(""));
}

QString FMUserModel::showNickNameInGroup() const {
    const QString name = FMNames::get().groupShowNickName(userId, roomId);
    if (!name.isEmpty()) return name;
    return showNickName();
}

std::shared_ptr<FMNoticeModel> FMUserModel::noticeModel() const {
    const QVariantMap json = notice();
    if (json.isEmpty()) return nullptr;
    return FMModel::modelWithJSON<FMNoticeModel>(json);
}

QList<std::shared_ptr<FMNoticeModel>> FMUserModel::noticeModels() const {
    QList<std::shared_ptr<FMNoticeModel>> out;
    for (const QVariant& element : notices)
        if (element.typeId() == QMetaType::QVariantMap) out << FMModel::modelWithJSON<FMNoticeModel>(element.toMap());
    return out;
}

QList<std::shared_ptr<FMUserModel>> FMUserModel::members() const {
    return yy_modelsWithList<FMUserModel>(memberList);
}

QHash<QString, QStringList> FMUserModel::modelCustomPropertyMapper() const {
    // Each field also reads its own name last, so a row written under the
    // field name reads back (a description or position is not lost).
    static const QHash<QString, QStringList> mapper = {
        {"roomId", {"roomId", "id", "gid"}},
        {"userId", {"userId", "jid"}},
        {"userNickname", {"name", "nickname", "userNickname"}},
        {"telephone", {"telephone", "phone", "phoneRemark"}},
        {"userDescription", {"describe", "description", "desc", "userDescription"}},
        {"latitude", {"lat", "latitude"}},
        {"longitude", {"lng", "longitude"}},
        {"createTime", {"createTime", "timeCreate"}},
        {"memberList", {"members"}},
    };
    return mapper;
}

QVariantMap FMUserModel::modelCustomWillTransformFromDictionary(const QVariantMap& dictionary) const {
    QVariantMap d = dictionary;
    for (const char* key : {"notice", "lastMessage", "notices"}) {
        const QString k = QString::fromLatin1(key);
        const auto it = d.constFind(k); // no copy of the row unless something changes
        if (it == d.constEnd() || it.value().typeId() != QMetaType::QString) continue;
        const QString text = it.value().toString();
        if (!FMString::fm_isJsonString(text)) continue;
        const QVariant parsed = FMString::fm_JSONValue(text);
        if (parsed.isValid()) d.insert(k, parsed);
        else d.remove(k);
    }
    return d;
}

bool FMUserModel::modelCustomTransformFromDictionary(const QVariantMap& dictionary) {
    const QVariant t = dictionary.value(QStringLiteral("timeSend"));
    if (t.typeId() == QMetaType::QDateTime && t.toDateTime().isValid())
        m_timeSend = t.toDateTime().toMSecsSinceEpoch() / 1000.0;
    return true;
}

namespace {

// The secrets are members, not properties, yet still part of a record's
// equality: compared as members.
const QStringList& secretKeys() {
    static const QStringList keys{QStringLiteral("hideChatPassword"), QStringLiteral("payPassword"),
                                  QStringLiteral("oldPayPassword")};
    return keys;
}

QString secretValue(const FMUserModel& u, const QString& key) {
    if (key == QLatin1String("hideChatPassword")) return u.hideChatPassword;
    if (key == QLatin1String("payPassword")) return u.payPassword;
    return u.oldPayPassword;
}

} // namespace

QSet<QString> FMUserModel::getModelKeysSet(const FMModel& record) {
    static const QStringList excluded = {"memberList", "location", "companyName", "latitude", "longitude", "level",
                                         "vip", "attCount", "friendCount", "lastSysncTime", "fromAddType",
                                         "lastSysncTime", "chatSyncTimeLen", "companyId", "maxSeqNo", "joinSeqNo",
                                         // the row's own bookkeeping and the signed-in user's device fields
                                         "timeCreate", "isMySend", "showRead", "lastInput", "isupdate", "model",
                                         "osVersion"};
    QSet<QString> keys;
    const QMetaObject* mo = record.modelMetaObject();
    for (int visited = 0; mo && visited < 2; ++visited, mo = mo->superClass()) {
        if (qstrcmp(mo->className(), "FDBModel") == 0) break;
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
            QString name = QString::fromLatin1(mo->property(i).name());
            if (name.startsWith(QLatin1Char('_'))) name.remove(0, 1);
            if (!excluded.contains(name)) keys.insert(name);
        }
    }
    if (dynamic_cast<const FMUserModel*>(&record))
        for (const QString& key : secretKeys()) keys.insert(key);
    return keys;
}

bool FMUserModel::isEqual(const FMModel& other) const {
    if (&other == this) return true;
    const QMetaObject* mine = modelMetaObject();
    if (!other.modelMetaObject()->inherits(mine)) return false;
    const auto* otherUser = dynamic_cast<const FMUserModel*>(&other);
    for (const QString& key : getModelKeysSet(*this)) {
        if (secretKeys().contains(key)) {
            const QString mineValue = secretValue(*this, key);
            if (mineValue.isNull()) return false; // null on the receiver, as for any text
            if (!otherUser || mineValue != secretValue(*otherUser, key)) return false;
            continue;
        }
        const QByteArray name = key.toLatin1();
        const QVariant a = value(name.constData());
        if (!FDBColumnPlan::storedForm(a).isValid()) return false; // null (or an empty object) on the receiver
        if (a != other.value(name.constData())) return false;
    }
    return true;
}

bool FMUserModel::previewMessage(const JXMessageObject& m) {
    // A row shows its newest record: an older one leaves it as it is.
    if (hasTimeSend() && timeSend() > m.timeSend.toDouble()) return false;
    type = m.typeValue();
    setTimeSend(m.timeSend.toDouble());
    content = m.content;
    lastMsgId = m.messageId;
    lastMsgEncryptType = uint(m.encryptType());
    lastMessage = m.copyModel()->toJSONObject().toVariantMap();
    return true;
}
