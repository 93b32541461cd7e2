#pragma once

#include "storage/FMBaseModel.h"

// Base of the older user record (JXUserObject, and the friend-request record
// on top of it): the fields common to every user, group and conversation
// row, the rules applied before a row is written, the hand-written statements
// on the record's table, and the filling of a record from a row or a
// dictionary.
//
// Fields the server or the table may leave out are "number objects"
// (QVariant: a number or nothing) and dates are seconds since 1970 (QVariant:
// a real or nothing), so an update leaves their columns alone when absent.
class JXUserBaseObj : public FMBaseModel {
    Q_GADGET
    FM_MODEL(JXUserBaseObj)
    Q_CLASSINFO("FDB_defaultTableName", "friend")
    Q_CLASSINFO("FDB_defaultPrimaryKey", "userId")
    Q_CLASSINFO("FDB_ignoreProperyNameList", "tableName,seqNoModel")
    Q_CLASSINFO("fmsql_tableName", "friend")
    Q_CLASSINFO("fmsql_keyName", "userId")
    Q_CLASSINFO("fmsql_ignorePropertyNameList",
                "tableName,seqNoModel,officialModel,favorites,unReadMsgs,phoneDic,verificationCode,isTyping,"
                "showNickName,showNickNameInGroup,isOpenTopChat")
    Q_PROPERTY(bool isGroup MEMBER isGroup)
    Q_PROPERTY(QVariant userType READ userType WRITE setUserType)
    Q_PROPERTY(QVariant subUserType READ subUserType WRITE setSubUserType)
    Q_PROPERTY(QString userId MEMBER userId)
    Q_PROPERTY(QString roomId MEMBER roomId)
    Q_PROPERTY(QString userNickname MEMBER userNickname)
    Q_PROPERTY(QString remarkName MEMBER remarkName)
    Q_PROPERTY(QString userDescription MEMBER userDescription)
    Q_PROPERTY(QString userHead READ userHead WRITE setUserHead)
    Q_PROPERTY(QVariant timeCreate READ timeCreate WRITE setTimeCreate)
    Q_PROPERTY(QString joinSeqNo MEMBER joinSeqNo)
    Q_PROPERTY(int unReadMsgs MEMBER unReadMsgs)
    Q_PROPERTY(QVariant status READ status WRITE setStatus)
    Q_PROPERTY(QVariant companyId READ companyId WRITE setCompanyId)
    Q_PROPERTY(QVariant isMySend READ isMySend WRITE setIsMySend)
    Q_PROPERTY(QVariant showRead READ showRead WRITE setShowRead)
    Q_PROPERTY(qint64 openTopChatTime MEMBER openTopChatTime)
    Q_PROPERTY(QString lastInput MEMBER lastInput)
    Q_PROPERTY(QVariant groupStatus READ groupStatus WRITE setGroupStatus)
    Q_PROPERTY(QVariant isupdate READ isupdate WRITE setIsupdate)
    Q_PROPERTY(double lastSysncTime READ lastSysncTime WRITE setLastSysncTime)
    Q_PROPERTY(QVariant type READ type WRITE setType)
    Q_PROPERTY(QString content MEMBER content)
    Q_PROPERTY(QVariant timeSend READ timeSend WRITE setTimeSend)
public:
    JXUserBaseObj();

    bool isGroup = false;
    QString userId;
    QString roomId;
    QString userNickname;
    QString remarkName;
    QString userDescription;
    QString joinSeqNo;
    int unReadMsgs = 0;
    qint64 openTopChatTime = 0;
    QString lastInput;
    QString content;

    // The table this record's own statements name ("friend"; the friend-request
    // record uses "newFriend").
    QString tableName() const { return m_tableName; }
    void setTableName(const QString& name) { m_tableName = name; }
    QString FDB_tableName() const override { return m_tableName; }

    QVariant userType() const { return m_userType; }
    void setUserType(const QVariant& v);
    QVariant subUserType() const { return m_subUserType; }
    void setSubUserType(const QVariant& v);
    QVariant status() const { return m_status; }
    void setStatus(const QVariant& v);
    QVariant companyId() const { return m_companyId; }
    void setCompanyId(const QVariant& v);
    QVariant isMySend() const { return m_isMySend; }
    void setIsMySend(const QVariant& v);
    QVariant showRead() const { return m_showRead; }
    void setShowRead(const QVariant& v);
    QVariant groupStatus() const { return m_groupStatus; }
    void setGroupStatus(const QVariant& v);
    QVariant isupdate() const { return m_isupdate; }
    void setIsupdate(const QVariant& v);
    QVariant type() const { return m_type; }
    void setType(const QVariant& v);
    // Dates: seconds since 1970, or nothing.
    QVariant timeCreate() const { return m_timeCreate; }
    void setTimeCreate(const QVariant& v);
    QVariant timeSend() const { return m_timeSend; }
    void setTimeSend(const QVariant& v);
    // The stored URL, else the one the avatar hook builds (kept).
    QString userHead() const;
    void setUserHead(const QString& v) { m_userHead = v; }
    double lastSysncTime() const;
    void setLastSysncTime(double v) { m_lastSysncTime = v; }

    // Row operations (each makes sure of the table first).
    virtual bool checkTableCreatedInDb();
    // Creation time and "0" join sequence when missing; send time now for a
    // preview without one, cleared without a preview; then written.
    bool insert();
    // The preview rules of insert, company 0 when missing; then written.
    bool update();
    // Remark and description (an empty one stored as NULL).
    bool updateRemarkAndDes();
    bool haveTheUser();
    // Deletes the row, except the fixed entries (ids below 10100 and shorter
    // than 16 characters).
    bool remove();

    // Fills this record from another record's JSON form (normalised).
    void loadFromObject(const FMModel& other);
    static void userFromDataset(JXUserBaseObj& target, const QVariantMap& row);
    // Only a non-empty dictionary with "userId" fills the target.
    static void userFromDictionary(JXUserBaseObj& target, const QVariantMap& dictionary);

    // Sends a new message of that type and content to this user over the IM
    // session (FMMessageSender), from the signed-in account, with this
    // record's avatar as its file name; answers the message's id. The
    // message is not stored here.
    QString doSendMsg(int type, const QString& content);

protected:
    QString quotedTable() const;

    QString m_tableName = QStringLiteral("friend");
    QVariant m_userType = 0;
    QVariant m_subUserType;
    QVariant m_status = 0;
    QVariant m_companyId = 0;
    QVariant m_isMySend;
    QVariant m_showRead;
    QVariant m_groupStatus = 0;
    QVariant m_isupdate;
    QVariant m_type;
    QVariant m_timeCreate;
    QVariant m_timeSend;
    mutable QString m_userHead;
    mutable double m_lastSysncTime = 0;
};
