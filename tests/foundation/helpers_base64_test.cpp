/*
 * Runs the Base64 readers and writers, and the hex writer, over tables of inputs and expected
 * results. The readers differ on purpose in what they tolerate: the unpadded text "QUJDRA" gives
 * "ABCD" from Base64::decodeString, "ABC" from the lenient FMData reader and nothing from
 * fm_base64DataValue, so one can't stand in for another. The two buffer functions are called in
 * two steps, first to learn the needed size through the length argument, then to write. Inputs of
 * a chosen size come from bytes(), which repeats the same pattern on every run.
 */
#include "foundation/FMBase64.h"
#include "foundation/FMData.h"
#include "foundation/FMString.h"

#include <gtest/gtest.h>

namespace {

// The step 37 is odd, so the values wrap through all 256 bytes before one repeats: 11, 48, 85 and
// so on. An input of 256 bytes or more thus holds every byte value, and a failure can be
// reproduced.
QByteArray bytes(int n) {
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char(i * 37 + 11);
    return b;
}

} // namespace

// Line feeds, alone or after a carriage return, are passed over; any other stray character voids
// the whole result instead of cutting it short. Without padding, the six characters of "QUJDRA"
// carry 36 bits, enough for four bytes, while the fifth character of "QUJDR" adds only six bits
// and the text is refused.
TEST(Base64DecodeString, Vectors) {
    struct Case { const char* text; QByteArray expected; };
    const Case cases[] = {
        {"QQ==", "A"},
        {"QUI=", "AB"},
        {"QUJD", "ABC"},
        {"QUJD\nREVG", "ABCDEF"},
        {"QUJD\r\nREVG\r\n", "ABCDEF"},
        {"QUJDRA", "ABCD"},      // unpadded last group
        {"QQ=A", ""},            // a character after "="
        {"Q===", ""},            // a third "="
        {"QUJD\rREVG", ""},      // a lone carriage return
        {"QU JD", ""},           // a blank is not in the alphabet
        {"QUJD\xc3\xa9", ""},    // a byte of 128 or more
        {"QUJDR", ""},           // one leftover character holds no byte
        {"", ""},
        {"\n\n", ""},
    };
    // A refused text and an empty one both compare equal to "", so a caller can't tell them apart
    // by the result.
    for (const auto& c : cases)
        EXPECT_EQ(Base64::decodeString(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(Base64Buffers, EncodeReportsNeededSizeThenWrites) {
    const unsigned char src[] = {'A', 'B', 'C', 'D'};
    char dest[16];
    // The length goes in as the capacity of dest and comes out as a count. After a refusal it
    // holds the needed size with the closing zero, here 9, which the next call takes as its
    // capacity; after success it holds the characters without the zero, here 8.
    int32_t length = 8; // needs 8 characters + zero
    EXPECT_EQ(base64EncodeBuffer(dest, &length, src, 4), kBase64BufferTooSmall);
    EXPECT_EQ(length, 9);
    EXPECT_EQ(base64EncodeBuffer(dest, &length, src, 4), 0);
    EXPECT_EQ(length, 8);
    EXPECT_STREQ(dest, "QUJDRA==");

    struct Case { int n; int needed; };
    // The needed size is four characters for each started group of three bytes, plus one for the
    // zero: 4 bytes make two groups, 2 * 4 + 1 = 9, and 57 bytes make 19 groups, 19 * 4 + 1 = 77.
    // No room is counted for line breaks.
    const Case sizes[] = {{1, 5}, {2, 5}, {3, 5}, {4, 9}, {5, 9}, {6, 9}, {57, 77}};
    for (const auto& c : sizes) {
        int32_t l = 0;
        const QByteArray b = bytes(c.n);
        EXPECT_EQ(base64EncodeBuffer(nullptr, &l, reinterpret_cast<const unsigned char*>(b.constData()), c.n),
                  kBase64BufferTooSmall);
        EXPECT_EQ(l, c.needed) << c.n;
    }

    // With no input the call succeeds without writing the length, so the old value must not be
    // read as a result.
    int32_t untouched = 3;
    EXPECT_EQ(base64EncodeBuffer(dest, &untouched, src, 0), 0);
    EXPECT_EQ(untouched, 3);
}

TEST(Base64Buffers, DecodeReportsNeededSizeAndInvalidCharacters) {
    unsigned char dest[16];
    int32_t length = 0;
    EXPECT_EQ(base64DecodeBuffer(dest, &length, "QUJD", 4), kBase64BufferTooSmall);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(base64DecodeBuffer(dest, &length, "QUJD", 4), 0);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(dest), length), "ABC");

    length = 0;
    EXPECT_EQ(base64DecodeBuffer(dest, &length, "QQ==", 4), kBase64BufferTooSmall);
    EXPECT_EQ(length, 3); // (4 * 6 + 7) / 8 counts the "=" too
    // The capacity of 3 comes from the refused call just before; success then lowers it to the one
    // byte really decoded.
    EXPECT_EQ(base64DecodeBuffer(dest, &length, "QQ==", 4), 0);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(dest[0], 0x41);

    // A capacity of 16 is ample for each of these texts, so only their characters can make the
    // call fail.
    length = 16;
    const char* invalid[] = {"QQ=A", "Q===", "QQ\r==", "Q*==", "QQ==QQ=="};
    for (const char* s : invalid)
        EXPECT_EQ(base64DecodeBuffer(dest, &length, s, int32_t(strlen(s))), kBase64InvalidCharacter) << s;

    length = 7;
    EXPECT_EQ(base64DecodeBuffer(dest, &length, "\r\n\n", 3), 0);
    EXPECT_EQ(length, 7); // nothing to decode: length unchanged
}

TEST(Base64Text, EncodingWithLineLength) {
    struct Case { int n; quint32 lineLength; QString expectedShape; };
    // Shape: counts of characters per line, "|" for a line feed.
    const auto shape = [](const QString& s) {
        // Splitting keeps an empty last piece, so a text that ends in a line feed shows as "|0"
        // and an empty text as "0".
        QStringList parts;
        for (const QString& line : s.split('\n'))
            parts << QString::number(line.size());
        return parts.join('|');
    };
    // 12 bytes give 16 characters; a line length of 10 is raised to 12, which leaves 12 and 4. A
    // line that is exactly full still gets its line feed, even when nothing follows, as with 57
    // bytes.
    const Case cases[] = {
        {57, 76, "76|0"},     // 57 bytes: 76 characters and a line feed
        {60, 76, "76|4"},     // 60 bytes: 76, a line feed, 4 more
        {60, 0, "80"},        // no line length: no breaks
        {12, 10, "12|4"},     // a line holds L rounded up to a multiple of 4
        {0, 76, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shape(FMData::base64EncodingWithLineLength(bytes(c.n), c.lineLength)), c.expectedShape) << c.n;
    EXPECT_EQ(FMData::base64Encoding("ABCD"), "QUJDRA==");
    EXPECT_EQ(FMData::base64Encoding(QByteArray()), "");
}

TEST(Base64Text, LenientReaderStopsAtFirstPad) {
    struct Case { QVariant text; QByteArray expected; };
    // In "QUJDR=" the last letter before the pad carries the bits 010001; filled up with two zero
    // bits they make 01000100, which is "D".
    const Case cases[] = {
        {"QUJD", "ABC"},
        {"QU\nJ D", "ABC"},      // other bytes skipped
        {"QUJDRA==", "ABCD"},
        {"QUJDREU=", "ABCDE"},
        {"QUJD=REVG", "ABC"},    // the first "=" ends it
        {"QUJDRA", "ABC"},       // no "=": only full groups count
        {"QUJDR=", "ABCD"},      // one character before "=" still gives a byte
        {QString::fromUtf8("QUJD\xc3\xa9"), ""},   // not ASCII
        {QVariant(), ""},        // missing
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FMData::dataWithBase64EncodedString(c.text), c.expected) << c.text.toString().toStdString();
        EXPECT_EQ(FMData::initWithBase64EncodedString(c.text), c.expected);
    }
}

TEST(Base64Text, StrictReaderSkipsUnknownCharacters) {
    // 300 bytes encode to 400 characters, so lines of 76 give real breaks to skip, and every byte
    // value takes part.
    const QByteArray data = bytes(300);
    const QString broken = FMData::base64EncodingWithLineLength(data, 76);
    ASSERT_TRUE(broken.contains('\n'));
    EXPECT_EQ(FMString::fm_base64DataValue(broken), data);

    struct Case { QString text; QByteArray expected; };
    // What is left after skipping must be whole groups of four with correct padding. "(null)" is
    // the odd one: without its brackets it would leave four letters of the alphabet, a full group,
    // yet the result must be empty.
    const Case cases[] = {
        {"QUJD", "ABC"},
        {"QUJDRA==", "ABCD"},
        {"QU\r\nJD RA==\n", "ABCD"},
        {"QUJDRA", ""},          // padding missing
        {"QUJDRA=", ""},
        {"QUJDRA===", ""},
        {"QUJD=RA=", ""},        // alphabet after "="
        {"Q", ""},
        {"(null)", ""},
        {"", ""},
        {"*#!", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FMString::fm_base64DataValue(c.text), c.expected) << c.text.toStdString();
}

TEST(Base64Text, PlainAndBrokenForms) {
    struct Case { int n; int lines; };
    // A line of 64 characters holds 48 bytes, so 48 still fits on one line, 49 starts a second and
    // 97 a third.
    const Case cases[] = {{0, 0}, {47, 1}, {48, 1}, {49, 2}, {96, 2}, {97, 3}};
    for (const auto& c : cases) {
        const QByteArray data = bytes(c.n);
        const QString plain = FMData::base64EncodedString(data);
        const QString broken = FMData::base64EncodedString(data, true);
        EXPECT_FALSE(plain.contains('\n'));
        EXPECT_EQ(plain, QString::fromLatin1(data.toBase64()));
        const QStringList lines = broken.split("\r\n");
        // Splitting an empty text yields one empty piece, so zero bytes are counted as no lines by
        // hand.
        EXPECT_EQ(c.n == 0 ? 0 : lines.size(), c.lines) << c.n;
        for (int i = 0; i + 1 < lines.size(); ++i)
            EXPECT_EQ(lines[i].size(), 64);
        EXPECT_FALSE(broken.endsWith('\n'));
        EXPECT_EQ(FMData::base64DecodedData(broken), data);
        EXPECT_EQ(FMData::base64DecodedData(plain), data);
    }
}

TEST(FMDataHex, LowerCaseTwoDigitsPerByte) {
    // The explicit length is needed because the first byte is zero and would otherwise end the
    // array at once.
    EXPECT_EQ(FMData::fm_stringValue(QByteArray("\x00\x0f\xab\xff", 4)), "000fabff");
    EXPECT_EQ(FMData::fm_stringValue(QByteArray()), "");
}
