/*
 * Decides which table names belong to the shared layouts and creates those tables with their full
 * column lists. createIfNeeded ties the rest together: it refuses names outside the shared set,
 * returns at once for a table the connection already knows, and otherwise builds a CREATE TABLE
 * statement from the static column lists. The name is remembered only once its statements succeed,
 * so a failed attempt is tried again on the next call. A table that already exists keeps the
 * columns it has.
 */
#include "storage/FDBSharedTables.h"

#include "storage/FDBDatabase.h"
#include "storage/FDBTableName.h"

const QString& FDBSharedTables::friendTableName() {
    static const QString name = QStringLiteral("friend");
    return name;
}

// The names go into CREATE TABLE in this order, for "friend" and for the group member tables
// alike. "userId" has to stay listed, since createIfNeeded attaches its TEXT type when the loop
// meets that name. "_id" must stay out: it is declared separately, and a second column of that
// name would make the statement fail.
const QStringList& FDBSharedTables::friendColumns() {
    static const QStringList columns = {
        // identity and profile
        "userId", "account", "userNickname", "remarkName", "userDescription", "userHead", "sex", "telephone",
        "areaCode", "birthday", "serialNumber", "location", "companyName", "companyId", "countryId", "provinceId",
        "cityId", "areaId", "latitude", "longitude", "level", "vip", "fansCount", "attCount", "friendCount",
        "subUserType", "realNameCertified", "hiding", "fromAddType", "friendFromList", "tagList", "createTime",
        // relation and kind
        "status", "userType", "isBeenBlack", "isGroup",
        // account, privacy and chat switches
        "allowAtt", "allowGreet", "allowLocation", "friendsVerify", "multipleDevices", "isUseGoogleMap",
        "isPayPassword", "beInvitedJoinRoom", "phoneSearch", "nameSearch", "isOpenPrivacyPosition",
        "offlineNoPushMsg", "isKeepalive", "isShowMsgState", "isSkidRemoveHistoryMsg", "isVibration", "openService",
        "isOpenSnapchat", "isSendMsgState", "hideChatSwitch", "isRecommendationGroup", "chatSyncTimeLen",
        "closeTelephoneFind", "chatRecordTimeOut", "hideChatPassword", "showLastLoginTime", "showTelephone",
        "payPassword", "oldPayPassword", "walletId", "authSwitch",
        // conversation row
        "unReadMsgs", "groupUnReadCountEndTime", "type", "lastMsgId", "content", "timeSend", "lastMsgEncryptType",
        "lastSysncTime", "atType", "lastMessage", "openTopChatTime", "maxSeqNo", "loseSeqNos",
        // encryption
        "isEncrypt", "encryptType", "dhMsgPublicKey", "rsaMsgPublicKey", "chatKeyGroup", "isSecretGroup",
        "isLostChatKeyGroup",
        // group
        "roomId", "nickInGroup", "remarkInGroup", "inviteUserId", "inviteUserNikeName", "addRoomDetails", "role",
        "joinSeqNo", "inGroup", "groupStatus", "adminMaxNumber", "maxUserSize", "userSize", "allowConference",
        "allowHostUpdate", "allowInviteFriend", "allowModifyCard", "allowOpenLive", "allowSendCard",
        "allowSpeakCourse", "allowUploadFile", "readNotice", "notice", "notices", "recommendedGroup",
        "followMemberId", "isFollowMemberForNoPush", "memberList", "showNickNameInAt",
        // written by the older record class only
        "timeCreate", "isMySend", "showRead", "lastInput", "isupdate", "password", "model", "osVersion",
    };
    return columns;
}

const QStringList& FDBSharedTables::sharedFileColumns() {
    static const QStringList columns = {"shareId", "name",     "url",  "userId",  "nickname", "size",
                                        "time",    "type",     "roomId", "filePath", "fileMD5", "isPrepareUpload"};
    return columns;
}

namespace {

// A per-group table: the prefix and a non-empty suffix (table names compare
// without case in SQLite).
bool hasGroupPrefix(const QString& tableName, QLatin1String prefix) {
    // The strict size test refuses the bare prefix: "GroupMember_" has 12 characters and fails,
    // while "groupmember_7" has 13 and passes.
    return tableName.size() > prefix.size() && tableName.startsWith(prefix, Qt::CaseInsensitive);
}

} // namespace

bool FDBSharedTables::isGroupMemberTable(const QString& tableName) {
    return hasGroupPrefix(tableName, QLatin1String("GroupMember_"));
}

bool FDBSharedTables::isSharedFileTable(const QString& tableName) {
    return hasGroupPrefix(tableName, QLatin1String("SharedFile_"));
}

bool FDBSharedTables::isSharedTable(const QString& tableName) {
    return tableName.compare(friendTableName(), Qt::CaseInsensitive) == 0 || isGroupMemberTable(tableName) ||
           isSharedFileTable(tableName);
}

bool FDBSharedTables::createIfNeeded(const QString& tableName, const QStringList& columns) {
    if (!isSharedTable(tableName)) return false;
    auto database = FDBDatabase::shared();
    if (database->isKnownTable(tableName)) return true;
    if (isGroupMemberTable(tableName) || isSharedFileTable(tableName)) {
        const bool members = isGroupMemberTable(tableName);
        const QString key = members ? QStringLiteral("userId") : QStringLiteral("shareId");
        QStringList parts{QStringLiteral("_id INTEGER PRIMARY KEY AUTOINCREMENT")};
        // A copy, so the writer's extra columns added below stay with this one table and do not
        // reach the static lists.
        QStringList names = members ? friendColumns() : sharedFileColumns();
        // For a member table, {"_id", "userId", "extra"} adds only "extra": the other two are
        // already declared, and repeating a column makes CREATE TABLE fail.
        for (const QString& column : columns)
            if (!column.isEmpty() && column != QLatin1String("_id") && !names.contains(column)) names << column;
        // Only the key gets a type and a constraint; SQLite stores values in the untyped columns
        // as they are bound, without conversion.
        for (const QString& column : names)
            parts << (column == key ? FDBTableName::quoted(column) + QStringLiteral(" TEXT UNIQUE")
                                    : FDBTableName::quoted(column));
        const bool ok = database->FDB_executeUpdate(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                                                        .arg(FDBTableName::quoted(tableName), parts.join(", ")));
        if (ok) database->rememberTable(tableName);
        return ok;
    }
    // This branch takes the fixed spelling, so "Friend" leads to the same table, and it ignores
    // `columns`: the layout comes from friendColumns() alone.
    const QString table = FDBTableName::quoted(friendTableName());
    QStringList parts{QStringLiteral("_id INTEGER PRIMARY KEY AUTOINCREMENT")};
    for (const QString& column : friendColumns())
        parts << (column == QLatin1String("userId") ? FDBTableName::quoted(column) + QStringLiteral(" TEXT")
                                                    : FDBTableName::quoted(column));
    // The index is attempted only after the table statement succeeds, and both must succeed before
    // the table counts as known. The index is not UNIQUE, so "friend", unlike a member table,
    // accepts several rows with one "userId".
    const bool ok =
        database->FDB_executeUpdate(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(table, parts.join(", "))) &&
        database->FDB_executeUpdate(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (\"userId\")")
                                        .arg(FDBTableName::quoted(QStringLiteral("friend_userId")), table));
    if (ok) database->rememberTable(tableName);
    return ok;
}
