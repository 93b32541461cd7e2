#include "storage/FDBServer.h"

#include "contacts/FMUserModel.h"
#include "foundation/FMNotification.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBTableName.h"

#include <limits>

bool FDBServer::deleteAllMsg(const QString& key, double beforeTime) {
    if (key.isEmpty()) return false;
    const QString table = FDBTableName::messageTable(key);
    if (table.isEmpty()) return false;
    const double cutOff = beforeTime > 0 ? beforeTime : std::numeric_limits<double>::max();

    const bool ok = FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("UPDATE %1 SET isDelete=1 WHERE timeSend<?").arg(FDBTableName::quoted(table)), {cutOff});

    if (auto row = FDBModel::FDB_read<FMUserModel>(key); row && cutOff > row->timeSend()) {
        row->type = 1;
        row->content = QStringLiteral(" ");
        if (!row->lastMessage.isEmpty()) {
            row->lastMessage.insert(QStringLiteral("type"), 1);
            row->lastMessage.insert(QStringLiteral("content"), QStringLiteral(" "));
        }
        row->unReadMsgs = 0;
        row->FDB_updateWithKeys({QStringLiteral("type"), QStringLiteral("content"), QStringLiteral("lastMessage"),
                                 QStringLiteral("unReadMsgs")});
    }
    auto hub = FMNotification::sharedInstance();
    hub->clearAllMsgHistoryNotify().sendNext(key);
    hub->msgHistoryChangeNotify().sendNext(key);
    return ok;
}
