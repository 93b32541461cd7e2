// The IM stream reader and the record decoders behind it, fed arbitrary
// bytes in arbitrary chunks. Checks: no crash, no unbounded buffering, and
// the same frames whatever the chunking.
#include "foundation/FMBuildSettings.h"
#include "im/JXEncryptionAPI.h"
#include "im/JXPacket.h"
#include "im/Message.pb.h"
#include "storage/JXMessageObject.h"

#include <QCoreApplication>
#include <google/protobuf/stubs/logging.h>
#include <cstdlib>
#include <vector>

namespace {

// 1048576 bytes: the longest body the reader is told to accept and, with one header added, the
// most it may hold back between chunks.
constexpr qint64 kCap = 1 << 20;

struct Frame {
    int command;
    QByteArray body;
    bool operator==(const Frame&) const = default;
};

// What the session does with a body, minus the socket and the store.
void handle(JXPacketReader& reader, int command, QByteArrayView body) {
    // Parse results are ignored on purpose of coverage: a failed parse leaves the fields read so
    // far, and the record decoders have to cope with such half-filled messages.
    switch (command) {
    case JXPacketCmdChat: {
        Message::ChatMessage w;
        w.ParseFromArray(body.constData(), int(body.size()));
        auto r = JXMessageObject::getMsgObjWithPbobjc(w);
        (void)r->sessionId();
        (void)r->fm_modelToJSONString();
        (void)JXMessageObject::sharedInstance()->getPbobjcObjWithMsg(r).SerializeAsString();
        break;
    }
    case JXPacketCmdOfflineChat: {
        Message::OffChatMessage w;
        w.ParseFromArray(body.constData(), int(body.size()));
        (void)JXMessageObject::getOffMsgObjWithPbobjc(w)->toJSONMap();
        break;
    }
    case JXPacketCmdPullGroupsResult: {
        Message::PullGroupMessageRespProBuf w;
        w.ParseFromArray(body.constData(), int(body.size()));
        for (const auto& m : w.messagelist()) (void)JXMessageObject::getOffMsgObjWithPbobjc(m)->isUnReadCountType();
        break;
    }
    case JXPacketCmdAuthResult: {
        Message::AuthRespMessageProBuf w;
        w.ParseFromArray(body.constData(), int(body.size()));
        // A status of 1 changes the reader in mid-stream, so the frames after it are read with the
        // new code. Both runs must reach this at the same frame to stay equal.
        if (w.status() == 1)
            reader.setMcode(JXEncryptionAPI::getMcodeWithMcode(QString::fromStdString(w.mcode()),
                                                               FMBuildSettings::companyName()));
        break;
    }
    default: {
        Message::CommonErrorProBuf w;
        w.ParseFromArray(body.constData(), int(body.size()));
        break;
    }
    }
}

// Feeds the stream to a new reader, split at the ascending offsets in `cuts`; with no cuts it goes
// in as one piece. `broken` tells whether any call failed.
std::vector<Frame> run(const QByteArray& stream, const std::vector<qsizetype>& cuts, bool& broken) {
    std::vector<Frame> frames;
    JXPacketReader reader;
    reader.setMaxBodyLength(kCap);
    reader.setHandler([&](int c, QByteArrayView b) {
        // The body arrives as a view, so it is copied for the comparison made after the reader is
        // gone.
        frames.push_back({c, b.toByteArray()});
        handle(reader, c, b);
    });
    qsizetype at = 0;
    broken = false;
    for (qsizetype cut : cuts) {
        // readData stands on the left of the `||` so that it still runs once `broken` is set;
        // swapped, the remaining chunks would never be fed.
        broken = !reader.readData(stream.mid(at, cut - at)) || broken;
        if (reader.pendingBytes() > kCap + JXPacket::kHeaderLength) std::abort();
        at = cut;
    }
    broken = !reader.readData(stream.mid(at)) || broken;
    if (reader.pendingBytes() > kCap + JXPacket::kHeaderLength) std::abort();
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Bodies with broken UTF-8 are expected here; keep the log quiet.
    google::protobuf::SetLogHandler([](google::protobuf::LogLevel, const char*, int, const std::string&) {});
    // Static, so the application object outlives this call and serves every input.
    static QCoreApplication app(*argc, *argv);
    QCoreApplication::setOrganizationName("quib-fuzz");
    QCoreApplication::setApplicationName("quib-fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // First byte: the chunk size pattern; the rest is the stream.
    const unsigned pattern = data[0];
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    std::vector<qsizetype> cuts;
    // The first step is 1 to 16 bytes and later ones 1 to 61. A first byte of 37 gives steps 6, 19
    // and 49, so cuts at 6, 25 and 74. The strict comparison keeps the last chunk from being
    // empty.
    qsizetype at = 0, step = 1 + (pattern & 15);
    while (at + step < stream.size()) {
        at += step;
        cuts.push_back(at);
        step = 1 + ((step * 7 + pattern) % 61);
    }
    bool brokenWhole = false, brokenChunked = false;
    const auto whole = run(stream, {}, brokenWhole);
    const auto chunked = run(stream, cuts, brokenChunked);
    if (whole != chunked || brokenWhole != brokenChunked) std::abort();
    // The pure decoder agrees with the reader on the first frame.
    if (!whole.empty()) {
        // Bytes 3 to 6 hold the body length, high byte first: 0, 0, 1, 2 means 258. The uchar
        // casts stop bytes above 127 from being sign-extended. A delivered frame guarantees that
        // these bytes exist.
        const quint32 l = (quint32(uchar(stream[3])) << 24) | (quint32(uchar(stream[4])) << 16) |
                          (quint32(uchar(stream[5])) << 8) | quint32(uchar(stream[6]));
        // The input is trimmed to exactly one frame, since the stream may hold more behind it.
        const auto one = JXPacket::decode(stream.left(JXPacket::kHeaderLength + qsizetype(l)), QString());
        if (!one || one->command != whole.front().command || one->body != whole.front().body) std::abort();
    }
    return 0;
}
