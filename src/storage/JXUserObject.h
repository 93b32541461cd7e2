#pragma once

#include "foundation/FMDate.h"
#include "foundation/FMNumber.h"
#include "storage/JXUserBaseObj.h"

#include <memory>
#include <optional>

// The older record of table "friend": one object is a user, friend, group or
// conversation row. Its shared instance is the query facade over the table
// (friend, group and blacklist lists, the fixed system rows). The table itself
// has one layout for every record class that writes it (see
// FDBSharedTables).
//
// Object fields keep their JSON form, as in FMUserModel.
class JXUserObject : public JXUserBaseObj {
    Q_GADGET
    FM_MODEL(JXUserObject)
    Q_CLASSINFO("FDB_defaultTableName", "friend")
    Q_CLASSINFO("FDB_defaultPrimaryKey", "userId")
    Q_CLASSINFO("FDB_ignoreProperyNameList",
                "showNickName,showNickNameInGroup,isTyping,isOpenTopChat,memberList,isOpenTopChat,nickPinyin,"
                "remarkPinyin,tableName,seqNoModel,officialModel,favorites,phoneDic,verificationCode")
    Q_CLASSINFO("fmsql_tableName", "friend")
    Q_CLASSINFO("fmsql_keyName", "userId")
    Q_CLASSINFO("fmsql_ignorePropertyNameList",
                "tableName,seqNoModel,officialModel,favorites,phoneDic,verificationCode,isTyping,showNickName,"
                "showNickNameInGroup,isOpenTopChat")
    Q_PROPERTY(QString telephone MEMBER telephone)
    Q_PROPERTY(QString account MEMBER account)
    Q_PROPERTY(QVariant birthday READ birthday WRITE setBirthday)
    Q_PROPERTY(QString companyName MEMBER companyName)
    Q_PROPERTY(QString model MEMBER model)
    Q_PROPERTY(QString osVersion MEMBER osVersion)
    Q_PROPERTY(QString serialNumber MEMBER serialNumber)
    Q_PROPERTY(QString location MEMBER location)
    Q_PROPERTY(QVariant sex READ sex WRITE setSex)
    Q_PROPERTY(QVariant countryId READ countryId WRITE setCountryId)
    Q_PROPERTY(QVariant provinceId READ provinceId WRITE setProvinceId)
    Q_PROPERTY(QVariant cityId READ cityId WRITE setCityId)
    Q_PROPERTY(QVariant areaId READ areaId WRITE setAreaId)
    Q_PROPERTY(QVariant latitude READ latitude WRITE setLatitude)
    Q_PROPERTY(QVariant longitude READ longitude WRITE setLongitude)
    Q_PROPERTY(QVariant level READ level WRITE setLevel)
    Q_PROPERTY(QVariant vip READ vip WRITE setVip)
    Q_PROPERTY(QVariant fansCount READ fansCount WRITE setFansCount)
    Q_PROPERTY(QVariant attCount READ attCount WRITE setAttCount)
    Q_PROPERTY(QString friendCount MEMBER friendCount)
    Q_PROPERTY(QString areaCode MEMBER areaCode)
    Q_PROPERTY(QString verificationCode MEMBER verificationCode)
    Q_PROPERTY(QString walletId MEMBER walletId)
    Q_PROPERTY(QString authSwitch MEMBER authSwitch)
    Q_PROPERTY(QString showLastLoginTime MEMBER showLastLoginTime)
    Q_PROPERTY(QString showTelephone MEMBER showTelephone)
    Q_PROPERTY(bool isPayPassword MEMBER isPayPassword)
    Q_PROPERTY(uint chatSyncTimeLen MEMBER chatSyncTimeLen)
    Q_PROPERTY(int closeTelephoneFind MEMBER closeTelephoneFind)
    Q_PROPERTY(bool allowAtt MEMBER allowAtt)
    Q_PROPERTY(bool allowGreet MEMBER allowGreet)
    Q_PROPERTY(bool allowLocation MEMBER allowLocation)
    Q_PROPERTY(bool friendsVerify MEMBER friendsVerify)
    Q_PROPERTY(bool isTyping MEMBER isTyping)
    Q_PROPERTY(bool multipleDevices MEMBER multipleDevices)
    Q_PROPERTY(bool isUseGoogleMap MEMBER isUseGoogleMap)
    Q_PROPERTY(bool beInvitedJoinRoom MEMBER beInvitedJoinRoom)
    Q_PROPERTY(bool phoneSearch MEMBER phoneSearch)
    Q_PROPERTY(bool nameSearch MEMBER nameSearch)
    Q_PROPERTY(bool isOpenPrivacyPosition MEMBER isOpenPrivacyPosition)
    Q_PROPERTY(bool realNameCertified MEMBER realNameCertified)
    Q_PROPERTY(int hiding READ hidingValue WRITE setHiding)
    Q_PROPERTY(bool isKeepalive MEMBER isKeepalive)
    Q_PROPERTY(bool isShowMsgState MEMBER isShowMsgState)
    Q_PROPERTY(bool isSkidRemoveHistoryMsg MEMBER isSkidRemoveHistoryMsg)
    Q_PROPERTY(bool isVibration MEMBER isVibration)
    Q_PROPERTY(bool openService MEMBER openService)
    Q_PROPERTY(bool isOpenTopChat READ isOpenTopChat)
    Q_PROPERTY(bool offlineNoPushMsg MEMBER offlineNoPushMsg)
    Q_PROPERTY(bool isOpenSnapchat MEMBER isOpenSnapchat)
    Q_PROPERTY(bool isSendMsgState MEMBER isSendMsgState)
    Q_PROPERTY(bool hideChatSwitch READ hideChatSwitch WRITE setHideChatSwitch)
    Q_PROPERTY(QString chatRecordTimeOut MEMBER chatRecordTimeOut)
    Q_PROPERTY(bool isRecommendationGroup MEMBER isRecommendationGroup)
    Q_PROPERTY(bool recommendedGroup MEMBER recommendedGroup)
    Q_PROPERTY(QVariant isBeenBlack READ isBeenBlack WRITE setIsBeenBlack)
    Q_PROPERTY(int atType MEMBER atType)
    Q_PROPERTY(double groupUnReadCountEndTime MEMBER groupUnReadCountEndTime)
    Q_PROPERTY(bool isEncrypt MEMBER isEncrypt)
    Q_PROPERTY(uint encryptType MEMBER encryptType)
    Q_PROPERTY(QString dhMsgPublicKey MEMBER dhMsgPublicKey)
    Q_PROPERTY(QString rsaMsgPublicKey MEMBER rsaMsgPublicKey)
    Q_PROPERTY(QString chatKeyGroup MEMBER chatKeyGroup)
    Q_PROPERTY(QVariant isSecretGroup READ isSecretGroup WRITE setIsSecretGroup)
    Q_PROPERTY(QVariant isLostChatKeyGroup READ isLostChatKeyGroup WRITE setIsLostChatKeyGroup)
    Q_PROPERTY(QString lastMsgId MEMBER lastMsgId)
    Q_PROPERTY(uint lastMsgEncryptType MEMBER lastMsgEncryptType)
    Q_PROPERTY(QVariantMap lastMessage MEMBER lastMessage)
    Q_PROPERTY(QString nickInGroup MEMBER nickInGroup)
    Q_PROPERTY(QString remarkInGroup MEMBER remarkInGroup)
    Q_PROPERTY(QString inviteUserId MEMBER inviteUserId)
    Q_PROPERTY(QString inviteUserNikeName MEMBER inviteUserNikeName)
    Q_PROPERTY(QString addRoomDetails MEMBER addRoomDetails)
    Q_PROPERTY(int role MEMBER role)
    Q_PROPERTY(double createTime READ createTime WRITE setCreateTime)
    Q_PROPERTY(bool inGroup MEMBER inGroup)
    Q_PROPERTY(int adminMaxNumber MEMBER adminMaxNumber)
    Q_PROPERTY(int maxUserSize MEMBER maxUserSize)
    Q_PROPERTY(int userSize MEMBER userSize)
    Q_PROPERTY(bool allowConference MEMBER allowConference)
    Q_PROPERTY(bool allowHostUpdate MEMBER allowHostUpdate)
    Q_PROPERTY(bool allowInviteFriend MEMBER allowInviteFriend)
    Q_PROPERTY(bool allowModifyCard MEMBER allowModifyCard)
    Q_PROPERTY(bool allowOpenLive MEMBER allowOpenLive)
    Q_PROPERTY(bool allowSendCard MEMBER allowSendCard)
    Q_PROPERTY(bool allowSpeakCourse MEMBER allowSpeakCourse)
    Q_PROPERTY(bool allowUploadFile MEMBER allowUploadFile)
    Q_PROPERTY(bool readNotice MEMBER readNotice)
    Q_PROPERTY(QVariantMap notice READ notice WRITE setNotice)
    Q_PROPERTY(QVariantList notices MEMBER notices)
    Q_PROPERTY(QString followMemberId MEMBER followMemberId)
    Q_PROPERTY(bool isFollowMemberForNoPush MEMBER isFollowMemberForNoPush)
    Q_PROPERTY(QVariantList memberList MEMBER memberList)
    Q_PROPERTY(qint64 maxSeqNo MEMBER maxSeqNo)
    Q_PROPERTY(QString friendFromList MEMBER friendFromList)
    Q_PROPERTY(int fromAddType MEMBER fromAddType)
    Q_PROPERTY(QVariantMap officialModel MEMBER officialModel)
    Q_PROPERTY(QVariantList favorites MEMBER favorites)
    Q_PROPERTY(QVariantMap phoneDic MEMBER phoneDic)
    Q_PROPERTY(QString showNickName READ showNickName)
    Q_PROPERTY(QString showNickNameInGroup READ showNickNameInGroup)
public:
    QString telephone;
    QString account;
    // Secrets are plain members, never properties: no JSON form, no mapper
    // column, no copy by the property walk.
    QString password;
    QVariant birthday() const { return m_birthday; }
    void setBirthday(const QVariant& v) { m_birthday = FMDate::fm_dateSeconds(v); }
    QString companyName;
    QString model;
    QString osVersion;
    QString serialNumber;
    QString location;
    QVariant sex() const { return m_sex; }
    void setSex(const QVariant& v) { m_sex = FMNumber::fm_numberObject(v); }
    QVariant countryId() const { return m_countryId; }
    void setCountryId(const QVariant& v) { m_countryId = FMNumber::fm_numberObject(v); }
    QVariant provinceId() const { return m_provinceId; }
    void setProvinceId(const QVariant& v) { m_provinceId = FMNumber::fm_numberObject(v); }
    QVariant cityId() const { return m_cityId; }
    void setCityId(const QVariant& v) { m_cityId = FMNumber::fm_numberObject(v); }
    QVariant areaId() const { return m_areaId; }
    void setAreaId(const QVariant& v) { m_areaId = FMNumber::fm_numberObject(v); }
    QVariant latitude() const { return m_latitude; }
    void setLatitude(const QVariant& v) { m_latitude = FMNumber::fm_numberObject(v); }
    QVariant longitude() const { return m_longitude; }
    void setLongitude(const QVariant& v) { m_longitude = FMNumber::fm_numberObject(v); }
    QVariant level() const { return m_level; }
    void setLevel(const QVariant& v) { m_level = FMNumber::fm_numberObject(v); }
    QVariant vip() const { return m_vip; }
    void setVip(const QVariant& v) { m_vip = FMNumber::fm_numberObject(v); }
    QVariant fansCount() const { return m_fansCount; }
    void setFansCount(const QVariant& v) { m_fansCount = FMNumber::fm_numberObject(v); }
    QVariant attCount() const { return m_attCount; }
    void setAttCount(const QVariant& v) { m_attCount = FMNumber::fm_numberObject(v); }
    QString friendCount;
    QString areaCode;
    QString verificationCode;
    // Secrets, like password above: plain members.
    QString payPassword;
    QString oldPayPassword;
    QString walletId;
    QString authSwitch;
    QString showLastLoginTime;
    QString showTelephone;
    bool isPayPassword = false;
    uint chatSyncTimeLen = 0;
    int closeTelephoneFind = 0;
    bool allowAtt = false;
    bool allowGreet = false;
    bool allowLocation = false;
    bool friendsVerify = false;
    bool isTyping = false;
    bool multipleDevices = false;
    bool isUseGoogleMap = false;
    bool beInvitedJoinRoom = false;
    bool phoneSearch = false;
    bool nameSearch = false;
    bool isOpenPrivacyPosition = false;
    bool realNameCertified = false;
    bool isKeepalive = false;
    bool isShowMsgState = false;
    bool isSkidRemoveHistoryMsg = false;
    bool isVibration = false;
    bool openService = false;
    bool offlineNoPushMsg = false;
    bool isOpenSnapchat = false;
    bool isSendMsgState = false;
    QString hideChatPassword;   // a secret: plain member
    QString chatRecordTimeOut;
    bool isRecommendationGroup = false;
    bool recommendedGroup = false;
    QVariant isBeenBlack() const { return m_isBeenBlack; }
    void setIsBeenBlack(const QVariant& v) { m_isBeenBlack = FMNumber::fm_numberObject(v); }
    int atType = 0;
    double groupUnReadCountEndTime = 0;
    bool isEncrypt = false;
    uint encryptType = 0;
    QString dhMsgPublicKey;
    QString rsaMsgPublicKey;
    QString chatKeyGroup;
    QVariant isSecretGroup() const { return m_isSecretGroup; }
    void setIsSecretGroup(const QVariant& v) { m_isSecretGroup = FMNumber::fm_numberObject(v); }
    QVariant isLostChatKeyGroup() const { return m_isLostChatKeyGroup; }
    void setIsLostChatKeyGroup(const QVariant& v) { m_isLostChatKeyGroup = FMNumber::fm_numberObject(v); }
    QString lastMsgId;
    uint lastMsgEncryptType = 0;
    QVariantMap lastMessage;
    QString nickInGroup;
    QString remarkInGroup;
    QString inviteUserId;
    QString inviteUserNikeName;
    QString addRoomDetails;
    int role = 0;
    bool inGroup = false;
    int adminMaxNumber = 0;
    int maxUserSize = 0;
    int userSize = 0;
    bool allowConference = false;
    bool allowHostUpdate = false;
    bool allowInviteFriend = false;
    bool allowModifyCard = false;
    bool allowOpenLive = false;
    bool allowSendCard = false;
    bool allowSpeakCourse = false;
    bool allowUploadFile = false;
    bool readNotice = false;
    QVariantList notices;
    QString followMemberId;
    bool isFollowMemberForNoPush = false;
    QVariantList memberList;
    qint64 maxSeqNo = 0;
    QString friendFromList;
    int fromAddType = 0;
    QVariantMap officialModel;
    QVariantList favorites;
    QVariantMap phoneDic;

    bool hiding() const { return m_hiding > 0; }
    int hidingValue() const { return hiding() ? 1 : 0; }
    void setHiding(int v) { m_hiding = v; }
    bool isOpenTopChat() const { return openTopChatTime > 0; }
    // false while hidden chats are revealed.
    bool hideChatSwitch() const;
    void setHideChatSwitch(bool v) { m_hideChatSwitch = v; }
    // Milliseconds are read as seconds.
    double createTime() const;
    void setCreateTime(double v) { m_createTime = v; }
    // Empty while the notice is read.
    QVariantMap notice() const { return readNotice ? QVariantMap() : m_notice; }
    void setNotice(const QVariantMap& v) { m_notice = v; }
    QString showNickName() const;
    QString showNickNameInGroup() const;

    QHash<QString, QStringList> modelCustomPropertyMapper() const override;
    QVariantMap modelCustomWillTransformFromDictionary(const QVariantMap& dictionary) const override;

    // Server records read into this record (each after the general mapping,
    // so the explicit values below win): a "user/get" profile and one row of
    // the friend list. A key the tables name but the reply lacks clears its
    // field, except where only a present key is read.
    void getDataFromDict(const QVariantMap& dict);
    void getDataFromDictSmall(const QVariantMap& dict);
    // The gap list of the conversation ("loseSeqNos" of a server record).
    QString loseSeqNos;

    // --- the shared instance: queries over table "friend" ---
    static std::shared_ptr<JXUserObject> sharedInstance();

    // Deletes the row and soft-deletes every message of the conversation.
    static void deleteUserAndMsg(const QString& userId);
    // The stored nickname of an id, or a null text.
    static QString getUserNameWithUserId(const QString& userId);

    // Creates table "friend" (its one layout) when missing.
    bool checkTableCreatedInDb() override;
    // Stores the record unless it is the signed-in user.
    void insertFriend();
    // Marks the record a group (company 0, friend status, type 10) and stores it.
    bool insertRoom();
    // Shows the row in the conversation list (a one-space preview, now).
    void showToMsgList();
    bool updateUserNickname();
    bool updateLastInput();
    bool updateGroupInvalid();
    bool updateTopTime();
    // Writes the last pair of a non-empty column name (a column of the table)
    // and a non-empty text value.
    bool updateUserWithKeyNames(const QStringList& keyNames, const QVariantList& keyValues);

    // Rows of a query as records; nothing when no row matched or it failed.
    std::optional<QList<std::shared_ptr<JXUserObject>>> doFetch(const QString& sql, const QVariantList& values = {});
    std::shared_ptr<JXUserObject> getUserById(const QString& userId);
    int getNewTotal();
    // Groups to rejoin after an IM login: userId, timeCreate, joinSeqNo and maxSeqNo only.
    std::optional<QList<std::shared_ptr<JXUserObject>>> fetchAllRoomsFromLocalInJionAllRoom();
    std::optional<QList<std::shared_ptr<JXUserObject>>> fetchAllFriendsFromLocal();
    std::optional<QList<std::shared_ptr<JXUserObject>>> fetchAllFriendsOrNotFromLocal();
    std::optional<QList<std::shared_ptr<JXUserObject>>> fetchNormalFriendListFromLocal();
    std::optional<QList<std::shared_ptr<JXUserObject>>> fetchAllBlackFromLocal();
    // Whether a blacklisted row (status below 0) holds one of `userIds`: an
    // indexed lookup of those ids, whatever the number of contacts.
    bool hasBlackListed(const QStringList& userIds);
    std::optional<QList<std::shared_ptr<JXUserObject>>> fetchFriendsFromLocalWhereLike(const QString& text);
    std::optional<QList<std::shared_ptr<JXUserObject>>> fetchBlackFromLocalWhereLike(const QString& text);
    std::optional<QList<std::shared_ptr<JXUserObject>>> fetchAllRoomsFromLocal();
    std::optional<QList<std::shared_ptr<JXUserObject>>> fetchAllCompanyFromLocal();
    std::optional<QList<std::shared_ptr<JXUserObject>>> fetchAllPayFromLocal();
    std::optional<QList<std::shared_ptr<JXUserObject>>> fetchAllUserFromLocal();
    // The three fixed rows: created once, their names renewed afterwards.
    void createSystemFriend();

    // The preview text of one entry of the server's recent-conversation list:
    // event sentences for recalls, red packets, group files and group events,
    // the content as sent for everything else.
    static QString getLastListContent(const QVariantMap& entry);
    // Merges the server's recent-conversation list into table "friend"
    // (JXUserObjectLastChatList.cpp): rows of stored conversations take each
    // entry's newest message unless they hold a newer one; creator accounts
    // get their row and the aggregate "LOCAL_10005"; sync tasks are queued for
    // one-to-one conversations behind the server. One transaction. Always true.
    bool updateUserLastChatList(const QVariantList& entries);
    void updateLastListContent(const QList<std::shared_ptr<JXUserObject>>& rows);

protected:
    QVariant m_birthday;
    QVariant m_sex;
    QVariant m_countryId;
    QVariant m_provinceId;
    QVariant m_cityId;
    QVariant m_areaId;
    QVariant m_latitude;
    QVariant m_longitude;
    QVariant m_level;
    QVariant m_vip;
    QVariant m_fansCount;
    QVariant m_attCount;
    QVariant m_isBeenBlack;
    QVariant m_isSecretGroup;
    QVariant m_isLostChatKeyGroup;
    int m_hiding = 0;
    bool m_hideChatSwitch = false;
    double m_createTime = 0;
    QVariantMap m_notice;
};
