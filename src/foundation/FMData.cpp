/*
 * Converts bytes to hexadecimal and to and from Base64. Both encoders share encodeGroups, which
 * hands over four characters at a time, and differ in how they break lines. The two decoders skip
 * ASCII characters outside the alphabet but treat damaged input differently: base64DecodedData
 * rejects wrong padding with an empty result, while dataWithBase64EncodedString stops at the first
 * equals sign and keeps what it has.
 */
#include "foundation/FMData.h"

namespace FMData {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Alphabet value of a byte, or -1.
int alphabetValue(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Encodes whole input, calling emit(4 chars) per group.
template <class Emit>
void encodeGroups(const QByteArray& data, Emit emit) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype n = data.size();
    char group[4];
    qsizetype i = 0;
    for (; i + 2 < n; i += 3) {
        // Three bytes become four 6-bit values: "Man" (77, 97, 110) gives 19, 22, 5 and 46,
        // written as "TWFu".
        const quint32 v = (quint32(p[i]) << 16) | (quint32(p[i + 1]) << 8) | p[i + 2];
        group[0] = kAlphabet[(v >> 18) & 63];
        group[1] = kAlphabet[(v >> 12) & 63];
        group[2] = kAlphabet[(v >> 6) & 63];
        group[3] = kAlphabet[v & 63];
        emit(group);
    }
    // One or two bytes remain, filled up with zero bits: "M" becomes "TQ==" and "Ma" becomes
    // "TWE=".
    if (i < n) {
        const bool two = i + 1 < n;
        const quint32 v = (quint32(p[i]) << 16) | (two ? quint32(p[i + 1]) << 8 : 0);
        group[0] = kAlphabet[(v >> 18) & 63];
        group[1] = kAlphabet[(v >> 12) & 63];
        group[2] = two ? kAlphabet[(v >> 6) & 63] : '=';
        group[3] = '=';
        emit(group);
    }
}

} // namespace

QString fm_stringValue(const QByteArray& self) {
    return QString::fromLatin1(self.toHex());
}

QString base64EncodedString(const QByteArray& self, bool lineBroken) {
    QByteArray out;
    out.reserve((self.size() + 2) / 3 * 4 * (lineBroken ? 66 : 64) / 64 + 4);
    int onLine = 0;
    encodeGroups(self, [&](const char* g) {
        // Breaking before a group rather than after it leaves no line break at the end: 48 bytes
        // fill exactly 64 characters and get none.
        if (lineBroken && onLine == 64) {
            out.append("\r\n", 2);
            onLine = 0;
        }
        out.append(g, 4);
        onLine += 4;
    });
    return QString::fromLatin1(out);
}

QByteArray base64DecodedData(const QString& text) {
    QByteArray out;
    out.reserve(text.size() * 3 / 4);
    quint32 acc = 0;
    int inGroup = 0;     // alphabet characters of the current group
    int valid = 0;       // alphabet characters overall (mod 4 is what counts)
    int padding = 0;
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == u'=') {
            if (++padding > 2)
                return {};
            continue;
        }
        const int v = u < 128 ? alphabetValue(static_cast<unsigned char>(u)) : -1;
        if (v < 0)
            continue;
        if (padding > 0)
            return {};
        ++valid;
        acc = (acc << 6) | quint32(v);
        if (++inGroup == 4) {
            out.append(char(acc >> 16)).append(char(acc >> 8)).append(char(acc));
            acc = 0;
            inGroup = 0;
        }
    }
    if ((valid + padding) % 4 != 0)
        return {};
    // A padded last group: 2 characters give 1 byte, 3 give 2.
    if (inGroup == 1)
        return {};
    // Two characters hold 12 bits, the last 4 of them filler: "TQ" gives 1232, and 1232 >> 4 is
    // 77, "M".
    if (inGroup == 2)
        out.append(char(acc >> 4));
    else if (inGroup == 3)
        out.append(char(acc >> 10)).append(char(acc >> 2));
    if (inGroup != 0 && padding != 4 - inGroup)
        return {};
    return out;
}

QByteArray dataWithBase64EncodedString(const QVariant& string) {
    if (!string.isValid())
        return {};
    const QString text = string.toString();
    QByteArray out;
    out.reserve(text.size() * 3 / 4);
    quint32 acc = 0;
    int inGroup = 0;
    for (QChar ch : text) {
        // Checked over the whole text first, so a non-ASCII character even behind the padding
        // empties the result.
        if (ch.unicode() >= 128)
            return {};
    }
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == u'=') {
            // Shifts the partial group up to 24 bits and takes the top byte. A single character
            // also yields one: "T=" gives 19 << 18 >> 16, which is 76.
            if (inGroup == 1 || inGroup == 2)
                out.append(char(acc << (6 * (4 - inGroup)) >> 16));
            else if (inGroup == 3) {
                const quint32 v = acc << 6;
                out.append(char(v >> 16)).append(char(v >> 8));
            }
            return out;
        }
        const int v = alphabetValue(static_cast<unsigned char>(u));
        if (v < 0)
            continue;
        acc = (acc << 6) | quint32(v);
        if (++inGroup == 4) {
            out.append(char(acc >> 16)).append(char(acc >> 8)).append(char(acc));
            acc = 0;
            inGroup = 0;
        }
    }
    // Without an equals sign, one to three leftover characters are dropped: "TWFuTQ" gives only
    // "Man".
    return out;
}

QString base64EncodingWithLineLength(const QByteArray& self, quint32 lineLength) {
    QByteArray out;
    out.reserve((self.size() + 2) / 3 * 4 + (lineLength ? self.size() / lineLength + 1 : 0));
    quint32 onLine = 0;
    encodeGroups(self, [&](const char* g) {
        out.append(g, 4);
        if (lineLength != 0) {
            onLine += 4;
            // Groups are never split, so a length that is no multiple of 4 rounds up: 10 breaks
            // after 12 characters. A full last line also gets its newline.
            if (onLine >= lineLength) {
                out.append('\n');
                onLine = 0;
            }
        }
    });
    return QString::fromLatin1(out);
}

} // namespace FMData
