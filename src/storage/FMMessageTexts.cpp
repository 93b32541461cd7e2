/*
 * Builds display texts from localised words and values, and reads numbers and ids leniently out of
 * text. Lf localises a key with L and hands the result to format; expiryText gets its wording from
 * periodText and fills it in the same way. Nothing is kept between calls except compiled patterns,
 * so the functions can be called in any order.
 */
#include "storage/FMMessageTexts.h"

#include "foundation/FMDate.h"
#include "foundation/JXConstant.h"
#include "foundation/TimeUtil.h"

#include <QRegularExpression>
#include <limits>

namespace FMMessageTexts {

QString L(const QString& key) {
    return JXConstant::sharedInstance()->LocalizedWithStr(key);
}

// Works in one pass from left to right. Argument text goes straight to the output and is not
// scanned again, so a "%@" inside an argument stays as it is.
QString format(const QString& fmt, const QStringList& args) {
    QString out;
    out.reserve(fmt.size() + 32);
    qsizetype next = 0;
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        const QChar c = fmt.at(i);
        // A "%" at the very end has no following character to look at and is copied as plain text.
        if (c != QLatin1Char('%') || i + 1 >= fmt.size()) {
            out += c;
            continue;
        }
        const QChar d = fmt.at(i + 1);
        if (d == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
        } else if (d == QLatin1Char('@')) {
            if (next < args.size()) out += args.at(next);
            ++next;
            ++i;
        } else if (d.isDigit()) {
            // "%2$@": a positional argument
            qsizetype j = i + 1;
            int n = 0;
            while (j < fmt.size() && fmt.at(j).isDigit()) n = n * 10 + fmt.at(j++).digitValue();
            if (j + 1 < fmt.size() && fmt.at(j) == QLatin1Char('$') && fmt.at(j + 1) == QLatin1Char('@') && n >= 1) {
                // A positional argument leaves next alone: "%2$@ %@" with {a, b} gives "b a".
                if (n - 1 < args.size()) out += args.at(n - 1);
                // Leaves i on the "@", so the loop's own step moves past the whole placeholder.
                i = j + 1;
            } else {
                // Not a positional argument: just the "%" is copied and the digits follow as
                // ordinary characters, so "%5d" comes out unchanged.
                out += c;
            }
        } else {
            out += c;
        }
    }
    return out;
}

QString Lf(const QString& key, const QStringList& args) {
    return format(L(key), args);
}

namespace {
// The numeric prefix of a text, as the lenient number readers take it.
QString numericPrefix(const QString& text, bool allowFraction) {
    static const QRegularExpression integer(QStringLiteral("^\\s*([+-]?\\d+)"));
    // The exponent counts only when complete: "1.5e3x" yields "1.5e3", while "2e" yields "2".
    static const QRegularExpression real(QStringLiteral("^\\s*([+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?)"));
    const auto m = (allowFraction ? real : integer).match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}
} // namespace

qint64 leadingInteger(const QString& text) {
    const QString digits = numericPrefix(text, false);
    if (digits.isEmpty()) return 0;
    bool ok = false;
    const qint64 v = digits.toLongLong(&ok);
    if (ok) return v;
    // The prefix is known to be a sign and digits, so a failed conversion means it is out of
    // range. The result is then the nearest limit: "-99999999999999999999" gives the smallest
    // qint64.
    return digits.startsWith(QLatin1Char('-')) ? std::numeric_limits<qint64>::min()
                                               : std::numeric_limits<qint64>::max();
}

double leadingDouble(const QString& text) {
    const QString number = numericPrefix(text, true);
    return number.isEmpty() ? 0.0 : number.toDouble();
}

bool listsId(const QString& ids, const QString& id) {
    if (ids.isEmpty() || id.isEmpty()) return false;
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    // Whole parts are compared: "12, 34" splits into "12" and "34", so the id "1" is not found.
    for (const QString& part : ids.split(separators, Qt::SkipEmptyParts))
        if (part == id) return true;
    return false;
}

QString periodText(double days) {
    if (days <= 0) return L(QStringLiteral("JX_Forever"));
    // The comparison is exact: one hour is written as 0.04, and a computed 1.0 / 24 (about 0.0417)
    // would fall through to the year text.
    if (days == 0.04) return L(QStringLiteral("JX_OneHour"));
    if (days == 1) return L(QStringLiteral("JX_OneDay"));
    if (days == 7) return L(QStringLiteral("JX_OneWeeks"));
    if (days == 30) return L(QStringLiteral("JX_OneMonth"));
    if (days == 90) return L(QStringLiteral("JX_OneQuarter"));
    return L(QStringLiteral("JX_OneYear"));
}

QString expiryText(double days, bool isGroup, bool isMine) {
    const QString period = periodText(days);
    if (isGroup) return L(QStringLiteral("JX_GroupManagerSetMsgDelTime")) + period;
    if (isMine) {
        if (days <= 0) return L(QStringLiteral("你设置了消息过期销毁时长为永不销毁"));
        // The period is passed twice because each "%@" takes its own argument.
        return Lf(QStringLiteral("你设置了消息过期销毁时长为%@，%@后你发送的消息将自动销毁"), {period, period});
    }
    if (days <= 0) return L(QStringLiteral("对方设置了消息过期销毁时长为永不销毁"));
    return Lf(QStringLiteral("对方设置了消息过期销毁时长为%@，%@后对方发送的消息将自动销毁"), {period, period});
}

QString muteEndText(qint64 time) {
    return TimeUtil::formatDate(FMDate::fm_dateWithTimeIntervalSince1970(double(time)), QStringLiteral("MM-dd HH:mm"));
}

} // namespace FMMessageTexts
