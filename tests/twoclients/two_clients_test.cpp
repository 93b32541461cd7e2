// Two clients against the test server program in demo mode, each the whole
// application in a process of its own: both sign in through their login
// windows as the two demo accounts, then write to each other through the
// chat windows' inputs (texts, an emoji, a mention in the demo group, a
// file, an image, a recorded voice message) and each waits for the other's
// rows in its own chat windows: the image decoded in its row, the voice
// played to its end (to a silent output: the machine may have no speaker).
//
// The test process is the first client; it starts the server and re-runs
// this program as the second client (selected by QUIB_TWOCLIENTS_API). With
// QUIB_SCREENSHOT_DIR set, each client saves its chat windows there.
#include "app/AppDelegate.h"
#include "app/AppWiring.h"
#include "foundation/FMReachability.h"
#include "foundation/versionManage.h"
#include "http/FMHTTPTransport.h"
#include "http/JXServer.h"
#include "http/JXSessionSecrets.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatViewModel.h"
#include "presentation/FMConversationListModel.h"
#include "presentation/FMDetailPane.h"
#include "presentation/FMEmojiManager.h"
#include "presentation/FMMentionList.h"
#include "session/FMAccountSession.h"
#include "session/FMLoginManager.h"
#include "storage/JXMessageObject.h"
#include "support/Wait.h"
#include "ui/chat/JXChatViewController.h"
#include "ui/chat/input/FMChatInputView.h"
#include "ui/chat/input/FMChatTextView.h"
#include "ui/chat/input/FMEmojiPickerView.h"
#include "ui/chat/input/FMMentionListViewController.h"
#include "im/JXXMPP.h"
#include "ui/conversations/JXMessageViewController.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMSecureTextField.h"
#include "ui/kit/FMTextField.h"
#include "DemoClients.h"
#include "files/FMAmrCodec.h"
#include "files/FMAudioOutput.h"
#include "files/FMAudioPlayer.h"
#include "files/FMVoiceRecorder.h"
#include "foundation/JXTimerSource.h"
#include "presentation/FMChatMediaState.h"
#include "ui/chat/FMChatImageStore.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/media/JXVoiceRecordViewController.h"
#include "ui/login/FMLoginView.h"
#include "ui/login/FMLoginViewController.h"
#include "ui/main/JXMainViewController.h"
#include "support/StoredMessage.h"
#include "support/HistoryRow.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

using quibtest::waitUntil;

using democlients::DemoAccount;
using democlients::kOne;
using democlients::kStepMs;
using democlients::kTwo;
using democlients::shownWindows;
using democlients::startServer;
using democlients::stop;

constexpr char kApiVariable[] = "QUIB_TWOCLIENTS_API";

QString firstEmojiToken() {
    const auto& rows = FMEmojiManager::shared().faceStrArr();
    return rows.isEmpty() ? QString() : FMEmojiManager::tokenOf(rows.first());
}

// What one side writes; the other looks for exactly these.
QString textFrom(const DemoAccount& a) { return "Hello from " + a.name; }
QString emojiTextFrom(const DemoAccount& a) { return "A smile from " + a.name + " "; }
QString mentionTextFrom(const DemoAccount& a) { return "see the plan, says " + a.name; }
QString fileNameFrom(const DemoAccount& a) { return "notes-" + a.userId + ".txt"; }
// Each side's picture has a size of its own, so the other knows it by it.
QSize imageSizeFrom(const DemoAccount& a) { return a.userId == kOne.userId ? QSize(120, 80) : QSize(80, 120); }
// And a voice of its own: its tone and length (whole seconds shown).
double voiceSecondsFrom(const DemoAccount& a) { return a.userId == kOne.userId ? 2.2 : 3.4; }
double voiceToneFrom(const DemoAccount& a) { return a.userId == kOne.userId ? 440 : 660; }

// The microphone: delivers the test's tone when the recorder asks.
struct ToneMicrophone : FMVoiceSource {
    static inline std::function<void(const QByteArray&)> sink;
    bool start(std::function<void(const QByteArray&)> s) override {
        sink = std::move(s);
        return true;
    }
    void stop() override { sink = nullptr; }
    static void push(double seconds, double hertz) {
        std::vector<int16_t> pcm(size_t(seconds * FMAmrCodec::kSampleRate));
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = int16_t(8000 * std::sin(2 * M_PI * hertz * double(i) / FMAmrCodec::kSampleRate));
        if (sink) sink(QByteArray(reinterpret_cast<const char*>(pcm.data()), qsizetype(pcm.size() * 2)));
    }
};

// A row of a chat window's table as the user sees it.
struct Row {
    QString id;
    QString from;
    int type = 0;
    QString content;
    QString fileName;
    QString mentions;
};
QList<Row> rowsOf(JXChatViewController* chat) {
    QList<Row> rows;
    FMChatHistoryModel* model = chat->viewModel() ? chat->viewModel()->history() : nullptr;
    if (!model) return rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        const auto m = model->messageAt(r);
        if (!m) continue;
        rows << Row{m->messageId, m->fromUserId(), m->typeValue(), m->content, m->fileName(), m->objectId};
    }
    return rows;
}

// The file rows shown, to tell why a file was not recognised.
QString fileRowsOf(JXChatViewController* chat) {
    QStringList out;
    for (const Row& r : rowsOf(chat))
        if (r.type == 9) out << r.from + ":" + r.fileName + ":" + r.content;
    return out.join("; ");
}

class Client : public democlients::DemoClient {
public:
    explicit Client(DemoAccount me, DemoAccount peer, QString shotName)
        : DemoClient(me), m_me(std::move(me)), m_peer(std::move(peer)), m_shotName(std::move(shotName)) {}

    static FMChatInputView* inputOf(JXChatViewController* chat) {
        return chat->inputArea()->findChild<FMChatInputView*>();
    }

    // A text, a text with an emoji picked from the picker, and a pasted file,
    // each sent with Return.
    void writeToPeer(JXChatViewController* chat, const QString& folder) {
        FMChatInputView* input = inputOf(chat);
        ASSERT_TRUE(input);
        FMChatTextView* text = input->textView();
        text->setFocus();
        QTest::keyClicks(text, textFrom(m_me));
        QTest::keyClick(text, Qt::Key_Return);
        EXPECT_TRUE(text->plainText().isEmpty()) << "sent and emptied";

        QTest::keyClicks(text, emojiTextFrom(m_me));
        input->emojiButton()->click();
        ASSERT_TRUE(input->emojiPicker()->isVisible());
        input->emojiPicker()->select(0);
        QTest::keyClick(text, Qt::Key_Return);
        EXPECT_TRUE(text->plainText().isEmpty());

        const QString path = QDir(folder).filePath(fileNameFrom(m_me));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Each side's own words: files of equal bytes share one stored object.
        file.write(("minutes of the meeting by " + m_me.userId + "\n").toUtf8());
        file.close();
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(path)});
        QApplication::clipboard()->setMimeData(mime);
        QTest::keyClick(text, Qt::Key_V, Qt::ControlModifier);
        ASSERT_EQ(text->inputInfos().size(), 1) << "the pasted file is in the input";
        QTest::keyClick(text, Qt::Key_Return);
        EXPECT_TRUE(text->plainText().isEmpty());

        // A picture, pasted as a file the same way.
        const QString picture = QDir(folder).filePath("photo-" + m_me.userId + ".png");
        QImage image(imageSizeFrom(m_me), QImage::Format_RGB32);
        image.fill(m_me.userId == kOne.userId ? Qt::darkCyan : Qt::darkMagenta);
        ASSERT_TRUE(image.save(picture, "PNG"));
        auto* imageMime = new QMimeData;
        imageMime->setUrls({QUrl::fromLocalFile(picture)});
        QApplication::clipboard()->setMimeData(imageMime);
        QTest::keyClick(text, Qt::Key_V, Qt::ControlModifier);
        ASSERT_EQ(text->inputInfos().size(), 1) << "the pasted picture is in the input";
        QTest::keyClick(text, Qt::Key_Return);
        EXPECT_TRUE(text->plainText().isEmpty());

        // A few seconds of voice through the recording overlay.
        chat->selectVoice();
        JXVoiceRecordViewController* overlay = chat->voiceRecordVC();
        ASSERT_TRUE(overlay) << "the recording overlay opened";
        overlay->pressRecord();
        ASSERT_TRUE(ToneMicrophone::sink) << "recording";
        ToneMicrophone::push(voiceSecondsFrom(m_me), voiceToneFrom(m_me));
        overlay->pressRecord();
        ASSERT_TRUE(waitUntil([&] {
            return hasRow(chat, [&](const Row& r) { return r.from == m_me.userId && r.type == 3; });
        }, kStepMs)) << "my voice row";
        overlay->close();
    }

    // The bubble of a message's row, in the table's viewport (scrolled into view).
    static QRect bubbleOf(JXChatViewController* chat, const QString& messageId) {
        FMChatHistoryModel* history = chat->viewModel()->history();
        const QModelIndex index = history->index(quibtest::rowOfId(*history, messageId));
        if (!index.isValid()) return {};
        chat->tableView()->scrollTo(index);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        auto* kind = dynamic_cast<JXBaseChatCell*>(chat->tableView()->rowDelegate()->kindAt(index));
        if (!kind) return {};
        const auto value = index.data(FMRowModel::RowValueRole).value<FMChatRowValue>();
        return kind->layout(value, FMRowPaint::contentRect(chat->tableView()->visualRect(index), false)).bubble;
    }

    // The peer's picture decoded in its row, and its voice played to the end.
    void seePeersMedia(JXChatViewController* chat) {
        QString imageId;
        EXPECT_TRUE(waitUntil([&] {
            for (const Row& r : rowsOf(chat))
                if (r.from == m_peer.userId && r.type == 2 && r.content.startsWith("http")) imageId = r.id;
            return !imageId.isEmpty();
        }, kStepMs)) << "the peer's picture, uploaded";
        if (!imageId.isEmpty()) {
            bubbleOf(chat, imageId);
            EXPECT_TRUE(waitUntil([&] {
                chat->tableView()->viewport()->repaint();
                return m_decoded.value(imageId) == imageSizeFrom(m_peer);
            }, kStepMs)) << "the peer's picture shown at its own size; decoded "
                         << m_decoded.value(imageId).width() << "x" << m_decoded.value(imageId).height() << " of "
                         << m_decoded.size() << " pictures; loads " << m_loads << "; from "
                         << rowsOf(chat)[quibtest::rowOfId(*chat->viewModel()->history(), imageId)].content.toStdString();
        }

        QString voiceId;
        EXPECT_TRUE(waitUntil([&] {
            for (const Row& r : rowsOf(chat))
                if (r.from == m_peer.userId && r.type == 3 && r.content.startsWith("http")) voiceId = r.id;
            return !voiceId.isEmpty();
        }, kStepMs)) << "the peer's voice, uploaded";
        if (voiceId.isEmpty()) return;
        const QRect bubble = bubbleOf(chat, voiceId);
        ASSERT_FALSE(bubble.isEmpty());
        ASSERT_TRUE(chat->pressAt(bubble.center(), Qt::LeftButton));
        const auto voice = chat->viewModel()->history()->messageAt(quibtest::rowOfId(*chat->viewModel()->history(), voiceId));
        ASSERT_TRUE(voice);
        EXPECT_EQ(chat->mediaState()->playing(), voice->key());
        EXPECT_EQ(voice->timeLen.toInt(), int(voiceSecondsFrom(m_peer))) << "the peer's own recording";
        // Downloaded, decoded and played through: then it is read.
        EXPECT_TRUE(waitUntil([&] {
            const auto stored = quibtest::storedMessage(m_peer.userId, voiceId);
            return stored && stored->isRead.toLongLong() != 0;
        }, kStepMs)) << "the peer's voice played to its end";
    }

    // "@", the first letters of the peer's name, Return picks, then the text.
    void mentionPeer(JXChatViewController* group) {
        FMChatInputView* input = inputOf(group);
        ASSERT_TRUE(input);
        FMChatTextView* text = input->textView();
        text->setFocus();
        ASSERT_TRUE(waitUntil([&] {
            QTest::keyClicks(text, "@");
            const bool listed = input->mentionList()->rowCount() >= 2;
            if (!listed) QTest::keyClick(text, Qt::Key_Backspace);
            return listed;
        }, kStepMs)) << "the group's members are known";
        QTest::keyClicks(text, m_peer.name.right(3));   // "One" / "Two"
        const auto rows = input->mentionList()->rows();
        ASSERT_EQ(rows.size(), 2) << "the whole group, then the one member matching";
        EXPECT_TRUE(rows[0].user.isAll);
        EXPECT_EQ(rows[1].user.userId, m_peer.userId);
        EXPECT_EQ(rows[1].user.name, m_peer.name) << "the member carries the name";
        QTest::keyClick(text, Qt::Key_Down);
        QTest::keyClick(text, Qt::Key_Return);   // picks, does not send
        QTest::keyClicks(text, mentionTextFrom(m_me));
        const auto items = text->inputInfos();
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items[0].mentionUserIds, m_peer.userId);
        QTest::keyClick(text, Qt::Key_Return);
        EXPECT_TRUE(text->plainText().isEmpty());
    }

    // The peer's rows in a chat window, by what they must hold.
    static bool hasRow(JXChatViewController* chat, const std::function<bool(const Row&)>& wanted) {
        const auto rows = rowsOf(chat);
        return std::any_of(rows.begin(), rows.end(), wanted);
    }

    void shoot(const QString& suffix) const { DemoClient::shoot(app->window(), m_shotName + suffix); }

    // The whole walk of one side.
    void run(const QString& api) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString token = firstEmojiToken();
        ASSERT_FALSE(token.isEmpty()) << "the constants database has an emoji table";
        launch(api);
        // No sound device is needed: the microphone is the test's tone and
        // voices play to a silent output timed by the process clock.
        FMVoiceRecorder::setSourceFactory([] { return std::make_unique<ToneMicrophone>(); });
        FMAudioPlayer::setOutputFactory([] { return FMAudioOutput::makeNull(JXTimerSource::shared()); });
        QObject::connect(&FMChatImageStore::shared(), &FMChatImageStore::pictureReady, app.get(),
                         [this](const QString& row, const QString&, const QSize& natural) {
                             ++m_loads;
                             // The row's message by its token: its id is what the test names.
                             const auto key = FMMessageKey::fromToken(row);
                             if (natural.isValid() && key) m_decoded.insert(key->messageId, natural);
                         });
        ASSERT_NO_FATAL_FAILURE(signInThroughTheLoginWindow());

        JXChatViewController* chat = open(m_peer.userId);
        ASSERT_TRUE(chat);
        ASSERT_NO_FATAL_FAILURE(writeToPeer(chat, folder.path()));

        const QString groupId = [&] {
            // The demo group is the list's one group row.
            QString id;
            auto* model = app->mainVC()->conversationList()->model();
            waitUntil([&] {
                for (int r = 0; r < model->rowCount(); ++r) {
                    const QModelIndex at = model->index(r);
                    if (model->data(at, FMConversationListModel::IsGroupRole).toBool())
                        id = model->data(at, FMConversationListModel::ConversationIdRole).toString();
                }
                return !id.isEmpty();
            }, kStepMs);
            return id;
        }();
        ASSERT_FALSE(groupId.isEmpty()) << "the demo group is listed";
        JXChatViewController* group = open(groupId);
        ASSERT_TRUE(group);
        ASSERT_NO_FATAL_FAILURE(mentionPeer(group));

        // The peer's mention of me, shown in the group.
        EXPECT_TRUE(waitUntil([&] {
            return hasRow(group, [&](const Row& r) {
                return r.from == m_peer.userId && r.type == 1 && r.content.contains("@" + m_me.name) &&
                       r.content.endsWith(mentionTextFrom(m_peer)) && r.mentions == m_me.userId;
            });
        }, kStepMs)) << "the peer's mention in the group";
        shoot("-group");

        // Back to the peer's conversation: its text, emoji and file.
        chat = open(m_peer.userId);
        ASSERT_TRUE(chat);
        EXPECT_TRUE(waitUntil([&] {
            return hasRow(chat, [&](const Row& r) { return r.from == m_peer.userId && r.type == 1 && r.content == textFrom(m_peer); });
        }, kStepMs)) << "the peer's text";
        EXPECT_TRUE(waitUntil([&] {
            return hasRow(chat, [&](const Row& r) {
                return r.from == m_peer.userId && r.type == 1 && r.content == emojiTextFrom(m_peer) + token;
            });
        }, kStepMs)) << "the peer's emoji";
        EXPECT_TRUE(waitUntil([&] {
            return hasRow(chat, [&](const Row& r) {
                return r.from == m_peer.userId && r.type == 9 && r.fileName.endsWith(fileNameFrom(m_peer));
            });
        }, kStepMs)) << "the peer's file; file rows: " << fileRowsOf(chat).toStdString();
        ASSERT_NO_FATAL_FAILURE(seePeersMedia(chat));
        // And my own rows, sent.
        EXPECT_TRUE(hasRow(chat, [&](const Row& r) { return r.from == m_me.userId && r.content == textFrom(m_me); }));
        shoot("");
        FMVoiceRecorder::setSourceFactory(nullptr);
        FMAudioPlayer::setOutputFactory(nullptr);
    }

private:
    DemoAccount m_me;
    DemoAccount m_peer;
    QString m_shotName;
    QHash<QString, QSize> m_decoded; // message id -> the picture's own size
    int m_loads = 0;
};

} // namespace

TEST(TwoClients, BothSignInThroughTheirWindowsAndSeeEachOthersTextsEmojiMentionFileImageAndVoice) {
    const QString peerApi = qEnvironmentVariable(kApiVariable);
    if (!peerApi.isEmpty()) {
        // This process is the second client.
        Client(kTwo, kOne, "two-clients-two").run(peerApi);
        return;
    }
    QProcess server;
    const QString api = startServer(server);
    ASSERT_FALSE(api.isEmpty()) << "the test server started";

    QProcess peer;
    peer.setProcessChannelMode(QProcess::MergedChannels);
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(kApiVariable, api);
    peer.setProcessEnvironment(env);
    peer.start(QCoreApplication::applicationFilePath(),
               {"--gtest_filter=TwoClients.BothSignInThroughTheirWindowsAndSeeEachOthersTextsEmojiMentionFileImageAndVoice"});
    ASSERT_TRUE(peer.waitForStarted(5000));

    {
        Client one(kOne, kTwo, "two-clients-one");
        one.run(api);
        // The peer's walk ends too: it waits for rows this side sent.
        waitUntil([&] { return peer.state() == QProcess::NotRunning; }, 2 * kStepMs);
    }
    const bool ended = peer.state() == QProcess::NotRunning;
    stop(peer);
    const QString peerLog = QString::fromUtf8(peer.readAll());
    stop(server);
    ASSERT_TRUE(ended) << "the second client finished in time\n" << peerLog.toStdString();
    EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(peer.exitCode(), 0) << "the second client saw every row\n" << peerLog.toStdString();
}
