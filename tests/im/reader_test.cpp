#include "im/JXPacket.h"
#include "im/Message.pb.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <array>
#include <vector>

namespace {

struct Frame {
    int command;
    QByteArray body;
    bool operator==(const Frame&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Frame& f) {
    return os << "{" << f.command << ", " << f.body.size() << " bytes}";
}

QByteArray chatBody(const char* content) {
    Message::ChatMessage m;
    m.mutable_messagehead()->set_from("10001/mac");
    m.set_content(content);
    return QByteArray::fromStdString(m.SerializeAsString());
}

// A reader that records what it dispatches.
struct Recorder {
    std::vector<Frame> frames;
    JXPacketReader reader{[this](int c, QByteArrayView b) { frames.push_back({c, b.toByteArray()}); }};

    bool feed(const QByteArray& stream, const std::vector<int>& cuts) {
        int at = 0;
        bool ok = true;
        for (int cut : cuts) {
            ok = reader.readData(stream.mid(at, cut - at)) && ok;
            at = cut;
        }
        return reader.readData(stream.mid(at)) && ok;
    }
};

} // namespace

TEST(FrameReader, ChunksShorterThanAHeaderWait) {
    const QByteArray f = JXPacket::encode(10, chatBody("hi"), QString());
    Recorder r;
    EXPECT_TRUE(r.reader.readData(f.left(6)));
    EXPECT_TRUE(r.frames.empty());
    EXPECT_EQ(r.reader.lastData(), f.left(6));
    EXPECT_TRUE(r.reader.readData(f.mid(6)));
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(r.frames[0], (Frame{10, chatBody("hi")}));
    EXPECT_EQ(r.reader.pendingBytes(), 0);
}

TEST(FrameReader, OneFrameOverThreeChunksIsDispatchedOnce) {
    const QByteArray f = JXPacket::encode(10, chatBody("three parts"), QString());
    Recorder r;
    r.reader.readData(f.left(3));
    r.reader.readData(f.mid(3, 10));
    EXPECT_TRUE(r.frames.empty());
    r.reader.readData(f.mid(13));
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(r.frames[0].body, chatBody("three parts"));
}

TEST(FrameReader, TwoFramesAndATailInOneChunk) {
    const QByteArray a = JXPacket::encode(10, chatBody("a"), QString());
    const QByteArray b = JXPacket::encode(16, chatBody("b"), QString());
    const QByteArray c = JXPacket::encode(100, chatBody("c"), QString());
    Recorder r;
    r.reader.readData(a + b + c.left(3));
    ASSERT_EQ(r.frames.size(), 2u);
    EXPECT_EQ(r.frames[0].command, 10);
    EXPECT_EQ(r.frames[1].command, 16);
    EXPECT_EQ(r.reader.lastData(), c.left(3));
    r.reader.readData(c.mid(3));
    ASSERT_EQ(r.frames.size(), 3u);
    EXPECT_EQ(r.frames[2], (Frame{100, chatBody("c")}));
}

TEST(FrameReader, UnknownCommandBetweenChatFramesDoesNotStopReading) {
    const QByteArray stream = JXPacket::encode(10, chatBody("first"), "31") +
                              JXPacket::encode(7, "whatever the server means", "31") +
                              JXPacket::encode(10, chatBody("second"), "31");
    Recorder r;
    r.reader.setMcode("31");
    r.reader.readData(stream);
    ASSERT_EQ(r.frames.size(), 3u);
    EXPECT_EQ(r.frames[0], (Frame{10, chatBody("first")}));
    EXPECT_EQ(r.frames[1].command, 7);   // the session skips it; the reader keeps the order
    EXPECT_EQ(r.frames[2], (Frame{10, chatBody("second")}));
}

TEST(FrameReader, SameFramesInOrderForAnyChunking) {
    std::vector<Frame> sent;
    QByteArray stream;
    QRandomGenerator rng(11);
    for (int i = 0; i < 40; ++i) {
        const int command = std::array{10, 16, 15, 22, 100, 6, -1, -3, 7}[i % 9];
        QByteArray body = i % 13 == 5 ? QByteArray() : chatBody(QByteArray(rng.bounded(600), 'x' + i % 3).constData());
        sent.push_back({command, body});
        stream += JXPacket::encode(command, body, "-77");
    }
    // Every single cut point, then random chunkings including 1-byte chunks.
    for (int cut = 0; cut <= stream.size(); ++cut) {
        Recorder r;
        r.reader.setMcode("-77");
        ASSERT_TRUE(r.feed(stream, {cut}));
        ASSERT_EQ(r.frames, sent) << "cut at " << cut;
    }
    for (int round = 0; round < 50; ++round) {
        std::vector<int> cuts;
        const int maxChunk = round < 5 ? 1 : 1 + int(rng.bounded(900));
        for (int at = int(rng.bounded(maxChunk)) + 1; at < stream.size(); at += 1 + int(rng.bounded(maxChunk)))
            cuts.push_back(at);
        Recorder r;
        r.reader.setMcode("-77");
        ASSERT_TRUE(r.feed(stream, cuts));
        ASSERT_EQ(r.frames, sent) << "round " << round;
        EXPECT_EQ(r.reader.pendingBytes(), 0);
    }
}

TEST(FrameReader, ReaderAndDecoderAgree) {
    QRandomGenerator rng(5);
    for (int i = 0; i < 300; ++i) {
        const int command = int(rng.bounded(0x10000));
        QByteArray body(int(rng.bounded(70)), Qt::Uninitialized);
        for (char& c : body) c = char(rng.bounded(256));
        const QString mcode = i % 3 ? QString::number(qint32(rng.generate())) : QString();
        const QByteArray frame = JXPacket::encode(command, body, mcode);
        Recorder r;
        r.reader.setMcode(mcode);
        r.reader.readData(frame);
        const auto decoded = JXPacket::decode(frame, mcode);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(r.frames.size(), 1u);
        EXPECT_EQ(r.frames[0], (Frame{decoded->command, decoded->body}));
        EXPECT_EQ(decoded->body, body);
    }
}

TEST(FrameReader, MaskSetByAHandlerAppliesToTheNextFrameOfTheSameChunk) {
    // The auth reply is masked with the length alone; what follows it in the
    // same chunk already uses the new session mask.
    const QByteArray stream = JXPacket::encode(6, "auth ok", QString()) + JXPacket::encode(10, chatBody("x"), "4242");
    std::vector<Frame> frames;
    JXPacketReader reader;
    reader.setHandler([&](int c, QByteArrayView b) {
        frames.push_back({c, b.toByteArray()});
        if (c == 6) reader.setMcode("4242");
    });
    reader.readData(stream);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1], (Frame{10, chatBody("x")}));
}

TEST(FrameReader, EmptyBodyIsDispatchedAndReadingGoesOn) {
    const QByteArray stream = JXPacket::encode(-3, QByteArray(), "9") + JXPacket::encode(10, chatBody("after"), "9");
    for (int cut : {0, 3, 7, 8}) {
        Recorder r;
        r.reader.setMcode("9");
        r.feed(stream, {cut});
        ASSERT_EQ(r.frames.size(), 2u) << cut;
        EXPECT_EQ(r.frames[0], (Frame{-3, QByteArray()}));
        EXPECT_EQ(r.frames[1], (Frame{10, chatBody("after")}));
    }
}

TEST(FrameReader, DeclaredLengthOverTheCapBreaksTheStream) {
    const QByteArray ok = JXPacket::encode(10, chatBody("ok"), QString());
    const QByteArray big = JXPacket::encode(10, QByteArray(2000, 'b'), QString());
    for (int cut : {0, 5, int(ok.size()) + 2, int(ok.size()) + 7}) {
        Recorder r;
        r.reader.setMaxBodyLength(1024);
        EXPECT_FALSE(r.feed(ok + big, {cut})) << cut;
        EXPECT_TRUE(r.reader.isBroken());
        EXPECT_EQ(r.reader.pendingBytes(), 0);          // nothing is kept
        ASSERT_EQ(r.frames.size(), 1u);                 // what came before still counts
        EXPECT_FALSE(r.reader.readData(ok));            // and nothing after
        EXPECT_EQ(r.frames.size(), 1u);
        r.reader.reset();                               // a new connection
        EXPECT_TRUE(r.reader.readData(ok));
        EXPECT_EQ(r.frames.size(), 2u);
    }
    // A length of 2^32 - 1 (negative as a signed number) is over any cap.
    Recorder r;
    EXPECT_FALSE(r.reader.readData(QByteArray::fromHex("040001ffffffff")));
    EXPECT_EQ(JXPacketReader::kDefaultMaxBodyLength, 16 * 1024 * 1024);
    EXPECT_EQ(r.reader.maxBodyLength(), JXPacketReader::kDefaultMaxBodyLength);
}

TEST(FrameReader, LargeBodyInSmallChunksIsCopiedOnce) {
    const QByteArray body(10 * 1024 * 1024, 'm');
    const QByteArray frame = JXPacket::encode(10, body, "1");
    Recorder r;
    r.reader.setMcode("1");
    for (qsizetype at = 0; at < frame.size(); at += 1024) {
        ASSERT_TRUE(r.reader.readData(frame.mid(at, 1024)));
        // The pending buffer never holds more than the one frame being read.
        ASSERT_LE(r.reader.pendingBytes(), frame.size());
    }
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(r.frames[0].body, body);
    // Every byte entered the pending buffer once: linear, not one re-copy of
    // the whole buffer per chunk.
    EXPECT_EQ(r.reader.bufferedBytes(), quint64(frame.size()));
}

TEST(FrameReader, ResetFromAHandlerDropsTheRestOfTheChunk) {
    const QByteArray stream = JXPacket::encode(-3, "conflict", QString()) + JXPacket::encode(10, chatBody("late"), QString()) +
                              JXPacket::encode(10, chatBody("tail"), QString()).left(4);
    std::vector<Frame> frames;
    JXPacketReader reader;
    reader.setHandler([&](int c, QByteArrayView b) {
        frames.push_back({c, b.toByteArray()});
        if (c == -3) reader.reset();   // the session logs out
    });
    EXPECT_TRUE(reader.readData(stream));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(reader.pendingBytes(), 0);
    // The next connection starts clean.
    EXPECT_TRUE(reader.readData(JXPacket::encode(10, chatBody("new"), QString())));
    EXPECT_EQ(frames.size(), 2u);
}

// Bodies are unmasked in place: a chunk the caller still holds is read from a
// copy and stays as it was (the same bytes read twice give the same frames),
// and a body kept by the handler survives the next chunk.
TEST(FrameReader, ACallersChunkIsLeftAsItWasAndKeptBodiesSurvive) {
    const QByteArray stream = JXPacket::encode(10, chatBody("first"), "77") + JXPacket::encode(10, chatBody("second"), "77");
    const QByteArray before = stream;
    Recorder r;
    r.reader.setMcode("77");
    ASSERT_TRUE(r.reader.readData(stream));
    EXPECT_EQ(stream, before);
    ASSERT_TRUE(r.reader.readData(stream));
    ASSERT_EQ(r.frames.size(), 4u);
    for (int i : {0, 2}) EXPECT_EQ(r.frames[size_t(i)], (Frame{10, chatBody("first")}));
    for (int i : {1, 3}) EXPECT_EQ(r.frames[size_t(i)], (Frame{10, chatBody("second")}));
}

// Frames that span chunks are completed in one pending buffer kept from frame
// to frame: a reset from the handler of such a frame, or a large frame before
// small ones, leaves the next frames whole.
TEST(FrameReader, FramesSpanningChunksAfterAResetOrALargeFrame) {
    const QByteArray large = JXPacket::encode(10, QByteArray(200 * 1024, 'L'), "5");
    const QByteArray conflict = JXPacket::encode(-3, "conflict", "5");
    QByteArray small;
    for (const char* text : {"one", "two", "three"}) small += JXPacket::encode(10, chatBody(text), "5");
    std::vector<Frame> frames;
    JXPacketReader reader;
    reader.setMcode("5");
    reader.setHandler([&](int c, QByteArrayView b) {
        frames.push_back({c, b.toByteArray()});
        if (c == -3) reader.reset();
    });
    // Chunks of 5 bytes: every frame is completed from the pending buffer.
    // The reset drops the rest of its chunk, so the next connection's bytes
    // come in chunks of their own.
    for (const QByteArray& stream : {large + conflict, small})
        for (qsizetype at = 0; at < stream.size(); at += 5) ASSERT_TRUE(reader.readData(stream.mid(at, 5)));
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0], (Frame{10, QByteArray(200 * 1024, 'L')}));
    EXPECT_EQ(frames[1], (Frame{-3, "conflict"}));
    EXPECT_EQ(frames[2], (Frame{10, chatBody("one")}));
    EXPECT_EQ(frames[4], (Frame{10, chatBody("three")}));
    EXPECT_EQ(reader.pendingBytes(), 0);
}
