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

// While one lives on this thread (the outermost counts), the record's JSON
// form remembers its date texts by second: a history import turns the same
// few times into local date texts thousands of times. The local zone is
// taken as fixed meanwhile.
class DateTextMemo {
public:
    DateTextMemo();
    ~DateTextMemo();
    DateTextMemo(const DateTextMemo&) = delete;
    DateTextMemo& operator=(const DateTextMemo&) = delete;

private:
    bool m_owner;
};

// The signed-in account's id and nickname (FMAccount); empty when nobody is
// signed in.
QString myUserId();
QString myUserNickname();

} // namespace JXMessageValues
