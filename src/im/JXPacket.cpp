/*
 * Builds and reads the frames of the IM stream. Encoding lays out a plain frame and masks it in
 * place; decoding checks that the bytes are one whole frame before unmasking a copy. The reader
 * first completes a frame begun in its pending buffer, then handles whole frames inside the chunk
 * itself and keeps the incomplete tail. The handler runs in the middle of that loop and may change
 * the state the loop goes by.
 */
#include "im/JXPacket.h"
#include "foundation/FMLog.h"

#include "im/JXEncryptionAPI.h"

#include <QDebug>
#include <algorithm>

#include <google/protobuf/message_lite.h>

namespace {

// Read through uchar because plain char may be signed, and a byte such as 0xF0 would then fill the
// higher bits with ones. Bytes 00 00 01 02 give 258.
quint32 readU32(const char* d) {
    const auto* p = reinterpret_cast<const uchar*>(d);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint16 readU16(const char* d) {
    const auto* p = reinterpret_cast<const uchar*>(d);
    return quint16((p[0] << 8) | p[1]);
}

} // namespace

namespace {

void writeHeader(char* out, int command, quint32 length) {
    const quint16 c = quint16(command & 0xFFFF);
    const char header[JXPacket::kHeaderLength] = {
        JXPacket::kMarker, char(c >> 8), char(c & 0xFF),
        char(length >> 24), char((length >> 16) & 0xFF), char((length >> 8) & 0xFF), char(length & 0xFF),
    };
    std::copy(header, header + JXPacket::kHeaderLength, out);
}

} // namespace

QByteArray JXPacket::encode(int command, const QByteArray& body, const QString& mcode) {
    QByteArray frame(kHeaderLength + body.size(), Qt::Uninitialized);
    writeHeader(frame.data(), command, quint32(body.size()));
    std::copy(body.cbegin(), body.cend(), frame.data() + kHeaderLength);
    JXEncryptionAPI::enPacketCmd(frame, mcode);
    return frame;
}

QByteArray JXPacket::encode(int command, const google::protobuf::MessageLite& body, const QString& mcode) {
    const size_t length = body.ByteSizeLong();
    QByteArray frame(kHeaderLength + qsizetype(length), Qt::Uninitialized);
    writeHeader(frame.data(), command, quint32(length));
    // Relies on the sizes cached by ByteSizeLong() above, so the body must not change between the
    // two calls.
    body.SerializeWithCachedSizesToArray(reinterpret_cast<quint8*>(frame.data() + kHeaderLength));
    JXEncryptionAPI::enPacketCmd(frame, mcode);
    return frame;
}

std::optional<JXPacket> JXPacket::decode(const QByteArray& frame, const QString& mcode) {
    if (frame.size() < kHeaderLength) return std::nullopt;
    if (frame.at(0) != kMarker) return std::nullopt;
    // Added up in 64 bits, so a declared length near 4 GiB cannot wrap round and match a short
    // frame. A length of 5 needs exactly 12 bytes.
    if (quint64(frame.size()) != quint64(kHeaderLength) + readU32(frame.constData() + 3)) return std::nullopt;
    QByteArray plain = frame;
    if (!JXEncryptionAPI::dePacketCmd(plain, mcode)) return std::nullopt;
    JXPacket p;
    p.command = qint16(readU16(plain.constData() + 1));
    p.body = plain.mid(kHeaderLength);
    return p;
}

// --- reader ---------------------------------------------------------------------

JXPacketReader::JXPacketReader(FrameHandler handler) : m_handler(std::move(handler)) {}

void JXPacketReader::setMcode(const QString& mcode) {
    m_mcode = mcode;
    m_hasMask = !mcode.isEmpty();
    m_mask = m_hasMask ? quint32(JXEncryptionAPI::maskValue(mcode)) : 0u;
}

void JXPacketReader::reset() {
    m_buffer.clear();
    m_broken = false;
    // Tells a dispatch() still on the stack that its handler reset the reader; the broken flag
    // cannot show it, being false again here.
    ++m_generation;
}

bool JXPacketReader::refuseHeader(char marker, quint32 length) {
    if (marker != JXPacket::kMarker)
        // Not the start of a frame: the stream lost its framing and nothing
        // after this point can be read reliably.
        qCWarning(lcIm).noquote() << "IM stream: a frame does not begin with the marker byte - dropping the stream";
    else
        qCWarning(lcIm).noquote() << "IM stream: declared body of" << length << "bytes exceeds the limit of"
                                  << m_maxBodyLength << "- dropping the stream";
    m_broken = true;
    m_buffer.clear();
    return false;
}

inline bool JXPacketReader::acceptHeader(const char* header, quint32& length) {
    length = readU32(header + 3);
    // Checked as soon as the seven header bytes are there, so an oversized frame is refused before
    // its body is buffered. A length equal to the cap passes.
    if (Q_LIKELY(header[0] == JXPacket::kMarker && qint64(length) <= m_maxBodyLength)) return true;
    return refuseHeader(header[0], length);
}

void JXPacketReader::keep(const char* data, qint64 size) {
    m_buffer.append(data, size);
    m_bufferedBytes += quint64(size);
}

inline bool JXPacketReader::dispatch(char* frame, quint32 length) {
    // Same rule as JXEncryptionAPI::dePacketCmd, without copying the header.
    const quint16 wire = readU16(frame + 1);
    // The low 16 bits of this key mask the command. Without a session mask, command 10 with a
    // 3-byte body travels as 10 ^ 3 = 9, and 9 ^ 3 gives 10 back.
    const quint32 key = m_hasMask ? (length ^ m_mask) : length;
    const int command = qint16(quint16((wire ^ key) & 0xFFFF));
    char* body = frame + JXPacket::kHeaderLength;
    // The last body byte is masked with the low byte of the command as it stood on the wire, 9 in
    // that example, not with the unmasked command. An empty body has no such byte.
    if (length > 0) body[length - 1] ^= char(wire & 0xFF);
    if (!m_handler) return true;
    const quint64 generation = m_generation;
    m_handler(command, QByteArrayView(body, qsizetype(length)));
    return generation == m_generation && !m_broken;
}

bool JXPacketReader::readData(QByteArray chunk) {
    if (m_broken) return false;
    char* p = chunk.data();
    qint64 n = chunk.size();

    // Finish the frame begun by earlier chunks, copying only its own bytes.
    if (!m_buffer.isEmpty()) {
        if (m_buffer.size() < JXPacket::kHeaderLength) {
            // Only the missing header bytes are taken first, as the frame's end is unknown until
            // its length is read. With 3 bytes pending and 10 arriving, 4 are taken and 6 are
            // left.
            const qint64 take = std::min<qint64>(JXPacket::kHeaderLength - m_buffer.size(), n);
            keep(p, take);
            p += take;
            n -= take;
            if (m_buffer.size() < JXPacket::kHeaderLength) return true;
        }
        quint32 length = 0;
        if (!acceptHeader(m_buffer.constData(), length)) return false;
        const qint64 total = JXPacket::kHeaderLength + qint64(length);
        const qint64 take = std::min<qint64>(total - m_buffer.size(), n);
        keep(p, take);
        p += take;
        n -= take;
        if (m_buffer.size() < total) return true;
        // Lent out while its frame is handled, so that a handler feeding the
        // reader again cannot move it under the body; kept afterwards for the
        // next frame that spans chunks, unless a large frame grew it.
        QByteArray frame = std::exchange(m_buffer, QByteArray());
        const bool goOn = dispatch(frame.data(), length);
        // A nested readData() may have left a tail of its own in m_buffer, which putting the old
        // memory back would wipe out.
        if (m_buffer.isEmpty() && frame.capacity() <= kKeptCapacity) {
            frame.resize(0);
            m_buffer = std::move(frame);
        }
        // A reset by the handler stops this chunk but is no failure: the stream is not broken, so
        // the result is true.
        if (!goOn) return !m_broken;
    }

    // Whole frames straight from the chunk; only an incomplete tail is kept.
    while (n >= JXPacket::kHeaderLength) {
        quint32 length = 0;
        if (!acceptHeader(p, length)) return false;
        const qint64 total = JXPacket::kHeaderLength + qint64(length);
        if (n < total) break;
        if (!dispatch(p, length)) return !m_broken;
        p += total;
        n -= total;
    }
    if (n > 0) keep(p, n);
    return true;
}
