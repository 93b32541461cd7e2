// Reading the two server shapes of a user into the older record: the
// profile of "user/get" and one row of "friends/attention/list".
#include "storage/JXUserObject.h"

#include "foundation/FMDate.h"
#include "foundation/FMNumber.h"
#include "foundation/TimeUtil.h"

namespace {

// A missing key or a value that is not a map gives an empty map. Lookups in it then return invalid
// values, so callers can read nested fields without checking that the section exists.
QVariantMap mapAt(const QVariantMap& d, const char* key) {
    const QVariant v = d.value(QLatin1String(key));
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

// A value as text: a number becomes its decimal text; absent or null is a null text.
QString textOf(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return QString();
    // Text is returned before any number conversion, so an id such as "007" keeps its leading
    // zeros.
    if (v.typeId() == QMetaType::QString) return v.toString();
    const QVariant n = FMNumber::fm_numberObject(v);
    if (n.isValid()) return n.toString();
    return v.toString();
}

bool boolOf(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return false;
    // Text must be exactly "1" or "true"; "2", "True" and "yes" are false. A value that is not
    // text counts as true when it is non-zero, so the number 2 is true.
    if (v.typeId() == QMetaType::QString) return v.toString() == QLatin1String("1") || v.toString() == QLatin1String("true");
    return v.toDouble() != 0;
}

qint64 int64Of(const QVariant& v) {
    const QVariant n = FMNumber::fm_numberObject(v);
    // A value that cannot be read as a number becomes 0, the same as an absent one.
    return n.isValid() ? n.toLongLong() : 0;
}

} // namespace

// Fills this object from a full profile. The general mapping runs first and the explicit
// assignments after it, so the latter win where both touch a field. Moving the mapping down would
// undo the resets and the values taken from nested sections.
void JXUserObject::getDataFromDict(const QVariantMap& dict) {
    yy_modelSetWithDictionary(dict);
    // Type, content and send time are cleared after the mapping, so nothing it or an earlier use
    // of the object left there survives.
    setType(QVariant());
    content.clear();
    setTimeSend(QVariant());
    // A starting value only: when the profile has a member section, its createTime replaces it
    // further down.
    setTimeCreate(TimeUtil::now());

    const QVariantMap friends = mapAt(dict, "friends");
    setStatus(friends.value(QStringLiteral("status")));
    setIsBeenBlack(friends.value(QStringLiteral("isBeenBlack")));
    // Must follow the plain status, because a blacklisted friend is stored as -1 whatever status
    // the server sent. With status 2 and blacklist 1 the result is -1.
    if (boolOf(friends.value(QStringLiteral("blacklist")))) setStatus(-1);
    userId = textOf(dict.value(QStringLiteral("userId")));
    const QVariant remark = friends.value(QStringLiteral("remarkName"));
    // Only a non-empty text replaces the remark, so a profile without one leaves the current
    // remarkName in place.
    if (remark.typeId() == QMetaType::QString && !remark.toString().isEmpty()) remarkName = remark.toString();
    userNickname = textOf(dict.value(QStringLiteral("nickname")));
    userDescription = textOf(dict.value(QStringLiteral("description")));
    setCompanyId(dict.value(QStringLiteral("companyId")));
    companyName = textOf(mapAt(dict, "company").value(QStringLiteral("name")));
    telephone = textOf(dict.value(QStringLiteral("telephone")));
    password = textOf(dict.value(QStringLiteral("password")));
    setUserType(dict.value(QStringLiteral("userType")));
    setBirthday(int64Of(dict.value(QStringLiteral("birthday"))));
    setSex(dict.value(QStringLiteral("sex")));
    setCountryId(dict.value(QStringLiteral("countryId")));
    setProvinceId(dict.value(QStringLiteral("provinceId")));
    setCityId(dict.value(QStringLiteral("cityId")));
    setAreaId(dict.value(QStringLiteral("areaId")));
    setFansCount(dict.value(QStringLiteral("fansCount")));
    setAttCount(dict.value(QStringLiteral("attCount")));
    setLevel(dict.value(QStringLiteral("level")));
    setVip(dict.value(QStringLiteral("vip")));
    model = textOf(dict.value(QStringLiteral("model")));
    osVersion = textOf(dict.value(QStringLiteral("osVersion")));
    serialNumber = textOf(dict.value(QStringLiteral("serialNumber")));
    location = textOf(dict.value(QStringLiteral("location")));
    const QVariantMap loginLog = mapAt(dict, "loginLog");
    setLatitude(loginLog.value(QStringLiteral("latitude")));
    setLongitude(loginLog.value(QStringLiteral("longitude")));
    // Without this section the creation time set above stays, and openTopChatTime and joinSeqNo
    // are not touched here.
    if (dict.contains(QStringLiteral("member"))) {
        const QVariantMap member = mapAt(dict, "member");
        openTopChatTime = int64Of(member.value(QStringLiteral("openTopChatTime")));
        offlineNoPushMsg = boolOf(member.value(QStringLiteral("offlineNoPushMsg")));
        setTimeCreate(int64Of(member.value(QStringLiteral("createTime"))));
        joinSeqNo = textOf(member.value(QStringLiteral("joinSeqNo")));
    }
    // The friendship's switch wins over the member's.
    offlineNoPushMsg = boolOf(friends.value(QStringLiteral("offlineNoPushMsg")));
    // Assigned only when the key is present, so a reply that omits the sequence fields does not
    // reset them to zero or empty.
    if (dict.contains(QStringLiteral("maxSeqNo"))) maxSeqNo = int64Of(dict.value(QStringLiteral("maxSeqNo")));
    if (dict.contains(QStringLiteral("loseSeqNos"))) loseSeqNos = textOf(dict.value(QStringLiteral("loseSeqNos")));
}

// Fills this object from one row of the list, where the other user is described by toUserId,
// toNickname and toUserType. As with the profile, the mapping has to run before the explicit
// assignments.
void JXUserObject::getDataFromDictSmall(const QVariantMap& dict) {
    yy_modelSetWithDictionary(dict);
    setType(QVariant());
    content.clear();
    setTimeSend(QVariant());

    setTimeCreate(dict.value(QStringLiteral("createTime")));
    joinSeqNo = textOf(dict.value(QStringLiteral("joinSeqNo")));
    setStatus(dict.value(QStringLiteral("status")));
    // Only the number 1 marks a blacklisted row, and as in the profile it overrides the status
    // just set.
    if (int64Of(dict.value(QStringLiteral("blacklist"))) == 1) setStatus(-1);
    userId = textOf(dict.value(QStringLiteral("toUserId")));
    // Unlike the profile, a row without a remark clears the one held before.
    remarkName = dict.contains(QStringLiteral("remarkName")) ? textOf(dict.value(QStringLiteral("remarkName")))
                                                              : QString(QLatin1String(""));
    // A key that is present but null comes back from textOf as a null text; this turns it into an
    // empty one, so remarkName is never null after this call.
    if (remarkName.isNull()) remarkName = QString(QLatin1String(""));
    userNickname = textOf(dict.value(QStringLiteral("toNickname")));
    const QVariant company = FMNumber::fm_numberObject(dict.value(QStringLiteral("companyId")));
    // A missing or unreadable company is stored as 0 and not as an invalid value.
    setCompanyId(company.isValid() ? company : QVariant(0));
    if (dict.contains(QStringLiteral("maxSeqNo"))) maxSeqNo = int64Of(dict.value(QStringLiteral("maxSeqNo")));
    if (dict.contains(QStringLiteral("loseSeqNos"))) loseSeqNos = textOf(dict.value(QStringLiteral("loseSeqNos")));
    setUserType(dict.value(QStringLiteral("toUserType")));
}
