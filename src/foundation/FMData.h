#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// Helpers on byte data.
namespace FMData {

// The bytes as lower-case hexadecimal, two digits per byte.
QString fm_stringValue(const QByteArray& self);

// The two Base64 text forms the protocols use: one line ("plain"), or lines
// of 64 characters separated by CR LF without a break after the last line
// ("broken", the content of AES-mode messages).
QString base64EncodedString(const QByteArray& self, bool lineBroken = false);
// Base64 decoding that skips every character outside the alphabet (so both
// forms above decode alike). Empty when what is left is not valid Base64: its
// length with padding is not a multiple of 4, more than two "=", or an
// alphabet character after an "=".
QByteArray base64DecodedData(const QString& text);

// The older lenient Base64 reader: a text with characters outside ASCII gives
// empty data; alphabet characters are read in groups of 4, other bytes
// skipped, and the first "=" ends the text. A missing text gives empty data.
QByteArray dataWithBase64EncodedString(const QVariant& string);
inline QByteArray initWithBase64EncodedString(const QVariant& string) {
    return dataWithBase64EncodedString(string);
}
// Base64 text with a line feed once a line holds lineLength characters
// (rounded up to a multiple of 4); 0 breaks no lines.
QString base64EncodingWithLineLength(const QByteArray& self, quint32 lineLength);
inline QString base64Encoding(const QByteArray& self) { return base64EncodingWithLineLength(self, 0); }

} // namespace FMData
