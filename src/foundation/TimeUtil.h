#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>

// Texts of times and durations: relative labels, fixed date forms and call
// lengths. Times are seconds since 1970; calendar work is Gregorian in the
// current time zone, words come from JXConstant::LocalizedWithStr.
class TimeUtil {
public:
    struct Components {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        int weekday = 0;     // 1 Sunday .. 7 Saturday
        int weekOfMonth = 0; // by the locale's first weekday
    };

    // The time zone and locale the texts use. Tests set them; an empty zone
    // id or an empty locale name restores the system's. The time is the
    // process clock's (JXTimerSource::shared()).
    static void setTimeZoneId(const QByteArray& ianaId);
    static void setLocaleName(const QString& name);
    static double now();
    static QByteArray timeZoneId();
    static QString localeName();

    static QString formatDate(const QDateTime& date, const QString& format);
    static QString getTimeStrStyle1(qint64 time);
    static QString getShortTimeStr(double time);
    static QString getTimeShort1(qint64 duration);
    static QString getTimeShort(qint64 duration);
    static QString getTimeStr(qint64 time);
    static QString getTimeStrStyle2(qint64 time);
    static QString getTimeStr1(qint64 time);
    static QString getTimeStr1Short(qint64 time);
    static QString getDateStr(qint64 time);
    static QString getMDStr(qint64 time);
    static Components getComponent(qint64 time);
    // Parses the whole text with the pattern ("yyyy-MM-dd" when empty); an
    // invalid date when it does not match.
    static QDateTime dateFromString(const QString& text, const QString& format = QString());
    // Parses with the pattern ("yyyy-MM-dd HH:mm:ss" when empty) and formats
    // again; a null text when it does not parse.
    static QString formatDateFromStr(const QString& text, const QString& format = QString());
    // Days in the month (1..12) of the year; 0 for another month number.
    static int dayCountForMonth(int month, int year);
    static bool isLeapYear(int year);

    // Components of a date (not a time number) in the current zone.
    static Components componentsOfDate(const QDateTime& date);
};
