// The voice player over received voice messages downloaded from the test
// file server, playing to a null sink timed by the test's clock.
#include "MediaFixture.h"

#include "files/FMAudioOutput.h"
#include "files/FMAudioPlayer.h"
#include "files/FMFileServer.h"
#include "files/FMMessageFiles.h"
#include "files/WavWriter.h"
#include "storage/JXMessageObject.h"

using namespace media_test;

namespace {

// One callback of the player flattened to plain values, so a test can compare statuses, error
// codes and message ids without holding the objects the callback carried.
struct Report {
    quint64 status;
    qint64 error; // 0: none
    QString messageId;
};

// Serves as both the monitor object and the listener of a play. It is a QObject whose destruction
// stops its play, which one test below relies on.
struct Caller : QObject {
    std::vector<Report> heard;
    // The callback holds a bare pointer to this Caller, so it may run only while the Caller lives.
    // A null error is recorded as 0 and a null message as an empty id.
    FMAudioPlayer::Complete block() {
        return [this](const std::shared_ptr<FMError>& e, FMAudioPlayerStatus s, const std::shared_ptr<JXMessageObject>& m) {
            heard.push_back({s, e ? e->code : 0, m ? m->messageId : QString()});
        };
    }
    std::vector<quint64> statuses() const {
        std::vector<quint64> out;
        for (const auto& r : heard) out.push_back(r.status);
        return out;
    }
    // Counting instead of testing for presence lets the tests tell a report made once from one
    // that is repeated.
    int count(quint64 s) const {
        return int(std::count_if(heard.begin(), heard.end(), [s](const Report& r) { return r.status == s; }));
    }
};

class VoicePlayer : public FilesTest {
protected:
    // The player is shared by the whole process, so it is reset before the factory is set and no
    // output from an earlier test survives. The factory keeps its own copy of the clock and does
    // not refer to the fixture.
    void SetUp() override {
        FilesTest::SetUp();
        FMAudioPlayer::resetShared();
        auto c = clock;
        FMAudioPlayer::setOutputFactory([c] { return FMAudioOutput::makeNull(c); });
    }
    // The player goes first, while the clock and file server of the base fixture still exist. The
    // file manager is destroyed only if a test has created one.
    void TearDown() override {
        FMAudioPlayer::resetShared();
        FMAudioPlayer::setOutputFactory(nullptr);
        if (auto m = FMSingletonSlot<FMFileServerManager>::peek()) m->destroyInstance();
        FilesTest::TearDown();
    }

    // A received voice message of `bytes`, stored as the message store keeps it.
    std::shared_ptr<JXMessageObject> received(const QString& name, const QByteArray& bytes) {
        // The file is on the server before the message names its address, so a play may begin as
        // soon as this returns.
        server.setFile("v/" + name, bytes);
        auto m = std::make_shared<JXMessageObject>();
        m->type = 3;
        m->setFromUserId("20000002");
        m->setToUserId(userId);
        m->content = server.fileUrl("v/" + name);
        m->setFileName(name);
        m->isUpload = true;
        // Fixed at 2 whatever the sound's real length. The ends tested below follow the decoded
        // sound: a tone of one second finishes by 1.1 s despite this value.
        m->timeLen = 2;
        m->setMsgId();
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns one.
        EXPECT_TRUE(m->insert());
        return m;
    }
};

} // namespace

TEST_F(VoicePlayer, APlayAskedForDuringTheDownloadStartsAfterItAndSoundsOnce) {
    const QByteArray amr = amrTone(2.0);
    auto msg = received("a1.amr", amr);
    // The server holds back after ten bytes, the six of the AMR header and four more, so the
    // download has begun but cannot end until it is released.
    server.script("v/a1.amr", [](quibtest::FileScript& s) { s.stallAfter = 10; });

    Caller caller;
    FMAudioPlayer::playWithMsg(msg, &caller, caller.block());
    // Waiting for the bytes proves that the download is under way. Letting the event queue run dry
    // afterwards gives a play that starts too early the chance to show itself as a status 2.
    ASSERT_TRUE(waitFor([&] { return server.bytesSent("v/a1.amr") >= 10; }, 10000)) << "the download did not start";
    ASSERT_TRUE(quibtest::waitIdle());
    ASSERT_FALSE(caller.heard.empty());
    EXPECT_EQ(caller.heard[0].status, 0u);
    EXPECT_EQ(caller.heard[0].messageId, msg->messageId);
    EXPECT_TRUE(FMAudioPlayer::shared().isPreparePlay());
    EXPECT_EQ(caller.count(2), 0);

    // No second play is asked for: the one still pending has to start by itself once the file is
    // complete.
    server.releaseStalls();
    ASSERT_TRUE(waitFor([&] { return caller.count(2) == 1; }, 10000))
        << "the pending play did not start; heard " << ::testing::PrintToString(caller.statuses()) << ", pending "
        << FMAudioPlayer::shared().isPreparePlay() << ", path " << FMAudioPlayer::shared().audioPath().toStdString();
    EXPECT_EQ(caller.count(1), 1);
    // Decoded as it plays: nothing beside its download (its id, its
    // conversation's tag, its name).
    const QString wav = FMAudioPlayer::wavPathFor(FMMessageFiles::downloadPath(*msg));
    EXPECT_TRUE(wav.startsWith(inCache("msg_" + msg->messageId + "_")) && wav.endsWith("_a1.wav")) << wav.toStdString();
    EXPECT_FALSE(QFileInfo::exists(wav)) << "nothing decoded is written";

    // Two seconds of sound: finished once, after two seconds, not four.
    clock->advance(1.9);
    // The clock stands at 1.9 s of a sound of 2.0 s. The next step takes it to 2.1 s, just past
    // the end.
    EXPECT_EQ(caller.count(5), 0);
    clock->advance(0.2);
    EXPECT_EQ(caller.count(5), 1);
    // At 7.1 s a second run of the same sound would also have ended, so a count still at one rules
    // out a repeat.
    clock->advance(5);
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_EQ(caller.count(5), 1);
    EXPECT_EQ(caller.count(2), 1) << "played once";
}

TEST_F(VoicePlayer, FailuresReportSixAndStop) {
    const struct {
        const char* name;
        bool missing;      // the server has no such file
        QByteArray bytes;
        // A failed download gives status 6 with error 0, while bytes that arrive but are not AMR
        // give the decode error.
        qint64 error;      // the error of the status 6
    } cases[] = {
        {"gone.amr", true, {}, 0},
        {"noise.amr", false, "not an AMR file at all", FMAudioPlayer::kDecodeError},
    };
    for (const auto& c : cases) {
        auto msg = received(c.name, c.bytes);
        // The message keeps a well-formed address, but the server no longer has anything under it.
        if (c.missing) server.removeFile(QStringLiteral("v/") + c.name);
        Caller caller;
        FMAudioPlayer::playWithMsg(msg, &caller, caller.block());
        ASSERT_TRUE(waitFor([&] { return caller.count(6) > 0; }, 10000)) << c.name;
        ASSERT_TRUE(quibtest::waitIdle());
        // The wait above guarantees a status 6, so the search result can be dereferenced.
        const auto& six = *std::find_if(caller.heard.begin(), caller.heard.end(), [](const Report& r) { return r.status == 6; });
        EXPECT_EQ(six.error, c.error) << c.name;
        EXPECT_EQ(caller.count(1), 0) << c.name;
        EXPECT_EQ(caller.count(2), 0) << c.name << ": nothing plays after a failure";
    }
    // Nothing to play, or nobody to tell: "url invalid" at once.
    Caller caller;
    // The report comes from within the call itself, which is why the next check needs no wait.
    FMAudioPlayer::playWithMsg(nullptr, &caller, caller.block());
    ASSERT_EQ(caller.heard.size(), 1u);
    EXPECT_EQ(caller.heard[0].status, 6u);
    EXPECT_EQ(caller.heard[0].error, FMAudioPlayer::kUrlInvalid);
}

TEST_F(VoicePlayer, UpperCaseAmrIsDecodedAndAWavBesideIsNotTakenForItsSound) {
    auto upper = received("LOUD.AMR", amrTone(1.0));
    Caller first;
    FMAudioPlayer::playWithMsg(upper, &first, first.block());
    ASSERT_TRUE(waitFor([&] { return first.count(2) == 1; }, 10000));
    // The extension is matched whatever its case and replaced by a lower-case one, while the base
    // name keeps its case. A name without an AMR extension comes back unchanged, as x.mp3 shows
    // below.
    EXPECT_EQ(FMAudioPlayer::wavPathFor(inCache("LOUD.AMR")), inCache("LOUD.wav"));
    // Downloaded under the message id, the extension's case kept.
    const QString loud = FMAudioPlayer::wavPathFor(FMMessageFiles::downloadPath(*upper));
    EXPECT_TRUE(loud.endsWith("_LOUD.wav")) << loud.toStdString();
    EXPECT_FALSE(QFileInfo::exists(loud)) << "decoded as it plays, nothing written";
    EXPECT_EQ(FMAudioPlayer::wavPathFor(inCache("x.mp3")), inCache("x.mp3"));

    // A WAV file already beside the AMR file is not its sound: only what
    // this client decodes from the message's own copy plays (three seconds),
    // and the file is left as it was.
    auto cached = received("b.amr", amrTone(3.0));
    const QString beside = FMAudioPlayer::wavPathFor(FMMessageFiles::downloadPath(*cached));
    // 50 blocks of 320 bytes are 16000 bytes, or 8000 samples of 16 bits: one second at 8000 Hz.
    const QByteArray another = WavWriter::header(50 * 320, 8000, 16, 1) + QByteArray(50 * 320, '\1');
    // Placed before the play at the very path derived from the download, where a player that
    // reused decoded files would find it.
    ASSERT_TRUE(writeFile(beside, another)); // one second of another message
    Caller second;
    FMAudioPlayer::playWithMsg(cached, &second, second.block());
    ASSERT_TRUE(waitFor([&] { return second.count(2) == 1; }, 10000));
    // At 1.1 s the planted file would have ended. The next step reaches 3.1 s, past the end of the
    // message's own three seconds.
    clock->advance(1.1);
    EXPECT_EQ(second.count(5), 0) << "not the second beside it";
    clock->advance(2.0);
    EXPECT_EQ(second.count(5), 1);
    EXPECT_EQ(readFile(beside), another);
}

TEST_F(VoicePlayer, PlayingAnotherMessageStopsTheFirstAndReleasingAMonitorStops) {
    auto a = received("a.amr", amrTone(3.0));
    auto b = received("b2.amr", amrTone(3.0));
    Caller callerA;
    FMAudioPlayer::playWithMsg(a, &callerA, callerA.block());
    ASSERT_TRUE(waitFor([&] { return callerA.count(2) == 1; }, 10000));

    // Held by pointer so that the test can destroy the monitor while its sound is playing.
    auto callerB = std::make_unique<Caller>();
    // Marks where the reports caused by the second play begin, so the entry at this index is the
    // first of them.
    const size_t before = callerA.heard.size();
    FMAudioPlayer::playWithMsg(b, callerB.get(), callerB->block());
    ASSERT_GT(callerA.heard.size(), before);
    // The first message's stop is reported under its own id before the new play is announced. The
    // second caller does not hear that stop: its first report is already its own status 0.
    EXPECT_EQ(callerA.heard[before].status, 4u);
    EXPECT_EQ(callerA.heard[before].messageId, a->messageId);
    ASSERT_FALSE(callerB->heard.empty());
    EXPECT_EQ(callerB->heard[0].status, 0u);
    EXPECT_EQ(callerB->heard[0].messageId, b->messageId);
    EXPECT_EQ(callerB->heard[0].error, 0);
    ASSERT_TRUE(waitFor([&] { return callerB->count(2) == 1; }, 10000));
    EXPECT_EQ(callerA.heard.back().messageId, b->messageId) << "every caller hears every later report";

    // Releasing B's monitor stops B: the sound never finishes.
    callerB.reset();
    // Checked without a wait, because destroying the monitor stops the player at once.
    EXPECT_EQ(FMAudioPlayer::shared().playerStatus(), FMAudioPlayerStatusStopped);
    clock->advance(5);
    // The first caller still hears later reports, so it can witness that neither sound finished,
    // although the second caller is gone.
    EXPECT_EQ(callerA.count(5), 0);
}

TEST_F(VoicePlayer, AMessageWithoutContentNeverReplaysThePreviousOne) {
    // Played to its end so that the shared player has a previous file it could wrongly fall back
    // on.
    auto a = received("first.amr", amrTone(1.0));
    Caller callerA;
    FMAudioPlayer::playWithMsg(a, &callerA, callerA.block());
    ASSERT_TRUE(waitFor([&] { return callerA.count(2) == 1; }, 10000));
    clock->advance(1.1);
    ASSERT_EQ(callerA.count(5), 1);

    auto empty = std::make_shared<JXMessageObject>();
    empty->type = 3;
    empty->setFromUserId("20000002");
    empty->setToUserId(userId);
    // The same file name as the finished message, but content stays unset, so there is no address
    // and the name alone must not lead to the old file.
    empty->setFileName("first.amr");
    empty->isUpload = true;
    empty->timeLen = 1;
    empty->setMsgId();
    ASSERT_TRUE(empty->insert());
    Caller callerB;
    FMAudioPlayer::playWithMsg(empty, &callerB, callerB.block());
    ASSERT_TRUE(quibtest::waitIdle());
    ASSERT_FALSE(callerB.heard.empty());
    EXPECT_EQ(callerB.heard[0].status, 6u);
    EXPECT_EQ(callerB.heard[0].error, FMAudioPlayer::kUrlInvalid);
    EXPECT_EQ(callerB.count(1), 0) << "nothing was prepared";
    EXPECT_EQ(callerB.count(2), 0) << "the previous message was played again";
    // The path is cleared as well, since a later play() without a message would work from what the
    // player still holds.
    EXPECT_TRUE(FMAudioPlayer::shared().audioPath().isEmpty());
    // A second press does not bring the old file back either.
    FMAudioPlayer::shared().play();
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_EQ(callerB.count(2), 0);
    // The first caller would also hear a replay, so its count staying at one confirms that nothing
    // sounded.
    EXPECT_EQ(callerA.count(2), 1);
}
