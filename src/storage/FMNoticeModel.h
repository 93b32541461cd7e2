#pragma once

#include "foundation/FMModel.h"

// One notice posted to a group. Travels inside the group record ("notice",
// "notices") and lives in the group's row of table "friend" as JSON text.
class FMNoticeModel : public FMModel {
    Q_GADGET
    FM_MODEL(FMNoticeModel)
    Q_CLASSINFO("fmsql_tableName", "Notice")
    Q_CLASSINFO("fmsql_keyName", "noticeId")
    Q_PROPERTY(QString noticeId MEMBER noticeId)
    Q_PROPERTY(QString userId MEMBER userId)
    Q_PROPERTY(QString nickname MEMBER nickname)
    Q_PROPERTY(QString roomId MEMBER roomId)
    Q_PROPERTY(QString noticeText MEMBER noticeText)
    Q_PROPERTY(QVariant createTime MEMBER createTime)
    Q_PROPERTY(QVariant modifyTime MEMBER modifyTime)
    Q_PROPERTY(QVariant isRead MEMBER isRead)
public:
    QString noticeId;
    QString userId;
    QString nickname;
    QString roomId;
    QString noticeText;
    QVariant createTime; // as the server sends them
    QVariant modifyTime;
    QVariant isRead;

    QHash<QString, QStringList> modelCustomPropertyMapper() const override {
        return {{"noticeId", {"id"}}, {"noticeText", {"text"}}, {"createTime", {"time"}}};
    }
};
