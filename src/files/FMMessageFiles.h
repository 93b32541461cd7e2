#pragma once

#include <QString>

class JXMessageObject;

// Where a chat message's file lives on this machine. A path counts only when
// this client wrote it for the message: the file the user chose to send (a
// message made here), or the message's own download into the file cache. A
// received message's file name is the sender's text, a display name only:
// it never names a local file.
namespace FMMessageFiles {

// A message this device made (the account's own, with no sender address:
// it never came over the wire), whose file name is the path the user chose.
bool madeHere(const JXMessageObject& m);

// The path the record holds when this client wrote it for the message: for
// a message made here, the absolute path of the file chosen or recorded; for
// a received one, its download directly in the file cache under a name made
// from its id (what downloadPath gave, or a numbered sibling of it, or the
// same of an older download), never a symbolic link. Empty for anything
// else, and for messages that carry no file.
QString ownPath(const JXMessageObject& m);

// The name ownPath gives, also when a symbolic link lies there (no copy of
// the message's file: never followed).
QString ownName(const JXMessageObject& m);

// The existing local copy of the message's file (ownPath), or empty.
QString localCopy(const JXMessageObject& m);
bool hasLocalCopy(const JXMessageObject& m);

// The name a received message's download takes in the file cache:
// "msg_<messageId>_<tag>_<name>", the tag made from the account, the
// conversation and the sender (the cache is shared by the desktop user's
// accounts, and a sender chooses its message's id), the name the last part
// of the sender's name (or of the address) when it is a plain file name;
// empty when the message has no usable id: such a message gets no file.
QString downloadName(const JXMessageObject& m);
// Where a received message's file is downloaded to: where an earlier
// download of it was written (ownPath, in the cache), else downloadName in
// the cache; empty when the message has no usable id.
QString downloadPath(const JXMessageObject& m);
// The file's name as the user knows it (the copy's message prefix left out).
QString shownName(const JXMessageObject& m);

} // namespace FMMessageFiles
