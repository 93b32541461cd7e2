#pragma once

#include "api/FMAPIRequest.h"

// "news/express/list": a page of the news-flash feed relative to `quickId`
// (the id of the last news-flash message the conversation "1300" received;
// left out when empty). A non-empty page 0 replaces the stored feed before
// the completion gets the reply's data unchanged.
class FMGetQuickMsgListAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMGetQuickMsgListAPI)
public:
    QString quickId;
    qint64 pageIndex = 0;
    qint64 pageSize = 0; // below 1 asks for 20

    QString apiUrl() const override { return QStringLiteral("news/express/list"); }
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
};
