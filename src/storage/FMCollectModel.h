#pragma once

#include "storage/FDBModel.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

// One favourite of the signed-in user: a row of table "Collect", keyed by
// "collectId", which is the record id for a top-level favourite and the item
// id for a sub-item. A merged favourite keeps its sub-items as the JSON array
// text of "emojiList" and counts as type 100. Server values keep their own
// names in both directions.
class FMCollectModel : public FDBModel {
    Q_GADGET
    FM_MODEL(FMCollectModel)
    Q_CLASSINFO("FDB_defaultTableName", "Collect")
    Q_CLASSINFO("FDB_defaultPrimaryKey", "collectId")
    Q_PROPERTY(QString collectId MEMBER collectId)
    Q_PROPERTY(quint64 type MEMBER type)
    Q_PROPERTY(quint64 targetType MEMBER targetType)
    Q_PROPERTY(QString targetId MEMBER targetId)
    Q_PROPERTY(qint64 collectType MEMBER collectType)
    Q_PROPERTY(QString collectMsgId MEMBER collectMsgId)
    Q_PROPERTY(QString collectContent MEMBER collectContent)
    Q_PROPERTY(QString userId MEMBER userId)
    Q_PROPERTY(QString toUserId MEMBER toUserId)
    Q_PROPERTY(QString toUserName MEMBER toUserName)
    Q_PROPERTY(QString emojiId MEMBER emojiId)
    Q_PROPERTY(QString msg MEMBER msg)
    Q_PROPERTY(QString roomJid MEMBER roomJid)
    Q_PROPERTY(QString msgId MEMBER msgId)
    Q_PROPERTY(QString recordId MEMBER recordId)
    Q_PROPERTY(double createTime MEMBER createTime)
    Q_PROPERTY(QString fileName MEMBER fileName)
    Q_PROPERTY(QString fileMD5 MEMBER fileMD5)
    Q_PROPERTY(double fileLength MEMBER fileLength)
    Q_PROPERTY(double fileSize MEMBER fileSize)
    Q_PROPERTY(QString url MEMBER url)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString img MEMBER img)
    Q_PROPERTY(bool isPrepareUpload MEMBER isPrepareUpload)
    Q_PROPERTY(QString emojiList MEMBER emojiList)
public:
    QString collectId;
    quint64 type = 0;
    quint64 targetType = 0;
    QString targetId;
    qint64 collectType = 0;
    QString collectMsgId;
    QString collectContent;
    QString userId;
    QString toUserId;
    QString toUserName;
    QString emojiId;
    QString msg;
    QString roomJid;
    QString msgId;
    QString recordId;
    double createTime = 0;
    QString fileName;
    QString fileMD5;
    double fileLength = 0;
    double fileSize = 0;
    QString url;
    QString title;
    QString img;
    bool isPrepareUpload = false;
    QString emojiList; // JSON array text of the sub-items

    // A record from a server or row dictionary (the mapping rules applied).
    static std::shared_ptr<FMCollectModel> fromDictionary(const QVariantMap& dict);
    // Fills the fields the dictionary names: "emojiList" as an array or its
    // JSON text; a "msg" holding a JSON object gives img, url and title; a
    // plain "msg" becomes the title when there is none; milliseconds in
    // "createTime" become seconds.
    void updateFromDictionary(const QVariantMap& dict);
    // The derived key and type: recordId, else emojiId; 100 with sub-items.
    void normalise();
    QList<std::shared_ptr<FMCollectModel>> items() const;
    void setItems(const QList<std::shared_ptr<FMCollectModel>>& items);
    // The JSON form sent to the server and kept in a parent's "emojiList".
    QVariantMap toDictionary() const;

    // Whether an item of `type` belongs to a category of the favourites
    // page: 0 all; 1 images (1, 8); 2 videos; 3 files; 4 voice; 5 text (5, 6);
    // 7 links; any other category holds nothing.
    static bool isInCategory(quint64 type, quint64 category);

    // A stored row is read with the same rules as a server dictionary.
    void FDB_setFromRow(const QVariantMap& row) override { updateFromDictionary(row); }
};

using FMCollectModelPtr = std::shared_ptr<FMCollectModel>;
