#pragma once

#include <QString>

// Whether hidden chats are shown: the user's own switch, kept in the user
// defaults ("kLOGIN_IS_NOT_HIDE_CHAT_KEY"). The one place the store reads it.
//
// The hidden-chat password itself is never kept or sent as typed: the service
// gets its digest, the signed-in user's record holds only that digest, and the
// search that reveals hidden chats compares the digest of what was typed.
namespace FMHiddenChats {
bool isRevealed();

// The password digest of a typed password (the one the sign-in uses:
// lower-case hex MD5 of the password's MD5 bytes AES-encrypted under
// themselves); null for a null text.
QString passwordDigest(const QString& typed);

// What this device keeps of the server's value (the digest above): a
// salted SHA-256 of it ("s1:<salt hex>:<hash hex>"), so what is kept cannot
// be replayed to the service. A value already in that form comes back as it
// is, and so does `previous` when it already keeps `serverValue`; empty for
// empty.
QString keptDigest(const QString& serverValue, const QString& previous = QString());

// Whether a search text is the hidden-chat password whose digest is stored:
// both non-empty, the typed text taken whole (case-sensitive, no trimming).
// The stored value is a kept (salted) digest, or the server's digest as the
// service handed it during this session.
bool matchesPassword(const QString& typed, const QString& storedDigest);
} // namespace FMHiddenChats
