#pragma once

#include "api/FMAPIRequest.h"
#include "foundation/FMMessageKey.h"

// Endpoints that change what history exists. On success each applies the
// change to the local store and, where the other side must learn of it,
// sends a control message through the store's sender (the IM session).
// Each reports its outcome once through `onDone` (success: no error).

// "tigase/deleteMsg": delete one message for me (1) or withdraw it for
// everyone (2, a 202 notice to the conversation).
class FMMsgDeleteOrWithdrawAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMMsgDeleteOrWithdrawAPI)
public:
    // The message: its conversation (peer user id or room id, "roomJid" on
    // the wire), its sender and its id. The server knows it by its id; here
    // the sender tells it from another sender's message of that id.
    FMMessageKey message;
    bool isGroup = false;
    bool isOfficial = false;
    quint64 deleteType = 1;
    std::function<void(const FMError&)> onDone;

    // The service holds no message of that id in the conversation (a line
    // this client wrote before such lines were marked, or one the service
    // no longer keeps): a delete is then done here, and succeeds.
    static constexpr qint64 kNoSuchMessageCode = 1040401;

    FMMsgDeleteOrWithdrawAPI();
    void apiOutcome(const FMAPIResult& result) override;
    QString apiUrl() const override { return QStringLiteral("tigase/deleteMsg"); }
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;
    bool apiHandlesCode(qint64 code) const override;
    void apiDoError(const QVariant& reply) override;
    // Its writes are the person's kept actions, each its own write of the
    // store's policy: what it sends to the other side leaves at once.
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::Nothing; }
};

// "tigase/emptyMyMsg": clears a one-to-one conversation, my side (0) or both
// sides (2, a 96 message tells the peer).
class FMClearMsgHistoryAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMClearMsgHistoryAPI)
    Q_PROPERTY(quint64 type MEMBER type)
    Q_PROPERTY(QString toUserId MEMBER toUserId)
public:
    quint64 type = 0;
    QString toUserId;
    std::function<void(const FMError&)> onDone;

    FMClearMsgHistoryAPI();
    void apiOutcome(const FMAPIResult& result) override;
    QString apiUrl() const override { return QStringLiteral("tigase/emptyMyMsg"); }
    void apiDoSuccess(const QVariant& data) override;
    // Its writes are the person's kept actions, each its own write of the
    // store's policy: what it sends to the other side leaves at once.
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::Nothing; }
};

// "room/member/setBeginMsgTime": clears a group conversation locally too.
class FMClearGroupMsgHistoryAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMClearGroupMsgHistoryAPI)
    Q_PROPERTY(QString roomId MEMBER roomId)
public:
    QString roomId;
    std::function<void(const FMError&)> onDone;

    FMClearGroupMsgHistoryAPI();
    void apiOutcome(const FMAPIResult& result) override;
    QString apiUrl() const override { return QStringLiteral("room/member/setBeginMsgTime"); }
    void apiDoSuccess(const QVariant& data) override;
    // Its writes are the person's kept actions, each its own write of the
    // store's policy: what it sends to the other side leaves at once.
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::Nothing; }
};

// How long a conversation's messages live.
enum class FMMsgExpiredType : quint64 { Never = 0, Hour = 1, Day = 2, Week = 3, Month = 4, Quarter = 5, Year = 6 };
// The lifetime in days as sent ("chatRecordTimeOut"): "0.04", "1", "7", "30",
// "90", "365"; "-1" (never) for 0 and any other value.
QString FMChatRecordTimeOutStr(quint64 expiredType);
// The local notice a friend expiry leaves in the conversation.
QString FMExpiryNoticeText(const QString& timeOut);

// "friends/update": a friend conversation's lifetime; the friend gets a 932
// message and the conversation a local notice.
class FMSetFriendMsgExpiredTimeAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMSetFriendMsgExpiredTimeAPI)
public:
    QString toUserId;
    quint64 expiredType = 0;
    // Seconds before the local notice is added (0: at once).
    double noticeDelaySeconds = 0.5;
    std::function<void(const FMError&)> onDone;

    FMSetFriendMsgExpiredTimeAPI();
    void apiOutcome(const FMAPIResult& result) override;
    QString getChatRecordTimeOutStr() const { return FMChatRecordTimeOutStr(expiredType); }
    QString apiUrl() const override { return QStringLiteral("friends/update"); }
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
};

// "room/update": a group conversation's lifetime; only the request.
class FMSetGroupMsgExpiredTimeAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMSetGroupMsgExpiredTimeAPI)
public:
    QString roomId;
    quint64 expiredType = 0;
    std::function<void(const FMError&)> onDone;

    FMSetGroupMsgExpiredTimeAPI();
    void apiOutcome(const FMAPIResult& result) override;
    QString getChatRecordTimeOutStr() const { return FMChatRecordTimeOutStr(expiredType); }
    QString apiUrl() const override { return QStringLiteral("room/update"); }
    QVariantMap apiParams() const override;
};
