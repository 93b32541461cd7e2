// A voice message clicked in the chat, whatever file its peer sent: a real
// voice plays to its end and is read; a file of one-byte frames far past
// its stated length (256 KiB, 8 MiB) and a file that is no voice are told
// unplayable once, in the interface's language, write nothing and never
// stop the window; so is a link where its download was, never followed.
#include "ChatControlsFixture.h"

#include "files/FMAudioOutput.h"
#include "files/FMAudioPlayer.h"
#include "files/FMMessageFiles.h"
#include "files/TestFileServer.h"
#include "foundation/FMReports.h"
#include "media/MediaFixture.h"
#include "presentation/FMChatMediaState.h"
#include "support/CountedReports.h"
#include "support/InterfaceLanguage.h"
#include "support/StallMeter.h"
#include "support/StoredMessage.h"
#include "support/TempHome.h"

#include <QDirIterator>
#include <QTemporaryDir>

using namespace chatcontrols;

namespace {

// One-byte frames (no sound in them, 20 ms each) filling `bytes`.
QByteArray oneByteFrames(qint64 bytes) { return QByteArray("#!AMR\n") + QByteArray(bytes - 6, char(0x7c)); }

class ChatVoiceFiles : public ChatControls {
protected:
    ChatVoiceFiles() {
        clock = std::make_shared<quibtest::ManualClock>(double(QDateTime::currentSecsSinceEpoch()),
                                                        quibtest::ManualClock::Loop::Process);
    }
    void SetUp() override {
        // Voice plays on the test's clock, not a sound device.
        auto c = clock;
        FMAudioOutput::setFactory([c] { return FMAudioOutput::makeNull(c); });
        ChatControls::SetUp();
        ASSERT_TRUE(files.start());
    }
    void TearDown() override {
        ChatControls::TearDown();
        FMAudioOutput::setFactory(nullptr);
    }

    // Bob's voice message of `stated` seconds, its file served as `bytes`.
    void bobSends(const QString& id, const QByteArray& bytes, int stated) {
        files.setFile("v/" + id + ".amr", bytes);
        auto m = mainwindowtest::textMessage(bob, me, files.fileUrl("v/" + id + ".amr"), id,
                                             qint64(clock->now() * 1000) + ++m_sent);
        m.set_type(3);
        m.set_filename((id + ".amr").toStdString());
        m.set_filetime(stated);
        m.set_isreaddel(false);
        im.postChatMessage(m);
    }
    // The row shown and its file downloaded.
    bool downloaded(JXChatViewController* chat, const QString& id) {
        FMChatHistoryModel* h = chat->viewModel()->history();
        return waitUntil([&] { return quibtest::rowOfId(*h, id) >= 0; }, 10000) && !bubbleOf(chat, id).isEmpty() &&
               waitUntil([&] { return chat->mediaState()->transfer({bob, bob, id}).finished; }, 20000) &&
               waitUntil([&] {
                   const auto m = quibtest::storedMessage(bob, id);
                   return m && FMMessageFiles::hasLocalCopy(*m);
               }, 10000);
    }
    bool isRead(const QString& id) const {
        const auto m = quibtest::storedMessage(bob, id);
        return m && m->isRead.toBool();
    }
    int receiptsFor(const QString& id) const {
        int n = 0;
        for (const auto& r : sentByMe(26)) n += QString::fromStdString(r.content()) == id;
        return n;
    }
    // The notices shown now (on the toolkit's clock, at once).
    QStringList shownNotices() {
        clock->advance(0);
        return notices();
    }
    // Every file under the process's data and cache folders but the
    // account's database, with its size.
    static QMap<QString, qint64> filesOnDisk() {
        QMap<QString, qint64> out;
        const QString db = QFileInfo(FDBDatabase::shared()->dbPath()).absolutePath();
        QDirIterator it(quibtest::tempHome().root, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (QFileInfo(path).absolutePath() == db || path.startsWith(quibtest::tempHome().root + "/config/"))
                continue;
            out.insert(path, QFileInfo(path).size());
        }
        return out;
    }
    static std::string diff(const QMap<QString, qint64>& before, const QMap<QString, qint64>& after) {
        QStringList out;
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (before.value(it.key(), -1) != it.value()) out << it.key() + " " + QString::number(it.value());
        return out.join('\n').toStdString();
    }

    quibtest::TestFileServer files;
    int m_sent = 0;
};

} // namespace

TEST_F(ChatVoiceFiles, AVoiceFilePlaysOrIsToldUnplayableOnceWritingNothingAndTheWindowGoesOn) {
    const struct Case {
        const char* what;
        const char* id;
        const char* language;
        QByteArray bytes;
        int stated;
        bool plays;
    } cases[] = {
        {"a real voice", "vf-real", "en", media_test::amrTone(1.0), 1, true},
        {"256 KiB of one-byte frames said to last a second", "vf-256k", "zh", oneByteFrames(256 * 1024), 1, false},
        {"256 KiB of one-byte frames said to last a day", "vf-256k-day", "en", oneByteFrames(256 * 1024), 86400, false},
        {"8 MiB of one-byte frames", "vf-8m", "zh", oneByteFrames(8 * 1024 * 1024), 1, false},
        {"a file that is no voice", "vf-wav", "en", QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) + QByteArray(4000, '\x11'), 1,
         false},
    };
    for (const Case& c : cases) bobSends(c.id, c.bytes, c.stated);
    ASSERT_TRUE(waitListed(bob));
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    for (const Case& c : cases) ASSERT_TRUE(downloaded(chat, c.id)) << c.what;
    ASSERT_TRUE(quibtest::waitSettled());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quibtest::InterfaceLanguage shownIn{QString::fromLatin1(c.language)};
        const QString unplayableText = L("这条语音消息无法播放");
        const auto before = filesOnDisk();
        quibtest::CountedReports unplayable(FMReport::Kind::VoiceUnplayable);
        quibtest::StallMeter stalls;

        click(chat, bubbleOf(chat, c.id).center());
        const FMMessageKey key{bob, bob, c.id};
        if (c.plays) {
            ASSERT_TRUE(waitUntil([&] { return chat->mediaState()->playing() == key; }, 10000)) << "its wave moves";
            ASSERT_TRUE(waitUntil([&] { return FMAudioPlayer::shared().playerStatus() == FMAudioPlayerStatusPlaying; },
                                  10000));
            clock->advance(c.stated + 0.1);
            EXPECT_TRUE(waitUntil([&] { return isRead(c.id) && receiptsFor(c.id) == 1; }, 10000))
                << "played to its end, it is read";
        } else {
            EXPECT_TRUE(waitUntil([&] { return shownNotices().contains(unplayableText); }, 10000))
                << shownNotices().join("; ").toStdString();
        }
        ASSERT_TRUE(quibtest::waitSettled());
        clock->advance(0.5);
        EXPECT_LT(stalls.longest, quibtest::kLongestStallMs) << "the window never stops";
        EXPECT_EQ(unplayable.count, c.plays ? 0 : 1) << "told once";
        if (!c.plays) {
            EXPECT_TRUE(chat->mediaState()->playing().isEmpty()) << "no wave for a sound not played";
            EXPECT_NE(FMAudioPlayer::shared().playerStatus(), FMAudioPlayerStatusPlaying);
            EXPECT_FALSE(isRead(c.id));
            EXPECT_EQ(receiptsFor(c.id), 0);
        }
        const auto after = filesOnDisk();
        EXPECT_EQ(after, before) << "nothing written:\n" << diff(before, after);
        clock->advance(3); // the notice's time runs out
    }
}

// Someone with a hand in the file cache puts a link, to a voice of theirs
// outside it, where Bob's voice message was downloaded. A click plays
// nothing through it and says so at once, once (it used to wait for ever);
// nothing is written.
TEST_F(ChatVoiceFiles, ALinkWhereAVoicesDownloadWasIsToldUnplayableNeverFollowed) {
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString theirs = QDir(outside.path()).filePath("theirs.amr");
    const QByteArray theirSound = media_test::amrTone(1.0);
    {
        QFile f(theirs);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(theirSound) == theirSound.size());
    }
    bobSends("vl-1", media_test::amrTone(1.0), 1);
    ASSERT_TRUE(waitListed(bob));
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(downloaded(chat, "vl-1"));
    const auto stored = quibtest::storedMessage(bob, "vl-1");
    ASSERT_TRUE(stored);
    const QString copy = FMMessageFiles::localCopy(*stored);
    ASSERT_TRUE(QFile::remove(copy));
    ASSERT_TRUE(QFile::link(theirs, copy));
    ASSERT_TRUE(quibtest::waitSettled());

    quibtest::InterfaceLanguage shownIn{QStringLiteral("zh")};
    const auto before = filesOnDisk();
    quibtest::CountedReports unplayable(FMReport::Kind::VoiceUnplayable);
    quibtest::StallMeter stalls;
    click(chat, bubbleOf(chat, "vl-1").center());
    EXPECT_TRUE(waitUntil([&] { return shownNotices().contains(L("这条语音消息无法播放")); }, 10000))
        << shownNotices().join("; ").toStdString();
    ASSERT_TRUE(quibtest::waitSettled());
    clock->advance(0.5);
    EXPECT_EQ(unplayable.count, 1) << "told once";
    EXPECT_LT(stalls.longest, quibtest::kLongestStallMs);
    EXPECT_NE(FMAudioPlayer::shared().playerStatus(), FMAudioPlayerStatusPlaying) << "never followed";
    EXPECT_TRUE(chat->mediaState()->playing().isEmpty());
    EXPECT_FALSE(isRead("vl-1"));
    EXPECT_EQ(filesOnDisk(), before) << "nothing written";
    EXPECT_TRUE(QFileInfo(copy).isSymLink()) << "left as it was";
    QFile kept(theirs);
    EXPECT_TRUE(kept.open(QIODevice::ReadOnly) && kept.readAll() == theirSound);
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files), QStringList{"theirs.amr"});
}
