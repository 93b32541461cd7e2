#pragma once

#include <QString>

class JXMessageObject;

// Where a chat message's file lives on this machine. An own message's file
// is the one the user chose (its stored path); a received message's file name
// is the sender's text and is never read as a path: its copy lives in the
// file cache under a name made from the message id, and only a path inside
// the cache counts as its local copy.
namespace FMMessageFiles {

// A message this device made (the account's own, with no sender address:
// it never came over the wire), whose file name is the path the user chose.
bool madeHere(const JXMessageObject& m);

// The existing local copy of the message's file, or empty.
QString localCopy(const JXMessageObject& m);
bool hasLocalCopy(const JXMessageObject& m);

// Where a received message's file is downloaded to: its stored path when
// that already lies in the file cache (an earlier download wrote it back),
// else "msg_<messageId>_<name>" in the cache, the name being the last part of
// the sender's name (or of the address) when it is a plain file name; empty
// when the message has no usable id.
QString downloadPath(const JXMessageObject& m);
// The file's name as the user knows it (the copy's message prefix left out).
QString shownName(const JXMessageObject& m);

} // namespace FMMessageFiles
