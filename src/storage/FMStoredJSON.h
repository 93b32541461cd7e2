#pragma once

#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>

class JXMessageObject;

// Stored JSON columns read back (a conversation's last message is about
// 1 KB of JSON in every row of table "friend"). The conversation list is read
// again after every burst of messages while most rows still hold the same
// text, so the reading of each stored text is remembered: the key is the
// whole stored text, so a changed row never meets an old answer. Values are
// implicitly shared, so a caller's edit never reaches the remembered one.
// Bounded; emptied when the account database closes.
namespace FMStoredJSON {

// `read()` for the stored bytes, remembered by them. `read` must depend on
// the bytes alone (the same bytes always read the same).
QVariant remembered(QByteArrayView stored, const std::function<QVariant()>& read);

// The message record a conversation row's last message reads as: a new
// record filled by setFromJSON(map). When `map` is still the value
// remembered for `stored` (the row's stored bytes), the record is copied
// from one filled earlier instead of filled again.
std::shared_ptr<JXMessageObject> lastMessageRecord(QByteArrayView stored, const QVariantMap& map);

// Exactly FMString::fm_JSONValue(text), without its character-by-character
// pass when the text holds no control or format character to drop.
QVariant jsonValue(const QString& text);

void clear();
qsizetype size();

} // namespace FMStoredJSON
