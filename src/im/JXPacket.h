#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

namespace google::protobuf {
class MessageLite;
}

// Command numbers of the IM protocol, shared with the server.
enum JXPacketCmd : int {
    JXPacketCmdAuth = 5,               // out: AuthMessage
    JXPacketCmdAuthResult = 6,         // in:  AuthRespMessageProBuf
    JXPacketCmdChat = 10,              // both: ChatMessage
    JXPacketCmdReceipt = 11,           // out: MessageReceiptStatusProBuf
    JXPacketCmdPullGroups = 14,        // out: PullBatchGroupMessageReqProBuf
    JXPacketCmdPullGroupsResult = 15,  // in:  PullGroupMessageRespProBuf
    JXPacketCmdOfflineChat = 16,       // in:  OffChatMessage
    JXPacketCmdJoinGroup = 20,         // out: JoinGroupMessageProBuf
    JXPacketCmdExitGroup = 21,         // out: ExitGroupMessageProBuf
    JXPacketCmdGroupResult = 22,       // in:  GroupMessageRespProBuf
    JXPacketCmdPing = 99,              // out: PingMessageProBuf
    JXPacketCmdServerReceipt = 100,    // in:  CommonSuccessProBuf
    JXPacketCmdError = -1,             // in:  CommonErrorProBuf
    JXPacketCmdLoginConflict = -3,     // in:  body not read
};

// One frame: marker byte 4 (checked on reading), command (16 bits, big-endian, masked), body
// length L (32 bits, big-endian, not masked), then L bytes of protobuf body
// whose last byte is masked.
struct JXPacket {
    static constexpr int kHeaderLength = 7;
    static constexpr char kMarker = 4;

    int command = 0;      // signed 16-bit on the wire: 0xFFFD is -3
    QByteArray body;

    // The complete masked frame (mask text empty before authentication).
    // Only the low 16 bits of the command travel.
    static QByteArray encode(int command, const QByteArray& body, const QString& mcode);
    // The same frame with `body` serialized straight into it (no copy of
    // the body of its own).
    static QByteArray encode(int command, const google::protobuf::MessageLite& body, const QString& mcode);
    // One whole frame (exactly 7 + L bytes), unmasked; nothing when the bytes
    // are not one whole frame or do not begin with the marker.
    static std::optional<JXPacket> decode(const QByteArray& frame, const QString& mcode);
};

// Turns the byte stream of one connection into frames, in order, whatever
// the chunking. Each byte is copied at most once into the pending buffer, so
// a large body arriving in small chunks costs linear time. A frame that does
// not begin with the marker byte, or a declared body length above the cap,
// marks the stream broken (the session should drop the
// connection); a broken reader ignores input until reset().
class JXPacketReader {
public:
    static constexpr qint64 kDefaultMaxBodyLength = 16 * 1024 * 1024;

    // The handler gets the command (signed) and the unmasked body. It runs to
    // completion before the next frame is read, and may change the mask or
    // reset the reader (the rest of that chunk is then dropped). The body is a
    // view of the reader's buffer, valid during the call: a handler that keeps
    // it keeps a copy (toByteArray()).
    using FrameHandler = std::function<void(int command, QByteArrayView body)>;

    explicit JXPacketReader(FrameHandler handler = {});

    void setHandler(FrameHandler handler) { m_handler = std::move(handler); }
    // The session mask, consulted for each frame: a frame after the auth
    // reply in the same chunk is unmasked with the new mask.
    void setMcode(const QString& mcode);
    QString mcode() const { return m_mcode; }
    void setMaxBodyLength(qint64 bytes) { m_maxBodyLength = bytes; }
    qint64 maxBodyLength() const { return m_maxBodyLength; }

    // Consumes one chunk; false when the stream is (or was already) broken.
    // Bodies are unmasked in place in the chunk, so a chunk handed over
    // (moved) costs no copy; one still shared with the caller is copied once.
    bool readData(QByteArray chunk);
    // Drops the pending bytes and the broken state (logout, new connection).
    void reset();

    bool isBroken() const { return m_broken; }
    // Bytes waiting for the rest of their frame (at most one frame's worth).
    qint64 pendingBytes() const { return m_buffer.size(); }
    QByteArray lastData() const { return m_buffer; }
    // Bytes copied into the pending buffer so far (each byte at most once).
    quint64 bufferedBytes() const { return m_bufferedBytes; }

private:
    // A whole header: its marker and its declared length (set on success).
    bool acceptHeader(const char* header, quint32& length);
    Q_DECL_COLD_FUNCTION bool refuseHeader(char marker, quint32 length);
    void keep(const char* data, qint64 size);
    // Unmasks (in place) and hands over one whole frame; false when the
    // handler reset the reader meanwhile.
    bool dispatch(char* frame, quint32 length);

    FrameHandler m_handler;
    QString m_mcode;
    bool m_hasMask = false;
    quint32 m_mask = 0;
    qint64 m_maxBodyLength = kDefaultMaxBodyLength;
    // The pending buffer keeps its memory between frames up to this size.
    static constexpr qsizetype kKeptCapacity = 64 * 1024;

    QByteArray m_buffer;   // the start of one incomplete frame
    quint64 m_bufferedBytes = 0;
    quint64 m_generation = 0;
    bool m_broken = false;
};
