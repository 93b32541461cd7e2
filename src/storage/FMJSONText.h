#pragma once

#include <QString>
#include <QVariant>

// Compact JSON text of a value as the model mapping gives it (maps, lists,
// texts, numbers, booleans, absent values as null), written directly: the
// conversation row stores every new message this way, and going through
// QJsonObject costs several times more than the rest of the row update.
namespace FMJSONText {
QString compact(const QVariant& value);
} // namespace FMJSONText
