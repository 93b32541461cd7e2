// The sound device's output (the sound module over the machine's default
// output) plays a voice to its end and says so, as the silent output of the
// other voice tests does; its microphone records from the default input.
// Run where the test support started its sound server (a null sink,
// QUIB_TEST_SOUND); a machine without one has no device to test.
#include "MediaFixture.h"

#include "files/FMAudioOutput.h"
#include "files/FMAudioRecordingDevice.h"
#include "files/FMVoiceRecorder.h"
#include "files/FMVoiceSound.h"
#include "support/Wait.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A voice of `seconds` of tone, as the players open it.
std::shared_ptr<FMVoiceSound> voice(double seconds) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QString::number(seconds) + ".amr");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(media_test::amrTone(seconds)) < 0) return nullptr;
    f.close();
    return FMVoiceSound::openNow(path, seconds).sound;
}

bool haveSoundServer() { return qEnvironmentVariableIsSet("QUIB_TEST_SOUND"); }

} // namespace

// Played to its end, the sound ends once, and plays again from its start;
// stopped or paused before its end, it reports nothing.
TEST(VoiceDevice, ASoundPlayedToItsEndIsReportedEndedOnceAndPlaysAgain) {
    if (!haveSoundServer()) GTEST_SKIP() << "no test sound server";
    const auto out = FMAudioOutput::makeDefault();
    ASSERT_TRUE(out) << "the sound server's null sink is the default output";
    int ended = 0, failed = 0;
    out->onFinished = [&] { ++ended; };
    out->onDecodeError = [&] { ++failed; };
    ASSERT_TRUE(out->load(voice(0.4)));
    EXPECT_NEAR(out->duration(), 0.4, 0.001);

    const struct {
        const char* name;
        bool stopsEarly;
        bool pausesEarly;
    } plays[] = {
        {"played to its end", false, false},
        {"stopped while it plays", true, false},
        {"paused while it plays", false, true},
        {"played again to its end", false, false},
    };
    for (const auto& p : plays) {
        SCOPED_TRACE(p.name);
        const int before = ended;
        out->stop(); // from its start
        out->play();
        EXPECT_TRUE(out->isPlaying());
        if (p.stopsEarly || p.pausesEarly) {
            p.stopsEarly ? out->stop() : out->pause();
            EXPECT_FALSE(out->isPlaying());
            // Nothing ends a sound that is not playing: a second sound played
            // to its end on the same device is told, this one never.
            const auto other = FMAudioOutput::makeDefault();
            ASSERT_TRUE(other);
            bool otherEnded = false;
            other->onFinished = [&] { otherEnded = true; };
            ASSERT_TRUE(other->load(voice(0.6)));
            other->play();
            ASSERT_TRUE(quibtest::waitUntil([&] { return otherEnded; }, 10000)) << "the other sound ended";
            EXPECT_EQ(ended, before);
            continue;
        }
        ASSERT_TRUE(quibtest::waitUntil([&] { return ended > before; }, 10000)) << "the end was told";
        EXPECT_EQ(ended, before + 1);
        EXPECT_FALSE(out->isPlaying());
    }
    EXPECT_EQ(failed, 0);
}

// The microphone delivers what the default input records (the null sink's
// monitor: silence), whole 16-bit samples on the main thread, until it is
// stopped; started again, it records again.
TEST(VoiceDevice, TheMicrophoneRecordsUntilItIsStoppedAndAgainOnceStarted) {
    if (!haveSoundServer()) GTEST_SKIP() << "no test sound server";
    const auto microphone = FMAudioRecordingDevice::makeMicrophone();
    ASSERT_TRUE(microphone) << "the sound server's monitor of its null sink is the default input";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        qint64 bytes = 0;
        bool odd = false;
        ASSERT_TRUE(microphone->start([&](const QByteArray& pcm) {
            bytes += pcm.size();
            odd = odd || pcm.size() % 2 != 0;
        }));
        // A fifth of a second of 8000 samples a second, two bytes each.
        ASSERT_TRUE(quibtest::waitUntil([&] { return bytes >= 3200; }, 10000)) << "recorded " << bytes;
        microphone->stop();
        const qint64 atStop = bytes;
        // A sound played to its end meanwhile: the stopped microphone
        // delivers nothing while it plays.
        const auto out = FMAudioOutput::makeDefault();
        ASSERT_TRUE(out);
        bool ended = false;
        out->onFinished = [&] { ended = true; };
        ASSERT_TRUE(out->load(voice(0.3)));
        out->play();
        ASSERT_TRUE(quibtest::waitUntil([&] { return ended; }, 10000));
        EXPECT_EQ(bytes, atStop) << "nothing after the stop";
        EXPECT_FALSE(odd) << "whole samples";
    }
}
