#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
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

// Versions --------------------------------------------------------------------

// True when the current version is not lower than the server's, comparing the
// leading integer of each "."-separated part (a missing part is 0): 1.2 vs
// 1.2.0 true, 1.9 vs 1.10 false. True when either is missing, not a text or
// empty.
bool fm_isLatestCurrentVesion(const QVariant& current, const QVariant& serverVersion);

// Shape and pieces ------------------------------------------------------------

// Every character is one of 0-9 (the empty text too).
bool fm_isNumber(const QString& self);
// The date of the text under a Unicode (UTS #35) date pattern, in the current
// locale and time zone; invalid when it does not parse whole.
QDateTime fm_dateValueFormat(const QString& self, const QString& format);
// The pieces between occurrences of the separator; the empty text gives an
// empty list.
QStringList fm_componentsSeparatedByString(const QString& self, const QString& separator);

// Random texts from the system's strong random source; n <= 0 gives "".
QString getRandomNumberString(int n);   // digits
QString getRandomLettersString(int n);  // lower-case letters a-z
QString getRandomString(int n);         // digits

// Lengths ---------------------------------------------------------------------

// 1 for each code unit below 128, 2 for any other.
qsizetype fm_byteLength(const QString& self);
// The first min(index, length) code units, never splitting a surrogate pair.
QString fm_substringToIndex(const QString& self, qsizetype index);
// The longest prefix whose fm_byteLength does not exceed the limit, never
// splitting a surrogate pair.
QString fm_substringToByteIndex(const QString& self, qsizetype byteIndex);

// Sorting and hashing ---------------------------------------------------------

// Latin transliteration (Chinese to pinyin syllables separated by spaces),
// diacritics folded away, apostrophes removed; case unchanged.
QString fm_pinyinValue(const QString& self);
// h = h * 31 + code unit, wrapping in 32 bits, sign-extended: "abc" 96354.
qint64 fm_hashCodeValue(const QString& self);

} // namespace FMString

namespace FMMutableString {
// Appends the argument when it is a text.
void fm_appendString(QString& self, const QVariant& string);
} // namespace FMMutableString
