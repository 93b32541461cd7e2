// Recording a voice message: the samples a source delivers become an 8 kHz
// mono 16-bit WAV while recording and an AMR-NB file of whole frames when
// it stops (the WAV goes); a recording thrown away leaves nothing; the voice
// message made from it is uploaded once and sent once, however often its
// row is shown meanwhile.
#include "uploads/UploadsFixture.h"
#include "media/MediaFixture.h"

#include "files/FMFileHelpers.h"
#include "files/FMFileServer.h"
#include "files/FMVoiceRecorder.h"
#include "files/WavWriter.h"
#include "foundation/FMReachability.h"
#include "im/JXXMPP.h"
#include "im/TestIMServer.h"
#include "foundation/versionManage.h"
#include "presentation/FMChatMediaState.h"
#include "presentation/FMMediaRows.h"
#include "presentation/FMChatSender.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "support/TestIdentity.h"
#include "support/StoredMessage.h"

using namespace uploads_test;

namespace {

// Delivers what the test pushes, as the microphone would.
struct PushedSource : FMVoiceSource {
    // Static because the recorder owns the source the factory makes and the test has no pointer to
    // it. It holds one callback, so a second start would replace the first.
    static inline std::function<void(const QByteArray&)> sink;
    static inline int starts = 0;
    static inline int stops = 0;
    bool start(std::function<void(const QByteArray&)> s) override {
        sink = std::move(s);
        ++starts;
        return true;
    }
    // Once the callback is dropped, later pushes do nothing, and an empty sink shows a test that
    // the microphone was stopped.
    void stop() override {
        sink = nullptr;
        ++stops;
    }
    // Delivers the whole tone in one block, within the call. For 2.9 s that is 23200 samples, or
    // 46400 bytes. The byte array copies them, so it does not depend on the local buffer.
    static void push(double seconds) {
        const auto pcm = media_test::tone(seconds);
        if (sink) sink(QByteArray(reinterpret_cast<const char*>(pcm.data()), qsizetype(pcm.size() * 2)));
    }
};

// Needs no server: the recorder is driven directly, and the files it leaves are examined.
class VoiceRecording : public files_test::FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        PushedSource::starts = PushedSource::stops = 0;
        FMVoiceRecorder::setSourceFactory([] { return std::make_unique<PushedSource>(); });
    }
    // The factory is global, so it is removed to keep later tests from recording through this
    // source.
    void TearDown() override {
        FMVoiceRecorder::setSourceFactory(nullptr);
        FilesTest::TearDown();
    }
};

} // namespace

TEST_F(VoiceRecording, StoppingMakesAnAmrFileOfWholeFramesAndDeletesTheWav) {
    // A frame is 160 samples, 20 ms at 8000 Hz. 2.9 s gives 145 frames. The third case has 8100
    // samples, which make 50 frames with 100 samples left over that are dropped.
    const struct {
        double seconds;
        qint64 frames;
        // Whole seconds, cut and not rounded, but at least one: 2.9 becomes 2 and 0.4 becomes 1.
        int timeLen;
    } cases[] = {{2.9, 145, 2}, {0.4, 20, 1}, {1.0 + 100.0 / 8000, 50, 1}, {60.0, 3000, 60}};
    for (const auto& c : cases) {
        FMVoiceRecorder recorder;
        ASSERT_TRUE(recorder.start());
        // Taken while recording, so the test can still look for the file after the stop has
        // deleted it.
        const QString wav = recorder.wavPath();
        EXPECT_TRUE(wav.endsWith(".wav"));
        PushedSource::push(c.seconds);
        const FMVoiceRecorder::Result r = recorder.stop();
        ASSERT_FALSE(r.amrPath.isEmpty()) << c.seconds;
        EXPECT_FALSE(QFile::exists(wav)) << "the WAV goes";
        EXPECT_EQ(QFileInfo(r.amrPath).completeBaseName(), QFileInfo(wav).completeBaseName());
        const QByteArray amr = files_test::readFile(r.amrPath);
        EXPECT_TRUE(amr.startsWith("#!AMR\n"));
        // Six bytes of header and 32 for each frame: 2.9 s gives 6 + 32 * 145 = 4646 bytes.
        EXPECT_EQ(amr.size(), 6 + 32 * c.frames) << c.seconds;
        // The length is that of the samples received, not of the frames kept: the third case
        // reports 1.0125 s although its file holds 1.0 s.
        EXPECT_NEAR(r.seconds, c.seconds, 1e-9);
        EXPECT_EQ(FMMediaRows::recordedTimeLen(r.seconds), c.timeLen);
        // The samples come back out of it.
        std::vector<int16_t> pcm;
        ASSERT_TRUE(FMAmrCodec::decode(amr, pcm));
        EXPECT_EQ(qint64(pcm.size()), c.frames * 160);
    }
    // One stop for each of the four recordings, so destroying a recorder that has already stopped
    // does not stop the source again.
    EXPECT_EQ(PushedSource::stops, 4);
}

// Each refused row differs from the accepted one in a single property, so every property is shown
// to matter by itself.
TEST_F(VoiceRecording, OnlyAnEightKilohertzMonoSixteenBitWavBecomesAmr) {
    const struct {
        int rate, bits, channels;
        bool converts;
    } cases[] = {{8000, 16, 1, true}, {16000, 16, 1, false}, {8000, 16, 2, false}, {8000, 8, 1, false}};
    int n = 0;
    for (const auto& c : cases) {
        const QString wav = inCache(QStringLiteral("format%1.wav").arg(++n));
        {
            // The writer is closed before the conversion, so the converter reads a finished file.
            auto w = WavWriter::openAtPath(wav, c.rate, c.bits, c.channels);
            ASSERT_TRUE(w && w->isOpen());
            // The same 4000 samples go into every file. Only the declared format differs, so a
            // refusal rests on the header.
            const auto pcm = media_test::tone(0.5);
            w->appendData(pcm.data(), qint64(pcm.size() * 2));
            w->close();
        }
        const QString amr = FMVoiceRecorder::wavToAmr(wav);
        // An empty path is how the converter says that it refused the file.
        EXPECT_EQ(!amr.isEmpty(), c.converts) << c.rate << " " << c.bits << " " << c.channels;
        if (c.converts) {
            EXPECT_EQ(amr, inCache(QStringLiteral("format%1.amr").arg(n)));
        }
    }
}

TEST_F(VoiceRecording, NothingUsableOrThrownAwayLeavesNoFile) {
    {
        FMVoiceRecorder recorder;
        ASSERT_TRUE(recorder.start());
        // 100 samples are fewer than the 160 of a frame, so there is nothing to encode. The stop
        // then returns an empty path but still removes the WAV.
        PushedSource::push(100.0 / 8000); // under one frame
        const QString wav = recorder.wavPath();
        const auto r = recorder.stop();
        EXPECT_TRUE(r.amrPath.isEmpty());
        EXPECT_FALSE(QFile::exists(wav));
    }
    {
        FMVoiceRecorder recorder;
        ASSERT_TRUE(recorder.start());
        PushedSource::push(1.0);
        const QString wav = recorder.wavPath();
        // Unlike a stop, this converts nothing: the source is stopped, the WAV is deleted and no
        // AMR file appears.
        recorder.discard();
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_FALSE(QFile::exists(wav));
        EXPECT_EQ(PushedSource::sink, nullptr) << "the microphone is stopped";
        EXPECT_TRUE(QDir(cache).entryList({"*.amr"}, QDir::Files).isEmpty());
    }
    // No device: nothing starts.
    FMVoiceRecorder::setSourceFactory([] { return std::unique_ptr<FMVoiceSource>(); });
    FMVoiceRecorder recorder;
    // A factory that yields no source makes the start fail, and a stop without a running recording
    // just returns an empty result.
    EXPECT_FALSE(recorder.start());
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(recorder.stop().amrPath.isEmpty());
}

namespace {

// Runs the whole way from recording to acknowledgement, with a real session logged in to a local
// IM server and uploads going to the test store.
class VoiceSend : public uploads_test::UploadsTest {
protected:
    void SetUp() override {
        UploadsTest::SetUp();
        // The server starts first because its port goes into the configuration, and the account
        // must be known to it before the login.
        ASSERT_TRUE(im.start());
        auto config = versionManage::sharedInstance();
        config->setXMPPHost("127.0.0.1");
        config->setXMPPPort(QVariant(int(im.port())));
        config->setXMPPPingTime(30);
        FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusViaWiFi);
        im.addAccount(userId, "im-token");
        identity = std::make_unique<quibtest::FixedIdentity>(userId, "im-token", "pw");
        // The session gets a bare pointer to the identity, which therefore has to outlive it.
        session = std::make_shared<JXXMPP>(JXTimerSource::systemSource(), identity.get());
        JXXMPP::setSharedInstance(session);
        session->login();
        ASSERT_TRUE(waitFor([&] { return session->isLogined() == 1; }, 10000)) << "no authentication";
        FMFileHelpers::clearUploadSources();
        PushedSource::starts = PushedSource::stops = 0;
        FMVoiceRecorder::setSourceFactory([] { return std::make_unique<PushedSource>(); });
    }
    void TearDown() override {
        FMVoiceRecorder::setSourceFactory(nullptr);
        // The transfers are destroyed before the session through which a finished upload would
        // send.
        if (auto m = FMSingletonSlot<FMFileServerManager>::peek()) m->destroyInstance();
        session->logout();
        // Work queued by the logout runs while the session still exists. The shared instance is
        // then cleared only if it is still this session.
        quibtest::waitIdle();
        if (JXXMPP::sharedInstance() == session) JXXMPP::setSharedInstance(nullptr);
        session.reset();
        im.stop();
        FMFileHelpers::clearUploadSources();
        UploadsTest::TearDown();
    }

    quibtest::TestIMServer im;
    std::unique_ptr<quibtest::FixedIdentity> identity;
    std::shared_ptr<JXXMPP> session;
};

} // namespace

TEST_F(VoiceSend, ARecordedVoiceMessageIsUploadedOnceAndSentOnce) {
    FMVoiceRecorder recorder;
    ASSERT_TRUE(recorder.start());
    PushedSource::push(2.9);
    const FMVoiceRecorder::Result r = recorder.stop();
    ASSERT_FALSE(r.amrPath.isEmpty());
    // Kept from before the send, to compare with what reaches the store.
    const QByteArray amr = files_test::readFile(r.amrPath);

    auto peer = std::make_shared<FMUserModel>();
    peer->userId = QStringLiteral("20000002");
    FMChatSender sender(session, peer);
    auto msg = sender.sendVoice(r.amrPath, r.seconds);
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->typeValue(), 3);
    EXPECT_EQ(msg->timeLen.toInt(), 2) << "cut, not rounded";
    // Until the upload ends, content holds the local base name. The stored row has the download
    // address there afterwards.
    EXPECT_EQ(msg->content, QFileInfo(r.amrPath).completeBaseName());
    EXPECT_EQ(msg->fileSize.toLongLong(), amr.size());
    // Its row is shown (twice) while it uploads: the row's transfer is the same one.
    FMChatMediaState state;
    state.rowShown(msg);
    // A copy is another object with the same key, so the running transfer has to be found by key
    // and not by pointer.
    state.rowShown(msg->copyModel());

    ASSERT_TRUE(waitFor([&] { return im.ackCount(msg->messageId) >= 1; }, 20000)) << "not sent";
    // The upload over and what its end set off done: a second send would be out.
    ASSERT_TRUE(waitFor([&] { return state.transfer(msg->key()).finished; }, 10000));
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_EQ(im.ackCount(msg->messageId), 1) << "sent exactly once";
    // Read back from storage, since what counts is the row that a later showing would load.
    const auto row = JXMessageObject().getMsgWithMsgId(msg->key());
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isUpload.toBool());
    // Must hold before the next step, which cuts the base off the address to get the object's key
    // in the store.
    ASSERT_TRUE(row->content.startsWith(service->downloadBase())) << row->content.toStdString();
    EXPECT_EQ(store.object(service->bucket, row->content.mid(service->downloadBase().size())), amr);
    int puts = 0;
    // Each comparison adds 0 or 1. At least one writing request is required, not exactly one, so
    // the check does not depend on how the uploader divides its work.
    for (const auto& req : store.requests()) puts += req.method == QLatin1String("PUT") || req.method == QLatin1String("POST");
    EXPECT_GE(puts, 1);
    const int requests = int(store.requests().size());
    // Shows the row in its uploaded state, which must start neither a transfer nor a send.
    state.rowShown(row);
    // Either outcome ends the wait: no transfer is attached to the row, or one is and has
    // finished.
    ASSERT_TRUE(waitFor([&] {
        const auto t = state.transfer(row->key());
        return !t.attached || t.finished;
    }, 10000));
    ASSERT_TRUE(quibtest::waitIdle());
    // Requests of every kind are compared, so even one that only asked the store about the object
    // would be noticed.
    EXPECT_EQ(int(store.requests().size()), requests) << "uploaded once";
    EXPECT_EQ(im.ackCount(msg->messageId), 1);
}
