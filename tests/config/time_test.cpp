/*
 * Checks how time stamps become dates, labels and durations, and how texts are parsed back.
 * TimeTextTest pins what the results depend on: zone, locale and language in SetUp, and the
 * current time through setNow. Time stamps are built with at() from wall-clock times, so the
 * tables can be read as local dates. Tests that need another zone or language switch it in their
 * own body. Most edges are tested in pairs, one value on each side.
 */
#include "config_test_support.h"

#include "foundation/FMDate.h"
#include "support/ManualClock.h"

#include <QTimeZone>

#include <cmath>

namespace {

// Seconds since 1970 of a wall-clock time in the zone.
qint64 at(const char* zone, int y, int mo, int d, int h, int mi, int s = 0) {
    // The zone decides the result: 1 January 1970 08:00 in Asia/Shanghai gives 0, as that zone is
    // eight hours ahead of UTC.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone(zone)).toSecsSinceEpoch();
}

class TimeTextTest : public ConfigTest {
protected:
    // The base class sets up first, so the zone, locale and language chosen here are the ones in
    // force when a test body starts.
    void SetUp() override {
        ConfigTest::SetUp();
        TimeUtil::setTimeZoneId("Asia/Shanghai");
        TimeUtil::setLocaleName(QStringLiteral("en_US"));
        constantsIn(QStringLiteral("zh"));
    }
    void setNow(qint64 seconds, double fraction = 0) {
        const double now = double(seconds) + fraction;
        // The time is captured by value, so the clock stands still until the next setNow, however
        // long a test takes.
        quibtest::setWallTime([now] { return now; });
    }
};

} // namespace

TEST(FMDateTest, MillisecondRangeIsInclusive) {
    // From 1000000000000 to 9999999999999 the number counts as milliseconds, outside that as
    // seconds. So 1000000000000 is divided down to 1000000000 seconds, in September 2001, while
    // 1700000000.5 keeps its half second as 500 ms.
    const struct { double in; const char* iso; } cases[] = {
        {1000000000000.0, "2001-09-09T01:46:40.000Z"},
        {9999999999999.0, "2286-11-20T17:46:39.999Z"},
        {0, "1970-01-01T00:00:00.000Z"},
        {-1, "1969-12-31T23:59:59.000Z"},
        {1700000000.5, "2023-11-14T22:13:20.500Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FMDate::fm_dateWithTimeIntervalSince1970(c.in).toString(Qt::ISODateWithMs), QString::fromLatin1(c.iso))
            << c.in;
    EXPECT_EQ(FMDate::fm_dateWithTimeIntervalSince1970(999999999999.0).date().year(), 33658) << "just below: seconds";
    EXPECT_GT(FMDate::fm_dateWithTimeIntervalSince1970(10000000000000.0).date().year(), 300000) << "just above: seconds";
    // NaN, infinity and numbers too large for a 64-bit millisecond count give an invalid date
    // rather than a wrapped one.
    EXPECT_FALSE(FMDate::fm_dateWithTimeIntervalSince1970(std::nan("")).isValid());
    EXPECT_FALSE(FMDate::fm_dateWithTimeIntervalSince1970(INFINITY).isValid());
    EXPECT_FALSE(FMDate::fm_dateWithTimeIntervalSince1970(1e300).isValid());
}

TEST_F(TimeTextTest, PatternsApplyTheZone) {
    const QDateTime epoch = FMDate::fm_dateWithTimeIntervalSince1970(0);
    EXPECT_EQ(FMDate::fm_stringValueWithFormat(epoch, QStringLiteral("yyyy-MM-dd HH:mm")), QStringLiteral("1970-01-01 08:00"));
    EXPECT_EQ(TimeUtil::formatDate(epoch, QStringLiteral("MM月dd日 HH:mm")), QStringLiteral("01月01日 08:00"));
    // The same instant again: midnight UTC is 08:00 in Shanghai but 19:00 of the previous day in
    // New York, so the date changes too.
    TimeUtil::setTimeZoneId("America/New_York");
    EXPECT_EQ(TimeUtil::formatDate(epoch, QStringLiteral("yyyy-MM-dd HH:mm:ss")), QStringLiteral("1969-12-31 19:00:00"));
    EXPECT_EQ(TimeUtil::formatDate(QDateTime(), QStringLiteral("yyyy")), QStringLiteral(""));
    // Milliseconds print the same date as seconds.
    EXPECT_EQ(TimeUtil::getDateStr(1700000000000LL), TimeUtil::getDateStr(1700000000));
}

TEST_F(TimeTextTest, RelativeLabelBrackets) {
    const char* z = "Asia/Shanghai";
    // Below 60 s, or in the future, the label is "just now"; below 1800 s it is whole minutes cut
    // down, so 1799 s gives 29. After that the local calendar date decides, not the number of
    // hours: 22 h and 25 h back are both yesterday, and 70.5 h is still two days back while 71 h
    // can be three.
    const struct { qint64 now; qint64 time; const char* text; } cases[] = {
        {at(z, 2024, 3, 7, 9, 35), at(z, 2024, 3, 7, 9, 34, 1), "刚刚"},            // 59 s
        {at(z, 2024, 3, 7, 9, 35), at(z, 2024, 3, 7, 9, 40), "刚刚"},               // later than now
        {at(z, 2024, 3, 7, 9, 35), at(z, 2024, 3, 7, 9, 34), "1 分钟前"},           // 60 s
        {at(z, 2024, 3, 7, 9, 35), at(z, 2024, 3, 7, 9, 5, 1), "29 分钟前"},        // 1799 s
        {at(z, 2024, 3, 7, 9, 35), at(z, 2024, 3, 7, 9, 5), "9:05"},               // 1800 s, today
        {at(z, 2024, 3, 7, 0, 10), at(z, 2024, 3, 6, 23, 50), "20 分钟前"},
        {at(z, 2024, 3, 7, 0, 30), at(z, 2024, 3, 6, 23, 50), "昨天 23:50"},        // 40 min, other day
        {at(z, 2024, 3, 7, 8, 0), at(z, 2024, 3, 6, 10, 0), "昨天 10:00"},          // 22 h
        {at(z, 2024, 3, 7, 10, 0), at(z, 2024, 3, 6, 9, 0), "昨天 9:00"},           // 25 h
        {at(z, 2024, 3, 7, 10, 0), at(z, 2024, 3, 5, 9, 0), "前天 9:00"},           // 49 h
        {at(z, 2024, 3, 7, 23, 0), at(z, 2024, 3, 5, 22, 0), "前天 22:00"},         // 25 h, two days back
        {at(z, 2024, 3, 7, 23, 0), at(z, 2024, 3, 5, 0, 30), "前天 0:30"},          // 70.5 h
        {at(z, 2024, 3, 7, 8, 0), at(z, 2024, 3, 4, 9, 0), "03-04 9:00"},          // 71 h, three days back
        {at(z, 2024, 3, 7, 8, 0), at(z, 2024, 2, 1, 9, 5), "02-01 9:05"},          // same year
        {at(z, 2024, 3, 7, 8, 0), at(z, 2019, 3, 7, 9, 5), "2019-3-7"},            // earlier year
        {at(z, 2024, 1, 2, 8, 0), at(z, 2023, 12, 28, 9, 5), "2023-12-28"},
    };
    for (const auto& c : cases) {
        // Were the fraction counted and rounded, the 59 s case would become 59.9 s and turn into
        // one minute.
        setNow(c.now, 0.9); // the fraction of the current second is cut off
        EXPECT_EQ(TimeUtil::getTimeStrStyle1(c.time), QString::fromUtf8(c.text)) << c.text;
    }
}

TEST_F(TimeTextTest, RelativeLabelFollowsLocalDatesAcrossDaylightSaving) {
    TimeUtil::setTimeZoneId("America/New_York");
    const char* z = "America/New_York";
    // The night of 10 March 2024 is one hour short: 23.5 h span two dates.
    setNow(at(z, 2024, 3, 11, 0, 30));
    // Only 84600 s have passed, so dividing by 86400 would give zero days and call this today. The
    // count has to come from the two local dates.
    EXPECT_EQ(TimeUtil::getTimeStrStyle1(at(z, 2024, 3, 10, 0, 0)), QStringLiteral("昨天 0:00"));
}

TEST_F(TimeTextTest, RelativeLabelInEnglish) {
    // Changes the words only; the brackets and the hour without a leading zero stay as in Chinese.
    constantsIn(QStringLiteral("en"));
    const char* z = "Asia/Shanghai";
    setNow(at(z, 2024, 3, 7, 10, 0));
    EXPECT_EQ(TimeUtil::getTimeStrStyle1(at(z, 2024, 3, 7, 9, 55)), QStringLiteral("5 min ago"));
    EXPECT_EQ(TimeUtil::getTimeStrStyle1(at(z, 2024, 3, 6, 9, 0)), QStringLiteral("Yesterday 9:00"));
    EXPECT_EQ(TimeUtil::getTimeStrStyle1(at(z, 2024, 3, 7, 9, 59, 30)), QStringLiteral("Just now"));
}

TEST_F(TimeTextTest, ShortRelativeLabel) {
    const char* z = "Asia/Shanghai";
    const qint64 now = at(z, 2024, 3, 7, 10, 0);
    setNow(now);
    // Here minutes are rounded, unlike in the longer label, but 59.5 s still falls below the
    // one-minute limit. Yesterday and the day before carry no time. The hour is padded in the
    // dated form (09:05) and not in today's (9:05).
    const struct { double time; const char* text; } cases[] = {
        {double(now) - 59.5, "刚刚"},
        {double(now) - 100, "2 分钟前"},   // 1.67 minutes, rounded
        {double(now) - 60, "1 分钟前"},
        {double(at(z, 2024, 3, 7, 9, 5)), "9:05"},
        {double(at(z, 2024, 3, 6, 9, 0)), "昨天"},
        {double(at(z, 2024, 3, 5, 9, 0)), "前天"},
        {double(at(z, 2024, 3, 4, 11, 0)), "03-04 11:00"},
        {double(at(z, 2024, 2, 1, 9, 5)), "02-01 09:05"},
        {double(at(z, 2019, 3, 7, 9, 5)), "2019-03-07"},
    };
    for (const auto& c : cases) EXPECT_EQ(TimeUtil::getShortTimeStr(c.time), QString::fromUtf8(c.text)) << c.text;
}

TEST_F(TimeTextTest, Durations) {
    // The first form adds an hours field from 3600 s on, the second lets the minutes grow: 3725 s
    // is 1 h, 2 min and 5 s, so 01:02:05 or 62:05. Hours do not wrap at 24, and a negative length
    // shows as zero.
    const struct { qint64 seconds; const char* short1; const char* minutes; } cases[] = {
        {0, "00:00", "00:00"},       {59, "00:59", "00:59"},         {3599, "59:59", "59:59"},
        {3600, "01:00:00", "60:00"}, {3725, "01:02:05", "62:05"},    {-5, "00:00", "00:00"},
        {360000, "100:00:00", "6000:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimeUtil::getTimeShort1(c.seconds), QString::fromLatin1(c.short1)) << c.seconds;
        EXPECT_EQ(TimeUtil::getTimeShort(c.seconds), QString::fromLatin1(c.minutes)) << c.seconds;
    }
}

// This text stays English although SetUp chose the Chinese constants.
TEST_F(TimeTextTest, EnglishElapsedText) {
    const qint64 now = at("Asia/Shanghai", 2024, 3, 7, 10, 0);
    setNow(now);
    // The largest whole unit is taken and the rest dropped, with the singular for one. The last
    // case is one second short of four weeks (2419200 s), and a time in the future counts as zero
    // seconds.
    const struct { qint64 ago; const char* text; } cases[] = {
        {-30, "0 seconds ago"},   {0, "0 seconds ago"},      {1, "1 second ago"},     {59, "59 seconds ago"},
        {60, "1 minute ago"},     {119, "1 minute ago"},     {120, "2 minutes ago"},  {3599, "59 minutes ago"},
        {3600, "1 hour ago"},     {7200, "2 hours ago"},     {86399, "23 hours ago"}, {86400, "1 day ago"},
        {172800, "2 days ago"},   {604799, "6 days ago"},    {604800, "1 week ago"},  {1209600, "2 weeks ago"},
        {2419199, "3 weeks ago"},
    };
    for (const auto& c : cases) EXPECT_EQ(TimeUtil::getTimeStr(now - c.ago), QString::fromLatin1(c.text)) << c.ago;
    // Beyond four weeks: the locale's short date and time.
    const QString beyond = TimeUtil::getTimeStr(at("Asia/Shanghai", 2019, 3, 7, 9, 5));
    // Only the date and the clock digits are checked, because what stands between and after them
    // comes from the locale data.
    EXPECT_TRUE(beyond.startsWith(QStringLiteral("3/7/19"))) << beyond;
    EXPECT_TRUE(beyond.contains(QStringLiteral("9:05"))) << beyond;
}

TEST_F(TimeTextTest, WeekdayLabel) {
    const char* z = "Asia/Shanghai";
    setNow(at(z, 2024, 3, 13, 18, 0)); // a Wednesday; the week began on Sunday the 10th
    // Today shows the 24-hour time with the half of the day appended, and earlier days of the same
    // week show the weekday. Before Sunday only month and day remain, so the 9th, just four days
    // back, is already 3:9.
    const struct { qint64 time; const char* text; } cases[] = {
        {at(z, 2024, 3, 13, 9, 5), "9:05a.m"},
        {at(z, 2024, 3, 13, 14, 5), "14:05p.m"},
        {at(z, 2024, 3, 11, 9, 5), "周一 9:05"},
        {at(z, 2024, 3, 10, 23, 0), "周日 23:00"},
        {at(z, 2024, 3, 9, 9, 5), "3:9"},        // the Saturday before: another week
        {at(z, 2024, 1, 5, 9, 5), "1:5"},
        {at(z, 2019, 3, 7, 9, 5), "2019:3:7"},
    };
    for (const auto& c : cases) EXPECT_EQ(TimeUtil::getTimeStrStyle2(c.time), QString::fromUtf8(c.text)) << c.text;
}

TEST_F(TimeTextTest, FixedFormsAndComponents) {
    const qint64 t = at("Asia/Shanghai", 2024, 3, 7, 9, 5, 6);
    EXPECT_EQ(TimeUtil::getTimeStr1(t), QStringLiteral("2024-03-07 09:05"));
    EXPECT_EQ(TimeUtil::getTimeStr1Short(t), QStringLiteral("2024-03-07"));
    EXPECT_EQ(TimeUtil::getDateStr(t), QStringLiteral("2024-03-07"));
    EXPECT_EQ(TimeUtil::getMDStr(t), QStringLiteral("3月7日"));
    const TimeUtil::Components c = TimeUtil::getComponent(t * 1000); // milliseconds too
    // The weekday counts from Sunday as 1, so this Thursday is 5, where Qt's own dayOfWeek would
    // say 4.
    EXPECT_EQ(std::vector<int>({c.year, c.month, c.day, c.hour, c.minute, c.second, c.weekday}),
              std::vector<int>({2024, 3, 7, 9, 5, 6, 5}));
    constantsIn(QStringLiteral("en"));
    // The trailing space belongs to the English form.
    EXPECT_EQ(TimeUtil::getMDStr(t), QStringLiteral("3/7 "));
}

TEST_F(TimeTextTest, ParsingIsStrictAndWhole) {
    // Without a pattern the text is read as yyyy-MM-dd and means midnight in the set zone, not in
    // UTC.
    EXPECT_EQ(TimeUtil::dateFromString(QStringLiteral("2024-02-29")).toMSecsSinceEpoch(),
              at("Asia/Shanghai", 2024, 2, 29, 0, 0) * 1000);
    // 2023 has no 29 February; the date is refused, not moved on to 1 March.
    EXPECT_FALSE(TimeUtil::dateFromString(QStringLiteral("2023-02-29")).isValid());
    EXPECT_FALSE(TimeUtil::dateFromString(QStringLiteral("2024-02-29x")).isValid());
    EXPECT_FALSE(TimeUtil::dateFromString(QString()).isValid());
    EXPECT_TRUE(TimeUtil::dateFromString(QStringLiteral("07/03/2024"), QStringLiteral("dd/MM/yyyy")).isValid());
    EXPECT_EQ(TimeUtil::formatDateFromStr(QStringLiteral("2024-01-02 03:04:05")), QStringLiteral("2024-01-02 03:04:05"));
    // A text that cannot be read gives a null string, which a caller can tell from an empty one.
    EXPECT_TRUE(TimeUtil::formatDateFromStr(QStringLiteral("yesterday")).isNull());
}

TEST(TimeUtilCalendar, DaysInMonthAndLeapYears) {
    // Full centuries are leap years only when 400 divides them, hence 29 days for 2000 and 28 for
    // 1900. A month outside 1 to 12 gives 0 days.
    const struct { int month, year, days; } cases[] = {
        {2, 2000, 29}, {2, 2024, 29}, {2, 1900, 28}, {2, 2023, 28}, {1, 2023, 31},
        {4, 2023, 30}, {12, 2023, 31}, {0, 2023, 0}, {13, 2023, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(TimeUtil::dayCountForMonth(c.month, c.year), c.days) << c.month << "/" << c.year;
    EXPECT_TRUE(TimeUtil::isLeapYear(2000));
    EXPECT_FALSE(TimeUtil::isLeapYear(2100));
    EXPECT_TRUE(TimeUtil::isLeapYear(2024));
    EXPECT_FALSE(TimeUtil::isLeapYear(2023));
}
