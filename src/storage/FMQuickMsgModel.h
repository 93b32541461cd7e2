#pragma once

#include "foundation/FMModel.h"

#include <QList>
#include <QString>

#include <memory>

// One news-flash item: read from the server's reply ("id", "icon",
// "coin_name", "price", "quote_change", "created_time", "send_time") and
// from its stored row (the field names), kept in table "QuickMsg" by
// "msgId". `isFoldContent` is display state only, never stored.
class FMQuickMsgModel : public FMModel {
    Q_GADGET
    FM_MODEL(FMQuickMsgModel)
    Q_CLASSINFO("fmsql_tableName", "QuickMsg")
    Q_CLASSINFO("fmsql_keyName", "msgId")
    Q_CLASSINFO("fmsql_ignorePropertyNameList", "isFoldContent")
    Q_PROPERTY(QString msgId MEMBER msgId)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString content MEMBER content)
    Q_PROPERTY(QString currencyIcon MEMBER currencyIcon)
    Q_PROPERTY(QString currencyName MEMBER currencyName)
    Q_PROPERTY(double currencyPrice MEMBER currencyPrice)
    Q_PROPERTY(double currencyChange MEMBER currencyChange)
    Q_PROPERTY(qint64 createTime MEMBER createTime)
    Q_PROPERTY(qint64 sendTime MEMBER sendTime)
    Q_PROPERTY(bool isFoldContent MEMBER isFoldContent)
public:
    QString msgId;
    QString title;
    QString content;
    QString currencyIcon;
    QString currencyName;
    double currencyPrice = 0;  // dollars
    double currencyChange = 0; // percent over 24 hours
    qint64 createTime = 0;     // seconds or milliseconds, as sent
    qint64 sendTime = 0;
    bool isFoldContent = true;

    QHash<QString, QStringList> modelCustomPropertyMapper() const override {
        return {{"msgId", {"msgId", "id"}},
                {"currencyIcon", {"currencyIcon", "icon"}},
                {"currencyName", {"currencyName", "coin_name"}},
                {"currencyPrice", {"currencyPrice", "price"}},
                {"currencyChange", {"currencyChange", "quote_change"}},
                {"createTime", {"createTime", "created_time"}},
                {"sendTime", {"sendTime", "send_time"}}};
    }
    QStringList modelPropertyBlacklist() const override { return {"isFoldContent"}; }

    // `createTime` in seconds (a value from 1e12 to 9999999999999 is milliseconds).
    double createSeconds() const;
};

// The stored first page of the feed, in the account's database.
namespace FMQuickMsgStore {
// Replaces the stored feed with `list` in its order: a msgId seen twice keeps
// the first place and the later values; items without msgId are skipped.
// One transaction; false when a statement failed.
bool saveQuickMsgList(const QList<std::shared_ptr<FMQuickMsgModel>>& list);
// The stored feed in storage order, every item folded; empty without a table.
QList<std::shared_ptr<FMQuickMsgModel>> fetchQuickMsgList();
} // namespace FMQuickMsgStore
