#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace Message {
class ChatMessage;
} // namespace Message

namespace quibtest {

class TestIMServer;

// Control records and group events as the service sends them, from any
// sender and with any head: recalls, read receipts, expiry settings,
// history deletions, unread synchronisation, friend and account notices,
// group membership and role events. A forged head (a sender address that
// is not the claimed actor) is written with `fromAddress`.
struct ControlRecord {
    QString from;                           // the acting user id (fromUserId)
    QString fromResource = QStringLiteral("pc");
    QString fromAddress;                    // head "from"; from + "/" + resource when empty
    QString fromName;
    QString to;                             // receiver user id, or the room jid of a group record
    QString toAddress;                      // head "to"; `to` when empty
    QString toUserId;                       // body "toUserId"; `to` when empty (group events name a member)
    QString toName;
    int type = 0;
    QString content;
    QString objectId;
    QString fileName;
    qint64 timeSendMs = 0;                  // 0: now
    QString messageId;                      // a new id when empty
    bool isReadDel = false;
    int chatType = 1;                       // 1 one-to-one, 2 group
};

Message::ChatMessage controlMessage(const ControlRecord& record);

// Writes the record to the receiver's live connection as a chat message
// (command 10), the way the server hands a room's event to each member;
// answers its message id.
QString sendControl(TestIMServer& server, const QString& receiver, const ControlRecord& record);

// Writes a group-pull answer (command 15) for the room `roomJid` to the
// receiver's live connection, asked or not, holding the records in order
// (as group records, numbered from `firstSeqNo`) and counting them all as
// unread; answers their message ids.
QStringList sendPullReply(TestIMServer& server, const QString& receiver, const QString& roomJid,
                          const QList<ControlRecord>& records, qint64 firstSeqNo = 1);

} // namespace quibtest
