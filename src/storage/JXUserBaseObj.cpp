#include "storage/JXUserBaseObj.h"

#include "foundation/FMDate.h"
#include "foundation/FMIdentity.h"
#include "foundation/FMNumber.h"
#include "foundation/TimeUtil.h"
#include "storage/FMAvatarAddress.h"
#include "storage/FMDisplayNames.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBTableName.h"
#include "storage/FMMessageSender.h"
#include "storage/JXMessageObject.h"

#include <limits>

namespace {


QVariant textOrNull(const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); }

// Leading decimal digits as a signed 32-bit integer (0 without any).
qint64 leadingInt(const QString& s) {
    int i = 0;
    bool negative = false;
    while (i < s.size() && s[i].isSpace()) ++i;
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+'))) negative = s[i++] == QLatin1Char('-');
    qint64 value = 0;
    for (; i < s.size() && s[i].isDigit(); ++i) {
        value = value * 10 + s[i].digitValue();
        if (value > std::numeric_limits<qint32>::max()) return negative ? std::numeric_limits<qint32>::min()
                                                                        : std::numeric_limits<qint32>::max();
    }
    return negative ? -value : value;
}

} // namespace

JXUserBaseObj::JXUserBaseObj() = default;

void JXUserBaseObj::setUserType(const QVariant& v) { m_userType = FMNumber::fm_numberObject(v); }
void JXUserBaseObj::setSubUserType(const QVariant& v) { m_subUserType = FMNumber::fm_numberObject(v); }
void JXUserBaseObj::setStatus(const QVariant& v) { m_status = FMNumber::fm_numberObject(v); }
void JXUserBaseObj::setCompanyId(const QVariant& v) { m_companyId = FMNumber::fm_numberObject(v); }
void JXUserBaseObj::setIsMySend(const QVariant& v) { m_isMySend = FMNumber::fm_numberObject(v); }
void JXUserBaseObj::setShowRead(const QVariant& v) { m_showRead = FMNumber::fm_numberObject(v); }
void JXUserBaseObj::setGroupStatus(const QVariant& v) { m_groupStatus = FMNumber::fm_numberObject(v); }
void JXUserBaseObj::setIsupdate(const QVariant& v) { m_isupdate = FMNumber::fm_numberObject(v); }
void JXUserBaseObj::setType(const QVariant& v) { m_type = FMNumber::fm_numberObject(v); }
void JXUserBaseObj::setTimeCreate(const QVariant& v) { m_timeCreate = FMDate::fm_dateSeconds(v); }
void JXUserBaseObj::setTimeSend(const QVariant& v) { m_timeSend = FMDate::fm_dateSeconds(v); }

QString JXUserBaseObj::userHead() const {
    if (!m_userHead.isEmpty()) return m_userHead;
    m_userHead = FMNames::get().userHeadUrl(userId, isGroup);
    if (m_userHead.isEmpty()) m_userHead = FMAvatarAddress::userHeadImgUrl(userId, isGroup);
    return m_userHead;
}

double JXUserBaseObj::lastSysncTime() const {
    m_lastSysncTime = FMDate::fm_secondsFromTimeNumber(m_lastSysncTime);
    return m_lastSysncTime;
}

QString JXUserBaseObj::quotedTable() const { return FDBTableName::quoted(m_tableName); }

bool JXUserBaseObj::checkTableCreatedInDb() { return FDB_createTable(); }

bool JXUserBaseObj::insert() {
    checkTableCreatedInDb();
    if (!m_timeCreate.isValid()) m_timeCreate = TimeUtil::now();
    if (joinSeqNo.isEmpty()) joinSeqNo = QStringLiteral("0");
    if (!content.isEmpty()) {
        if (!m_timeSend.isValid()) m_timeSend = TimeUtil::now();
    } else {
        m_timeSend = QVariant();
    }
    return FDB_write();
}

bool JXUserBaseObj::update() {
    checkTableCreatedInDb();
    if (!content.isEmpty()) {
        if (!m_timeSend.isValid()) m_timeSend = TimeUtil::now();
    } else {
        m_timeSend = QVariant();
    }
    if (!m_companyId.isValid()) m_companyId = 0;
    return FDB_write();
}

bool JXUserBaseObj::updateRemarkAndDes() {
    checkTableCreatedInDb();
    return FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("update %1 set remarkName=?,userDescription=? where userId=?").arg(quotedTable()),
        {textOrNull(remarkName), textOrNull(userDescription), textOrNull(userId)});
}

bool JXUserBaseObj::haveTheUser() {
    checkTableCreatedInDb();
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("select 1 from %1 where userId=? limit 1").arg(quotedTable()), {textOrNull(userId)});
    return rows && !rows->isEmpty();
}

bool JXUserBaseObj::remove() {
    if (!(leadingInt(userId) >= 10100 || userId.size() >= 16)) return false;
    checkTableCreatedInDb();
    return FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("delete from %1 where userId=?").arg(quotedTable()), {userId});
}

void JXUserBaseObj::loadFromObject(const FMModel& other) {
    yy_modelSetWithDictionary(other.toJSONMap());
}

void JXUserBaseObj::userFromDataset(JXUserBaseObj& target, const QVariantMap& row) {
    target.yy_modelSetWithDictionary(row);
}

void JXUserBaseObj::userFromDictionary(JXUserBaseObj& target, const QVariantMap& dictionary) {
    if (dictionary.isEmpty() || !dictionary.contains(QStringLiteral("userId"))) return;
    target.yy_modelSetWithDictionary(dictionary);
}

QString JXUserBaseObj::doSendMsg(int type, const QString& content) {
    auto m = std::make_shared<JXMessageObject>();
    const FMIdentity& me = FMAccount::get();
    m->setFromUserId(me.userId());
    m->fromUserName = me.nickname();
    m->setToUserId(userId);
    m->toUserName = userNickname;
    m->content = content;
    m->setFileName(userHead());
    m->type = qint64(type);
    m->timeSend = TimeUtil::now();
    m->isSend = 0;
    m->setMsgId();
    FMSender::get().sendMessage(m, QString());
    return m->messageId;
}
