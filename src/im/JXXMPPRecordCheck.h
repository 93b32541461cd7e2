#pragma once

#include <QByteArray>
#include <QString>

class JXMessageObject;

// The door of the incoming road: the ids a received record carries (message,
// sender, receiver, room) become table names, contact rows and receipt
// entries, so each must look like an id this system makes itself before the
// record has any effect. The rule is the table-name rule (FDBTableName):
// 1 to 128 letters, digits, "_", "-", ".", "@". That covers our own message
// ids (32 hex digits), numeric user ids and room ids, and rules out the
// comma that joins receipt entries, quotes, spaces, "%" and the empty id.
namespace JXXMPPRecordCheck {

// One id as this system makes them.
bool isSoundId(const QString& id);

// An address: a sound id, optionally followed by "/" and a sound resource.
// The empty address is sound (the record's id fields stand in for it).
bool isSoundAddress(const QString& address);

enum class Verdict {
    Accept,
    RefuseWithReceipt,  // a sound message id: acknowledged once, so it is not redelivered
    RefuseSilently,     // its own message id is unsound: never acknowledged
};

// A record received as a chat message (commands 10 and 16, or pulled by the
// sequence repair). On refusal `field` names what failed (never its value).
Verdict check(const JXMessageObject& m, const char** field = nullptr);

// A record of a group-pull reply: its receiver is replaced by the pulled room,
// which the caller checks once, so only the message id, the sender and the
// room named by a control message are checked here.
Verdict checkPulled(const JXMessageObject& m, const char** field = nullptr);

// The message id of a chat record body that does not decode (for instance a
// text field with invalid UTF-8), read without decoding any text: the head's
// id when the head says chat type 1 or 2 and the id is sound, else empty.
QString soundIdOfUndecodable(const QByteArray& body);

} // namespace JXXMPPRecordCheck
