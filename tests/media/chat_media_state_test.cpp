// The chat's media state: voice playback through the shared player (one at
// a time, the wave, what playing to the end marks), the transfers attached
// as rows come into view, the stored size repair, and where a received
// file's copy is kept.
#include "MediaFixture.h"

#include "files/FMAudioOutput.h"
#include "files/FMAudioPlayer.h"
#include "files/FMFileServer.h"
#include "files/FMMessageFiles.h"
#include "foundation/FMFileManager.h"
#include "presentation/FMChatMediaState.h"
#include "storage/FMMessageSender.h"
#include "storage/JXMessageObject.h"
#include "support/StoreFaults.h"

#include <QSignalSpy>

using namespace media_test;

namespace {

struct SentMessages : FMMessageSender {
    QList<std::shared_ptr<JXMessageObject>> sent;
    void sendMessage(const std::shared_ptr<JXMessageObject>& m, const QString&) override { sent << m; }
};

class ChatMediaState : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        FMAudioPlayer::resetShared();
        auto c = clock;
        FMAudioPlayer::setOutputFactory([c] { return FMAudioOutput::makeNull(c); });
    }
    void TearDown() override {
        FMAudioPlayer::resetShared();
        FMAudioPlayer::setOutputFactory(nullptr);
        if (auto m = FMSingletonSlot<FMFileServerManager>::peek()) m->destroyInstance();
        FilesTest::TearDown();
    }

    // A stored voice (or other) message from the file server; own when `mine`.
    std::shared_ptr<JXMessageObject> stored(const QString& name, const QByteArray& bytes, bool mine, bool burn = false,
                                            int type = 3) {
        server.setFile("v/" + name, bytes);
        auto m = std::make_shared<JXMessageObject>();
        m->type = type;
        m->setFromUserId(mine ? userId : QStringLiteral("20000002"));
        m->setToUserId(mine ? QStringLiteral("20000002") : userId);
        m->content = server.fileUrl("v/" + name);
        m->setFileName(name);
        m->isUpload = true;
        m->isRead = qint64(mine ? 1 : 0);
        m->isSend = qint64(1);
        m->isReadDel = qint64(burn ? 1 : 0);
        m->timeLen = 1;
        m->setMsgId();
        EXPECT_TRUE(m->insert());
        return m;
    }

    static bool storedRead(const std::shared_ptr<JXMessageObject>& m) {
        auto again = JXMessageObject().getMsgWithMsgId(m->key());
        return again && again->isRead.toLongLong() == 1;
    }

    SentMessages sender;
    FMScopedWiring<FMMessageSender> senderGuard{&sender};
};

} // namespace

TEST_F(ChatMediaState, PlayingToTheEndReadsAReceivedVoiceButNotAnOwnOne) {
    const struct {
        bool mine, burn;
        bool markedRead;
        int receipts;
        bool burned;
    } cases[] = {
        {false, false, true, 1, false},
        {false, true, true, 1, true},
        {true, false, false, 0, false}, // an own message's read state is the peer's
    };
    int n = 0;
    for (const auto& c : cases) {
        auto m = stored(QStringLiteral("v%1.amr").arg(++n), amrTone(1.0), c.mine, c.burn);
        if (c.mine) {
            // Own, read by nobody yet.
            m->isRead = qint64(0);
            m->FDB_updateWithKeys({QStringLiteral("isRead")});
        }
        sender.sent.clear();
        FMChatMediaState state(clock);
        state.playVoice(m);
        EXPECT_EQ(state.playing(), m->key());
        ASSERT_TRUE(waitFor([&] { return FMAudioPlayer::shared().playerStatus() == FMAudioPlayerStatusPlaying; }, 10000));
        clock->advance(0.5);
        EXPECT_EQ(state.playing(), m->key()) << "still playing";
        clock->advance(0.6);
        // Played to its end: the row rests, after its receipt and read mark.
        ASSERT_TRUE(waitFor([&] { return state.playing().isEmpty(); }, 5000)) << n;
        EXPECT_EQ(state.waveFrame(m->key()), 3) << "the wave rests";
        int receipts = 0;
        for (const auto& s : sender.sent) receipts += s->typeValue() == 26 && s->content == m->messageId;
        EXPECT_EQ(receipts, c.receipts) << n;
        auto again = JXMessageObject().getMsgWithMsgId(m->key());
        EXPECT_EQ(again == nullptr, c.burned) << n << ": burned";
        if (again) {
            EXPECT_EQ(again->isRead.toLongLong() == 1, c.markedRead) << n;
        }
    }
}

// The receipt speaks of the read mark: a mark the store does not keep
// tells the peer nothing, and the voice stays unplayed.
TEST_F(ChatMediaState, AReadMarkTheStoreDoesNotKeepSendsNoReceipt) {
    auto m = stored(QStringLiteral("vfull.amr"), amrTone(1.0), false);
    FMChatMediaState state(clock);
    state.playVoice(m);
    ASSERT_TRUE(waitFor([&] { return FMAudioPlayer::shared().playerStatus() == FMAudioPlayerStatusPlaying; }, 10000));
    quibtest::FileSizeLimit full;
    ASSERT_NO_FATAL_FAILURE(full.on());
    clock->advance(1.1);
    ASSERT_TRUE(waitFor([&] { return state.playing().isEmpty(); }, 5000)) << "played to its end";
    full.off();
    int receipts = 0;
    for (const auto& s : sender.sent) receipts += s->typeValue() == 26 && s->content == m->messageId;
    EXPECT_EQ(receipts, 0);
    EXPECT_FALSE(storedRead(m));
}

TEST_F(ChatMediaState, ASecondVoiceStopsTheFirstAndTheWaveMovesEveryThirdOfASecond) {
    auto first = stored("a.amr", amrTone(2.0), false);
    auto second = stored("b.amr", amrTone(2.0), false);
    FMChatMediaState state(clock);
    state.playVoice(first);
    ASSERT_TRUE(waitFor([&] { return FMAudioPlayer::shared().playerStatus() == FMAudioPlayerStatusPlaying; }, 10000));
    EXPECT_EQ(state.waveFrame(first->key()), 3);
    clock->advance(FMChatMediaState::kWaveStep);
    EXPECT_EQ(state.waveFrame(first->key()), 1);
    clock->advance(FMChatMediaState::kWaveStep);
    EXPECT_EQ(state.waveFrame(first->key()), 2);
    EXPECT_EQ(state.waveFrame(second->key()), 3);

    state.playVoice(second);
    EXPECT_EQ(state.playing(), second->key());
    EXPECT_EQ(state.waveFrame(first->key()), 3);
    ASSERT_TRUE(waitFor([&] {
        return FMAudioPlayer::shared().playerStatus() == FMAudioPlayerStatusPlaying &&
               FMAudioPlayer::shared().msg()->messageId == second->messageId;
    }, 10000));
    clock->advance(2.1);
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_FALSE(storedRead(first)) << "stopped early: not read";
    EXPECT_TRUE(storedRead(second));
}

TEST_F(ChatMediaState, ShowingAReceivedFileDownloadsItIntoTheCacheUnderItsId) {
    // The sender's name is a path: it is never where the copy goes.
    const QString outside = QDir::temp().filePath(QStringLiteral("quib-media-%1.pdf").arg(QCoreApplication::applicationPid()));
    QFile::remove(outside);
    auto m = stored("report.pdf", QByteArray(5000, 'x'), false, false, 9);
    m->setFileName(outside);
    FMChatMediaState state(clock);
    QSignalSpy changed(&state, &FMChatMediaState::changed);
    EXPECT_TRUE(state.ringShows(m->key(), false));
    state.rowShown(m);
    ASSERT_TRUE(waitFor([&] { return state.transfer(m->key()).finished; }, 10000));
    EXPECT_FALSE(state.ringShows(m->key(), false));
    EXPECT_GT(changed.count(), 0);
    EXPECT_FALSE(QFile::exists(outside));
    // Under its id (and its conversation's tag), with the name the sender gave.
    const QString copy = FMMessageFiles::downloadPath(*m);
    EXPECT_TRUE(copy.startsWith(inCache("msg_" + m->messageId + "_")) && copy.endsWith("_" + QFileInfo(outside).fileName()))
        << copy.toStdString();
    EXPECT_EQ(readFile(copy), QByteArray(5000, 'x'));
    auto again = JXMessageObject().getMsgWithMsgId(m->key());
    ASSERT_TRUE(again);
    EXPECT_EQ(FMMessageFiles::localCopy(*again), QFileInfo(copy).absoluteFilePath());
    // A received record naming a file outside the cache has no local copy.
    again->setFileName(readFile(copy).isEmpty() ? QString() : QStringLiteral("/etc/hostname"));
    EXPECT_TRUE(FMMessageFiles::localCopy(*again).isEmpty());
}

TEST_F(ChatMediaState, SizeRepairStoresTheLoadedSizeOnce) {
    auto m = stored("p.png", QByteArray("x"), false, false, 2);
    EXPECT_TRUE(FMChatMediaState::repairSize(m->key(), QSizeF(640, 320)));
    auto again = JXMessageObject().getMsgWithMsgId(m->key());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->location_x.toDouble(), 640);
    EXPECT_EQ(again->location_y.toDouble(), 320);
    // The same picture again, or nothing loaded: nothing stored.
    EXPECT_FALSE(FMChatMediaState::repairSize(m->key(), QSizeF(640, 320)));
    EXPECT_FALSE(FMChatMediaState::repairSize(m->key(), QSizeF()));
    EXPECT_FALSE(FMChatMediaState::repairSize({m->sessionId(), m->fromUserId(), QStringLiteral("no-such-message")}, QSizeF(640, 320)));
}
