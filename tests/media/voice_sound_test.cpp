// A voice file as both voice players hear it: its samples come out as they
// are read, the same as a whole decoding of it, from the start again after
// a rewind; a file that is no voice, a link, a pipe, or more sound than its
// stated length or the longest allows is refused, and nothing is written.
#include "MediaFixture.h"

#include "files/FMVoiceSound.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <cmath>
#include <limits>
#include <optional>

#include <sys/stat.h>

using namespace media_test;

namespace {

class VoiceSound : public FilesTest {
protected:
    // Every sample of the sound, read as the device reads it: a piece at a
    // time, waiting for the decoding ahead when none is ready.
    static QByteArray readAll(FMVoiceSound& sound, qint64 most = -1) {
        QByteArray out;
        char piece[3000];
        while (!sound.atEnd() && (most < 0 || out.size() < most) &&
               waitFor([&] { return sound.atEnd() || sound.bytesReady() > 0; })) {
            const qint64 n = sound.read(piece, most < 0 ? qint64(sizeof piece) : std::min<qint64>(sizeof piece, most - out.size()));
            out.append(piece, qsizetype(n));
        }
        return out;
    }
    static QByteArray wholeDecoding(const QByteArray& amr) {
        std::vector<int16_t> pcm;
        EXPECT_TRUE(FMAmrCodec::decode(amr, pcm));
        return QByteArray(reinterpret_cast<const char*>(pcm.data()), qsizetype(pcm.size() * 2));
    }
    // A file of `frames` one-byte frames (no sound in them, 20 ms each).
    static QByteArray oneByteFrames(qint64 frames) { return QByteArray("#!AMR\n") + QByteArray(frames, char(0x7c)); }
    QStringList cacheNow() const { return QDir(cache).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot); }
};

} // namespace

TEST_F(VoiceSound, ItsSamplesAreTheWholeDecodingReadAPieceAtATimeAndAgainAfterARewind) {
    const QByteArray amr = amrTone(3.7) + QByteArray("\x3c\x01\x02", 3); // and a cut frame at the end
    ASSERT_TRUE(writeFile(inCache("v.amr"), amr));
    const QStringList before = cacheNow();
    const QByteArray whole = wholeDecoding(amr);
    ASSERT_EQ(whole.size(), 185 * 320);

    FMVoiceSound::Opened opened = FMVoiceSound::openNow(inCache("v.amr"), 4);
    ASSERT_TRUE(opened.sound);
    FMVoiceSound& sound = *opened.sound;
    EXPECT_EQ(sound.frames(), 185);
    EXPECT_DOUBLE_EQ(sound.duration(), 3.7);
    EXPECT_GT(sound.bytesReady(), 0) << "the start is ready at once";
    EXPECT_EQ(readAll(sound), whole);
    EXPECT_TRUE(sound.atEnd());

    // Rewound in the middle, and again at its end: from the first sample each time.
    for (const qint64 first : {qint64(0), qint64(1.5 * 16000), qint64(whole.size())}) {
        SCOPED_TRACE(first);
        sound.rewind();
        const QByteArray part = readAll(sound, first);
        EXPECT_EQ(part, whole.left(part.size()));
        sound.rewind();
        EXPECT_FALSE(sound.atEnd());
        EXPECT_EQ(readAll(sound), whole);
    }
    EXPECT_EQ(cacheNow(), before) << "nothing is written";
}

TEST_F(VoiceSound, WhatAVoiceMayHoldIsItsStatedLengthAndAMarginUpToTheLongest) {
    const qint64 longest = qint64(FMVoiceSound::kLongestSeconds) * 50;
    const struct {
        double stated;
        qint64 frames;
    } cases[] = {
        {1, 6 * 50},   {2.5, 8 * 50}, {60, 65 * 50},     {0, longest},
        {-3, longest}, {1e12, longest}, {std::nan(""), longest}, {std::numeric_limits<double>::infinity(), longest},
    };
    for (const auto& c : cases) EXPECT_EQ(FMVoiceSound::framesAllowed(c.stated), c.frames) << c.stated;

    // At the bound it plays; a frame past it, not.
    const qint64 allowed = FMVoiceSound::framesAllowed(1);
    for (const bool past : {false, true}) {
        ASSERT_TRUE(writeFile(inCache("edge.amr"), oneByteFrames(allowed + past)));
        const auto opened = FMVoiceSound::openNow(inCache("edge.amr"), 1);
        EXPECT_EQ(bool(opened.sound), !past);
        EXPECT_EQ(opened.refusal, past ? FMVoiceSound::Refusal::TooLong : FMVoiceSound::Refusal::None);
    }
}

TEST_F(VoiceSound, AFileThatIsNoVoiceOrHoldsTooMuchIsRefusedUnreadAndUnwritten) {
    using R = FMVoiceSound::Refusal;
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString good = QDir(outside.path()).filePath("good.amr");
    ASSERT_TRUE(writeFile(good, amrTone(1.0)));
    ASSERT_TRUE(QFile::link(good, inCache("link.amr")));
    ASSERT_TRUE(QDir(cache).mkdir("folder.amr"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(inCache("pipe.amr")).constData(), 0600), 0) << "a pipe nothing writes to";
    QByteArray wav = QByteArray("RIFF") + QByteArray(4, '\0') + "WAVEfmt " + QByteArray(200, '\1');
    ASSERT_TRUE(writeFile(inCache("sound.wav"), wav));
    ASSERT_TRUE(writeFile(inCache("magic.amr"), "#!AMR\n"));
    ASSERT_TRUE(writeFile(inCache("wide.amr"), QByteArray("#!AMR-WB\n") + amrTone(1.0).mid(6)));
    ASSERT_TRUE(writeFile(inCache("256k.amr"), oneByteFrames(256 * 1024 - 6)));
    {
        // 8 MiB whose bytes are never there to read: refused by its size.
        QFile big(inCache("8m.amr"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.write("#!AMR\n") == 6 && big.resize(8 * 1024 * 1024));
    }
    const struct {
        const char* what;
        QString name;
        double stated;
        R refusal;
    } cases[] = {
        {"nothing at the name", "none.amr", 1, R::Missing},
        {"a link to a voice outside", "link.amr", 1, R::Link},
        {"a folder", "folder.amr", 1, R::NotVoice},
        {"a pipe", "pipe.amr", 1, R::NotVoice},
        {"a WAV file", "sound.wav", 1, R::NotVoice},
        {"the magic text alone", "magic.amr", 1, R::NotVoice},
        {"wide-band AMR", "wide.amr", 1, R::NotVoice},
        {"256 KiB of one-byte frames said to last a second", "256k.amr", 1, R::TooLong},
        {"256 KiB of one-byte frames said to last a day", "256k.amr", 86400, R::TooLong},
        {"256 KiB of one-byte frames said to last nothing", "256k.amr", 0, R::TooLong},
        {"8 MiB said to last a day", "8m.amr", 86400, R::TooLong},
    };
    const QStringList before = cacheNow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // (A pipe opened for reading would wait for a writer for ever.)
        const auto opened = FMVoiceSound::openNow(inCache(c.name), c.stated);
        EXPECT_FALSE(opened.sound);
        EXPECT_EQ(int(opened.refusal), int(c.refusal));
    }
    EXPECT_EQ(cacheNow(), before) << "nothing is written";
    EXPECT_EQ(readFile(good), amrTone(1.0));
}

// Asked for on the main thread, the answer comes there, after the file was
// read elsewhere; an asker gone meanwhile hears nothing.
TEST_F(VoiceSound, OpeningAnswersOnTheMainThreadOnlyAnAskerStillThere) {
    ASSERT_TRUE(writeFile(inCache("v.amr"), amrTone(0.5)));
    QObject asker;
    std::optional<FMVoiceSound::Opened> heard;
    bool onMain = false;
    FMVoiceSound::open(inCache("v.amr"), 1, &asker, [&](FMVoiceSound::Opened o) {
        onMain = QThread::currentThread() == qApp->thread();
        heard = std::move(o);
    });
    EXPECT_FALSE(heard) << "not at once";
    ASSERT_TRUE(waitFor([&] { return heard.has_value(); }));
    EXPECT_TRUE(onMain);
    ASSERT_TRUE(heard->sound);
    EXPECT_EQ(heard->sound->frames(), 25);

    int late = 0;
    {
        QObject gone;
        FMVoiceSound::open(inCache("v.amr"), 1, &gone, [&](FMVoiceSound::Opened) { ++late; });
    }
    EXPECT_TRUE(quibtest::waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
    EXPECT_TRUE(quibtest::waitIdle());
    EXPECT_EQ(late, 0);
}

// The device reads faster than the decoding goes: a read that finds nothing
// before the end is followed, once samples are ready, by one word on the
// main thread, so a device that ran dry pulls again; a word let go of is
// never said.
TEST_F(VoiceSound, AReadThatFindsNothingBeforeTheEndIsToldOnceSamplesAreReadyAgain) {
    ASSERT_TRUE(writeFile(inCache("long.amr"), amrTone(20.0)));
    FMVoiceSound::Opened opened = FMVoiceSound::openNow(inCache("long.amr"), 20);
    ASSERT_TRUE(opened.sound);
    FMVoiceSound& sound = *opened.sound;
    int told = 0;
    bool toldOnMain = true;
    sound.setWhenReady([&] {
        ++told;
        toldOnMain = toldOnMain && QThread::currentThread() == qApp->thread();
    });
    char piece[4000];
    const auto readDry = [&] {
        while (!sound.atEnd() && sound.read(piece, sizeof piece) > 0) {
        }
    };
    for (const bool listening : {true, false}) {
        SCOPED_TRACE(listening ? "listened to" : "let go of");
        if (!listening) sound.setWhenReady(nullptr);
        const int before = told;
        readDry();
        ASSERT_FALSE(sound.atEnd()) << "the decoding is kept only a little ahead";
        ASSERT_TRUE(waitFor([&] { return sound.bytesReady() > 0; }));
        ASSERT_TRUE(waitFor([&] { return !listening || told > before; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(told, listening ? before + 1 : before);
    }
    EXPECT_TRUE(toldOnMain);
}
