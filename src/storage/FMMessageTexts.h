#pragma once

#include <QString>
#include <QStringList>

// Pieces shared by the texts made from messages: notice lines, previews and
// the last-chat previews of the contacts model. Words come from
// JXConstant::LocalizedWithStr.
namespace FMMessageTexts {

// The localised text of a key.
QString L(const QString& key);
// A format filled like the printf "%@": each "%@" takes the next argument
// ("%1$@" the first), "%%" is one "%"; a missing argument is the empty text.
QString format(const QString& format, const QStringList& args);
// The key localised first, then filled.
QString Lf(const QString& key, const QStringList& args);

// The number a text starts with (white space, sign, digits); 0 when it does
// not start with one.
qint64 leadingInteger(const QString& text);
double leadingDouble(const QString& text);

// Mentioned ids travel as one text, separated by spaces (commas accepted).
// true when `id` is one of them exactly: an id that merely contains it is not.
bool listsId(const QString& ids, const QString& id);

// The lifetime of messages in days as its period text (forever, one hour,
// day, week, month, quarter, else year).
QString periodText(double days);
// The message-expiry sentence: the group one, else this account's or the
// other party's (the never-destroy sentences for days not above 0).
QString expiryText(double days, bool isGroup, bool isMine);
// End of a mute: a time number (seconds, or milliseconds) as "MM-dd HH:mm".
QString muteEndText(qint64 time);

} // namespace FMMessageTexts
