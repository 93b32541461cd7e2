#pragma once

#include "api/FMAPIRequest.h"
#include "storage/FMCollectModel.h"

#include <QList>

// "user/emoji/add": adds favourites; "emoji" is the JSON text of the array
// of the records' JSON forms. Not sent without records.
class FMAddCollectsAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMAddCollectsAPI)
public:
    QList<FMCollectModelPtr> collects;

    QString apiUrl() const override { return QStringLiteral("user/emoji/add"); }
    QVariantMap apiParams() const override;
    bool apiIsCanRequest() const override { return !collects.isEmpty(); }
};

// "user/collection/list": the signed-in user's favourites of one category
// (`type`, FMCollectModel::isInCategory); the reply replaces that category in
// the local table (FDBServer::writeCollectsList) before the completion.
// A page size below 1 asks for 20.
class FMCollectListAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMCollectListAPI)
    Q_PROPERTY(quint64 type MEMBER type)
    Q_PROPERTY(qint64 pageIndex MEMBER pageIndex)
    Q_PROPERTY(qint64 pageSize MEMBER pageSize)
public:
    quint64 type = 0;
    qint64 pageIndex = 0;
    qint64 pageSize = 0;

    QString apiUrl() const override { return QStringLiteral("user/collection/list"); }
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
};

// "user/collection/list/detail": the items of one merged favourite, stored
// into its row before the completion.
class FMCollectDetailsAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMCollectDetailsAPI)
    Q_PROPERTY(QString recordId MEMBER recordId)
public:
    QString recordId;

    QString apiUrl() const override { return QStringLiteral("user/collection/list/detail"); }
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
};

// "user/emoji/delete": deletes a favourite by record id or item id; on
// success the stored favourite of the record id is deleted too.
class FMDeleteCollectAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMDeleteCollectAPI)
    Q_PROPERTY(QString emojiId MEMBER emojiId)
    Q_PROPERTY(QString recordId MEMBER recordId)
public:
    QString emojiId;
    QString recordId;

    QString apiUrl() const override { return QStringLiteral("user/emoji/delete"); }
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
};
