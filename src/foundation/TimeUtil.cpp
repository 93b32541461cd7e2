/*
 * Turns times in seconds since 1970 into display text, and reads text back into dates. The zone
 * and locale sit in one mutex-guarded record that any thread may set. ICU calendars and formatters
 * are built from it anew for each call, so a change shows in the next text and no ICU object is
 * shared between threads. The elapsed-time labels first choose a band by seconds, then let
 * calendar days decide between today, yesterday and the day before. The fixed forms print numeric
 * components or go through an ICU pattern.
 */
#include "foundation/TimeUtil.h"

#include "foundation/FMDate.h"
#include "foundation/JXConstant.h"
#include "foundation/JXTimerSource.h"

#include <QLocale>
#include <QTimeZone>

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

struct Settings {
    std::mutex mutex;
    QByteArray zoneId;
    QString localeName;
};

Settings& settings() {
    // Never deleted, so a thread or static destructor still running at exit finds the mutex alive.
    static Settings* s = new Settings; // lives for the process
    return *s;
}

// Both sides hold UTF-16, so the units are copied by length with no conversion.
icu::UnicodeString toIcu(const QString& s) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

icu::Locale currentLocale() {
    return icu::Locale(TimeUtil::localeName().toUtf8().constData());
}

// The caller owns the zone and passes it to an ICU object that adopts it. ICU answers an unknown
// id with a GMT zone, not with null.
icu::TimeZone* createZone() {
    const QByteArray id = TimeUtil::timeZoneId();
    if (id.isEmpty()) return icu::TimeZone::createDefault();
    return icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.constData()));
}

std::unique_ptr<icu::Calendar> createCalendar() {
    UErrorCode status = U_ZERO_ERROR;
    // The calendar adopts the zone, so the raw pointer is not deleted here.
    auto cal = std::make_unique<icu::GregorianCalendar>(createZone(), currentLocale(), status);
    if (U_FAILURE(status)) return nullptr;
    return cal;
}

TimeUtil::Components componentsAt(icu::Calendar& cal, UDate ms) {
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(ms, status);
    TimeUtil::Components c;
    c.year = cal.get(UCAL_EXTENDED_YEAR, status);
    // ICU counts months from 0: January's 0 becomes 1.
    c.month = cal.get(UCAL_MONTH, status) + 1;
    c.day = cal.get(UCAL_DATE, status);
    c.hour = cal.get(UCAL_HOUR_OF_DAY, status);
    c.minute = cal.get(UCAL_MINUTE, status);
    c.second = cal.get(UCAL_SECOND, status);
    c.weekday = cal.get(UCAL_DAY_OF_WEEK, status);
    c.weekOfMonth = cal.get(UCAL_WEEK_OF_MONTH, status);
    return c;
}

bool sameDay(const TimeUtil::Components& a, const TimeUtil::Components& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

// The calendar date `daysBack` days before the day of `ms`.
TimeUtil::Components dayBefore(icu::Calendar& cal, UDate ms, int daysBack) {
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(ms, status);
    // Steps back by calendar date, not by 24 hours of milliseconds, so a day of 23 or 25 hours
    // still counts as one. One day back from 1 March 2023 is 28 February.
    cal.add(UCAL_DATE, -daysBack, status);
    return componentsAt(cal, cal.getTime(status));
}

UDate msOf(double time) {
    const QDateTime d = FMDate::fm_dateWithTimeIntervalSince1970(time);
    // An invalid date becomes 0, the start of 1970, so the labels still have a day to compare.
    return d.isValid() ? UDate(d.toMSecsSinceEpoch()) : 0;
}

QString L(const char* key) {
    return JXConstant::sharedInstance()->LocalizedWithStr(QString::fromLatin1(key));
}

bool isEnglish() {
    return JXConstant::sharedInstance()->sysLanguage() == QLatin1String("en");
}

QString hm(int hour, int minute) { // "%d:%02d"
    return QString::asprintf("%d:%02d", hour, minute);
}

QString mdhm(const TimeUtil::Components& c) { // "%02d-%02d %d:%02d"
    return QString::asprintf("%02d-%02d %d:%02d", c.month, c.day, c.hour, c.minute);
}

std::unique_ptr<icu::SimpleDateFormat> createFormatter(const QString& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    auto fmt = std::make_unique<icu::SimpleDateFormat>(toIcu(pattern), currentLocale(), status);
    if (U_FAILURE(status)) return nullptr;
    auto cal = createCalendar();
    if (!cal) return nullptr;
    fmt->adoptCalendar(cal.release());
    // Leniency is kept in the calendar, so this must follow adoptCalendar. Strict parsing refuses
    // 30 February instead of rolling it into March.
    fmt->setLenient(false);
    return fmt;
}

} // namespace

void TimeUtil::setTimeZoneId(const QByteArray& ianaId) {
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().zoneId = ianaId;
}

void TimeUtil::setLocaleName(const QString& name) {
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().localeName = name;
}

double TimeUtil::now() { return JXTimerSource::shared()->now(); }

QByteArray TimeUtil::timeZoneId() {
    std::lock_guard<std::mutex> lock(settings().mutex);
    return settings().zoneId;
}

QString TimeUtil::localeName() {
    {
        // The lock covers only the read of the stored name and ends before the system's locale is
        // asked.
        std::lock_guard<std::mutex> lock(settings().mutex);
        if (!settings().localeName.isEmpty()) return settings().localeName;
    }
    return QLocale::system().name();
}

QString TimeUtil::formatDate(const QDateTime& date, const QString& format) {
    if (!date.isValid()) return QStringLiteral("");
    auto fmt = createFormatter(format);
    if (!fmt) return QStringLiteral("");
    icu::UnicodeString out;
    fmt->format(UDate(date.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

TimeUtil::Components TimeUtil::componentsOfDate(const QDateTime& date) {
    auto cal = createCalendar();
    // Without a calendar or a valid date all fields stay 0, which getTimeStr1 prints as 0000-00-00
    // 00:00.
    if (!cal || !date.isValid()) return {};
    return componentsAt(*cal, UDate(date.toMSecsSinceEpoch()));
}

TimeUtil::Components TimeUtil::getComponent(qint64 time) {
    return componentsOfDate(FMDate::fm_dateWithTimeIntervalSince1970(double(time)));
}

QString TimeUtil::getTimeStrStyle1(qint64 time) {
    const double nowSeconds = now();
    const qint64 elapsed = static_cast<qint64>(std::trunc(nowSeconds)) - time;
    // A time in the future makes the difference negative and gets this label too.
    if (elapsed < 60) return L("TimeUtil_Utill");
    if (elapsed < 1800) {
        // Whole minutes, rounded down: 1799 seconds give 29.
        const qint64 m = elapsed / 60;
        // English says "5 min ago", as the list's own times do.
        if (isEnglish()) return QStringLiteral("%1 %2").arg(QString::number(m), L("JX_Min"));
        return QStringLiteral("%1 %2%3").arg(QString::number(m), L("JX_Min"), L("JX_Before"));
    }
    auto cal = createCalendar();
    if (!cal) return QStringLiteral("");
    const UDate nowMs = nowSeconds * 1000.0;
    const Components date = componentsAt(*cal, msOf(double(time)));
    const Components today = componentsAt(*cal, nowMs);
    auto labelled = [&](const char* key) { return L(key) + QLatin1Char(' ') + hm(date.hour, date.minute); };
    // Less than 24 hours ago can still be the day before: at 10:00, a time 20 hours back was 14:00
    // yesterday.
    if (elapsed < 86400)
        return sameDay(date, today) ? hm(date.hour, date.minute) : labelled("YESTERDAY");
    // From 24 to 48 hours back spans two dates. At 10:00 on Wednesday, 30 hours back is Tuesday
    // 04:00, yesterday; 40 hours back is Monday 18:00, the day before that.
    if (elapsed < 172800)
        return sameDay(date, dayBefore(*cal, nowMs, 1)) ? labelled("YESTERDAY") : labelled("BEFORE_YESTERDAY");
    // The same split one day further: at 10:00 on Wednesday, 50 hours back is still Monday, but 60
    // hours back is Sunday and gets the month and day.
    if (elapsed < 259200)
        return sameDay(date, dayBefore(*cal, nowMs, 2)) ? labelled("BEFORE_YESTERDAY") : mdhm(date);
    // The year is printed only from three days back on, so a time on 31 December seen on 1 January
    // keeps its day label.
    if (date.year == today.year) return mdhm(date);
    return QString::asprintf("%d-%d-%d", date.year, date.month, date.day);
}

QString TimeUtil::getShortTimeStr(double time) {
    const double nowSeconds = now();
    const double elapsed = nowSeconds - time;
    // NaN fails every comparison and would fall through all the bands below, so it is caught here.
    if (std::isnan(elapsed) || elapsed < 60) return L("TimeUtil_Utill");
    if (elapsed < 1800) {
        char minutes[64];
        // Rounds to the nearest minute, unlike getTimeStrStyle1: 1790 seconds give 30 here and 29
        // there.
        std::snprintf(minutes, sizeof minutes, "%.0lf", elapsed / 60.0);
        const QString m = QString::fromLatin1(minutes);
        if (isEnglish()) return QStringLiteral("%1 %2").arg(m, L("JX_Min"));
        return QStringLiteral("%1 %2%3").arg(m, L("JX_Min"), L("JX_Before"));
    }
    auto cal = createCalendar();
    if (!cal) return QStringLiteral("");
    const UDate nowMs = nowSeconds * 1000.0;
    const Components date = componentsAt(*cal, msOf(time));
    const Components today = componentsAt(*cal, nowMs);
    // The hour is padded here, 03-05 09:07, where mdhm gives 03-05 9:07. The day words below stand
    // without a time.
    const QString full = QString::asprintf("%02d-%02d %02d:%02d", date.month, date.day, date.hour, date.minute);
    if (elapsed < 86400)
        return sameDay(date, today) ? QString::asprintf("%d:%02d", date.hour, date.minute) : L("YESTERDAY");
    if (elapsed < 172800)
        return sameDay(date, dayBefore(*cal, nowMs, 1)) ? L("YESTERDAY") : L("BEFORE_YESTERDAY");
    if (elapsed < 259200)
        return sameDay(date, dayBefore(*cal, nowMs, 2)) ? L("BEFORE_YESTERDAY") : full;
    if (date.year == today.year) return full;
    return QString::asprintf("%04d-%02d-%02d", date.year, date.month, date.day);
}

// Hours appear only from 3600 seconds on: 125 gives 02:05 and 3725 gives 01:02:05. A negative
// duration counts as 0.
QString TimeUtil::getTimeShort1(qint64 duration) {
    const qint64 d = duration < 0 ? 0 : duration;
    if (d < 3600) return QString::asprintf("%.2lld:%.2lld", d / 60, d % 60);
    return QString::asprintf("%.2lld:%.2lld:%.2lld", d / 3600, (d % 3600) / 60, d % 60);
}

// Minutes run on past 59 instead of turning into hours: 3725 gives 62:05.
QString TimeUtil::getTimeShort(qint64 duration) {
    const qint64 d = duration < 0 ? 0 : duration;
    return QString::asprintf("%.2lld:%.2lld", d / 60, d % 60);
}

QString TimeUtil::getTimeStr(qint64 time) {
    qint64 e = static_cast<qint64>(std::trunc(now())) - time;
    // A time in the future reads as "0 seconds ago".
    if (e < 0) e = 0;
    auto text = [](qint64 n, const char* word) { return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(word)); };
    if (e <= 59) return text(e, e == 1 ? "second ago" : "seconds ago");
    // The singular is chosen by seconds, below two whole units: 119 / 60 is 1, "1 minute ago", and
    // 120 gives "2 minutes ago". The longer units follow the same pattern.
    if (e <= 3599) return text(e / 60, e < 120 ? "minute ago" : "minutes ago");
    if (e <= 86399) return text(e / 3600, e < 7200 ? "hour ago" : "hours ago");
    if (e <= 604799) return text(e / 86400, e < 172800 ? "day ago" : "days ago");
    if (e <= 2419199) return text(e / 604800, e < 1209600 ? "week ago" : "weeks ago");

    // From 28 days (2419200 seconds) on, the text is the locale's short date and time.
    const QDateTime date = FMDate::fm_dateWithTimeIntervalSince1970(double(time));
    if (!date.isValid()) return QStringLiteral("");
    // A formatter per call: the zone and locale can change, and callers may
    // sit on different threads.
    std::unique_ptr<icu::DateFormat> fmt(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort, currentLocale()));
    if (!fmt) return QStringLiteral("");
    // The formatter starts with the system's zone; this replaces it with the configured one and
    // takes ownership of it.
    fmt->adoptTimeZone(createZone());
    icu::UnicodeString out;
    fmt->format(UDate(date.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

QString TimeUtil::getTimeStrStyle2(qint64 time) {
    auto cal = createCalendar();
    if (!cal) return QStringLiteral("");
    const Components date = componentsAt(*cal, msOf(double(time)));
    const Components today = componentsAt(*cal, now() * 1000.0);
    if (sameDay(date, today))
        return QString::asprintf(date.hour < 12 ? "%d:%02da.m" : "%d:%02dp.m", date.hour, date.minute);
    // Weeks are numbered within a month, so year and month must match as well. On Wednesday 1
    // March 2023, the Tuesday before is in February and reads 2:28, not its weekday.
    if (date.year == today.year && date.month == today.month && date.weekOfMonth == today.weekOfMonth) {
        static const char* const names[] = {"TimeUtil_Sun", "TimeUtil_Mon", "TimeUtil_Tue", "TimeUtil_Wed",
                                            "TimeUtil_Thu", "TimeUtil_Fri", "TimeUtil_Sat"};
        // ICU's weekdays start at 1 for Sunday while the array starts at 0; the range check keeps
        // the index inside it.
        const QString day = (date.weekday >= 1 && date.weekday <= 7) ? L(names[date.weekday - 1]) : QString();
        return day + QString::asprintf(" %d:%02d", date.hour, date.minute);
    }
    if (date.year == today.year) return QString::asprintf("%d:%d", date.month, date.day);
    return QString::asprintf("%d:%d:%d", date.year, date.month, date.day);
}

QString TimeUtil::getTimeStr1(qint64 time) {
    const Components c = getComponent(time);
    return QString::asprintf("%04d-%02d-%02d %02d:%02d", c.year, c.month, c.day, c.hour, c.minute);
}

QString TimeUtil::getTimeStr1Short(qint64 time) {
    const Components c = getComponent(time);
    return QString::asprintf("%04d-%02d-%02d", c.year, c.month, c.day);
}

QString TimeUtil::getDateStr(qint64 time) {
    return formatDate(FMDate::fm_dateWithTimeIntervalSince1970(double(time)), QStringLiteral("yyyy-MM-dd"));
}

QString TimeUtil::getMDStr(qint64 time) {
    const Components c = getComponent(time);
    return QString::number(c.month) + L("JX_Month") + QString::number(c.day) + L("JX_Day1");
}

QDateTime TimeUtil::dateFromString(const QString& text, const QString& format) {
    auto fmt = createFormatter(format.isEmpty() ? QStringLiteral("yyyy-MM-dd") : format);
    if (!fmt || text.isEmpty()) return {};
    const icu::UnicodeString input = toIcu(text);
    icu::ParsePosition pos(0);
    const UDate ms = fmt->parse(input, pos);
    // The whole text must be used up: a valid date with anything after it is refused.
    if (pos.getErrorIndex() >= 0 || pos.getIndex() != input.length()) return {};
    // The text was read in the current zone; only the resulting instant is carried as UTC.
    // Midnight on 5 March at UTC+8 is held as 16:00 on 4 March.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
}

QString TimeUtil::formatDateFromStr(const QString& text, const QString& format) {
    const QString pattern = format.isEmpty() ? QStringLiteral("yyyy-MM-dd HH:mm:ss") : format;
    const QDateTime date = dateFromString(text, pattern);
    if (!date.isValid()) return {};
    // The same pattern and zone serve both directions, so the round trip keeps the date and
    // rewrites it in the pattern's form.
    return formatDate(date, pattern);
}

int TimeUtil::dayCountForMonth(int month, int year) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    if (month == 2 && isLeapYear(year)) return 29;
    return days[month - 1];
}

bool TimeUtil::isLeapYear(int year) {
    // A century year is leap only when divisible by 400: 2000 is, 1900 is not.
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}
