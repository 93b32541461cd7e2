#pragma once

#include <QByteArrayView>
#include <QVariant>
#include <optional>

// Stored JSON text (a conversation row's last message, list and map columns)
// read straight into variants: the answer QJsonDocument::fromJson(bytes)
// .toVariant() gives, without its intermediate document, and with the keys
// that come back in every row (a message's field names) shared rather than
// allocated again for each row.
//
// Only plain, well-formed JSON is read here; anything the document reader
// might read its own way (duplicate keys, \u escapes of surrogates, numbers
// out of range, raw control characters, deep nesting, any syntax error) is
// answered with nullopt, and the caller asks QJsonDocument.
namespace FDBJSONReader {

// `utf8` must be well-formed UTF-8 and start with '{' or '['.
std::optional<QVariant> read(QByteArrayView utf8);

} // namespace FDBJSONReader
