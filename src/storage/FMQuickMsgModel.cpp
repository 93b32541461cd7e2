/*
 * Keeps a page of news items in the database and reads it back. saveQuickMsgList empties and
 * refills the table in list order, and fetchQuickMsgList sorts by _id to return that order.
 */
#include "storage/FMQuickMsgModel.h"

#include "storage/FDBDatabase.h"
#include "storage/FDBModel.h"
#include "storage/FMSQL.h"

double FMQuickMsgModel::createSeconds() const {
    const double v = double(createTime);
    // 1700000000000 is taken as milliseconds and gives 1700000000; 1700000000 is below the range
    // and is returned unchanged.
    return (v >= 1e12 && v <= 9999999999999.0) ? v / 1000.0 : v;
}

namespace FMQuickMsgStore {

bool saveQuickMsgList(const QList<std::shared_ptr<FMQuickMsgModel>>& list) {
    auto sql = FMSQL::sharedInstance();
    const QString table = FMSQLModelManager::getTableName(&FMQuickMsgModel::staticMetaObject);
    bool ok = true;
    // One level: the feed is replaced as a whole, never seen half-written.
    FDBDatabase::shared()->FDB_inTransaction([&] {
        // Comes first because the delete below needs a table, even on the first save.
        sql->fm_createTable(&FMQuickMsgModel::staticMetaObject);
        if (!sql->deleteAll(table)) ok = false;
        for (const auto& item : list) {
            if (!item || item->msgId.isEmpty()) continue;
            // Keyed by msgId: a repeated item updates the first one's row.
            if (!sql->fm_insert(*item, QStringLiteral("msgId"))) ok = false;
        }
        return true; // what could be written stays
    });
    return ok;
}

QList<std::shared_ptr<FMQuickMsgModel>> fetchQuickMsgList() {
    QList<std::shared_ptr<FMQuickMsgModel>> out;
    auto sql = FMSQL::sharedInstance();
    if (!sql->fm_isExistTable(&FMQuickMsgModel::staticMetaObject, false)) return out;
    auto rs = sql->fm_executeQuery(QStringLiteral("SELECT * FROM QuickMsg ORDER BY _id"));
    if (!rs) return out;
    while (rs->next()) {
        auto item = std::make_shared<FMQuickMsgModel>();
        item->setFromJSON(FDBModel::FDB_decodeRow(&FMQuickMsgModel::staticMetaObject, rs->resultDictionary()));
        item->isFoldContent = true;
        out << item;
    }
    rs->close();
    return out;
}

} // namespace FMQuickMsgStore
