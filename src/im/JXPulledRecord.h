#pragma once

#include <QVariantMap>

namespace Message {
class ChatMessage;
}

// A message pulled over HTTP (the sequence repair's pulls) in the form it was
// received on the IM connection: the item's stored JSON copied field by field
// into a chat record, content and signature as the server holds them. It then
// takes the live road (decryption, verification, holding) unchanged; nothing
// of it is decrypted or encrypted again on the way.
namespace JXPulledRecord {

// The JSON object of one pulled item ("message", as an object or JSON text);
// empty when there is none.
QVariantMap messageOf(const QVariant& item);

// The chat record of one pulled message, chat type 2 for a group. A record
// without a message id has no head.
Message::ChatMessage wireForm(const QVariantMap& message, bool isGroup);

} // namespace JXPulledRecord
