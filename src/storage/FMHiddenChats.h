#pragma once

#include <QString>

// Whether hidden chats are shown: the user's own switch, kept in the user
// defaults ("kLOGIN_IS_NOT_HIDE_CHAT_KEY"). The one place the store reads it.
//
// The hidden-chat password goes to the service as typed (the account's other
// devices compare the service's value with what is typed there), but this
// device never keeps it: the signed-in user's record and the keychain hold a
// salted digest of it, and the search that reveals hidden chats compares what
// was typed against that digest.
namespace FMHiddenChats {
bool isRevealed();
// Sets the switch (kept at once) and announces the friend list, which the
// lists read again under the new rule.
void setRevealed(bool revealed);

// The password digest of a typed password (the one the sign-in uses:
// lower-case hex MD5 of the password's MD5 bytes AES-encrypted under
// themselves); null for a null text.
QString passwordDigest(const QString& typed);

// What this device keeps of the password as the service holds it (the typed
// text): a salted SHA-256 of its password digest ("s1:<salt hex>:<hash
// hex>"), so neither the password nor a value the service accepts is kept.
// A value already in that form comes back as it is, and so does `previous`
// when it already keeps `password`; empty for empty.
QString keptDigest(const QString& password, const QString& previous = QString());
// Whether the text is in the kept form above.
bool isKept(const QString& value);

// Whether a search text is the hidden-chat password whose digest is stored:
// both non-empty, the typed text taken whole (case-sensitive, no trimming).
// The stored value is a kept (salted) digest, or a bare password digest as
// earlier builds held it.
bool matchesPassword(const QString& typed, const QString& storedDigest);
} // namespace FMHiddenChats
