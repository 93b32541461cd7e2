#pragma once

#include <QByteArray>
#include <QString>

class JXMessageObject;

// The door of the incoming road: the ids a received record carries (message,
// sender, receiver, room) become table names, contact rows and receipt
// entries, so each must be usable as such before the record has any effect.
// User, conversation and room ids follow the table-name rule (FDBTableName):
// 1 to 128 letters, digits, "_", "-", ".", "@". A message id names no table:
// it is a stored value and one receipt entry, so it only has to be one entry
// (see isSoundMessageId); a pushed article's id is its message id and may hold
// "/", "?", "#", "%" or any letter.
namespace JXXMPPRecordCheck {

// One id as this system makes them (a table-name suffix).
bool isSoundId(const QString& id);

// A message id that can stand as one receipt entry: 1 to 128 UTF-16 units of
// visible characters, no comma (it joins the entries), no white space, no
// control or format characters.
bool isSoundMessageId(const QString& id);

// An address: a sound id, optionally followed by "/" and a sound resource.
// The empty address is sound (the record's id fields stand in for it).
bool isSoundAddress(const QString& address);

// The sender of a record is the one the server's frame names (the head's
// address; in a room, the member the room frame names): the body may not
// name another, so no one posts as the service ("10000"), the wallet
// ("1100") or this account. The account's own messages from its other
// devices carry the own id in both. A record whose frame names no sender
// has none this client could trust.
bool bodyNamesFrameSender(const JXMessageObject& m);

// The conversation a received record's frame was delivered for: a room
// frame's room; a one-to-one frame's sender's conversation with this
// account (`me`), which for the account's own message from another device
// is the peer its body names. Empty when the frame names none.
QString frameConversation(const JXMessageObject& m, const QString& me);

// A room frame's body names its room wherever the store would file the
// record by it: its receiver, or for the types filed in the room their
// objectId names (group events, file events, a red packet taken), that
// objectId. Group events name the member they concern as receiver.
bool roomBodyNamesItsRoom(const JXMessageObject& m);

// A one-to-one frame's body files the record in the frame's conversation:
// another sender's record names this account as receiver.
bool chatBodyNamesItsConversation(const JXMessageObject& m, const QString& me);

// The record names no room the store would file it in (a group control
// message, a file event, a red packet taken): what a one-to-one frame has
// no right to.
bool namesNoRoomToFileIn(const JXMessageObject& m);

enum class Verdict {
    Accept,
    RefuseWithReceipt,  // a sound message id: acknowledged once, so it is not redelivered
    RefuseSilently,     // its own message id is unsound: never acknowledged
};

// A record received as a chat message (commands 10 and 16, or pulled by the
// sequence repair); a room frame's body must name its room. On refusal
// `field` names what failed (never its value).
Verdict check(const JXMessageObject& m, const char** field = nullptr);

// The message id of a chat record body that does not decode (for instance a
// text field with invalid UTF-8), read without decoding any other text: the
// head's id when the head says chat type 1 or 2 and the id is valid UTF-8 and
// a sound message id, else empty.
QString soundIdOfUndecodable(const QByteArray& body);

} // namespace JXXMPPRecordCheck
