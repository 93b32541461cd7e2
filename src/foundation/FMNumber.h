#pragma once

#include <QString>
#include <QVariant>

// Helpers on numbers. A number is a QVariant holding an integer, unsigned
// integer, floating-point or boolean value; anything else is "not a number".
namespace FMNumber {

// The number in the current locale's decimal style (grouping separators
// included) with at most maxFractionDigits fraction digits; empty when the
// argument is not a number.
QString fm_stringValueMaxFractionDigits(const QVariant& self, quint64 maxFractionDigits);
// The same with at most 8 fraction digits.
QString fm_stringValue(const QVariant& self);
// A loose server value as a number: a number (a boolean as 1/0) stays a
// number, a whole real becomes an integer, a numeric text its number;
// anything else is invalid.
QVariant fm_numberObject(const QVariant& value);

} // namespace FMNumber

// Sign tests of a decimal number: a number as above, or a decimal text
// ("-0.50", "1e3") compared exactly. Not a number (or unreadable text): all
// three answer false.
namespace FMDecimalNumber {

bool fm_isPlus(const QVariant& self);
bool fm_isMinus(const QVariant& self);
bool fm_isZero(const QVariant& self);

} // namespace FMDecimalNumber
