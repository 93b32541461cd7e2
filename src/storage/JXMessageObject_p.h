#pragma once

// Value conversions shared by the record's JSON form and its wire and
// history mappings. Internal to the message record.

#include <QVariant>

class JXMessageObject;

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

// A message's file name as it crosses the wire, either way. For a message
// that carries a file (JXMessageTypes::carriesFile) it is a display name
// only: an http(s) address stays as it is, anything else becomes its last
// path component made safe (FMSafeName), never a path of the sender's
// desktop or of this one. Other types' names (room ids, meeting numbers,
// addresses) are no file names and pass unchanged.
QString wireFileName(qint64 type, const QString& name);

// The largest side, in points, a picture's or video's stored size may have.
inline constexpr double kMaxPictureSide = 100000;

// What a record read from the wire or from the server's history holds before
// anything computes with it: its file name as wireFileName gives it, and a
// picture's, sticker's or video's size a finite number within
// 0…kMaxPictureSide (anything else is 0: no size, until the loaded
// picture's own size repairs it).
void takeReceived(JXMessageObject& r);

} // namespace JXMessageValues
