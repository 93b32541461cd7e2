#pragma once

#include <QString>

// Class-level queries over the account database that span tables (message
// tables and conversation rows). Runs on FDBDatabase::shared().
class FDBServer {
public:
    // Soft-deletes the messages of a conversation sent before `beforeTime`
    // (seconds; 0 or less: all), blanks the conversation row's preview and
    // unread count when its last message is older than that, and announces
    // the id on clearAllMsgHistoryNotify then msgHistoryChangeNotify.
    // NO for an empty id or one that cannot name a table (nothing else done).
    static bool deleteAllMsg(const QString& key, double beforeTime);
};
