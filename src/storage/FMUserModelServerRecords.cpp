// Reading the two server shapes of a user into the record: the profile of
// "user/get" and one row of "friends/attention/list".
#include "storage/FMUserModel.h"

#include "foundation/FMDate.h"
#include "foundation/FMNumber.h"
#include "foundation/TimeUtil.h"

namespace {

// Reads a nested object. A missing key or a value of another type, such as a list or a text, gives
// an empty map, so callers look keys up in the result without a check and get invalid values.
QVariantMap mapAt(const QVariantMap& d, const char* key) {
    const QVariant v = d.value(QLatin1String(key));
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

// A value as text: a number becomes its decimal text; absent or null is a null text.
QString textOf(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return QString();
    // Text is returned before the number step, so an id such as "007" keeps its leading zeros.
    if (v.typeId() == QMetaType::QString) return v.toString();
    const QVariant n = FMNumber::fm_numberObject(v);
    if (n.isValid()) return n.toString();
    return v.toString();
}

bool boolOf(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return false;
    // Text must match exactly: "TRUE", "yes" and "2" read false, while the number 2 reads true
    // through the last line.
    if (v.typeId() == QMetaType::QString) return v.toString() == QLatin1String("1") || v.toString() == QLatin1String("true");
    return v.toDouble() != 0;
}

// The result does not tell a missing number from a sent 0. Where that matters the caller asks
// contains() first, as for maxSeqNo below.
qint64 int64Of(const QVariant& v) {
    const QVariant n = FMNumber::fm_numberObject(v);
    return n.isValid() ? n.toLongLong() : 0;
}

// A number field: absent or not a number reads 0.
int intOf(const QVariant& v) { return int(int64Of(v)); }


} // namespace

// The general mapping runs first, so the explicit reads after it have the last word on the fields
// they set.
void FMUserModel::getDataFromDict(const QVariantMap& dict) {
    yy_modelSetWithDictionary(dict);
    type.clear();
    content.clear();
    clearTimeSend();
    // Stands unless the profile has a "member" part, whose createTime replaces it further down.
    setTimeCreate(TimeUtil::now());

    const QVariantMap friends = mapAt(dict, "friends");
    status.setVariant(friends.value(QStringLiteral("status")));
    isBeenBlack.setVariant(friends.value(QStringLiteral("isBeenBlack")));
    // Must follow the read of the status, which it overrides: a status of 2 with blacklist 1 ends
    // as -1.
    if (boolOf(friends.value(QStringLiteral("blacklist")))) status = -1;
    userId = textOf(dict.value(QStringLiteral("userId")));
    const QVariant remark = friends.value(QStringLiteral("remarkName"));
    // A missing or empty remark leaves remarkName as it is; getDataFromDictSmall sets it to the
    // empty text instead.
    if (remark.typeId() == QMetaType::QString && !remark.toString().isEmpty()) remarkName = remark.toString();
    setUserNickname(textOf(dict.value(QStringLiteral("nickname"))));
    userDescription = textOf(dict.value(QStringLiteral("description")));
    // An invalid result is stored as it is here, where getDataFromDictSmall puts 0.
    companyId = FMNumber::fm_numberObject(dict.value(QStringLiteral("companyId")));
    companyName = textOf(mapAt(dict, "company").value(QStringLiteral("name")));
    telephone = textOf(dict.value(QStringLiteral("telephone")));
    password = textOf(dict.value(QStringLiteral("password")));
    setUserType(intOf(dict.value(QStringLiteral("userType"))));
    setBirthday(FMDate::fm_dateSeconds(int64Of(dict.value(QStringLiteral("birthday")))));
    sex.setVariant(dict.value(QStringLiteral("sex")));
    countryId = textOf(dict.value(QStringLiteral("countryId")));
    provinceId = textOf(dict.value(QStringLiteral("provinceId")));
    cityId = textOf(dict.value(QStringLiteral("cityId")));
    areaId = textOf(dict.value(QStringLiteral("areaId")));
    fansCount.setVariant(dict.value(QStringLiteral("fansCount")));
    attCount.setVariant(dict.value(QStringLiteral("attCount")));
    level.setVariant(dict.value(QStringLiteral("level")));
    vip.setVariant(dict.value(QStringLiteral("vip")));
    model = textOf(dict.value(QStringLiteral("model")));
    osVersion = textOf(dict.value(QStringLiteral("osVersion")));
    serialNumber = textOf(dict.value(QStringLiteral("serialNumber")));
    location = textOf(dict.value(QStringLiteral("location")));
    const QVariantMap loginLog = mapAt(dict, "loginLog");
    latitude = textOf(loginLog.value(QStringLiteral("latitude")));
    longitude = textOf(loginLog.value(QStringLiteral("longitude")));
    // Without the key, openTopChatTime and joinSeqNo stay as they are. With a key that holds no
    // object, mapAt gives an empty map and they become 0 and a null text.
    if (dict.contains(QStringLiteral("member"))) {
        const QVariantMap member = mapAt(dict, "member");
        setOpenTopChatTime(double(int64Of(member.value(QStringLiteral("openTopChatTime")))));
        offlineNoPushMsg = boolOf(member.value(QStringLiteral("offlineNoPushMsg")));
        setTimeCreate(int64Of(member.value(QStringLiteral("createTime"))));
        joinSeqNo = textOf(member.value(QStringLiteral("joinSeqNo")));
    }
    // The friendship's switch wins over the member's.
    offlineNoPushMsg = boolOf(friends.value(QStringLiteral("offlineNoPushMsg")));
    // Both sequence fields are written only when sent: int64Of of a missing key would put 0 over
    // the number held.
    if (dict.contains(QStringLiteral("maxSeqNo"))) maxSeqNo = int64Of(dict.value(QStringLiteral("maxSeqNo")));
    if (dict.contains(QStringLiteral("loseSeqNos"))) loseSeqNos = textOf(dict.value(QStringLiteral("loseSeqNos")));
}

// A row is flat: status, blacklist and remark lie at the top level, not under "friends", and the
// other person's fields carry a "to" prefix. As in getDataFromDict, the general mapping goes first
// and the reads below override it.
void FMUserModel::getDataFromDictSmall(const QVariantMap& dict) {
    yy_modelSetWithDictionary(dict);
    type.clear();
    content.clear();
    clearTimeSend();

    setTimeCreate(dict.value(QStringLiteral("createTime")));
    joinSeqNo = textOf(dict.value(QStringLiteral("joinSeqNo")));
    status.setVariant(dict.value(QStringLiteral("status")));
    // Just the number 1 counts here, where the profile takes any number but 0: a blacklist of 2
    // leaves the row's status as sent.
    if (int64Of(dict.value(QStringLiteral("blacklist"))) == 1) status = -1;
    userId = textOf(dict.value(QStringLiteral("toUserId")));
    // The row decides the remark outright: without the key the old remark is emptied.
    remarkName = dict.contains(QStringLiteral("remarkName")) ? textOf(dict.value(QStringLiteral("remarkName")))
                                                              : QString(QLatin1String(""));
    // A key sent as null gets a null text from textOf; this turns it into an empty text, the same
    // as a missing key.
    if (remarkName.isNull()) remarkName = QString(QLatin1String(""));
    setUserNickname(textOf(dict.value(QStringLiteral("toNickname"))));
    const QVariant company = FMNumber::fm_numberObject(dict.value(QStringLiteral("companyId")));
    companyId = company.isValid() ? company : QVariant(0);
    if (dict.contains(QStringLiteral("maxSeqNo"))) maxSeqNo = int64Of(dict.value(QStringLiteral("maxSeqNo")));
    if (dict.contains(QStringLiteral("loseSeqNos"))) loseSeqNos = textOf(dict.value(QStringLiteral("loseSeqNos")));
    setUserType(intOf(dict.value(QStringLiteral("toUserType"))));
}
