#pragma once

#include "api/FMGroupAPIRequest.h"

// "room/update": the group's name, description or a notice (one per
// request). Name and description go into the group row (a name only while
// no rename took since the request was asked: that one may be the service's
// later word; this one's event, with its line, comes to the room); a notice
// is taken in by refreshing the group ("room/get") before success is
// reported, also when that refresh fails.
class FMSetGroupInfoAPI : public FMGroupAPIRequest {
    Q_GADGET
    FM_MODEL(FMSetGroupInfoAPI)
public:
    QString roomId;
    QString roomName;
    QString strDesc; // null: unchanged; empty: cleared
    QString notice;

    QString apiUrl() const override { return QStringLiteral("room/update"); }
    QVariantMap apiParams() const override;
    void apiRequest() override;
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }

private:
    // The group's name serial when the run was asked (FMStoreWrites).
    quint64 m_nameSerial = 0;
};

// "room/notices/read": the notices of the group were read; the group is
// refreshed before success is reported.
class FMReadGroupNoticeAPI : public FMGroupAPIRequest {
    Q_GADGET
    FM_MODEL(FMReadGroupNoticeAPI)
    Q_PROPERTY(QString roomId MEMBER roomId)
public:
    QString roomId;

    QString apiUrl() const override { return QStringLiteral("room/notices/read"); }
    void apiDoSuccess(const QVariant& data) override;
    // The group's refreshed record is its own stored answer.
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::Nothing; }
};

// "room/notice/delete": deletes a notice; the group is refreshed before
// success is reported.
class FMDeleteGroupNoticeAPI : public FMGroupAPIRequest {
    Q_GADGET
    FM_MODEL(FMDeleteGroupNoticeAPI)
    Q_PROPERTY(QString roomId MEMBER roomId)
    Q_PROPERTY(QString noticeId MEMBER noticeId)
public:
    QString roomId;
    QString noticeId;

    QString apiUrl() const override { return QStringLiteral("room/notice/delete"); }
    void apiDoSuccess(const QVariant& data) override;
    // The group's refreshed record is its own stored answer.
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::Nothing; }
};

// "room/member/setOfflineNoPushMsg": the user's do-not-disturb (type 0) or
// pin (type 1) switch of the group.
class FMSetGroupNoPushMsgAPI : public FMGroupAPIRequest {
    Q_GADGET
    FM_MODEL(FMSetGroupNoPushMsgAPI)
public:
    enum Type : quint64 { TypeNoPush = 0, TypePin = 1 };
    QString roomId;
    bool isOn = false;
    quint64 type = TypeNoPush;

    QString apiUrl() const override { return QStringLiteral("room/member/setOfflineNoPushMsg"); }
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
};

// "room/member/setHideChatSwitch": hides the group's conversation behind the
// hidden-chat password (or shows it again).
class FMSetGroupHideChatAPI : public FMGroupAPIRequest {
    Q_GADGET
    FM_MODEL(FMSetGroupHideChatAPI)
public:
    QString roomId;
    bool hideChatSwitch = false;

    QString apiUrl() const override { return QStringLiteral("room/member/setHideChatSwitch"); }
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
};

// "room/updateEncryptType": the group's message encryption mode.
class FMSetGroupEncryptTypeAPI : public FMGroupAPIRequest {
    Q_GADGET
    FM_MODEL(FMSetGroupEncryptTypeAPI)
public:
    QString roomId;
    quint64 encryptType = 0;

    QString apiUrl() const override { return QStringLiteral("room/updateEncryptType"); }
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
};
