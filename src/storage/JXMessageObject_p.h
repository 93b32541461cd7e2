#pragma once

// Value conversions shared by the record's JSON form and its wire and
// history mappings. Internal to the message record.

#include <QVariant>

namespace JXMessageValues {

// A loose value as a number: integral values as qint64, others as double;
// "true"/"yes" 1 and "false"/"no" 0; invalid when it denotes no number.
QVariant numberValue(const QVariant& v);

// Seconds of a received time number (FMDate::fm_dateWithTimeIntervalSince1970:
// 1e12..9999999999999 is milliseconds, else seconds), to the millisecond;
// 0 for a number that is no time.
double secondsFromTimeValue(double t);

// The signed-in account's id and nickname (FMAccount); empty when nobody is
// signed in.
QString myUserId();
QString myUserNickname();

} // namespace JXMessageValues
