#include "storage/FMBaseModel.h"

#include <QSet>

namespace {

bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool: case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong:
    case QMetaType::ULongLong: case QMetaType::Double: case QMetaType::Float: case QMetaType::Long:
    case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// A missing, null or non-text value is the empty text.
QString textValue(const QVariantMap& d, const QString& key) {
    const QVariant v = d.value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString(QLatin1String(""));
}

// A number stays; a non-empty text id stays too (ids are strings); anything
// else is "no value" and the key is not set.
QVariant numberValue(const QVariantMap& d, const QString& key) {
    const QVariant v = d.value(key);
    if (isNumber(v)) return v;
    if (v.typeId() == QMetaType::QString && !v.toString().isEmpty()) return v;
    return {};
}

QVariantMap dictionaryValue(const QVariantMap& d, const QString& key) {
    const QVariant v = d.value(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

void merge(QVariantMap& d, const QVariantMap& source) {
    for (auto it = source.cbegin(); it != source.cend(); ++it) d.insert(it.key(), it.value());
}

// "nickname"/"remarkName" become the names inside the group.
void moveGroupNames(QVariantMap& m) {
    const QString nick = textValue(m, QStringLiteral("nickname"));
    const QString remark = textValue(m, QStringLiteral("remarkName"));
    m.remove(QStringLiteral("nickname"));
    m.remove(QStringLiteral("remarkName"));
    m.insert(QStringLiteral("nickInGroup"), nick);
    m.insert(QStringLiteral("remarkInGroup"), remark);
}

// Whether a rule below may apply: each needs one of these keys (a group's
// member, the common small dictionary, holds none of them).
bool mayApplyRules(const QVariantMap& d) {
    static const QSet<QString> keys = {"loc",    "phone",   "toUserId", "jid",          "settings",
                                       "friends", "member", "members",  "inviteUserId", "name"};
    if (d.size() > 16) return true; // a lookup per key costs more than the rules' own
    for (auto it = d.keyBegin(); it != d.keyEnd(); ++it)
        if (keys.contains(*it)) return true;
    return false;
}

} // namespace

QVariantMap FMBaseModel::fm_processJsonBeforeToModel(const QVariantMap& dictionary, const QString&) {
    if (!mayApplyRules(dictionary)) return dictionary;
    QVariantMap d = dictionary;
    const QString kUserId = QStringLiteral("userId");

    // 1. location object
    const QVariantMap loc = dictionaryValue(d, QStringLiteral("loc"));
    if (!loc.isEmpty()) merge(d, loc);

    // 2. "phone" wins over "telephone"
    if (d.contains(QStringLiteral("phone")) && d.contains(QStringLiteral("telephone")))
        d.remove(QStringLiteral("telephone"));

    // 3. friendship row: the other party is the record
    if (d.contains(kUserId) && d.contains(QStringLiteral("toUserId"))) {
        const QVariant other = numberValue(d, QStringLiteral("toUserId"));
        d.remove(kUserId);
        d.remove(QStringLiteral("toUserId"));
        if (other.isValid()) d.insert(kUserId, other);
        if (d.contains(QStringLiteral("toNickname"))) {
            const QString nick = textValue(d, QStringLiteral("toNickname"));
            d.remove(QStringLiteral("toNickname"));
            d.insert(QStringLiteral("userNickname"), nick);
        }
        if (d.contains(QStringLiteral("toUserType"))) {
            const QVariant type = numberValue(d, QStringLiteral("toUserType"));
            d.remove(QStringLiteral("toUserType"));
            if (type.isValid()) d.insert(QStringLiteral("userType"), type);
        }
    }

    // 4. group record: its jid is the id, "id" its room id
    if (d.contains(kUserId) && d.contains(QStringLiteral("id")) && d.contains(QStringLiteral("jid"))) {
        const QString jid = textValue(d, QStringLiteral("jid"));
        d.remove(kUserId);
        d.remove(QStringLiteral("jid"));
        d.remove(QStringLiteral("nickname"));
        d.insert(kUserId, jid);
    }

    // 5. settings
    const QVariantMap settings = dictionaryValue(d, QStringLiteral("settings"));
    if (!settings.isEmpty()) merge(d, settings);

    // 6. relation
    QVariantMap friends = dictionaryValue(d, QStringLiteral("friends"));
    if (!friends.isEmpty()) {
        friends.remove(kUserId);
        merge(d, friends);
    }

    // 7. my membership
    QVariantMap member = dictionaryValue(d, QStringLiteral("member"));
    if (!member.isEmpty()) {
        member.remove(kUserId);
        member.remove(QStringLiteral("createTime"));
        moveGroupNames(member);
        merge(d, member);
    }

    // 8. members
    if (d.contains(QStringLiteral("members"))) {
        const QVariant raw = d.value(QStringLiteral("members"));
        QVariantList members;
        if (raw.typeId() == QMetaType::QVariantList) {
            for (const QVariant& element : raw.toList()) {
                if (element.typeId() != QMetaType::QVariantMap) continue; // not a member record
                QVariantMap m = element.toMap();
                // A member already rewritten (the record mapping normalises a
                // second time) keeps its names instead of losing them to "".
                if (m.contains(QStringLiteral("nickname")) || m.contains(QStringLiteral("remarkName"))) {
                    moveGroupNames(m);
                } else {
                    if (!m.contains(QStringLiteral("nickInGroup"))) m.insert(QStringLiteral("nickInGroup"), QString(QLatin1String("")));
                    if (!m.contains(QStringLiteral("remarkInGroup"))) m.insert(QStringLiteral("remarkInGroup"), QString(QLatin1String("")));
                }
                members << m;
            }
        }
        d.insert(QStringLiteral("members"), members);
    }

    // 9. member row
    if (d.contains(QStringLiteral("role")) && d.contains(QStringLiteral("inviteUserId")) &&
        d.contains(QStringLiteral("readNotice")) && d.contains(QStringLiteral("nickname")))
        moveGroupNames(d);

    // 10. full name beside the nickname
    if (d.contains(QStringLiteral("name")) && d.contains(QStringLiteral("nickname"))) {
        const QString name = textValue(d, QStringLiteral("name"));
        d.remove(QStringLiteral("name"));
        d.insert(QStringLiteral("realName"), name);
    }
    return d;
}

bool FMBaseModel::yy_modelSetWithDictionary(const QVariantMap& dictionary, const QString& api, QStringList* set) {
    const QVariantMap d = modelCustomWillTransformFromDictionary(fm_processJsonBeforeToModel(dictionary, api));
    setFromJSON(d, set);
    return modelCustomTransformFromDictionary(d);
}
