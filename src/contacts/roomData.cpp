/*
 * Reads a group and its members from service dictionaries and keeps the members in one table per
 * room. Each memberData operation on the store first makes sure that the room's table exists, so
 * roomId must be set before it is called. roomData reads its own id first, then builds the
 * members, stores each and holds them in memory, where lookups by user id search. The pieces of a
 * group picture come from a different source, the member list that FDBServer reads.
 */
#include "contacts/roomData.h"

#include "foundation/FMIdentity.h"
#include "foundation/JXConstant.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBLike.h"
#include "storage/FDBServer.h"
#include "storage/FDBTableName.h"
#include "storage/FMAvatarAddress.h"
#include "storage/FMUserModel.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Values that are not texts but can become one are converted, so an id sent as the number 42 reads
// as "42". A missing key gives a null text.
QString text(const QVariantMap& d, const char* key) {
    const QVariant v = d.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString() : (v.canConvert<QString>() && v.isValid() ? v.toString() : QString());
}
double number(const QVariantMap& d, const char* key) { return d.value(QLatin1String(key)).toDouble(); }
qint64 integer(const QVariantMap& d, const char* key) { return d.value(QLatin1String(key)).toLongLong(); }

QString memberTable(const QString& roomId) { return FDBTableName::tableName(QStringLiteral("member_"), roomId); }

} // namespace

// --- memberData ------------------------------------------------------------------------------

void memberData::getDataFromDict(const QVariantMap& d) {
    userId = integer(d, "userId");
    userNickName = text(d, "nickname");
    sub = int(integer(d, "sub"));
    // Assigned only when the key is present, so that "no role given" stays distinct from role 0;
    // insert later turns an unset role into 3.
    if (d.contains(QStringLiteral("role"))) role = int(integer(d, "role"));
    talkTime = number(d, "talkTime");
    active = number(d, "active");
    createTime = number(d, "createTime");
    updateTime = number(d, "updateTime");
    offlineNoPushMsg = int(integer(d, "offlineNoPushMsg"));
}

// Returns the table's name, or an empty text when the room id gives no name or the table could not
// be made. Callers treat both as failure.
QString memberData::checkTableCreatedInDb(const QString& roomId) {
    const QString table = memberTable(roomId);
    if (table.isEmpty()) return {};
    // The name is quoted into the statement because SQL cannot bind a table name as a value.
    // userId as primary key allows one row per member. createTime is kept as text, so sorting by
    // it compares characters, which matches the order in time as long as the numbers have equally
    // many digits.
    const bool ok = FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 ('userId' INTEGER PRIMARY KEY NOT NULL UNIQUE, 'roomId' VARCHAR, "
                       "'userName' VARCHAR, 'cardName' VARCHAR, 'role' INTEGER, 'createTime' VARCHAR)")
            .arg(FDBTableName::quoted(table)));
    return ok ? table : QString();
}

bool memberData::insert() {
    const QString table = checkTableCreatedInDb(roomId);
    if (table.isEmpty()) return false;
    auto db = FDBDatabase::shared();
    const auto found = db->FDB_executeQuery(
        QStringLiteral("SELECT userId FROM %1 WHERE userId=?").arg(FDBTableName::quoted(table)), {userId});
    // A member already stored counts as success and the row stays untouched; changed values need
    // update.
    if (found && !found->isEmpty()) return true;
    // The default is kept in the object too, whereas update only writes 3 and leaves the object's
    // role unset.
    if (!role) role = 3;
    if (db->FDB_executeUpdate(QStringLiteral("INSERT INTO %1 (roomId,userId,userName,cardName,role,createTime) "
                                             "VALUES (?,?,?,?,?,?)")
                                  .arg(FDBTableName::quoted(table)),
                              {roomId, userId, userName, cardName, *role, QString::number(createTime, 'f', 0)}))
        return true;
    // Reached when the INSERT failed although the lookup found no row; the values are then tried
    // as an update of that user id.
    return update();
}

bool memberData::update() {
    const QString table = checkTableCreatedInDb(roomId);
    if (table.isEmpty()) return false;
    return FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("UPDATE %1 SET roomId=?,userId=?,userName=?,cardName=?,role=?,createTime=? WHERE userId=?")
            .arg(FDBTableName::quoted(table)),
        {roomId, userId, userName, cardName, role.value_or(3), QString::number(createTime, 'f', 0), userId});
}

bool memberData::remove() {
    // For a room without a table this makes an empty one first, so the DELETE has a table to run
    // on.
    const QString table = checkTableCreatedInDb(roomId);
    if (table.isEmpty()) return false;
    return FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("DELETE FROM %1 WHERE userId=?").arg(FDBTableName::quoted(table)), {userId});
}

// Runs a query whose %1 stands for the room's table, while `values` fill the question marks. A
// missing table, a failed query and an empty result all give nothing, so callers cannot tell them
// apart; the list methods turn it into an empty list.
std::optional<memberData::List> memberData::doFetch(const QString& sql, const QVariantList& values,
                                                    const QString& roomId) {
    const QString table = checkTableCreatedInDb(roomId);
    if (table.isEmpty()) return std::nullopt;
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(sql.arg(FDBTableName::quoted(table)), values);
    if (!rows || rows->isEmpty()) return std::nullopt;
    List out;
    for (const QVariantMap& r : *rows) {
        auto m = std::make_shared<memberData>();
        m->userId = r.value(QStringLiteral("userId")).toLongLong();
        m->roomId = r.value(QStringLiteral("roomId")).toString();
        m->userNickName = r.value(QStringLiteral("userName")).toString();
        // Both names are filled from the one column userName.
        m->userName = m->userNickName;
        m->cardName = r.value(QStringLiteral("cardName")).toString();
        // A NULL role stays unset instead of becoming 0, in line with reading from a dictionary.
        if (r.value(QStringLiteral("role")).isValid() && !r.value(QStringLiteral("role")).isNull())
            m->role = r.value(QStringLiteral("role")).toInt();
        m->createTime = r.value(QStringLiteral("createTime")).toDouble();
        out << m;
    }
    return out;
}

memberData::List memberData::fetchAllMembers(const QString& roomId) {
    return doFetch(QStringLiteral("SELECT * FROM %1"), {}, roomId).value_or(List());
}

// The flag changes more than the order. Sorted by name, the list leaves out the account's own
// user; otherwise it holds everyone, lowest role number first and by createTime within a role.
memberData::List memberData::fetchAllMembers(const QString& roomId, bool sortByName) {
    if (sortByName)
        return doFetch(QStringLiteral("SELECT * FROM %1 WHERE userId != ? ORDER BY cardName"),
                       {FMAccount::get().userId()}, roomId)
            .value_or(List());
    return doFetch(QStringLiteral("SELECT * FROM %1 ORDER BY role, createTime"), {}, roomId).value_or(List());
}

// Looks in the table of this object's own room for an exact cardName. When several members share
// it, the first row returned is taken.
std::shared_ptr<memberData> memberData::searchMemberByName(const QString& name) const {
    const auto found = doFetch(QStringLiteral("SELECT * FROM %1 WHERE cardName=?"), {name}, roomId);
    return found && !found->isEmpty() ? found->first() : nullptr;
}

memberData::List memberData::searchMemberByFilter(const QString& filter, const QString& roomId) {
    // The same pattern is bound twice, once for each name column. ESCAPE names the backslash as
    // the sign that makes a following % or _ stand for itself in the pattern.
    const QString pattern = FDBLike::containsPattern(filter);
    return doFetch(QStringLiteral("SELECT * FROM %1 WHERE (userName LIKE ? ESCAPE '\\' OR cardName LIKE ? ESCAPE '\\')"),
                   {pattern, pattern}, roomId)
        .value_or(List());
}

// --- roomData --------------------------------------------------------------------------------

void roomData::getDataFromDict(const QVariantMap& d) {
    roomJid = text(d, "jid");
    name = text(d, "name");
    desc = text(d, "desc");
    // Has to be read before the members below, since setMembers copies it into each of them and it
    // selects their table.
    roomId = text(d, "id");
    userId = integer(d, "userId");
    userNickName = text(d, "nickname");
    countryId = int(integer(d, "countryId"));
    provinceId = int(integer(d, "provinceId"));
    cityId = int(integer(d, "cityId"));
    areaId = int(integer(d, "areaId"));
    longitude = number(d, "longitude");
    latitude = number(d, "latitude");
    category = int(integer(d, "category"));
    maxCount = int(integer(d, "maxUserSize"));
    curCount = integer(d, "userSize");
    createTime = number(d, "createTime");
    updateTime = number(d, "updateTime");
    subject = text(d, "subject");
    isLook = d.value(QStringLiteral("isLook")).toBool();
    showRead = d.value(QStringLiteral("showRead")).toBool();
    // The notice is a nested map. When it is missing, the empty map gives an empty text, and the
    // next line puts the localized placeholder in its place.
    note = text(d.value(QStringLiteral("notice")).toMap(), "text");
    if (note.isEmpty()) note = JXConstant::sharedInstance()->LocalizedWithStr(QStringLiteral("JX_NotAch"));
    const QVariant list = d.value(QStringLiteral("members"));
    // Without a list under "members" the members held so far stay; an empty list clears them.
    if (list.typeId() == QMetaType::QVariantList) setMembers(list.toList());
}

// Replaces the list in memory, while the table only gains rows: a member absent from the new list
// keeps the stored row. Entries that are not maps are skipped.
void roomData::setMembers(const QVariantList& dicts) {
    members.clear();
    for (const QVariant& v : dicts) {
        if (v.typeId() != QMetaType::QVariantMap) continue;
        auto m = std::make_shared<memberData>();
        m->getDataFromDict(v.toMap());
        // The member's dictionary does not supply the room, and insert needs it to find the table.
        m->roomId = roomId;
        m->insert();
        members << m;
    }
}

// Only these five fields go out, under the keys getDataFromDict reads, so the result can be read
// back.
QVariantMap roomData::toDictionary() const {
    return {{QStringLiteral("jid"), roomJid},
            {QStringLiteral("name"), name},
            {QStringLiteral("desc"), desc},
            {QStringLiteral("id"), roomId},
            {QStringLiteral("userId"), userId}};
}

QString roomData::roomDataToNSString() const {
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(toDictionary())).toJson(QJsonDocument::Compact));
}

bool roomData::isMember(qint64 id) const { return getMember(id) != nullptr; }

std::shared_ptr<memberData> roomData::getMember(qint64 id) const {
    for (const auto& m : members)
        if (m->userId == id) return m;
    return nullptr;
}

QString roomData::getNickNameInRoom() const {
    // The account's id is a text while members hold numbers, hence the conversion. A user who is
    // not in the loaded list gets a null name.
    const auto me = getMember(FMAccount::get().userId().toLongLong());
    return me ? me->userNickName : QString();
}

// Changes the name in the loaded list only and writes nothing to the table; a user not in the list
// is ignored.
void roomData::setNickNameForUser(const std::shared_ptr<memberData>& user) {
    if (!user) return;
    if (const auto m = getMember(user->userId)) m->userNickName = user->userNickName;
}

// Gives exactly kPieces addresses for a group picture: the first members that qualify, in list
// order, then the default image for the places left. A room id without a table name gets default
// images only.
QStringList roomData::roomHeadImageRoomId(const QString& roomId) {
    QStringList pieces;
    if (!FDBTableName::groupMemberTable(roomId).isEmpty())
        for (const auto& member : FDBServer::readGroupMemberList(roomId)) {
            if (pieces.size() == kPieces) break;
            bool numeric = false;
            // A null entry or an id that is not a number leaves `numeric` false and is passed over
            // without using up a place.
            const qint64 id = member ? member->userId.toLongLong(&numeric) : 0;
            // Service and fixed accounts have no avatar of their own here.
            if (numeric && id >= kFirstUserId) pieces << FMAvatarAddress::userHeadImgUrl(member->userId, false);
        }
    while (pieces.size() < kPieces) pieces << QString::fromLatin1(kUserHeadImage);
    return pieces;
}
