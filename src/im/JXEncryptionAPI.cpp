#include "im/JXEncryptionAPI.h"

#include "foundation/FMBuildSettings.h"
#include "im/JXPacket.h"
#include "security/MD5Util.h"

#include <algorithm>
#include <limits>

namespace {

quint32 readU32(const QByteArray& b, int at) {
    const auto* p = reinterpret_cast<const uchar*>(b.constData()) + at;
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint16 readU16(const QByteArray& b, int at) {
    const auto* p = reinterpret_cast<const uchar*>(b.constData()) + at;
    return quint16((p[0] << 8) | p[1]);
}

// Length checks shared by both directions; L is unsigned, so a length that
// would be negative as a signed number can never pass.
bool wholeFrame(const QByteArray& frame, quint32& length) {
    if (frame.size() < JXPacket::kHeaderLength) return false;
    length = readU32(frame, 3);
    return quint64(frame.size()) >= quint64(JXPacket::kHeaderLength) + length;
}

quint32 frameKey(quint32 length, const QString& mcode) {
    if (mcode.isEmpty()) return length;
    return quint32(JXEncryptionAPI::deBodyLen(qint32(length), mcode));
}

// Both directions XOR the command with the key, and the last body byte with
// the low byte of the command as it travels (masked). An empty body has no
// byte of its own: the header stays as it is.
void maskFrame(QByteArray& frame, quint32 length, quint16 wireCommand, quint16 newCommand) {
    char* d = frame.data();
    d[1] = char(newCommand >> 8);
    d[2] = char(newCommand & 0xFF);
    if (length > 0) d[JXPacket::kHeaderLength - 1 + length] ^= char(wireCommand & 0xFF);
}

} // namespace

bool JXEncryptionAPI::enPacketCmd(QByteArray& frame, const QString& mcode) {
    quint32 length = 0;
    if (!wholeFrame(frame, length)) return false;
    const quint16 masked = quint16((readU16(frame, 1) ^ frameKey(length, mcode)) & 0xFFFF);
    maskFrame(frame, length, masked, masked);
    return true;
}

bool JXEncryptionAPI::dePacketCmd(QByteArray& frame, const QString& mcode) {
    quint32 length = 0;
    if (!wholeFrame(frame, length)) return false;
    const quint16 received = readU16(frame, 1);
    const quint16 plain = quint16((received ^ frameKey(length, mcode)) & 0xFFFF);
    maskFrame(frame, length, received, plain);
    return true;
}

qint32 JXEncryptionAPI::deBodyLen(qint32 bodyLength, const QString& mcode) {
    return qint32(quint32(bodyLength) ^ quint32(maskValue(mcode)));
}

qint32 JXEncryptionAPI::maskValue(const QString& mcode) {
    int i = 0;
    const int n = int(mcode.size());
    while (i < n && mcode.at(i).isSpace()) ++i;
    bool negative = false;
    if (i < n && (mcode.at(i) == QLatin1Char('+') || mcode.at(i) == QLatin1Char('-'))) {
        negative = mcode.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    const qint64 limit = negative ? -qint64(std::numeric_limits<qint32>::min())
                                  : qint64(std::numeric_limits<qint32>::max());
    for (; i < n; ++i) {
        const QChar c = mcode.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) break;
        value = std::min(value * 10 + (c.unicode() - '0'), limit);
    }
    return qint32(negative ? -value : value);
}

qint32 JXEncryptionAPI::gethashCode(const QString& text) {
    quint32 h = 0;
    for (const QChar c : text) h = h * 31u + c.unicode();
    return qint32(h);
}

QString JXEncryptionAPI::getMD5StringWithString(const QString& text) {
    if (text.isEmpty()) return {};
    return MD5Util::getMD5StringWithString(text);
}

QString JXEncryptionAPI::getMcodeWithMcode(const QString& mcode, const QString& companyName) {
    const QString digest = getMD5StringWithString(companyName);
    const quint32 hash = digest.isEmpty() ? 0u : quint32(gethashCode(digest));
    const quint32 sum = quint32(maskValue(mcode)) + (hash & FMBuildSettings::kIMMaskBits);
    const qint32 s = qint32(sum);
    // Absolute value in 32-bit arithmetic: the most negative number has no
    // positive counterpart and stays as it is.
    const qint32 a = s < 0 ? qint32(0u - quint32(s)) : s;
    return QString::number(a);
}
