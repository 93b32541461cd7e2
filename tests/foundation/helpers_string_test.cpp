/*
 * Checks the text helpers for JSON, user ids, caseless comparison, hex and UTF-8 against tables of
 * inputs. They report failure in different ways, and a caller has to test for the right one:
 * fm_JSONValue gives an invalid QVariant, initWithUTF8Data a null string, the hex reader an empty
 * string and the comparisons false. Arguments passed as QVariant must really hold a text; a number
 * or byte array that would convert to the same characters does not match.
 */
#include "foundation/FMString.h"

#include <QVariantList>
#include <QVariantMap>
#include <gtest/gtest.h>

using namespace FMString;

TEST(FMStringJson, FramingRule) {
    struct Case { const char16_t* text; bool expected; };
    // Only the first and last characters count, and they must be a matching pair. That is why
    // "[[]" passes, while a blank at either end fails even around a valid object.
    const Case cases[] = {
        {u"{}", true},         {u"[1]", true},      {u"{\"a\":1}", true},
        {u"{]", false},        {u"[}", false},      {u"{", false},
        {u"", false},          {u" {}", false},     {u"{} ", false},
        {u"ab", false},        {u"[[]", true},  // framing only, not parsing
    };
    for (const auto& c : cases)
        EXPECT_EQ(fm_isJsonString(QString::fromUtf16(c.text)), c.expected) << QString::fromUtf16(c.text).toStdString();
    EXPECT_FALSE(fm_isJsonString(QString()));
}

TEST(FMStringJson, RemovesControlAndFormatCharacters) {
    struct Case { QString in; QString out; };
    // Characters are removed without a blank in their place, so words on either side of a tab or
    // line break run together. U+E0001 takes two code units, so the category has to be looked up
    // by code point, not by unit.
    const Case cases[] = {
        {"plain text", "plain text"},
        {QString("a\tb\nc\r") + QChar(0x7f), "abc"},
        {QString("x") + QChar(0x200b) + "y" + QChar(0xfeff), "xy"},      // ZWSP, BOM (Cf)
        {QString("e") + QString::fromUcs4(U"\U000E0001") + "f", "ef"},   // astral Cf
        {QString("中") + QChar(0x200d) + "文", "中文"},                    // ZWJ (Cf)
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fm_removeControlCharacter(c.in), c.out) << c.in.toStdString();
}

TEST(FMStringJson, ReadsObjectsAndArraysAndRefusesTheRest) {
    // A tab and a line break inside a quoted value are dropped from the value.
    QVariant v = fm_JSONValue("{\"name\":\"a\tb\nc\",\"n\":12345678901,\"list\":[1,2]}");
    ASSERT_EQ(v.metaType().id(), QMetaType::QVariantMap);
    QVariantMap m = v.toMap();
    EXPECT_EQ(m.value("name").toString(), "abc");
    // The number is beyond 32 bits and must arrive whole.
    EXPECT_EQ(m.value("n").toLongLong(), 12345678901LL);
    EXPECT_EQ(m.value("list").toList().size(), 2);
    m.insert("added", 1); // the caller may change what it got
    EXPECT_EQ(m.size(), 4);

    QVariant a = fm_JSONValue("[{\"a\":1},\"x\"]");
    ASSERT_EQ(a.metaType().id(), QMetaType::QVariantList);
    EXPECT_EQ(a.toList().size(), 2);

    // These fail at two stages: some lack the matching outer brackets, others have them and are
    // refused by the parser. A bare text or number is refused too, although a JSON parser may
    // accept it.
    const char* invalid[] = {
        "",              // empty
        "[1,2",          // array not closed
        "{\"a\":1} ",    // trailing blank: last character is not "}"
        " {\"a\":1}",    // leading blank
        "{\"a\":}",      // framed but malformed
        "{\"a\":1}}",    // framed, trailing garbage
        "\"text\"",      // a bare value
        "12",
    };
    for (const char* text : invalid)
        EXPECT_FALSE(fm_JSONValue(QString::fromUtf8(text)).isValid()) << text;
    EXPECT_FALSE(fm_JSONValue(QString()).isValid());
}

TEST(FMStringIds, ComparesIdsWithoutResource) {
    struct Case { QVariant self; QVariant other; bool expected; };
    // Everything from the slash on is left out on both sides, then the rest must match exactly, so
    // "1008" is not accepted as the start of "10086". An empty or missing id matches nothing here.
    const Case cases[] = {
        {"10086/mac", "10086", true},
        {"10086", "10086/ios", true},
        {"10086/mac", "10086/ios", true},
        {"10086", "10086", true},
        {"10086", "1008", false},
        {"1008", "10086", false},
        {"10086", "", false},
        {"10086", QVariant(), false},        // missing
        {"10086", QVariant(10086), false},   // not a text
        {"10086", QVariant(QByteArray("10086")), false},
        {"", "10086", false},
        {"10086/", "10086", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isEqualToUserId(c.self.toString(), c.other), c.expected)
            << c.self.toString().toStdString() << " vs " << c.other.toString().toStdString();
    EXPECT_FALSE(isEqualToUserId(QString(), "10086"));
}

TEST(FMStringCompare, IgnoresCaseOnlyForTexts) {
    EXPECT_TRUE(fm_isEqualToStringIgnoreCase("Photo.JPG", "photo.jpg"));
    EXPECT_FALSE(fm_isEqualToStringIgnoreCase("photo.jpg", "photo.png"));
    // QVariant(1) would turn into "1" by toString(), so the type has to be checked before any
    // conversion.
    EXPECT_FALSE(fm_isEqualToStringIgnoreCase("1", QVariant(1)));
    EXPECT_FALSE(fm_isEqualToStringIgnoreCase("x", QVariant()));
    EXPECT_FALSE(fm_isEqualToStringIgnoreCase(QString(), "x"));
}

TEST(FMStringHex, RoundTripsThroughUtf8) {
    struct Case { QString text; QString hex; };
    // The digits stand for UTF-8 bytes, not UTF-16 units: "中" is three bytes and so six digits.
    const Case cases[] = {
        {"abc", "616263"},
        {"中", "e4b8ad"},
        {"A\n", "410a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fm_hexStringFromString(c.text), c.hex);
        EXPECT_EQ(fm_decStringFromHexString(c.hex), c.text);
        EXPECT_EQ(fm_decStringFromHexString(c.hex.toUpper()), c.text);
    }
    EXPECT_EQ(fm_hexStringFromString(""), "");
    EXPECT_EQ(fm_decStringFromHexString("6162636"), "abc"); // trailing odd digit ignored
    EXPECT_EQ(fm_decStringFromHexString("6"), "");
    EXPECT_EQ(fm_decStringFromHexString(""), "");
    EXPECT_EQ(fm_decStringFromHexString("zz41"), "");        // not hexadecimal
    EXPECT_EQ(fm_decStringFromHexString("ff"), "");          // not UTF-8
}

TEST(FMStringUtf8, TellsInvalidFromEmpty) {
    // A QString compares equal to "" whether it is null or empty, so isNull() is the only check
    // that separates invalid bytes from no bytes.
    EXPECT_FALSE(initWithUTF8Data(QByteArray()).isNull());
    EXPECT_TRUE(initWithUTF8Data(QByteArray()).isEmpty());
    EXPECT_EQ(initWithUTF8Data("caf\xc3\xa9"), QString::fromUtf8("café"));
    EXPECT_EQ(initWithUTF8Data(QByteArray("a\0b", 3)).size(), 3);
    // In order: a byte UTF-8 never uses, a lead byte with nothing after it, an encoded surrogate,
    // and an overlong form of "/". Decoding must refuse them, not put replacement characters in
    // their place.
    const QByteArray bad[] = {"\xff", "\xc3", "\xed\xa0\x80", "\xc0\xaf"};
    for (const auto& b : bad)
        EXPECT_TRUE(initWithUTF8Data(b).isNull()) << b.toHex().toStdString();
    EXPECT_EQ(initWithUTF8Data("\xef\xbb\xbfx").size(), 2); // a BOM is kept
}
