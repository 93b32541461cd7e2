// Two clients against the test server program in demo mode, the voices
// played through the machine's sound device (the test support's sound
// server with a null sink): nothing here installs an output of its own.
// Demo One (Chinese) records a voice for Demo Two; Demo Two (English, this
// program again, QUIB_VOICEREAD names the role and the API address) clicks
// its bubble and hears it to its end: the unplayed dot beside it goes, and
// Demo One's bubble, left open, turns from one tick to two. The dot stays
// gone on Demo Two's screen after its link drops and comes back, and after
// a sign-out and a sign-in, each with a line Demo One wrote meanwhile.
#include "DemoClients.h"

#include "files/FMAmrCodec.h"
#include "files/FMVoiceRecorder.h"
#include "presentation/FMChatMediaState.h"
#include "presentation/FMChatRows.h"
#include "storage/JXSeqNoModel.h"
#include "support/HistoryRow.h"
#include "support/PaintedTexts.h"
#include "support/StoredMessage.h"
#include "ui/chat/FMChatButtonView.h"
#include "ui/chat/FMChatWindowActions.h"
#include "ui/chat/FMVoiceCell.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMTheme.h"
#include "ui/media/JXVoiceRecordViewController.h"

#include <cmath>
#include <vector>

using namespace democlients;

namespace {

constexpr char kRoleVariable[] = "QUIB_VOICEREAD";
constexpr char kSelf[] = "VoiceReadClients.AVoicePlayedToItsEndIsReadForTheSenderAndStaysPlayed";
constexpr double kVoiceSeconds = 2.2;
const QString kWhileDropped = QStringLiteral("Written while your link was down");
const QString kWhileAway = QStringLiteral("Written while you were away");

// The microphone: the test's tone when the recorder asks.
struct ToneMicrophone : FMVoiceSource {
    static inline std::function<void(const QByteArray&)> sink;
    bool start(std::function<void(const QByteArray&)> s) override {
        sink = std::move(s);
        return true;
    }
    void stop() override { sink = nullptr; }
    static void push(double seconds) {
        std::vector<int16_t> pcm(size_t(seconds * FMAmrCodec::kSampleRate));
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = int16_t(8000 * std::sin(2 * M_PI * 520 * double(i) / FMAmrCodec::kSampleRate));
        if (sink) sink(QByteArray(reinterpret_cast<const char*>(pcm.data()), qsizetype(pcm.size() * 2)));
    }
};

// The newest voice row of `from` whose file is on the server, or empty.
QString voiceFrom(JXChatViewController* chat, const QString& from) {
    FMChatHistoryModel* model = chat->viewModel()->history();
    for (int r = model->rowCount() - 1; r >= 0; --r)
        if (const auto m = model->messageAt(r);
            m && m->fromUserId() == from && m->typeValue() == 3 && m->content.startsWith("http"))
            return m->messageId;
    return {};
}

// A row scrolled into view and resting there: its value and its layout in
// the table's viewport.
struct ShownRow {
    FMChatRowValue value;
    JXChatCellLayout layout;
};
std::optional<ShownRow> rest(JXChatViewController* chat, const QString& messageId) {
    FMChatHistoryModel* model = chat->viewModel()->history();
    const int row = quibtest::rowOfId(*model, messageId);
    if (row < 0) return std::nullopt;
    FMListView* table = chat->tableView();
    const QModelIndex index = model->index(row);
    table->scrollTo(index);
    QRect at;
    const bool rests = waitUntil([&] {
        const QRect before = table->visualRect(index);
        QCoreApplication::processEvents();
        at = table->visualRect(index);
        return at == before && table->viewport()->rect().contains(at.center());
    }, kStepMs);
    const auto* kind = dynamic_cast<const JXBaseChatCell*>(table->rowDelegate()->kindAt(index));
    if (!rests || !kind) return std::nullopt;
    ShownRow shown{JXBaseChatCell::valueOf(index), {}};
    shown.layout = kind->layout(shown.value, kind->contentRectOf(at, index));
    return shown;
}

// The tick painted in the sent mark's place beside a row's bubble ("✓" or
// "✓✓"), or empty.
QString tickOf(JXChatViewController* chat, const QString& messageId) {
    const auto shown = rest(chat, messageId);
    if (!shown || shown->layout.sentMark.isNull()) return {};
    for (const auto& t : quibtest::paintedTexts(chat->tableView()->viewport()))
        if (shown->layout.sentMark.adjusted(-2, -2, 2, 2).contains(t.at.toPoint()) && t.text.startsWith(u'✓'))
            return t.text;
    return {};
}

// Whether the red unplayed dot shows beside a received voice's bubble, as
// the screen shows it.
bool dotShows(JXChatViewController* chat, const QString& messageId) {
    const auto shown = rest(chat, messageId);
    if (!shown) return false;
    FMChatRowValue unread = shown->value;
    unread.isRead = false; // where the dot would be
    const QRect dot = FMVoiceCell::unreadDot(unread, shown->layout.bubble);
    const QImage screen = chat->tableView()->viewport()->grab().toImage();
    return !dot.isNull() && screen.pixelColor(dot.center()) == FMTheme::color(FMTheme::Color::Negative);
}

// --- Demo Two: hears the voice, then leaves and comes back ------------------------

void checkStillPlayed(JXChatViewController* chat, const QString& voice, const char* after) {
    EXPECT_FALSE(dotShows(chat, voice)) << "the unplayed dot stays gone " << after;
    const auto stored = quibtest::storedMessage(kOne.userId, voice);
    EXPECT_TRUE(stored && stored->isRead.toLongLong() == 1) << "stored as played " << after;
}

void listen(const QString& api) {
    QString voice;
    {
        DemoClient two(kTwo);
        two.launch(api, "en");
        ASSERT_NO_FATAL_FAILURE(two.signInThroughTheLoginWindow());
        JXChatViewController* chat = two.open(kOne.userId);
        ASSERT_TRUE(chat);
        tell("READY");

        ASSERT_TRUE(waitUntil([] { return heard("sent"); }, 8 * kStepMs));
        ASSERT_TRUE(waitUntil([&] { return !(voice = voiceFrom(chat, kOne.userId)).isEmpty(); }, kStepMs))
            << "Demo One's voice arrived";
        EXPECT_TRUE(waitUntil([&] { return dotShows(chat, voice); }, kStepMs)) << "unplayed, with its dot";
        const auto shown = rest(chat, voice);
        ASSERT_TRUE(shown);
        QTest::mouseClick(chat->tableView()->viewport(), Qt::LeftButton, {}, shown->layout.bubble.center());
        EXPECT_EQ(chat->mediaState()->playing(), shown->value.key) << "the click plays it";
        // Downloaded, decoded and heard through the device to its end.
        EXPECT_TRUE(waitUntil([&] {
            const auto stored = quibtest::storedMessage(kOne.userId, voice);
            return chat->mediaState()->playing().isEmpty() && stored && stored->isRead.toLongLong() == 1;
        }, 2 * kStepMs)) << "played to its end";
        EXPECT_FALSE(dotShows(chat, voice)) << "the dot went";
        two.shoot(two.app->window(), "voice-read-played-" + kTwo.userId);
        tell("SAW-sent");

        // The link drops and comes back; a line written meanwhile comes with
        // what the service kept for this account.
        ASSERT_TRUE(waitUntil([] { return heard("drop"); }, 4 * kStepMs));
        FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusNotReachable);
        ASSERT_TRUE(waitUntil([&] { return two.app->session()->im()->isLogined() != 1; }, kStepMs)) << "offline";
        tell("OFFLINE");
        ASSERT_TRUE(waitUntil([] { return heard("written"); }, 4 * kStepMs));
        FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusViaWiFi);
        ASSERT_TRUE(waitUntil([&] { return two.app->session()->im()->isLogined() == 1; }, 4 * kStepMs))
            << "connected again";
        EXPECT_TRUE(waitUntil([&] { return hasText(chat, kOne.userId, kWhileDropped); }, kStepMs))
            << "the line written while the link was down";
        checkStillPlayed(chat, voice, "after the link came back");
        tell("SAW-written");

        ASSERT_TRUE(waitUntil([] { return heard("leave"); }, 4 * kStepMs));
        signOut(two);
        tell("AWAY");
        ASSERT_TRUE(waitUntil([] { return heard("away"); }, 4 * kStepMs));
    }
    // Signed in again with what the sign-out kept: the recent list merged,
    // the offline messages taken, the chat's history asked.
    DemoClient two(kTwo);
    two.launch(api, "en");
    restoreDefaults();
    ASSERT_NO_FATAL_FAILURE(two.signInThroughTheLoginWindow());
    JXChatViewController* chat = two.open(kOne.userId);
    ASSERT_TRUE(chat);
    EXPECT_TRUE(waitUntil([&] { return hasText(chat, kOne.userId, kWhileAway); }, kStepMs))
        << "the line written while away";
    EXPECT_TRUE(waitUntil([&] {
        return chat->viewModel()->history()->resetCount() >= 3 && !JXLastListWindow::sharedInstance()->isGetLastList &&
               FMHTTPTransport::requestsInFlight() == 0;
    }, kStepMs)) << "the history answered and the recent list merged";
    checkStillPlayed(chat, voice, "after a sign-in");
    two.shoot(two.app->window(), "voice-read-signed-in-" + kTwo.userId);
    tell("SAW-away");
}

// --- Demo One: records the voice, sees it read ------------------------------------

void recordAndWatch(DemoClient& one, Acting& peer, QProcess& two, QByteArray& log) {
    // A word Demo Two acts on before it answers.
    const auto ask = [&two](const QByteArray& word) {
        two.write(word + "\n");
        two.waitForBytesWritten(1000);
    };
    FMVoiceRecorder::setSourceFactory([] { return std::make_unique<ToneMicrophone>(); });
    JXChatViewController* chat = one.open(kTwo.userId);
    ASSERT_TRUE(chat);
    FMButton* tool = chat->windowActions()->buttonView()->voiceButton();
    ASSERT_TRUE(tool->isVisible());
    QTest::mouseClick(tool, Qt::LeftButton);
    JXVoiceRecordViewController* overlay = chat->voiceRecordVC();
    ASSERT_TRUE(overlay && overlay->isVisible()) << "the recording overlay opened";
    QTest::mouseClick(overlay->recordBtn(), Qt::LeftButton);
    ASSERT_TRUE(ToneMicrophone::sink) << "recording";
    ToneMicrophone::push(kVoiceSeconds);
    QTest::mouseClick(overlay->recordBtn(), Qt::LeftButton);
    QString voice;
    ASSERT_TRUE(waitUntil([&] {
        voice = voiceFrom(chat, kOne.userId);
        const auto m = voice.isEmpty() ? nullptr : quibtest::storedMessage(kTwo.userId, voice);
        return m && m->isSend.toInt() == 1;
    }, 2 * kStepMs)) << "the voice was uploaded, sent and taken";
    QTest::mouseClick(overlay->closeBtn(), Qt::LeftButton);
    FMVoiceRecorder::setSourceFactory(nullptr);
    EXPECT_EQ(tickOf(chat, voice).toStdString(), "✓") << "taken, not yet read";

    peer.told("sent");
    EXPECT_TRUE(waitUntil([&] { return tickOf(chat, voice) == QStringLiteral("✓✓"); }, kStepMs))
        << "read by Demo Two, shown without reopening: " << tickOf(chat, voice).toStdString();
    one.shoot(one.app->window(), "voice-read-ticks-" + kOne.userId);

    ask("drop");
    ASSERT_TRUE(waitUntil([&] { return peer.said("OFFLINE") || two.state() == QProcess::NotRunning; }, 4 * kStepMs))
        << log.toStdString();
    ASSERT_NO_FATAL_FAILURE(DemoClient::write(chat, kWhileDropped));
    peer.told("written");

    ask("leave");
    ASSERT_TRUE(waitUntil([&] { return peer.said("AWAY") || two.state() == QProcess::NotRunning; }, 4 * kStepMs))
        << log.toStdString();
    ASSERT_NO_FATAL_FAILURE(DemoClient::write(chat, kWhileAway));
    peer.told("away");
    EXPECT_EQ(tickOf(chat, voice).toStdString(), "✓✓") << "still read";
}

} // namespace

TEST(VoiceReadClients, AVoicePlayedToItsEndIsReadForTheSenderAndStaysPlayed) {
    // The sound device is what this walk tests: without the test support's
    // sound server a machine has none (and says so, as other tests show).
    if (!qEnvironmentVariableIsSet("QUIB_TEST_SOUND")) GTEST_SKIP() << "no test sound server";
    const QString role = qEnvironmentVariable(kRoleVariable);
    if (!role.isEmpty()) {
        listen(role.section(',', 1));
        return;
    }
    QProcess server;
    const QString api = startServer(server);
    ASSERT_FALSE(api.isEmpty()) << "the test server started";
    QProcess two;
    startPeer(two, kRoleVariable, "2", api, kSelf);
    ASSERT_TRUE(two.waitForStarted(5000));
    QByteArray log;
    {
        DemoClient one(kOne);
        one.launch(api, "zh");
        ASSERT_NO_FATAL_FAILURE(one.signInThroughTheLoginWindow());
        Acting peer(two, log);
        ASSERT_TRUE(waitUntil([&] { return peer.said("READY") || two.state() == QProcess::NotRunning; }, 6 * kStepMs))
            << "Demo Two is ready\n" << log.toStdString();
        ASSERT_TRUE(peer.said("READY")) << log.toStdString();
        recordAndWatch(one, peer, two, log);
    }
    waitUntil([&] { return two.state() == QProcess::NotRunning; }, 4 * kStepMs);
    const bool ended = two.state() == QProcess::NotRunning;
    stop(two);
    log += two.readAll();
    EXPECT_TRUE(ended) << "Demo Two finished in time\n" << log.toStdString();
    EXPECT_EQ(two.exitCode(), 0) << "Demo Two saw every change\n" << log.toStdString();
    stop(server);
}
