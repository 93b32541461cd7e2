/*
 * Checks helpers for version numbers, hashes, pinyin, cutting and splitting texts, dates,
 * containers, number formatting and file sizes, mostly by tables of inputs and expected results.
 * Many take a QVariant, and a missing value or one of the wrong type must give a harmless default,
 * not an error. Lengths and cuts count UTF-16 units or a byte measure of the helper's own, never
 * splitting a surrogate pair. The number tests change ICU's default locale, which the whole
 * process shares, and put it back at the end.
 */
#include "foundation/FMCollection.h"
#include "foundation/FMNumber.h"
#include "foundation/FMString.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <unicode/locid.h>

using namespace FMString;

TEST(FMStringVersion, ComparesPartByPart) {
    struct Case { QVariant current; QVariant server; bool latest; };
    // Parts are compared as numbers from the left, with absent parts read as 0: in "1.9" against
    // "1.10" the 9 is less than 10, so the current version is older, while "1.2" equals "1.2.0".
    // If either side is empty, missing or not a text, the answer is true, so unknown versions
    // count as up to date.
    const Case cases[] = {
        {"1.2", "1.2.0", true},
        {"1.2.0", "1.2", true},
        {"1.9", "1.10", false},
        {"1.10", "1.9", true},
        {"2.0", "1.99.9", true},
        {"1.0.3", "1.0.10", false},
        {"1.0.10", "1.0.3", true},
        {"3.1.0", "3.1.0", true},
        {"1.2beta", "1.2", true},     // leading digits of a part
        {"1.x", "1.1", false},        // a part without digits is 0
        {"", "1.0", true},            // empty current version
        {"1.0", "", true},
        {QVariant(), "2.0", true},    // missing
        {"1.0", QVariant(2), true},   // not a text
        {"1.99999999999999999999", "1.2", true},  // saturates, never wraps
    };
    for (const auto& c : cases)
        EXPECT_EQ(fm_isLatestCurrentVesion(c.current, c.server), c.latest)
            << c.current.toString().toStdString() << " vs " << c.server.toString().toStdString();
}

TEST(FMStringHash, ThirtyOneMultiplierWrapsIn32Bits) {
    struct Case { QString text; qint64 hash; };
    // Each step multiplies the hash by 31 and adds the next UTF-16 unit. For "Aa" that is 65 * 31
    // + 97 = 2112, and for "BB" 66 * 31 + 66 = 2112, so equal hashes don't prove equal texts. The
    // result is a signed 32-bit value widened to 64 bits, so negative hashes stay negative.
    const Case cases[] = {
        {"", 0},
        {"a", 97},
        {"abc", 96354},
        {"hello world", 1794106052},
        {"Aa", 2112}, {"BB", 2112},                     // the classic collision
        {"5f4dcc3b5aa765d61d8327deb882cf99", -1699681494}, // a 32-character id: negative
        {QString::fromUtf8("中"), 20013},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fm_hashCodeValue(c.text), c.hash) << c.text.toStdString();
    EXPECT_EQ(fm_hashCodeValue(QString()), 0);
}

TEST(FMStringPinyin, TransliteratesWithIcuAndFoldsDiacritics) {
    struct Case { const char* in; const char* out; };
    // A blank separates two syllables, but none is put between a syllable and Latin text that
    // follows it directly, as "zhang sanabc" shows; the blank in "Hello shi jie" was already in
    // the input.
    const Case cases[] = {
        {"中文", "zhong wen"},
        {"西安", "xi an"},          // no apostrophe between syllables
        {"绿色", "lu se"},          // ü folded
        {"张三abc", "zhang sanabc"},
        {"Hello 世界", "Hello shi jie"}, // case of Latin text kept
        {"Ünïcödé", "Unicode"},
        {"O'Brien", "OBrien"},      // apostrophes removed
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fm_pinyinValue(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    // Null stays null; comparing with "" would not show this, since both compare equal.
    EXPECT_TRUE(fm_pinyinValue(QString()).isNull());
}

TEST(FMStringLengths, CountsCodeUnits) {
    const QString emoji = QString::fromUtf8("ab😀c"); // 😀 is two code units
    struct Case { QString text; qsizetype index; QString prefix; };
    // The emoji fills units 2 and 3 of "ab😀c", so index 3 falls between its halves and the cut
    // moves back to 2.
    const Case cases[] = {
        {"hello", 16, "hello"},    // index beyond the end: whole text
        {"hello", 3, "hel"},
        {"hello", 0, ""},
        {"hello", -2, ""},
        {emoji, 3, "ab"},          // would split the pair: cut before it
        {emoji, 4, QString::fromUtf8("ab😀")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fm_substringToIndex(c.text, c.index), c.prefix) << c.index;

    EXPECT_EQ(fm_byteLength(""), 0);
    // This is not the UTF-8 length, which would be 5. A character outside ASCII counts 2 for each
    // UTF-16 unit: 1 + 2 + 1 = 4 here, and 1 + 1 + 4 + 1 = 7 for the emoji text.
    EXPECT_EQ(fm_byteLength(QString::fromUtf8("a中b")), 4);
    EXPECT_EQ(fm_byteLength(emoji), 7);
    struct ByteCase { QString text; qsizetype limit; QString prefix; };
    // The limit uses the same measure as fm_byteLength: in "a中b" the second character ends at 3,
    // so a limit of 2 keeps only "a". With limit 4 the first half of the emoji would just fit, but
    // half a pair is dropped.
    const ByteCase byteCases[] = {
        {QString::fromUtf8("a中b"), 2, "a"},
        {QString::fromUtf8("a中b"), 3, QString::fromUtf8("a中")},
        {QString::fromUtf8("a中b"), 100, QString::fromUtf8("a中b")},
        {emoji, 4, "ab"},          // the pair needs 4: only half fits
        {emoji, 6, QString::fromUtf8("ab😀")},
        {"abc", 0, ""},
    };
    for (const auto& c : byteCases)
        EXPECT_EQ(fm_substringToByteIndex(c.text, c.limit), c.prefix) << c.limit;
}

TEST(FMStringPieces, SeparatesAndTestsDigits) {
    struct Case { QString text; QString sep; QStringList pieces; };
    // QString::split would give one empty piece for an empty text, so that case needs its own
    // handling to give an empty list.
    const Case cases[] = {
        {"", ",", {}},                         // empty text: no pieces at all
        {"a,b", ",", {"a", "b"}},
        {"a,,b", ",", {"a", "", "b"}},         // two separators in a row
        {"abc", ",", {"abc"}},
        {",a,", ",", {"", "a", ""}},
        {"a::b", "::", {"a", "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fm_componentsSeparatedByString(c.text, c.sep), c.pieces) << c.text.toStdString();

    struct DigitCase { QString text; bool number; };
    // Only the ASCII digits count, so signs, points and full-width digits fail. An empty text
    // passes and a null one does not, so a caller that needs at least one digit has to check for
    // that itself.
    const DigitCase digits[] = {{"0123", true}, {"", true}, {"12a", false}, {"-1", false},
                                {"1.5", false}, {QString::fromUtf8("１２"), false}};
    for (const auto& c : digits)
        EXPECT_EQ(fm_isNumber(c.text), c.number) << c.text.toStdString();
    EXPECT_FALSE(fm_isNumber(QString()));
}

TEST(FMStringRandom, ShapesOfRandomTexts) {
    struct Case { QString (*make)(int); const char* pattern; };
    // Despite its general name, getRandomString is held to digits only, like
    // getRandomNumberString.
    const Case cases[] = {{getRandomNumberString, "^[0-9]{4}$"},
                          {getRandomLettersString, "^[a-z]{4}$"},
                          {getRandomString, "^[0-9]{4}$"}};
    for (const auto& c : cases) {
        QSet<QString> seen;
        for (int i = 0; i < 50; ++i) {
            const QString s = c.make(4);
            EXPECT_TRUE(QRegularExpression(c.pattern).match(s).hasMatch()) << s.toStdString();
            seen.insert(s);
        }
        // 50 draws from 10,000 possible texts may repeat by chance, so the test asks for more than
        // 30 different ones, not for 50. A constant would leave just one.
        EXPECT_GT(seen.size(), 30); // not a constant
        EXPECT_EQ(c.make(0), "");
        EXPECT_EQ(c.make(-3), "");
    }
}

TEST(FMStringDate, ParsesUnicodePatternsWhole) {
    const QDateTime d = fm_dateValueFormat("2024-03-05 14:07:09", "yyyy-MM-dd HH:mm:ss");
    ASSERT_TRUE(d.isValid());
    // The pattern names no zone and the text is read as local time; comparing in local time keeps
    // the test independent of the machine's zone.
    const QDateTime local = d.toLocalTime();
    EXPECT_EQ(local.date(), QDate(2024, 3, 5));
    EXPECT_EQ(local.time(), QTime(14, 7, 9));
    EXPECT_EQ(fm_dateValueFormat("05/03/2024", "dd/MM/yyyy").toLocalTime().date(), QDate(2024, 3, 5));

    struct Bad { QString text; QString pattern; };
    // A lenient parser would roll month 13 and day 45 over into February 2025 instead of refusing
    // them. An empty text or pattern also gives an invalid date.
    const Bad bad[] = {{"2024-13-45", "yyyy-MM-dd"},     // out of range, not lenient
                       {"2024-03-05 junk", "yyyy-MM-dd"}, // not parsed whole
                       {"yesterday", "yyyy-MM-dd"},
                       {"", "yyyy"},
                       {"2024", ""}};
    for (const auto& c : bad)
        EXPECT_FALSE(fm_dateValueFormat(c.text, c.pattern).isValid()) << c.text.toStdString();
}

TEST(FMMutableHelpers, IgnoreMissingArguments) {
    QString s = "a";
    FMMutableString::fm_appendString(s, "b");
    FMMutableString::fm_appendString(s, QVariant());
    // The number is not turned into "5": anything but a text is ignored.
    FMMutableString::fm_appendString(s, QVariant(5));
    EXPECT_EQ(s, "ab");

    QVariantMap m{{"k", "old"}};
    FMMutableDictionary::setNotNullObject(m, QVariant(), "k");
    // A variant that holds a null QString is itself valid, yet it must count as missing too. An
    // empty but non-null text, as in the next call, is a real value and replaces the old one.
    FMMutableDictionary::setNotNullObject(m, QVariant(QString()), "k");
    EXPECT_EQ(m.value("k").toString(), "old"); // an earlier value stays
    FMMutableDictionary::setNotNullObject(m, "", "k");
    EXPECT_EQ(m.value("k").toString(), "");
    FMMutableDictionary::setNotNullObject(m, 7, "n");
    EXPECT_EQ(m.value("n").toInt(), 7);
}

TEST(FMCollections, JsonTexts) {
    const QVariantMap m{{"url", "http://x/y"}, {"n", 1}, {"list", QVariantList{1, "a"}}};
    // QVariantMap keeps its keys sorted, so the order in the text is fixed: list, n, url. Slashes
    // stay unescaped.
    EXPECT_EQ(FMDictionary::fm_stringValue(m), R"({"list":[1,"a"],"n":1,"url":"http://x/y"})");
    EXPECT_EQ(FMArray::fm_stringValue({1, "a", QVariantMap{{"b", true}}}), R"([1,"a",{"b":true}])");
    EXPECT_EQ(FMArray::fm_stringValue({}), "[]");

    const QString pretty = FMDictionary::descriptionWithLocale(m);
    EXPECT_TRUE(pretty.contains("\"url\": \"http://x/y\""));
    EXPECT_FALSE(pretty.contains("\\/"));
    EXPECT_TRUE(pretty.contains('\n'));

    // A value without a JSON form: no JSON text, and the plain description.
    const QVariantMap odd{{"when", QDateTime::currentDateTime()}, {"nan", qQNaN()}};
    // Qt's own conversion would write NaN as null and the date as a text, so such values have to
    // be found before converting. The result is null, not "{}", and the description falls back to
    // the debug form.
    EXPECT_TRUE(FMDictionary::fm_stringValue(odd).isNull());
    EXPECT_TRUE(FMDictionary::descriptionWithLocale(odd).startsWith("QMap"));
}

TEST(FMNumbers, DecimalStyleWithFractionLimit) {
    // The checks below are expectations and not assertions, so a failed one doesn't leave the
    // function before the locale is restored.
    const icu::Locale saved = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    struct Case { QVariant number; quint64 digits; QString text; };
    // The limit is a maximum and adds no zeros: 42 stays "42", and 0.1 with 100 digits does not
    // show its binary expansion. Ties go to the even digit, so .125 becomes .12 and 0.5 becomes 0.
    // The largest quint64 must not pass through a double or a signed type, which would change its
    // digits.
    const Case cases[] = {
        {1234567.123456789, 8, "1,234,567.12345679"},
        {1234567.125, 2, "1,234,567.12"},     // half-even rounding
        {0.5, 0, "0"},
        {42, 8, "42"},
        {-1234, 8, "-1,234"},
        {QVariant(quint64(18446744073709551615ULL)), 8, "18,446,744,073,709,551,615"},
        {0.1, 100, "0.1"},
        {true, 8, "1"},
        {QVariant("12"), 8, ""},              // not a number
        {QVariant(), 8, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FMNumber::fm_stringValueMaxFractionDigits(c.number, c.digits), c.text)
            << c.number.toString().toStdString();
    // Without an explicit limit, eight fraction digits are kept.
    EXPECT_EQ(FMNumber::fm_stringValue(3.141592653589), "3.14159265");
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    // The new default locale must take effect on the next call, so a formatter can't be kept
    // across a change of locale.
    EXPECT_EQ(FMNumber::fm_stringValue(1234.5), "1.234,5");
    icu::Locale::setDefault(saved, status);
}

TEST(FMNumbers, DecimalSigns) {
    struct Case { QVariant value; bool plus; bool minus; bool zero; };
    // The sign is taken from the exact decimal, so "1e-30" is positive, not zero, and "-0" is
    // zero, not negative. NaN and values that aren't numbers fail all three tests, so "neither
    // plus nor minus" does not mean zero.
    const Case cases[] = {
        {"0.00", false, false, true},   {"-0", false, false, true},   {"1e-30", true, false, false},
        {"-0.5", false, true, false},   {"12.50", true, false, false}, {".5", true, false, false},
        {3, true, false, false},        {-2.5, false, true, false},    {0, false, false, true},
        {qQNaN(), false, false, false}, {"abc", false, false, false},  {QVariant(), false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FMDecimalNumber::fm_isPlus(c.value), c.plus) << c.value.toString().toStdString();
        EXPECT_EQ(FMDecimalNumber::fm_isMinus(c.value), c.minus) << c.value.toString().toStdString();
        EXPECT_EQ(FMDecimalNumber::fm_isZero(c.value), c.zero) << c.value.toString().toStdString();
    }
}

TEST(FMFileHelper, SizesOfFiles) {
    QTemporaryDir dir;
    const QString path = dir.filePath("f.bin");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(12345, 'x'));
    // Closing writes out what QFile still buffers; before that the size on disk could be smaller.
    f.close();
    struct Case { QVariant path; quint64 size; };
    // A missing file and an unusable path both give 0, the same as an empty file, so 0 doesn't
    // prove that a file exists.
    const Case cases[] = {{path, 12345}, {dir.filePath("missing"), 0}, {"", 0},
                          {QVariant(), 0}, {QVariant(42), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(FMFileHelper::fm_fileSizeForFilePath(c.path), c.size) << c.path.toString().toStdString();
}
