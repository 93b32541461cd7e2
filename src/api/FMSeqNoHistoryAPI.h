#pragma once

#include "api/FMAPIRequest.h"

#include <QVariantList>

// Messages of one conversation by sequence number, read from the API server.

// "tigase/pullChatMessageBySeqNos" ("toUserId") or, for a room,
// "tigase/pullGroupMessageBySeqNos" ("roomJid"): exactly the numbers in
// `seqNos` (decimal, joined by ","). The reply's data names the conversation
// ("userId") and lists the messages ("resultList", each with its JSON text
// under "message").
class FMPullMessagesBySeqNosAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMPullMessagesBySeqNosAPI)
public:
    struct Reply {
        QString userId;         // as the reply names it
        QVariantList items;     // "resultList"
        FMError error;          // success when no error
    };

    QString conversationId;
    bool isGroup = false;
    QString seqNos;
    std::function<void(const Reply&)> onReply;   // once per run, success or not

    FMPullMessagesBySeqNosAPI();
    void apiOutcome(const FMAPIResult& result) override;
    QString apiUrl() const override;
    bool apiIsCanRequest() const override { return !conversationId.isEmpty() && !seqNos.isEmpty(); }
    QVariantMap apiParams() const override;
};

// "tigase/queryChatMessageBySeqNo" ("toUserId") or, for a room,
// "tigase/queryGroupMessageBySeqNo" ("roomJid"): one page of the messages
// between two numbers, for a screen that fills a sync task.
class FMQueryMessagesBySeqNoAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMQueryMessagesBySeqNoAPI)
public:
    struct Page {
        QVariantList items;
        FMError error;
    };

    QString conversationId;
    bool isGroup = false;
    QString startSeqNo;
    QString endSeqNo;
    qint64 pageIndex = 0;
    qint64 pageSize = 50;
    std::function<void(const Page&)> onPage;

    FMQueryMessagesBySeqNoAPI();
    void apiOutcome(const FMAPIResult& result) override;
    QString apiUrl() const override;
    bool apiIsCanRequest() const override { return !conversationId.isEmpty(); }
    QVariantMap apiParams() const override;
};
