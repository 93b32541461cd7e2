#pragma once

#include "foundation/FMModel.h"

#include <QString>
#include <QStringList>

// A friend tag (the server's "friend group"): second-mapper table
// "FMFriendTagModel" keyed by "groupId"; only the five fields below are
// columns. `userIdList` holds the member ids joined by ",": a server array is
// joined on reading.
class FMFriendTagModel : public FMModel {
    Q_GADGET
    FM_MODEL(FMFriendTagModel)
    Q_CLASSINFO("fmsql_keyName", "groupId")
    Q_CLASSINFO("fmsql_onlyMapperPropertyNameList", "groupId,groupName,userId,userIdList,createTime")
    Q_PROPERTY(QString groupId MEMBER groupId)
    Q_PROPERTY(QString groupName MEMBER groupName)
    Q_PROPERTY(QString userId MEMBER userId)
    Q_PROPERTY(QString userIdList MEMBER userIdList)
    Q_PROPERTY(qint64 createTime MEMBER createTime)
public:
    QString groupId;
    QString groupName;
    QString userId; // owner of the tag
    QString userIdList;
    qint64 createTime = 0;

    // The member ids (`userIdList` split at ",", empty parts left out).
    QStringList userIds() const { return userIdList.split(QLatin1Char(','), Qt::SkipEmptyParts); }

    bool modelCustomTransformFromDictionary(const QVariantMap& json) override;
};
