#pragma once

#include <QDateTime>
#include <QString>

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
} // namespace FMDate
