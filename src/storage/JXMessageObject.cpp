/*
 * Turns message records to and from JSON, copies them, and works out which conversation each
 * belongs to. Values read from a map or from a row of stored values pass through numberValue and
 * secondsFromDateText into the fields. They leave through modelCustomTransformToDictionary or,
 * straight to text, through FMJSONText::record, and these two must agree. sessionId() rests on the
 * type, the ids and the signed-in account, and the record's key, its table and the unread test
 * build on it. Both writers share a per-thread memo of date texts while a DateTextMemo lives.
 */
#include "storage/JXMessageObject.h"

#include "foundation/FMDate.h"
#include "foundation/FMString.h"
#include "foundation/FMIdentity.h"
#include "foundation/FMMessageIds.h"
#include "foundation/FMModelMapping.h"
#include "storage/FMJSONText.h"
#include "storage/FDBTableName.h"
#include "storage/FMOpenConversation.h"
#include "storage/FMStoreDecryptor.h"
#include "storage/JXMessageObject_p.h"
#include "storage/JXMessageType.h"

#include <QDateTime>
#include <QVarLengthArray>
#include <QHash>
#include <QMetaProperty>
#include <climits>
#include <cmath>

namespace {

// Fields of the "number" kind: a number or absent, never text.
struct NumberField {
    const char* name;
    QVariant JXMessageObject::*member;
};
// storedValueKeys() and readStoredValues() both walk this table, so its order is the order of the
// values handed between them. A field added here is picked up by both.
const NumberField kNumberFields[] = {
    {"type", &JXMessageObject::type}, {"subType", &JXMessageObject::subType},
    {"fileSize", &JXMessageObject::fileSize}, {"timeLen", &JXMessageObject::timeLen},
    {"location_x", &JXMessageObject::location_x}, {"location_y", &JXMessageObject::location_y},
    {"isReadDel", &JXMessageObject::isReadDel}, {"messageNo", &JXMessageObject::messageNo},
    {"isSend", &JXMessageObject::isSend}, {"isRead", &JXMessageObject::isRead},
    {"isReceive", &JXMessageObject::isReceive}, {"isUpload", &JXMessageObject::isUpload},
    {"readPersons", &JXMessageObject::readPersons}, {"seqNo", &JXMessageObject::seqNo},
    {"imageWidth", &JXMessageObject::imageWidth}, {"imageHeight", &JXMessageObject::imageHeight},
};

// The part before the first slash: "100/phone" gives "100", and an address without a slash comes
// back whole.
QString idPart(const QString& address) {
    if (address.isNull()) return {};
    return address.section(QLatin1Char('/'), 0, 0);
}

// The date texts made while a DateTextMemo lives on this thread, by second.
thread_local QHash<qint64, QString>* t_dateTexts = nullptr;
// Once the memo is full, further texts are still made but no longer remembered.
constexpr qsizetype kMaxRememberedDateTexts = 4096;

// "yyyy-MM-dd'T'HH:mm:ssZ" in local time, whole seconds.
QString dateText(double seconds) {
    // floor and not a plain cast, which rounds towards zero: -0.5 belongs to second -1, not 0.
    const qint64 whole = qint64(std::floor(seconds));
    if (t_dateTexts) {
        const auto it = t_dateTexts->constFind(whole);
        if (it != t_dateTexts->constEnd()) return it.value();
    }
    const QDateTime d = QDateTime::fromSecsSinceEpoch(whole);
    const int off = d.offsetFromUtc();
    // The sign is written apart from the digits, so the division works on a positive offset:
    // -12600 seconds gives 3 hours and 30 minutes, written "-0330".
    const int a = std::abs(off);
    const QString text = d.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
                         QStringLiteral("%1%2%3")
                             .arg(off < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(a / 3600, 2, 10, QLatin1Char('0'))
                             .arg((a % 3600) / 60, 2, 10, QLatin1Char('0'));
    if (t_dateTexts && t_dateTexts->size() < kMaxRememberedDateTexts) t_dateTexts->insert(whole, text);
    return text;
}

// Seconds of an ISO 8601 date text; invalid for anything else.
QVariant secondsFromDateText(const QVariant& v) {
    // A number is refused even if it could be a time: these fields are exchanged as date texts.
    if (v.typeId() != QMetaType::QString) return {};
    const QDateTime d = QDateTime::fromString(v.toString().trimmed(), Qt::ISODateWithMs);
    if (!d.isValid()) return {};
    // Milliseconds survive as a fraction here, but dateText writes whole seconds, so a time read
    // with .250 loses it when written.
    return QVariant(double(d.toMSecsSinceEpoch()) / 1000.0);
}

} // namespace

namespace JXMessageValues {

// The first memo on a thread makes the table and owns it; one made inside its lifetime just shares
// it. The pointer is per thread, so a memo must end on the thread it began on.
DateTextMemo::DateTextMemo() : m_owner(t_dateTexts == nullptr) {
    if (m_owner) t_dateTexts = new QHash<qint64, QString>();
}

DateTextMemo::~DateTextMemo() {
    // An inner memo leaves the table to the outer one, which still uses it.
    if (!m_owner) return;
    delete t_dateTexts;
    t_dateTexts = nullptr;
}

QString myUserId() { return FMAccount::get().userId(); }

QString myUserNickname() { return FMAccount::get().nickname(); }

// Brings a value to a qint64 where it is whole, else to a double, and to an invalid variant where
// it is no number. Null, maps and lists fall to the default case and come out invalid.
QVariant numberValue(const QVariant& v) {
    auto fromDouble = [](double d) -> QVariant {
        if (!std::isfinite(d)) return {};
        // Up to 2^53 a double holds each whole number exactly, so 3.0 becomes the integer 3.
        // Larger values and fractions such as 3.5 stay doubles.
        if (std::floor(d) == d && std::fabs(d) < 9.007199254740992e15) return QVariant(qint64(d));
        return QVariant(d);
    };
    switch (v.typeId()) {
    case QMetaType::Bool:
        return QVariant(qint64(v.toBool() ? 1 : 0));
    case QMetaType::Int: case QMetaType::Long: case QMetaType::Short: case QMetaType::LongLong:
    case QMetaType::UInt: case QMetaType::ULong: case QMetaType::UShort:
        return QVariant(v.toLongLong());
    case QMetaType::ULongLong:
        // Above LLONG_MAX a signed conversion would turn negative, so such a value goes on as a
        // double.
        return v.toULongLong() > quint64(LLONG_MAX) ? fromDouble(v.toDouble()) : QVariant(v.toLongLong());
    case QMetaType::Double: case QMetaType::Float:
        return fromDouble(v.toDouble());
    case QMetaType::QString: case QMetaType::QByteArray: {
        // Trimmed and lowered, " Yes " reads 1, "1.5" reads 1.5, and "" or "abc" is absent.
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("yes")) return QVariant(qint64(1));
        if (s == QLatin1String("false") || s == QLatin1String("no")) return QVariant(qint64(0));
        bool ok = false;
        // Whole numbers are tried before doubles, so "9007199254740993" keeps its last digit.
        const qlonglong ll = s.toLongLong(&ok);
        if (ok) return QVariant(ll);
        const double d = s.toDouble(&ok);
        return ok ? fromDouble(d) : QVariant();
    }
    default:
        return {};
    }
}

// FMDate reads the time value; a date it cannot make gives 0.0, so callers get a number in either
// case.
double secondsFromTimeValue(double t) {
    const QDateTime d = FMDate::fm_dateWithTimeIntervalSince1970(t);
    return d.isValid() ? double(d.toMSecsSinceEpoch()) / 1000.0 : 0.0;
}

} // namespace JXMessageValues

using JXMessageValues::myUserId;
using JXMessageValues::numberValue;

// --- creation -----------------------------------------------------------------

JXMessageObject::JXMessageObject() = default;

// One record for the whole process, made at the first call. It is not constant, so a change made
// through one holder shows for all.
std::shared_ptr<JXMessageObject> JXMessageObject::sharedInstance() {
    static const std::shared_ptr<JXMessageObject> instance = std::make_shared<JXMessageObject>();
    return instance;
}

void JXMessageObject::setMsgId() {
    messageId = FMMessageIds::next();
}

// A message id alone does not identify a record: the same id from another sender or in another
// conversation is another message. sessionId() depends on type, receiver and account, so a key
// taken before those are set differs from one taken after.
FMMessageKey JXMessageObject::key() const { return {sessionId(), fromUserId(), messageId}; }

bool JXMessageObject::isSameMessage(const JXMessageObject& other) const { return key() == other.key(); }

// --- accessors with rules -------------------------------------------------------

QString JXMessageObject::fromUserId() const {
    // An id that was set wins over the one in the address. With fromId "100/phone" and no set id,
    // this gives "100".
    if (!_fromUserId.isEmpty()) return _fromUserId;
    return idPart(fromId);
}

QString JXMessageObject::toUserId() const {
    if (!_toUserId.isEmpty()) return _toUserId;
    return idPart(toId);
}

void JXMessageObject::setFromId(const QVariant& v) {
    // A value that cannot be made a text clears the address to a null text.
    const QVariant text = FMModel::coerce(v, QMetaType(QMetaType::QString));
    fromId = text.isValid() ? text.toString() : QString();
}

void JXMessageObject::setToId(const QVariant& v) {
    const QVariant text = FMModel::coerce(v, QMetaType(QMetaType::QString));
    toId = text.isValid() ? text.toString() : QString();
}

void JXMessageObject::setFileName(const QString& v) {
    // Qt compares a null and an empty text as equal, so the second test is what notices a change
    // between them.
    const bool changed = v != _fileName || v.isNull() != _fileName.isNull();
    _fileName = v;
    // Needs the type to be set before the name; a name set first leaves the size alone. Setting
    // the same name again does not overwrite a size given since.
    if (changed && typeValue() == JXMessageTypeRedPacket) fileSize = qint64(1);
}

// A value of 13 digits is taken as milliseconds: 1700000000000 reads as 1700000000, while
// 1700000000 and -1 come back unchanged.
double JXMessageObject::deleteTime() const {
    // Only the read converts; the field keeps what it was given.
    if (_deleteTime >= 1e12 && _deleteTime <= 9999999999999.0) return _deleteTime / 1000.0;
    return _deleteTime;
}

quint64 JXMessageObject::encryptType() const {
    // A record that is flagged as encrypted but has no type counts as type 1; a type other than 0
    // is returned as it is.
    return (_encryptType == 0 && isEncrypt) ? 1 : _encryptType;
}

bool JXMessageObject::getIsGroup() const {
    // Length alone decides, without a lookup: 12 characters in both is no group, 13 in either is
    // one.
    return toId.size() >= 13 || toUserId().size() >= 13;
}

bool JXMessageObject::getIsMySend() const {
    QString sender = fromUserId();
    if (sender.isEmpty()) sender = fromId;
    // A record without a sender is not mine, even while the account's own id is empty.
    if (sender.isEmpty()) return false;
    return FMString::isEqualToUserId(sender, myUserId());
}

QString JXMessageObject::sessionId() const {
    // Asked first, so an add-friend message goes to this fixed conversation whoever sent it and
    // whatever its receiver is.
    if (isAddFriendMsg()) return QStringLiteral("LOCAL_10001");
    if (getIsGroup()) {
        const QString room = idPart(toId);
        return room.isEmpty() ? toUserId() : room;
    }
    const QString to = toUserId();
    // Both directions of a chat land in one conversation, named by the other person: for account
    // 100, a message 200 to 100 and one 100 to 200 both give 200. The empty test keeps a missing
    // receiver from matching an empty account id.
    if (!to.isEmpty() && to == myUserId()) return fromUserId();
    return to;
}

bool JXMessageObject::isUnReadCountType() const {
    // Add-friend messages count as unread even where their type is not a visible one.
    if (!isVisible() && !isAddFriendMsg()) return false;
    if (isRoomControlMsg()) return false;
    if (getIsMySend()) return false;
    const QString session = sessionId();
    if (!session.isEmpty()) {
        if (session == QLatin1String("LOCAL_10005")) return false;
        // A message of the conversation now open is not counted, so the answer depends on the
        // moment of asking.
        if (session == JXMessageObject::currentChatUserId()) return false;
    }
    return true;
}

// --- type tests -----------------------------------------------------------------

qint32 JXMessageObject::typeValue() const {
    // Asked many times per record: the number decoded records hold is read
    // as it is held, without a conversion.
    const QMetaType held = type.metaType();
    // The raw read is allowed only because the held type was compared exactly. numberValue stores
    // whole numbers as qint64, so decoded records take this branch.
    if (held == QMetaType::fromType<qlonglong>()) return static_cast<qint32>(*static_cast<const qlonglong*>(type.constData()));
    if (held == QMetaType::fromType<int>()) return *static_cast<const int*>(type.constData());
    return static_cast<qint32>(type.toLongLong());
}
bool JXMessageObject::isVisible() const { return JXMessageTypes::isVisible(typeValue()); }
bool JXMessageObject::isRoomControlMsg() const { return JXMessageTypes::isRoomControl(typeValue()); }
bool JXMessageObject::isAudioMeetingMsg() const { return JXMessageTypes::isAudioMeeting(typeValue()); }
bool JXMessageObject::isAddFriendMsg() const {
    // An absent type reads as 0 in typeValue(), so its presence is asked first and 0 is not tested
    // in its place.
    return type.isValid() && JXMessageTypes::isAddFriend(typeValue());
}
bool JXMessageObject::isSeqNoMsg() const { return JXMessageTypes::isSeqNo(typeValue()); }

// --- copies -----------------------------------------------------------------------

std::shared_ptr<FMModel> JXMessageObject::copy() const {
    return copyModel();
}

namespace {

// Both copies walk the record's own property list, in its order (an address
// before the id read from it, a file name before the size a red packet's name
// sets), through the accessors, so derived values arrive stored. A new
// property is copied unless it is named here.
void copyProperties(const JXMessageObject& from, JXMessageObject& to, const QStringList& skipped) {
    const QMetaObject& mo = JXMessageObject::staticMetaObject;
    // Begins at propertyOffset(), which leaves out what a base class declares.
    for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i) {
        const QMetaProperty p = mo.property(i);
        if (skipped.contains(QLatin1String(p.name()))) continue;
        p.writeOnGadget(&to, p.readOnGadget(&from));
    }
}

} // namespace

const QStringList& JXMessageObject::notCopiedProperties() {
    // The store's bookkeeping of one record keeps its creation values.
    static const QStringList names{
        QStringLiteral("isRepeat"),   QStringLiteral("isEndDelayMsg"), QStringLiteral("isPullMsg"),
        QStringLiteral("isMultipleRelay"), QStringLiteral("isVerifySignatureFailed"),
        QStringLiteral("generalMark"), QStringLiteral("isDelete"), QStringLiteral("isUnReadCountType")};
    return names;
}

const QStringList& JXMessageObject::notCopiedIntoProperties() {
    // Overwriting a record in place keeps its own chat state and view state.
    static const QStringList names = notCopiedProperties() + QStringList{
        QStringLiteral("subType"), QStringLiteral("chatType"), QStringLiteral("isShowTime"), QStringLiteral("isDelay"),
        QStringLiteral("imageWidth"), QStringLiteral("imageHeight"), QStringLiteral("dictionary"),
        QStringLiteral("progress"), QStringLiteral("sendCount"), QStringLiteral("showRead")};
    return names;
}

std::shared_ptr<JXMessageObject> JXMessageObject::copyModel() const {
    // The skipped properties keep the values a new record starts with.
    auto c = std::make_shared<JXMessageObject>();
    copyProperties(*this, *c, notCopiedProperties());
    return c;
}

void JXMessageObject::copy(const JXMessageObject& s) {
    // Without this the setters would run on the very record being read.
    if (&s == this) return;
    copyProperties(s, *this, notCopiedIntoProperties());
}

// --- content ----------------------------------------------------------------------

namespace {
QVariantMap contentMap(const QString& content) {
    // Content that is no JSON object gives an empty map, so lookups in it are invalid. The text is
    // parsed anew at each call, which counts when several keys of one message are read.
    return FMString::fm_JSONValue(content).toMap();
}
} // namespace

QVariant JXMessageObject::getContentValue(const QString& key) const {
    return contentMap(content).value(key);
}

QVariant JXMessageObject::getContentValue(const QString& key, const QString& subKey) const {
    const QVariant v = contentMap(content).value(key);
    // A value that is not an object has no sub-keys: the result is invalid, not the value itself.
    return v.typeId() == QMetaType::QVariantMap ? v.toMap().value(subKey) : QVariant();
}

QVariant JXMessageObject::getContentValue(const QString& key, int index) const {
    const QVariant v = contentMap(content).value(key);
    if (v.typeId() != QMetaType::QVariantList) return {};
    const QVariantList list = v.toList();
    // An index below 0 or past the end gives an invalid value.
    return index >= 0 && index < list.size() ? list.at(index) : QVariant();
}

// --- JSON form --------------------------------------------------------------------

QHash<QString, QStringList> JXMessageObject::modelCustomPropertyMapper() const {
    // Lets a sender be given as "fromUserId" or as "jid".
    return {{QStringLiteral("fromUserId"), {QStringLiteral("fromUserId"), QStringLiteral("jid")}}};
}

const QStringList& JXMessageObject::storedValueKeys() {
    static const QStringList keys = [] {
        QStringList out;
        for (const NumberField& f : kNumberFields) out << QString::fromLatin1(f.name);
        // After the number fields come these three, in the order readStoredValues() takes them; a
        // change here needs the same change there.
        out << QStringLiteral("timeReceive") << QStringLiteral("readTime") << QStringLiteral("timeSend");
        return out;
    }();
    return keys;
}

bool JXMessageObject::modelCustomTransformFromDictionary(const QVariantMap& json) {
    const QStringList& keys = storedValueKeys();
    // Holds pointers into `json`, with null for a key it lacks. The 19 keys of today fit the 24
    // places kept inline, so no heap memory is needed; more keys would still work.
    QVarLengthArray<const QVariant*, 24> values(keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const auto it = json.constFind(keys[i]);
        values[i] = it == json.constEnd() ? nullptr : &it.value();
    }
    readStoredValues(values.constData());
    return true;
}

// `values` must follow storedValueKeys() in order and length, as nothing here checks it. A null
// pointer leaves its field untouched, while a value that is present but null clears it.
void JXMessageObject::readStoredValues(const QVariant* const* values) {
    qsizetype i = 0;
    // Number fields hold numbers: text that denotes one is read as it, null
    // and anything else leave the field absent.
    for (const NumberField& f : kNumberFields)
        if (const QVariant* v = values[i++]) this->*f.member = numberValue(*v);
    // Dates of receipt and reading are date texts; a number leaves them absent.
    for (QVariant JXMessageObject::*member : {&JXMessageObject::timeReceive, &JXMessageObject::readTime})
        if (const QVariant* v = values[i++]) this->*member = secondsFromDateText(*v);
    // timeSend last: seconds since 1970, no millisecond rule here.
    if (const QVariant* v = values[i]) {
        const QVariant n = numberValue(*v);
        // Kept as a double even when whole, unlike the number fields.
        timeSend = n.isValid() ? QVariant(n.toDouble()) : QVariant();
    }
}

// FMJSONText::record must write what this leaves in the map: keep the two together.
bool JXMessageObject::modelCustomTransformToDictionary(QVariantMap& json) const {
    for (auto it = json.begin(); it != json.end();) {
        const QVariant& v = it.value();
        // A null text is dropped, while an empty one is written as "".
        const bool absent = !v.isValid() || (v.typeId() == QMetaType::QString && v.toString().isNull());
        if (absent) {
            // erase() returns the next entry, so the step at the loop's end must be skipped or
            // that entry would be missed.
            it = json.erase(it);
            continue;
        }
        if (v.typeId() == QMetaType::Bool) it.value() = v.toBool() ? 1 : 0;
        ++it;
    }
    // The three times are put in from the fields, over whatever the map held. Receipt and reading
    // go out as date texts because secondsFromDateText refuses numbers on the way back.
    if (timeSend.isValid()) json.insert(QStringLiteral("timeSend"), timeSend.toDouble());
    if (timeReceive.isValid()) json.insert(QStringLiteral("timeReceive"), dateText(timeReceive.toDouble()));
    if (readTime.isValid()) json.insert(QStringLiteral("readTime"), dateText(readTime.toDouble()));
    return true;
}

namespace {
// FMModel's boolsAsNumbers, for the values inside a field (the record's own
// fields are made numbers by its transform).
QVariant nestedBoolsAsNumbers(const QVariant& v) {
    // Works down through maps and lists: {"a":[true,{"b":false}]} becomes {"a":[1,{"b":0}]}.
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? 1 : 0;
    case QMetaType::QVariantMap: {
        QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it) it.value() = nestedBoolsAsNumbers(it.value());
        return m;
    }
    case QMetaType::QVariantList: {
        QVariantList l = v.toList();
        for (auto& e : l) e = nestedBoolsAsNumbers(e);
        return l;
    }
    default: return v;
    }
}
} // namespace

QString FMJSONText::record(const JXMessageObject& m) {
    // The map's keys are the write fields' keys, which come in key order;
    // each value as the record's transform leaves it (see above).
    const QMetaObject* mo = m.modelMetaObject();
    // Each field's key as it is written, with its colon, and the fields the
    // transform writes its own way: made once.
    enum class Kind { Plain, TimeSend, TimeReceive, ReadTime };
    struct Written {
        QString key;
        Kind kind;
    };
    const auto kindOf = [](const QString& key) {
        if (key == QLatin1String("timeSend")) return Kind::TimeSend;
        if (key == QLatin1String("timeReceive")) return Kind::TimeReceive;
        if (key == QLatin1String("readTime")) return Kind::ReadTime;
        return Kind::Plain;
    };
    // Built from a plain record, so its entries match the write fields of that class by position
    // and of no other.
    static const QList<Written> written = [&kindOf] {
        QList<Written> out;
        for (const FMModelMapping::WriteField& field : FMModelMapping::writeFields(JXMessageObject()))
            out << Written{FMJSONText::compact(field.key) + QLatin1Char(':'), kindOf(field.key)};
        return out;
    }();
    // A record with another meta object may have other fields, where a position in `written` would
    // name the wrong key; its keys are then made one by one.
    const bool known = mo == &JXMessageObject::staticMetaObject;
    QString out;
    out.reserve(1024);
    out += QLatin1Char('{');
    bool first = true;
    qsizetype f = -1;
    for (const FMModelMapping::WriteField& field : FMModelMapping::writeFields(m)) {
        // Counted before a field can be skipped, so the position stays in step with `written`.
        ++f;
        QVariant v;
        const Kind kind = known ? written.at(f).kind : kindOf(field.key);
        // A time that is absent falls through to the last branch, which reads it as invalid and
        // leaves the key out.
        if (kind == Kind::TimeSend && m.timeSend.isValid()) {
            v = m.timeSend.toDouble();
        } else if (kind == Kind::TimeReceive && m.timeReceive.isValid()) {
            v = dateText(m.timeReceive.toDouble());
        } else if (kind == Kind::ReadTime && m.readTime.isValid()) {
            v = dateText(m.readTime.toDouble());
        } else {
            // The model is its own gadget (FMModel::gadget).
            v = mo->property(field.index).readOnGadget(static_cast<const FMModel*>(&m));
            // The same test for absence as in modelCustomTransformToDictionary.
            if (!v.isValid() || (v.typeId() == QMetaType::QString && v.toString().isNull())) continue;
            v = nestedBoolsAsNumbers(v);
        }
        // The comma follows what was written, not the position, since the first fields may have
        // been skipped.
        if (!first) out += QLatin1Char(',');
        first = false;
        out += known ? written.at(f).key : FMJSONText::compact(field.key) + QLatin1Char(':');
        append(out, v);
    }
    out += QLatin1Char('}');
    return out;
}

QString JXMessageObject::FDB_tableName() const {
    // The table follows from the conversation, so type, receiver and account must be settled
    // before a record is stored or looked up.
    return FDBTableName::messageTable(sessionId());
}

QStringList JXMessageObject::FDB_ignoreProperyNameList() const {
    // isUnReadCountType and sessionId are worked out at each call from other fields, the account
    // and the open chat, so a stored value could go stale.
    return {QStringLiteral("atType"), QStringLiteral("isUnReadCountType"), QStringLiteral("isPullMsg"),
            QStringLiteral("sessionId")};
}

// --- hooks ------------------------------------------------------------------------

std::shared_ptr<JXMessageObject> JXMessageObject::decrypted(const std::shared_ptr<JXMessageObject>& r) {
    // When the decryptor gives nothing back, the record goes on as it came.
    if (auto x = FMStoreDecryption::get().decryptMessage(r)) return x;
    return r;
}

QString JXMessageObject::currentChatUserId() { return FMOpenChat::get().currentChatUserId(); }
