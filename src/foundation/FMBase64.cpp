/*
 * Converts between bytes and Base64 text in buffers the caller owns. Both directions work out the
 * size first and, when dest is null or too small, report it without writing to dest, so a caller
 * can ask for the size and call again. Decoding checks the characters in one pass and writes in a
 * second; decodeString makes the two calls for a QString.
 */
#include "foundation/FMBase64.h"

#include <limits>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int alphabetValue(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

int base64EncodeBuffer(char* dest, int32_t* destLength, const unsigned char* source, int32_t sourceLength) {
    if (sourceLength <= 0)
        return 0;
    if (!destLength || !source)
        return kBase64BufferTooSmall;
    // Text length with padding: 1 byte is 8 bits, and 8 / 6 = 1 plus 3 makes 4; 2 bytes are 16
    // bits, and 2 plus 2 makes 4; 3 bytes give 4 exactly.
    const int64_t bits = int64_t(sourceLength) * 8;
    int64_t n = bits / 6;
    if (bits % 6 == 2)
        n += 3;
    else if (bits % 6 == 4)
        n += 2;
    // An equal capacity is too small as well, because the terminating zero takes one more byte: a
    // 3-byte source needs 5.
    if (!dest || *destLength <= n) {
        *destLength = n + 1 > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                                   : int32_t(n + 1);
        return kBase64BufferTooSmall;
    }
    char* out = dest;
    int32_t i = 0;
    for (; i + 2 < sourceLength; i += 3) {
        const uint32_t v = (uint32_t(source[i]) << 16) | (uint32_t(source[i + 1]) << 8) | source[i + 2];
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
    }
    // One or two bytes are left. Missing bits count as zero and "=" fills the places without data:
    // the byte 'M' alone gives "TQ==".
    if (i < sourceLength) {
        const bool two = i + 1 < sourceLength;
        const uint32_t v = (uint32_t(source[i]) << 16) | (two ? uint32_t(source[i + 1]) << 8 : 0);
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = two ? kAlphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
    *out = '\0';
    *destLength = int32_t(out - dest);
    return 0;
}

int base64DecodeBuffer(unsigned char* dest, int32_t* destLength, const char* source, int32_t sourceLength) {
    if (sourceLength <= 0 || !source)
        return 0;
    if (!destLength)
        return kBase64BufferTooSmall;
    const auto* src = reinterpret_cast<const unsigned char*>(source);

    // First pass: validate and count.
    int64_t n = 0;
    int equals = 0;
    for (int32_t i = 0; i < sourceLength; ++i) {
        const unsigned char c = src[i];
        if (c == '\r' && i + 1 < sourceLength && src[i + 1] == '\n') {
            ++i;
            continue;
        }
        if (c == '\n')
            continue;
        if (c == '=') {
            if (++equals > 2)
                return kBase64InvalidCharacter;
        } else if (alphabetValue(c) < 0) {
            return kBase64InvalidCharacter;
        } else if (equals > 0) {
            return kBase64InvalidCharacter;
        }
        ++n;
    }
    if (n == 0)
        return 0;
    // Rounded up and counting "=" too, so it can exceed the result: "TQ==" asks for 3 bytes and
    // yields 1.
    const int64_t needed = (n * 6 + 7) / 8;
    if (!dest || *destLength < needed) {
        *destLength = int32_t(needed);
        return kBase64BufferTooSmall;
    }

    // Second pass: decode groups of 4; a short last group (no padding) gives
    // the bytes its characters hold, a single leftover character is invalid.
    unsigned char* out = dest;
    uint32_t acc = 0;
    int inGroup = 0;
    int padInGroup = 0;
    // Left-aligns the group in 24 bits, then writes one byte for two data characters, two for
    // three, three for four. Unpadded "TQ" has acc 1232; shifted by 12, its top byte is 77, 'M'.
    auto flush = [&]() -> bool {
        const int chars = inGroup - padInGroup;
        if (chars == 1)
            return false;
        const uint32_t v = acc << (6 * (4 - inGroup));
        if (chars >= 2) *out++ = uint8_t(v >> 16);
        if (chars >= 3) *out++ = uint8_t(v >> 8);
        if (chars >= 4) *out++ = uint8_t(v);
        return true;
    };
    for (int32_t i = 0; i < sourceLength; ++i) {
        const unsigned char c = src[i];
        // The first pass let a CR through only before an LF, so each can be dropped on its own
        // here.
        if (c == '\r' || c == '\n')
            continue;
        acc <<= 6;
        if (c == '=')
            ++padInGroup;
        else
            acc |= uint32_t(alphabetValue(c));
        if (++inGroup == 4) {
            if (!flush())
                return kBase64InvalidCharacter;
            acc = 0;
            inGroup = padInGroup = 0;
        }
    }
    if (inGroup > 0 && !flush())
        return kBase64InvalidCharacter;
    *destLength = int32_t(out - dest);
    return 0;
}

QByteArray Base64::decodeString(const QString& string) {
    if (string.isEmpty())
        return {};
    const QByteArray utf8 = string.toUtf8();
    int32_t length = 0;
    if (utf8.size() > std::numeric_limits<int32_t>::max())
        return {};
    // With a null dest this call only measures. Any other answer means the text holds nothing to
    // decode or is invalid.
    if (base64DecodeBuffer(nullptr, &length, utf8.constData(), int32_t(utf8.size())) != kBase64BufferTooSmall)
        return {};
    QByteArray out(length, Qt::Uninitialized);
    if (base64DecodeBuffer(reinterpret_cast<unsigned char*>(out.data()), &length, utf8.constData(),
                           int32_t(utf8.size())) != 0)
        return {};
    // The second call replaced the measured size with the count written, which can be smaller.
    out.truncate(length);
    return out;
}
