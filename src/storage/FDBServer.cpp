/*
 * Clears a conversation's history up to a cut-off time: the messages' content is erased while
 * their rows stay, the conversation row's preview is blanked when its last message falls before
 * the cut-off, and the change is announced last.
 */
#include "storage/FDBServer.h"

#include "storage/FMUserModel.h"
#include "foundation/FMChanges.h"
#include "foundation/FMNotification.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBMessageErase.h"
#include "storage/FDBTableName.h"
#include "storage/FMBurntFiles.h"
#include "storage/FMStoreChanges.h"

#include <limits>

bool FDBServer::deleteAllMsg(const QString& key, double beforeTime) {
    if (key.isEmpty()) return false;
    const QString table = FDBTableName::messageTable(key);
    if (table.isEmpty()) return false;
    // Zero or less becomes the largest double, so the same timeSend<? condition serves for
    // clearing without a limit.
    const double cutOff = beforeTime > 0 ? beforeTime : std::numeric_limits<double>::max();

    // Read before the update below: only messages not yet deleted are selected, so afterwards
    // these could no longer be found.
    const Messages burnt = burnMessagesWhere(table, QStringLiteral("timeSend<?"), {cutOff});
    // The cleared messages' content goes with them (not just the flag).
    bool ok = FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("UPDATE %1 SET %2 WHERE timeSend<?")
            .arg(FDBTableName::quoted(table), FDBMessageErase::assignments(table)),
        {cutOff});
    if (ok) FMBurntMessages::erase(burnt);

    if (auto row = FDBModel::FDB_read<FMUserModel>(key); row && cutOff > row->timeSend()) {
        FDBMessageErase::blankPreview(*row);
        row->unReadMsgs = 0;
        ok = row->FDB_updateWithKeys({QStringLiteral("type"), QStringLiteral("content"),
                                      QStringLiteral("lastMessage"), QStringLiteral("unReadMsgs")}) &&
             ok;
    }
    if (!burnt.isEmpty()) FDBDatabase::shared()->purgeErased(); // after the row's last write
    FMStoreChanges::historyCleared(key);
    return ok;
}
