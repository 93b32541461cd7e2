#pragma once

#include "foundation/FMWiring.h"
#include "im/JXXMPPRecordCheck.h"

#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class JXXMPP;
class JXMessageObject;

// What a received chat message does to the client: filters, the shared
// storing steps, receipts and announcements. The per-type effects of control
// messages and group events plug in through the installed Effects.
namespace JXXMPPProcess {

using Msg = std::shared_ptr<JXMessageObject>;

// How a per-type effect ends the processing of a message.
enum class Outcome {
    Continue,             // go on with the next step
    Stop,                 // no storage, no receipt, no announcement
    StopQueuedReceipt,    // acknowledged through the receipt batch
    StopImmediateReceipt, // acknowledged at once
};

// Where per-type effects run, in processing order.
enum class Stage {
    Early,        // unread sync, recall, expiry setting (before the echo check)
    AfterSender,  // read receipt, account/friend refresh, group name and member events
    GroupStore,   // before a group message is stored (history deletion)
    SingleStore,  // before a one-to-one message is stored (friend events, conversation deletion)
};

// The per-type effects, built outside this file and installed with
// FMWired<Effects> (shared by every session). The fallback has none.
class Effects {
public:
    virtual ~Effects() = default;
    // The effect of the message's type at this stage; by default it goes on.
    virtual Outcome apply(JXXMPP& session, Stage stage, const Msg& msg);
    // Sequence numbers missing from an offline batch (older than the
    // conversation's preview); by default none.
    virtual QSet<QString> groupOffLoseSeqNo();

    static Effects& fallback();
};

// The installed effects.
Effects& effects();

// Types dropped without trace.
bool isNonsupportMsgType(qint64 type);

// Whether the bare user id of either address ("id/resource" or "id") is
// blacklisted, read anew at each call.
bool isBlackListed(const QString& fromAddress, const QString& toAddress);

// Makes sure the sender (or receiver) has a contact row.
void saveFromUser(const Msg& msg);
void saveToUser(const Msg& msg);

// Where a received record comes from: the socket, read only as fast as
// records are stored; or handed over by another road (the sequence repair's
// pulls), processed at once beyond a bound while the turn has budget left.
enum class Road { Socket, HandedOver };
// Hands a received record (a frame body of command 10 or 16, `isPullMsg`
// when the sequence repair pulled it; or a group pull's answer, command 15,
// JXXMPP::roomPullMessageResp) to processing: the records of one
// socket read (or one turn of the main queue) are decoded and processed
// together on a coming turn, in arrival order, their store writes in one
// transaction.
void enqueue(JXXMPP& session, QByteArrayView body, int command, bool isPullMsg, Road road);
// Whether few enough records wait that the socket's next bytes may be read
// (a backlog is read as fast as it is stored, not all at once).
bool wantsRecords(JXXMPP& session);
// The account session ends: the records and endings waiting are dropped
// with their jobs, neither stored nor acknowledged (the server sends them
// again to the next session).
void dropWaiting(JXXMPP& session);

// Ends a record refused at the door: logged without its content; with a
// receipt of its own id alone when the verdict asks for one.
void refuseRecord(JXXMPP& session, const QString& messageId, JXXMPPRecordCheck::Verdict verdict, const char* field);
// The same for a decoded record. One refused with a receipt has its
// sequence number settled too, so the sequence repair does not pull it and
// it is not acknowledged again: a received record's in the conversation the
// frame numbered it in (JXSynSeqNo::numberedConversation), a pulled record's
// in the one it was pulled for. A pulled record gets no receipt: its live
// copy is acknowledged when it arrives.
void refuseRecord(JXXMPP& session, const Msg& record, JXXMPPRecordCheck::Verdict verdict, const char* field);

// Runs every step for one received message (main thread): every road a
// record comes by (live, an offline batch, the sequence repair, a group's
// pull, a history page) hands it here, marked with its road
// (JXMessageObject::road): one door, one judgement of a group's records
// against this account's membership (FMGroupPeriods), one table of effects
// per type (Effects), one store.
void processMsg(JXXMPP& session, const Msg& msg);

// A record fetched from `room`'s history (a group's pull, a history page)
// read as the room relays it: a group record of that room, its receiver the
// room unless its type names a member.
void asFetchedFrom(JXMessageObject& m, const QString& room);
// Records a road brought inside a transaction of its own (a history page):
// processed now, in it, with the endings they queue.
void processHere(JXXMPP& session, const QList<Msg>& records);
// The records held about `jid` while the service's word on this account's
// membership was out are handed back to processing, each taken up in the
// transaction that judges it anew.
void takeUpHeld(JXXMPP& session, const QString& jid);
// The same for every group whose question was answered (in an earlier
// session, say, that ended before it took them up).
void takeUpAnswered(JXXMPP& session);

} // namespace JXXMPPProcess
