/*
 * Checks the byte layout of a single frame and the arithmetic that masks it, with no server or
 * session involved. A frame is a marker byte 4, a two-byte command, a four-byte length and the
 * body, with the high byte first in both numbers. The command is XORed with a key made from the
 * body length and, after authentication, the session mask; the last body byte is masked too, while
 * the length stays readable. The tests compare encode and decode with the in-place mask functions,
 * then check how the session mask is derived from text.
 */
#include "foundation/FMBuildSettings.h"
#include "im/JXEncryptionAPI.h"
#include "im/JXPacket.h"
#include "security/MD5Util.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <climits>

namespace {

// The same size and seed give the same bytes on every run, so a failure can be repeated.
QByteArray bodyOf(int size, quint32 seed = 1) {
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    for (char& c : b) c = char(rng.bounded(256));
    return b;
}

// Reads the command as it stands in the frame, masked or not, high byte first: 0x01 0x26 gives
// 0x0126. The frame must hold at least three bytes.
quint16 commandField(const QByteArray& frame) {
    return quint16((uchar(frame[1]) << 8) | uchar(frame[2]));
}

} // namespace

TEST(Frame, WorkedExampleWithoutSessionMask) {
    const QByteArray body = bodyOf(300);
    const QByteArray frame = JXPacket::encode(JXPacketCmdChat, body, QString());
    ASSERT_EQ(frame.size(), 307);
    EXPECT_EQ(frame[0], 4);
    // The length 300 is 0x012C, and 0x012C ^ 10 = 0x0126, which travels as 01 26.
    EXPECT_EQ(uchar(frame[1]), 0x01);
    EXPECT_EQ(uchar(frame[2]), 0x26);
    EXPECT_EQ(frame.mid(3, 4), QByteArray::fromHex("0000012c"));   // length, not masked
    EXPECT_EQ(frame.mid(7, 299), body.left(299));                  // body, but for its last byte
    EXPECT_EQ(uchar(frame[306]), uchar(body[299]) ^ 0x26);

    const auto p = JXPacket::decode(frame, QString());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->command, 10);
    EXPECT_EQ(p->body, body);
}

TEST(Frame, KeyIsTheLengthBeforeAndLengthXorMaskAfterAuthentication) {
    // L is 0x21234; the command field has room for the low 16 bits only, so the first field is 5 ^
    // 0x1234 = 0x1231.
    const QByteArray body = bodyOf(0x1234 + 0x20000);   // L wider than 16 bits
    const quint32 L = quint32(body.size());
    const QByteArray auth = JXPacket::encode(JXPacketCmdAuth, body, QString());
    EXPECT_EQ(commandField(auth), quint16(5 ^ (L & 0xFFFF)));

    const QString mcode = "123456789";
    const QByteArray chat = JXPacket::encode(JXPacketCmdChat, body, mcode);
    // 123456789 is 0x075BCD15, L ^ mask is 0x0759DF21, and its low half XOR 10 gives 0xDF2B.
    EXPECT_EQ(commandField(chat), quint16((10 ^ (L ^ 123456789u)) & 0xFFFF));
    EXPECT_EQ(JXEncryptionAPI::deBodyLen(qint32(L), mcode), qint32(L ^ 123456789u));
    EXPECT_EQ(JXPacket::decode(chat, mcode)->command, 10);
    // The length is not masked, so a wrong mask still yields a packet; only the command and the
    // last body byte come out wrong.
    EXPECT_NE(JXPacket::decode(chat, QString())->command, 10);   // the wrong mask gives another command
}

TEST(Frame, MaskThenUnmaskIsTheIdentityForEveryCommand) {
    const QString masks[] = {QString(), "0", "987654", "-2147483648", "garbage"};
    const int sizes[] = {1, 2, 255, 256, 300, 65537};
    for (const QString& mcode : masks) {
        for (int size : sizes) {
            const QByteArray body = bodyOf(size, quint32(size));
            // Bodies up to 300 bytes go through all 65536 commands. For the 65537-byte body a step
            // of 257 (0x0101) takes 256 of them, 0x0000, 0x0101 up to 0xFFFF, so both command
            // bytes still take every value.
            for (int command = 0; command <= 0xFFFF; command += (size > 300 ? 257 : 1)) {
                QByteArray frame = JXPacket::encode(command, body, mcode);
                ASSERT_TRUE(JXEncryptionAPI::dePacketCmd(frame, mcode));
                ASSERT_EQ(commandField(frame), quint16(command)) << mcode.toStdString() << " " << size;
                ASSERT_EQ(frame.mid(7), body);
                ASSERT_TRUE(JXEncryptionAPI::enPacketCmd(frame, mcode));
                ASSERT_EQ(frame, JXPacket::encode(command, body, mcode));
            }
        }
    }
}

TEST(Frame, CommandsReadBackAsSigned16BitNumbers) {
    // 0xFFFD is 65533, read back as 65533 - 65536 = -3, so -3 and 0xFFFD are the same command in a
    // frame.
    const struct { int command; int read; } cases[] = {
        {0xFFFD, -3}, {0xFFFF, -1}, {-3, -3}, {-1, -1}, {100, 100}, {0x7FFF, 0x7FFF}, {0x8000, -32768},
        {0x1000A, 10},   // only the low 16 bits travel
    };
    for (const auto& c : cases) {
        const auto p = JXPacket::decode(JXPacket::encode(c.command, "x", "42"), "42");
        ASSERT_TRUE(p);
        EXPECT_EQ(p->command, c.read) << c.command;
    }
}

TEST(Frame, ShortOrOverlongBuffersAreRefusedUntouched) {
    const QByteArray good = JXPacket::encode(10, "abc", QString());
    const QByteArray cases[] = {
        QByteArray(),
        good.left(6),
        good.left(9),                                       // declared 3, holds 2
        QByteArray::fromHex("040001fffffff0") + "abc",     // negative as a signed length
        QByteArray::fromHex("0400017fffffff") + "abc",
    };
    // Each buffer is copied because the mask functions work in place; the copy taken before shows
    // that a refusal changes no byte.
    for (QByteArray b : cases) {
        const QByteArray before = b;
        EXPECT_FALSE(JXEncryptionAPI::enPacketCmd(b, QString()));
        EXPECT_FALSE(JXEncryptionAPI::dePacketCmd(b, "5"));
        EXPECT_EQ(b, before);
        EXPECT_FALSE(JXPacket::decode(b, QString()));
    }
    // A buffer longer than its frame is no single frame for the decoder.
    EXPECT_FALSE(JXPacket::decode(good + "z", QString()));
}

TEST(Frame, EmptyBodyKeepsItsHeader) {
    // With length 0 the key is the mask alone: 0xFFFD ^ 77 = 0xFFB0. There is no last body byte to
    // mask.
    const QByteArray frame = JXPacket::encode(-3, QByteArray(), "77");
    ASSERT_EQ(frame.size(), 7);
    EXPECT_EQ(frame.mid(3), QByteArray(4, '\0'));   // the length bytes are not masked
    QByteArray plain = frame;
    ASSERT_TRUE(JXEncryptionAPI::dePacketCmd(plain, "77"));
    EXPECT_EQ(plain, QByteArray::fromHex("04fffd00000000"));
    EXPECT_EQ(JXPacket::decode(frame, "77")->command, -3);
}

TEST(SessionMask, HashAndMaskValues) {
    // h = h * 31 + c over the characters: 97, then 97 * 31 + 98 = 3105, then 3105 * 31 + 99 =
    // 96354.
    EXPECT_EQ(JXEncryptionAPI::gethashCode("abc"), 96354);
    EXPECT_EQ(JXEncryptionAPI::gethashCode(""), 0);
    // 32-bit wrapping: a long text overflows and stays well defined.
    EXPECT_EQ(JXEncryptionAPI::gethashCode("0123456789abcdef0123456789abcdef"),
              [] {
                  qint32 h = 0;
                  // The product is formed unsigned because signed overflow is undefined in C++.
                  for (char c : std::string("0123456789abcdef0123456789abcdef"))
                      h = qint32(quint32(h) * 31u + quint32(c));
                  return h;
              }());

    // Leading spaces and one sign are accepted and reading stops at the first other character; no
    // digits give 0, and numbers out of range stop at the nearest 32-bit limit.
    const struct { const char* text; qint32 value; } cases[] = {
        {"12345", 12345}, {"  -42", -42}, {"+7", 7}, {"12abc", 12}, {"abc", 0}, {"", 0}, {"-", 0},
        {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"-2147483648", INT_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(JXEncryptionAPI::maskValue(c.text), c.value) << c.text;
}

TEST(SessionMask, DerivedFromTheReplyAndTheCompanyName) {
    const QString company = FMBuildSettings::companyName();
    const QString digest = MD5Util::getMD5StringWithString(company);
    EXPECT_EQ(JXEncryptionAPI::getMD5StringWithString(company), digest);
    EXPECT_TRUE(JXEncryptionAPI::getMD5StringWithString(QString()).isNull());
    const quint32 hk = quint32(JXEncryptionAPI::gethashCode(digest)) & FMBuildSettings::kIMMaskBits;

    // Works out the rule independently: a 32-bit wrapping sum, then its absolute value.
    auto expected = [&](qint64 reply) {
        const qint32 s = qint32(quint32(qint32(reply)) + hk);
        return QString::number(s < 0 ? qint32(0u - quint32(s)) : s);
    };
    EXPECT_EQ(JXEncryptionAPI::getMcodeWithMcode("1000", company), expected(1000));
    EXPECT_EQ(JXEncryptionAPI::getMcodeWithMcode("-5", company), expected(-5));
    // Not a number: H AND K alone.
    EXPECT_EQ(JXEncryptionAPI::getMcodeWithMcode("not a number", company), QString::number(hk));
    // No company name: no digest, hash 0.
    EXPECT_EQ(JXEncryptionAPI::getMcodeWithMcode("-1234", QString()), "1234");
    // The lowest 32-bit number has no positive counterpart: negated with wrapping it is itself
    // again, so the minus sign stays.
    EXPECT_EQ(JXEncryptionAPI::getMcodeWithMcode("-2147483648", QString()), "-2147483648");
    // Overflow wraps.
    EXPECT_EQ(JXEncryptionAPI::getMcodeWithMcode("2147483647", company), expected(2147483647));
}
