#include "storage/FDBSharedTables.h"

#include "storage/FDBDatabase.h"
#include "storage/FDBTableName.h"

const QString& FDBSharedTables::friendTableName() {
    static const QString name = QStringLiteral("friend");
    return name;
}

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

bool FDBSharedTables::isSharedTable(const QString& tableName) {
    return tableName.compare(friendTableName(), Qt::CaseInsensitive) == 0;
}

bool FDBSharedTables::createIfNeeded(const QString& tableName) {
    if (!isSharedTable(tableName)) return false;
    auto database = FDBDatabase::shared();
    if (database->isKnownTable(tableName)) return true;
    const QString table = FDBTableName::quoted(friendTableName());
    QStringList parts{QStringLiteral("_id INTEGER PRIMARY KEY AUTOINCREMENT")};
    for (const QString& column : friendColumns())
        parts << (column == QLatin1String("userId") ? FDBTableName::quoted(column) + QStringLiteral(" TEXT")
                                                    : FDBTableName::quoted(column));
    const bool ok =
        database->FDB_executeUpdate(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(table, parts.join(", "))) &&
        database->FDB_executeUpdate(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (\"userId\")")
                                        .arg(FDBTableName::quoted(QStringLiteral("friend_userId")), table));
    if (ok) database->rememberTable(tableName);
    return ok;
}
