#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// Helpers on texts. The receiver is the first argument; a null QString stands
// for a missing receiver and answers null/false/0. Arguments that may be of
// any type (ids and texts read from JSON) are taken as QVariant: anything but
// a text answers false. Lengths and indices count UTF-16 code units.
namespace FMString {

// JSON ------------------------------------------------------------------------

// At least 2 characters, starting with "{" or "[" and ending with the
// matching "}" or "]".
bool fm_isJsonString(const QString& self);
// The text without the characters of the Unicode categories Cc and Cf.
QString fm_removeControlCharacter(const QString& self);
// The JSON object or array of the text (after fm_removeControlCharacter) as a
// QVariantMap or QVariantList; an invalid QVariant when the text is empty, is
// not framed like JSON (fm_isJsonString) or does not parse.
QVariant fm_JSONValue(const QString& self);

// Ids -------------------------------------------------------------------------

// Equal after each side is cut at its first "/" ("10086/mac" equals "10086").
// False when the argument is missing, not a text or empty.
bool isEqualToUserId(const QString& self, const QVariant& userId);

// Base64 and hex --------------------------------------------------------------

// The bytes of a Base64 text (characters outside the alphabet skipped); empty
// when the text is empty, is "(null)" or is not valid Base64.
QByteArray fm_base64DataValue(const QString& self);
// UTF-8 bytes of the text as lower-case hexadecimal.
QString fm_hexStringFromString(const QString& string);
// Each pair of hexadecimal digits as a byte, read as UTF-8 text; a trailing
// odd digit is ignored. Empty when a pair is not hexadecimal or the bytes are
// not UTF-8.
QString fm_decStringFromHexString(const QString& self);

// The text of UTF-8 bytes (a leading byte-order mark is kept); a null QString
// when the bytes are not valid UTF-8. Empty data gives the empty text.
QString initWithUTF8Data(const QByteArray& data);

// Comparison ------------------------------------------------------------------

// The argument is a text equal to the receiver ignoring case.
bool fm_isEqualToStringIgnoreCase(const QString& self, const QVariant& string);

} // namespace FMString
