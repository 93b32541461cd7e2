#pragma once

#include <QString>
#include <QVariant>

// Compact JSON text of a value as the model mapping gives it (maps, lists,
// texts, numbers, booleans, absent values as null), written directly: the
// conversation row stores every new message this way, and going through
// QJsonObject costs several times more than the rest of the row update.
class JXMessageObject;

namespace FMJSONText {
QString compact(const QVariant& value);
// The same text appended to `out`.
void append(QString& out, const QVariant& value);
// compact(m.toJSONMap(true)) without the map in between: the record's
// fields read and written in key order (JXMessageObject.cpp, beside the
// record's own JSON form).
QString record(const JXMessageObject& m);
} // namespace FMJSONText
