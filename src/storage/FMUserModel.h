#pragma once

#include "storage/FMBaseModel.h"
#include "storage/FMNoticeModel.h"
#include "storage/FMOptionalNumber.h"

#include <QSet>

class JXMessageObject;

// Value sets of table "friend".
enum FMFriendStatus { FMFriendStatusBlack = -1, FMFriendStatusNone = 0, FMFriendStatusOneWay = 1,
                      FMFriendStatusFriend = 2, FMFriendStatusSystem = 8 };
enum FMUserType { FMUserTypeNormal = 0, FMUserTypeCreator = 2, FMUserTypeService = 6, FMUserTypeGroup = 10,
                  FMUserTypeLocal = 1000 };
enum FMGroupStatus { FMGroupStatusMember = 0, FMGroupStatusNotMember = 1, FMGroupStatusDissolved = 2 };
enum FMGroupRole { FMGroupRoleOwner = 1, FMGroupRoleAdmin = 2, FMGroupRoleMember = 3, FMGroupRoleInvisible = 4 };

// A user, friend, group, group member or conversation row: one row of table
// "friend" (or of a group's member table), the in-memory form of every
// user-like server record, and the signed-in account's own record (its
// profile, settings and device fields; FMAccountProfile). The one record of a
// party: the store of table "friend" (JXUserObject) reads and writes it. Several getters derive what they answer (group
// flag, user type, nickname fallback, avatar URL, times in seconds, the
// current notice); the mappers and the JSON mapping read through them, so a
// written row carries the derived values.
//
// Object fields are kept in their JSON form: `lastMessage` is the last message
// record's JSON object, `notice` / `notices` are notice objects (keys "id",
// "text", "time", ...), `memberList` the member dictionaries; typed views are
// noticeModel(), noticeModels() and members().
class FMUserModel : public FMBaseModel {
    Q_GADGET
    FM_MODEL(FMUserModel)
    Q_CLASSINFO("FDB_defaultTableName", "friend")
    Q_CLASSINFO("FDB_defaultPrimaryKey", "userId")
    Q_CLASSINFO("FDB_ignoreProperyNameList",
                "showNickName,showNickNameInGroup,isTyping,isOpenTopChat,memberList,isOpenTopChat,nickPinyin,remarkPinyin")
    Q_CLASSINFO("fmsql_tableName", "friend")
    Q_CLASSINFO("fmsql_keyName", "userId")
    Q_CLASSINFO("fmsql_ignorePropertyNameList",
                "showNickName,showNickNameInGroup,isTyping,isOpenTopChat,memberList,isOpenTopChat,nickPinyin,remarkPinyin")
    Q_PROPERTY(QString userId MEMBER userId)
    Q_PROPERTY(QString account MEMBER account)
    Q_PROPERTY(QString userNickname READ userNickname WRITE setUserNickname)
    Q_PROPERTY(QString remarkName MEMBER remarkName)
    Q_PROPERTY(QString userDescription MEMBER userDescription)
    Q_PROPERTY(QVariant sex READ sexValue WRITE setSexValue)
    Q_PROPERTY(QString userHead READ userHead WRITE setUserHead)
    Q_PROPERTY(QString telephone MEMBER telephone)
    Q_PROPERTY(QString tagList MEMBER tagList)
    Q_PROPERTY(QVariant birthday READ birthday WRITE setBirthday)
    Q_PROPERTY(QString serialNumber MEMBER serialNumber)
    Q_PROPERTY(QString location MEMBER location)
    Q_PROPERTY(QString companyName MEMBER companyName)
    Q_PROPERTY(QString countryId MEMBER countryId)
    Q_PROPERTY(QString provinceId MEMBER provinceId)
    Q_PROPERTY(QString cityId MEMBER cityId)
    Q_PROPERTY(QString areaId MEMBER areaId)
    Q_PROPERTY(QString areaCode MEMBER areaCode)
    Q_PROPERTY(QString latitude MEMBER latitude)
    Q_PROPERTY(QString longitude MEMBER longitude)
    Q_PROPERTY(QVariant isBeenBlack READ isBeenBlackValue WRITE setIsBeenBlackValue)
    Q_PROPERTY(QVariant status READ statusValue WRITE setStatusValue)
    Q_PROPERTY(int userType READ userType WRITE setUserType)
    Q_PROPERTY(QVariant subUserType READ subUserTypeValue WRITE setSubUserTypeValue)
    Q_PROPERTY(QVariant level READ levelValue WRITE setLevelValue)
    Q_PROPERTY(QVariant vip READ vipValue WRITE setVipValue)
    Q_PROPERTY(QVariant fansCount READ fansCountValue WRITE setFansCountValue)
    Q_PROPERTY(QVariant attCount READ attCountValue WRITE setAttCountValue)
    Q_PROPERTY(int friendCount MEMBER friendCount)
    Q_PROPERTY(int unReadMsgs MEMBER unReadMsgs)
    Q_PROPERTY(double groupUnReadCountEndTime MEMBER groupUnReadCountEndTime)
    Q_PROPERTY(QVariant type READ typeValue WRITE setTypeValue)
    Q_PROPERTY(QString lastMsgId MEMBER lastMsgId)
    Q_PROPERTY(QString content MEMBER content)
    Q_PROPERTY(QVariant timeSend READ timeSendValue WRITE setTimeSendValue)
    Q_PROPERTY(uint lastMsgEncryptType MEMBER lastMsgEncryptType)
    Q_PROPERTY(double lastSysncTime READ lastSysncTime WRITE setLastSysncTime)
    Q_PROPERTY(int atType MEMBER atType)
    Q_PROPERTY(QVariantMap lastMessage MEMBER lastMessage)
    Q_PROPERTY(int fromAddType MEMBER fromAddType)
    Q_PROPERTY(double openTopChatTime READ openTopChatTime WRITE setOpenTopChatTime)
    Q_PROPERTY(bool isGroup READ isGroup WRITE setIsGroup)
    Q_PROPERTY(bool isOpenTopChat READ isOpenTopChat)
    Q_PROPERTY(double createTime READ createTime WRITE setCreateTime)
    Q_PROPERTY(bool isEncrypt MEMBER isEncrypt)
    Q_PROPERTY(uint encryptType MEMBER encryptType)
    Q_PROPERTY(QString dhMsgPublicKey MEMBER dhMsgPublicKey)
    Q_PROPERTY(QString rsaMsgPublicKey MEMBER rsaMsgPublicKey)
    Q_PROPERTY(QString chatKeyGroup MEMBER chatKeyGroup)
    Q_PROPERTY(QVariant isSecretGroup READ isSecretGroupValue WRITE setIsSecretGroupValue)
    Q_PROPERTY(QVariant isLostChatKeyGroup READ isLostChatKeyGroup WRITE setIsLostChatKeyGroup)
    Q_PROPERTY(QString nickPinyin MEMBER nickPinyin)
    Q_PROPERTY(QString remarkPinyin MEMBER remarkPinyin)
    Q_PROPERTY(int chatSyncTimeLen MEMBER chatSyncTimeLen)
    Q_PROPERTY(int closeTelephoneFind MEMBER closeTelephoneFind)
    Q_PROPERTY(bool allowAtt MEMBER allowAtt)
    Q_PROPERTY(bool allowGreet MEMBER allowGreet)
    Q_PROPERTY(bool allowLocation MEMBER allowLocation)
    Q_PROPERTY(bool friendsVerify MEMBER friendsVerify)
    Q_PROPERTY(bool multipleDevices MEMBER multipleDevices)
    Q_PROPERTY(bool isUseGoogleMap MEMBER isUseGoogleMap)
    Q_PROPERTY(bool isPayPassword MEMBER isPayPassword)
    Q_PROPERTY(bool beInvitedJoinRoom MEMBER beInvitedJoinRoom)
    Q_PROPERTY(bool phoneSearch MEMBER phoneSearch)
    Q_PROPERTY(bool nameSearch MEMBER nameSearch)
    Q_PROPERTY(bool isOpenPrivacyPosition MEMBER isOpenPrivacyPosition)
    Q_PROPERTY(bool realNameCertified MEMBER realNameCertified)
    Q_PROPERTY(bool isKeepalive MEMBER isKeepalive)
    Q_PROPERTY(bool isShowMsgState MEMBER isShowMsgState)
    Q_PROPERTY(bool isSkidRemoveHistoryMsg MEMBER isSkidRemoveHistoryMsg)
    Q_PROPERTY(bool isVibration MEMBER isVibration)
    Q_PROPERTY(bool openService MEMBER openService)
    Q_PROPERTY(bool isTyping MEMBER isTyping)
    Q_PROPERTY(int hiding READ hidingValue WRITE setHiding)
    Q_PROPERTY(bool offlineNoPushMsg MEMBER offlineNoPushMsg)
    Q_PROPERTY(bool isOpenSnapchat MEMBER isOpenSnapchat)
    Q_PROPERTY(bool isSendMsgState MEMBER isSendMsgState)
    Q_PROPERTY(bool hideChatSwitch READ hideChatSwitch WRITE setHideChatSwitch)
    Q_PROPERTY(bool isRecommendationGroup MEMBER isRecommendationGroup)
    Q_PROPERTY(QString chatRecordTimeOut MEMBER chatRecordTimeOut)
    Q_PROPERTY(QString showLastLoginTime MEMBER showLastLoginTime)
    Q_PROPERTY(QString showTelephone MEMBER showTelephone)
    Q_PROPERTY(QString walletId MEMBER walletId)
    Q_PROPERTY(QString authSwitch MEMBER authSwitch)
    Q_PROPERTY(QString friendFromList MEMBER friendFromList)
    Q_PROPERTY(QVariant companyId READ companyIdValue WRITE setCompanyIdValue)
    Q_PROPERTY(qint64 maxSeqNo MEMBER maxSeqNo)
    Q_PROPERTY(QString roomId MEMBER roomId)
    Q_PROPERTY(QString nickInGroup MEMBER nickInGroup)
    Q_PROPERTY(QString remarkInGroup MEMBER remarkInGroup)
    Q_PROPERTY(QString inviteUserId MEMBER inviteUserId)
    Q_PROPERTY(QString inviteUserNikeName MEMBER inviteUserNikeName)
    Q_PROPERTY(QString addRoomDetails MEMBER addRoomDetails)
    Q_PROPERTY(int role MEMBER role)
    Q_PROPERTY(QString joinSeqNo MEMBER joinSeqNo)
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
    Q_PROPERTY(bool recommendedGroup MEMBER recommendedGroup)
    Q_PROPERTY(int groupStatus MEMBER groupStatus)
    Q_PROPERTY(QString followMemberId MEMBER followMemberId)
    Q_PROPERTY(bool isFollowMemberForNoPush MEMBER isFollowMemberForNoPush)
    Q_PROPERTY(QString showNickName READ showNickName)
    Q_PROPERTY(QString showNickNameInGroup READ showNickNameInGroup)
    Q_PROPERTY(QString showNickNameInAt MEMBER showNickNameInAt)
    Q_PROPERTY(QVariantList memberList MEMBER memberList)
    Q_PROPERTY(QVariant timeCreate READ timeCreate WRITE setTimeCreate)
    Q_PROPERTY(QVariant isMySend READ isMySend WRITE setIsMySend)
    Q_PROPERTY(QVariant showRead READ showRead WRITE setShowRead)
    Q_PROPERTY(QString lastInput MEMBER lastInput)
    Q_PROPERTY(QVariant isupdate READ isupdate WRITE setIsupdate)
    Q_PROPERTY(QString model MEMBER model)
    Q_PROPERTY(QString osVersion MEMBER osVersion)
public:
    QString userId;
    QString account;
    QString remarkName;
    // The signed-in user's note about a person (a group: its description;
    // the own record: the own description).
    QString userDescription;
    // What a person wrote about themselves, as their last fetched profile
    // said. A plain member: never stored, never mistaken for the note above.
    QString ownDescription;
    FMOptionalNumber<int> sex;
    QString telephone;
    QString tagList;
    QString serialNumber;
    QString location;
    QString companyName;
    QString countryId;
    QString provinceId;
    QString cityId;
    QString areaId;
    QString areaCode;
    QString latitude;
    QString longitude;
    FMOptionalNumber<bool> isBeenBlack;
    FMOptionalNumber<int> status = 0;
    FMOptionalNumber<int> subUserType;
    FMOptionalNumber<int> level;
    FMOptionalNumber<int> vip;
    FMOptionalNumber<int> fansCount;
    FMOptionalNumber<int> attCount;
    int friendCount = 0;
    int unReadMsgs = 0;
    double groupUnReadCountEndTime = 0;
    FMOptionalNumber<int> type;
    QString lastMsgId;
    QString content;
    uint lastMsgEncryptType = 0;
    int atType = 0;
    QVariantMap lastMessage;
    int fromAddType = 0;
    bool isEncrypt = false;
    uint encryptType = 0;
    QString dhMsgPublicKey;
    QString rsaMsgPublicKey;
    QString chatKeyGroup;
    FMOptionalNumber<bool> isSecretGroup;
    QString nickPinyin;
    QString remarkPinyin;
    int chatSyncTimeLen = 0;
    int closeTelephoneFind = 0;
    bool allowAtt = false;
    bool allowGreet = false;
    bool allowLocation = false;
    bool friendsVerify = false;
    bool multipleDevices = false;
    bool isUseGoogleMap = false;
    bool isPayPassword = false;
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
    bool isTyping = false;
    bool offlineNoPushMsg = false;
    bool isOpenSnapchat = false;
    bool isSendMsgState = false;
    bool isRecommendationGroup = false;
    QString chatRecordTimeOut;
    // Secrets are plain members, never properties: no JSON form, no mapper
    // column, no copy by the property walk.
    QString hideChatPassword;
    QString showLastLoginTime;
    QString showTelephone;
    QString payPassword;
    QString oldPayPassword;
    QString walletId;
    QString authSwitch;
    QString friendFromList;
    // As given: a number, or the text a row or a caller holds ("0" and 0 both
    // mean no company); nothing when never set.
    QVariant companyId;
    qint64 maxSeqNo = 0;
    QString roomId;
    QString nickInGroup;
    QString remarkInGroup;
    QString inviteUserId;
    QString inviteUserNikeName;
    QString addRoomDetails;
    int role = 0;
    // As the server sends it (a sequence number: the group's messages up to it
    // came before I joined).
    QString joinSeqNo;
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
    bool recommendedGroup = false;
    int groupStatus = 0;
    QString followMemberId;
    bool isFollowMemberForNoPush = false;
    QString showNickNameInAt;
    QVariantList memberList;
    // Conversation row: whether its last message is mine, the group's
    // read-receipt switch as the server names it, the unsent draft.
    QString lastInput;
    // The signed-in user's own record: device fields sent with the login and
    // the registration, the login password (a secret: plain member), the
    // profile's "refresh the friend list" flag.
    QString model;
    QString osVersion;
    QString password;
    // The gap list of the conversation ("loseSeqNos" of a server record).
    QString loseSeqNos;

    // As the server sends it (a number), or nothing.
    QVariant birthday() const { return m_birthday; }
    void setBirthday(const QVariant& v);
    // Creation time of the row, seconds since 1970, or nothing.
    QVariant timeCreate() const { return m_timeCreate; }
    void setTimeCreate(const QVariant& v);
    // Number objects (a number or nothing).
    QVariant isMySend() const { return m_isMySend; }
    void setIsMySend(const QVariant& v);
    QVariant showRead() const { return m_showRead; }
    void setShowRead(const QVariant& v);
    QVariant isupdate() const { return m_isupdate; }
    void setIsupdate(const QVariant& v);

    // The number fields a record may lack, in their stored and JSON form: the
    // value, or a null variant while absent (see FMOptionalNumber).
    QVariant sexValue() const { return sex.variant(); }
    void setSexValue(const QVariant& v) { sex.setVariant(v); }
    QVariant isBeenBlackValue() const { return isBeenBlack.variant(); }
    void setIsBeenBlackValue(const QVariant& v) { isBeenBlack.setVariant(v); }
    QVariant statusValue() const { return status.variant(); }
    void setStatusValue(const QVariant& v) { status.setVariant(v); }
    QVariant subUserTypeValue() const { return subUserType.variant(); }
    void setSubUserTypeValue(const QVariant& v) { subUserType.setVariant(v); }
    QVariant levelValue() const { return level.variant(); }
    void setLevelValue(const QVariant& v) { level.setVariant(v); }
    QVariant vipValue() const { return vip.variant(); }
    void setVipValue(const QVariant& v) { vip.setVariant(v); }
    QVariant fansCountValue() const { return fansCount.variant(); }
    void setFansCountValue(const QVariant& v) { fansCount.setVariant(v); }
    QVariant attCountValue() const { return attCount.variant(); }
    void setAttCountValue(const QVariant& v) { attCount.setVariant(v); }
    QVariant typeValue() const { return type.variant(); }
    void setTypeValue(const QVariant& v) { type.setVariant(v); }
    QVariant isSecretGroupValue() const { return isSecretGroup.variant(); }
    void setIsSecretGroupValue(const QVariant& v) { isSecretGroup.setVariant(v); }
    QVariant companyIdValue() const { return companyId; }
    void setCompanyIdValue(const QVariant& v);
    // Seconds since 1970, or nothing.
    QVariant timeSendValue() const { return hasTimeSend() ? QVariant(timeSend()) : QVariant(); }
    void setTimeSendValue(const QVariant& v);

    // Derived getters (and their setters, which store the raw value).
    QString userNickname() const;
    void setUserNickname(const QString& v) { m_userNickname = v; }
    QString userHead() const;
    void setUserHead(const QString& v) { m_userHead = v; }
    // The address the record was given (a row, a server record), if any.
    QString storedUserHead() const { return m_userHead; }
    int userType() const;
    void setUserType(int v) { m_userType = v; }
    double timeSend() const;
    void setTimeSend(double v) { m_timeSend = v; }
    void clearTimeSend() { m_timeSend.clear(); }
    bool hasTimeSend() const { return m_timeSend.isPresent(); }
    // The row's preview becomes this (already rewritten) message, named by
    // its id (a later listing of the message shown before is not taken for
    // it); a row showing a newer record keeps it (false then).
    bool previewMessage(const JXMessageObject& m);
    double lastSysncTime() const;
    void setLastSysncTime(double v) { m_lastSysncTime = v; }
    double openTopChatTime() const;
    void setOpenTopChatTime(double v) { m_openTopChatTime = v; }
    double createTime() const;
    void setCreateTime(double v) { m_createTime = v; }
    bool isGroup() const;
    void setIsGroup(bool v) { m_isGroup = v; }
    bool isOpenTopChat() const { return openTopChatTime() > 0; }
    QVariant isLostChatKeyGroup() const { return m_isLostChatKeyGroup; }
    void setIsLostChatKeyGroup(const QVariant& v);
    bool hiding() const { return m_hiding > 0; }
    int hidingValue() const { return hiding() ? 1 : 0; }
    void setHiding(int v) { m_hiding = v; }
    bool hideChatSwitch() const;
    void setHideChatSwitch(bool v) { m_hideChatSwitch = v; }
    // The current notice's JSON object: empty while read, incomplete, or not
    // among `notices`.
    QVariantMap notice() const;
    void setNotice(const QVariantMap& v) { m_notice = v; }
    QString showNickName() const;
    QString showNickNameInGroup() const;

    std::shared_ptr<FMNoticeModel> noticeModel() const;
    QList<std::shared_ptr<FMNoticeModel>> noticeModels() const;
    QList<std::shared_ptr<FMUserModel>> members() const;

    QHash<QString, QStringList> modelCustomPropertyMapper() const override;
    QVariantMap modelCustomWillTransformFromDictionary(const QVariantMap& dictionary) const override;
    bool modelCustomTransformFromDictionary(const QVariantMap& dictionary) override;

    // Server records read into this record (each after the general mapping,
    // so the explicit values below win): a "user/get" profile and one row of
    // the friend list. A key the tables name but the reply lacks clears its
    // field, except where only a present key is read.
    void getDataFromDict(const QVariantMap& dict);
    void getDataFromDictSmall(const QVariantMap& dict);
    // Fills this record from another record's JSON form (normalised).
    void loadFromObject(const FMModel& other);

    // The field names compared by equality (the record's class and its parent,
    // less the fields that change without the party changing).
    static QSet<QString> getModelKeysSet(const FMModel& record);
    // Field-wise equality over getModelKeysSet(); an empty text on the
    // receiver counts as a difference.
    bool isEqual(const FMModel& other) const;
    bool operator==(const FMModel& other) const { return isEqual(other); }

protected:
    QString m_userNickname;
    QString m_userHead;
    int m_userType = 0;
    FMOptionalNumber<double> m_timeSend;
    double m_lastSysncTime = 0;
    double m_openTopChatTime = 0;
    double m_createTime = 0;
    bool m_isGroup = false;
    QVariant m_isLostChatKeyGroup;
    int m_hiding = 0;
    bool m_hideChatSwitch = false;
    QVariantMap m_notice;
    QVariant m_birthday;
    QVariant m_timeCreate;
    QVariant m_isMySend;
    QVariant m_showRead;
    QVariant m_isupdate;
};
