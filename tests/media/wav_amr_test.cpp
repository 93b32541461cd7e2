// The WAV writer's header and the AMR-NB decoding of a voice file.
#include "MediaFixture.h"

#include "files/FMVoiceSound.h"
#include "files/WavWriter.h"

#include <QStandardPaths>

using namespace media_test;

namespace {

class WavAmr : public FilesTest {};

// The first test hands the writer a bare file name and then looks for the result here. mkpath also
// succeeds on a folder that is already there, so every call can make it.
QString documents() {
    const QString d = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir().mkpath(d);
    return d;
}

} // namespace

// The header takes 48 bytes because the format chunk is 20 long, which puts a zero word at 36 and
// "data" at 40. The size at offset 4 leaves out the first 8 bytes of the file: three pieces of 320
// make 960 bytes of data, a file of 1008 and a stated 1000.
TEST_F(WavAmr, WriterHeaderCountsTheAppendedData) {
    const struct {
        int rate, bits, channels;
        QList<int> pieces;
        // The rate times the block align: 44100 * 4 = 176400. A block align of 0 therefore makes
        // this 0 as well.
        quint32 byteRate;
        quint16 blockAlign;
    } cases[] = {
        {8000, 16, 1, {}, 16000, 2},
        {8000, 16, 1, {320, 320, 320}, 16000, 2},
        {44100, 16, 2, {7}, 176400, 4},
        {8000, 4, 1, {10}, 0, 0}, // under 8 bits: the block align truncates to 0
    };
    int i = 0;
    for (const auto& c : cases) {
        const QString name = QStringLiteral("w%1.wav").arg(++i);
        qint64 total = 0;
        {
            WavWriter w(name.toUtf8().constData(), c.rate, c.bits, c.channels);
            ASSERT_TRUE(w.isOpen()) << i;
            for (int n : c.pieces) {
                const QByteArray piece = pattern(n, n);
                w.appendData(piece.constData(), piece.size());
                total += n;
            }
            w.close();
            w.close(); // a second close (and the destructor's) changes nothing
        }
        const QByteArray f = readFile(QDir(documents()).filePath(name));
        ASSERT_EQ(f.size(), 48 + total) << i;
        EXPECT_EQ(f.left(4), "RIFF");
        EXPECT_EQ(le32(f, 4), quint32(total + 40)) << i;
        EXPECT_EQ(f.mid(8, 8), "WAVEfmt ");
        EXPECT_EQ(le32(f, 16), 20u);
        EXPECT_EQ(le16(f, 20), 1u);
        EXPECT_EQ(le16(f, 22), quint16(c.channels));
        EXPECT_EQ(le32(f, 24), quint32(c.rate));
        EXPECT_EQ(le32(f, 28), c.byteRate) << i;
        EXPECT_EQ(le16(f, 32), c.blockAlign) << i;
        EXPECT_EQ(le16(f, 34), quint16(c.bits));
        EXPECT_EQ(le32(f, 36), 0u);
        EXPECT_EQ(f.mid(40, 4), "data");
        EXPECT_EQ(le32(f, 44), quint32(total)) << i;
    }
}

// Opening under a folder that does not exist still returns an object, only a closed one, so
// callers may append and close without asking first. Neither call may create the path.
TEST_F(WavAmr, WriterWithoutAFileDoesNothing) {
    auto w = WavWriter::openAtPath(inCache("no/such/folder/x.wav"), 8000, 16, 1);
    EXPECT_FALSE(w->isOpen());
    w->appendData("abcd", 4);
    w->close();
    EXPECT_FALSE(QFileInfo::exists(inCache("no/such/folder/x.wav")));
}

TEST_F(WavAmr, AmrDecodesTo8000HzMono16BitSamplesWritingNothing) {
    const QByteArray amr = amrTone(1.0); // 50 frames
    ASSERT_TRUE(amr.startsWith("#!AMR\n"));
    ASSERT_TRUE(writeFile(inCache("v.amr"), amr));
    // The decoding may lag behind the reading, so each read waits until bytes are ready or the end
    // is reached. A wait that runs out ends the loop too, and the size checks then show the
    // missing samples.
    const auto read = [](FMVoiceSound& sound) {
        QByteArray out;
        char piece[4096];
        while (!sound.atEnd() && waitFor([&] { return sound.atEnd() || sound.bytesReady() > 0; }))
            out.append(piece, qsizetype(sound.read(piece, sizeof piece)));
        return out;
    };
    auto opened = FMVoiceSound::openNow(inCache("v.amr"), 1);
    ASSERT_TRUE(opened.sound);
    EXPECT_EQ(FMVoiceSound::kSampleRate, 8000);
    EXPECT_EQ(FMVoiceSound::kChannels, 1);
    EXPECT_EQ(FMVoiceSound::kBitsPerSample, 16);
    EXPECT_DOUBLE_EQ(opened.sound->duration(), 1.0);
    const QByteArray pcm = read(*opened.sound);
    // A frame is 20 ms, which is 160 samples of two bytes, so one second gives 50 * 320 = 16000
    // bytes.
    ASSERT_EQ(pcm.size(), 50 * 320);
    // The tone survives the round trip: the decoded samples carry energy.
    double energy = 0;
    // Skips the first ten frames, which leaves 40 * 160 samples for the mean below. The cast gives
    // each 16-bit word its sign back; without it small negative samples would count as loud ones.
    for (int i = 320 * 10; i < pcm.size(); i += 2) energy += std::abs(int16_t(le16(pcm, i)));
    EXPECT_GT(energy / (40 * 160), 1000.0);

    // A truncated last frame is dropped; a file that is not AMR plays nothing.
    ASSERT_TRUE(writeFile(inCache("cut.amr"), amr.left(amr.size() - 3)));
    opened = FMVoiceSound::openNow(inCache("cut.amr"), 1);
    ASSERT_TRUE(opened.sound);
    EXPECT_EQ(read(*opened.sound).size(), 49 * 320);
    // The magic text with no frame after it and an empty file are refused just like a foreign
    // format: there is no sound object at all, not one of zero length.
    for (const QByteArray& bad : {QByteArray("RIFF....WAVE"), QByteArray("#!AMR\n"), QByteArray()}) {
        ASSERT_TRUE(writeFile(inCache("bad.amr"), bad));
        EXPECT_FALSE(FMVoiceSound::openNow(inCache("bad.amr"), 1).sound);
    }
    EXPECT_FALSE(FMVoiceSound::openNow(inCache("missing.amr"), 1).sound);
    EXPECT_EQ(QDir(cache).entryList({"*.wav"}, QDir::Files), QStringList()) << "nothing decoded is written";
}
