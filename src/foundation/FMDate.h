#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

// Date helpers. A "date" is a QDateTime in UTC; printing applies the current
// time zone (TimeUtil::timeZoneId()).
namespace FMDate {
// The one conversion of a received time number into a date: from 1e12 to
// 9999999999999 inclusive it is milliseconds, otherwise seconds. Not-a-number,
// infinities and values beyond the representable range give an invalid date.
QDateTime fm_dateWithTimeIntervalSince1970(double interval);
// The date formatted with a date pattern (Unicode TR35, as "yyyy-MM-dd HH:mm")
// in the current locale and time zone; "" for an invalid date.
QString fm_stringValueWithFormat(const QDateTime& date, const QString& pattern);
// Seconds to whole milliseconds for the wire and the MACs: the largest m whose
// m / 1000 does not pass the value. A millisecond time read as seconds is not
// exact in binary (1700000000.123 is 1700000000.12299...), so the plain product
// can fall one short; this gives back every time that came in as milliseconds.
qint64 fm_millisecondsFromSeconds(double seconds);
// Seconds of a received time number, by the same rule as above (1e12 to
// 9999999999999 are milliseconds); any other value is returned unchanged.
double fm_secondsFromTimeNumber(double value);
// A loose server date as seconds since 1970 (a real): from a number
// (milliseconds or seconds), a numeric text or a date; invalid otherwise.
QVariant fm_dateSeconds(const QVariant& value);
} // namespace FMDate
