// A voice message clicked in the chat, whatever file its peer sent: a real
// voice plays to its end and is read; a file of one-byte frames far past
// its stated length (256 KiB, 8 MiB) and a file that is no voice are told
// unplayable once, in the interface's language, write nothing and never
// stop the window; so is a link where its download was, never followed.
#include "ChatControlsFixture.h"

#include "api/TestMessageActionService.h"
#include "files/FMAudioOutput.h"
#include "files/FMAudioPlayer.h"
#include "files/FMMessageFiles.h"
#include "files/FMOSSFileManager.h"
#include "files/FMOSSFileTask.h"
#include "files/FMVoiceRecorder.h"
#include "files/TestFileServer.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMReports.h"
#include "media/MediaFixture.h"
#include "net/HeldPort.h"
#include "presentation/FMChatMediaState.h"
#include "support/CountedReports.h"
#include "support/InterfaceLanguage.h"
#include "support/StallMeter.h"
#include "support/StoreFaults.h"
#include "support/StoredMessage.h"
#include "support/TempHome.h"
#include "ui/chat/FMChatButtonView.h"
#include "ui/kit/FMButton.h"
#include "ui/chat/FMChatWindowActions.h"
#include "ui/media/JXVoiceRecordViewController.h"
#include "storage/FDBTableName.h"

#include <QDirIterator>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

using namespace chatcontrols;

namespace {

// Delivers what the test pushes, as a microphone would.
struct TestMicrophone : FMVoiceSource {
    static inline std::function<void(const QByteArray&)> sink;
    bool start(std::function<void(const QByteArray&)> s) override {
        sink = std::move(s);
        return true;
    }
    void stop() override { sink = nullptr; }
    static void push(double seconds) {
        const auto pcm = media_test::tone(seconds);
        if (sink) sink(QByteArray(reinterpret_cast<const char*>(pcm.data()), qsizetype(pcm.size() * 2)));
    }
};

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
        // What the service answers a person's delete.
        actions = std::make_unique<quibtest::TestMessageActionService>(api, im, rooms.get());
    }
    void TearDown() override {
        ChatControls::TearDown();
        actions.reset();
        FMAudioOutput::setFactory(nullptr);
    }

    // Bob's voice message of `stated` seconds, its file served as `bytes`.
    void bobSends(const QString& id, const QByteArray& bytes, int stated) {
        files.setFile("v/" + id + ".amr", bytes);
        bobSendsAt(id, files.fileUrl("v/" + id + ".amr"), stated);
    }
    // Bob's voice message of `stated` seconds whose file is at `url`.
    void bobSendsAt(const QString& id, const QString& url, int stated) {
        auto m = mainwindowtest::textMessage(bob, me, url, id, qint64(clock->now() * 1000) + ++m_sent);
        m.set_type(3);
        m.set_filename((id + ".amr").toStdString());
        m.set_filetime(stated);
        m.set_isreaddel(false);
        im.postChatMessage(m);
    }
    bool stored(const QString& id) const { return bool(quibtest::storedMessage(bob, id)); }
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
    // The row shown and its file's download refused (failed, none under way).
    bool downloadRefused(JXChatViewController* chat, const QString& id) {
        FMChatHistoryModel* h = chat->viewModel()->history();
        return waitUntil([&] { return quibtest::rowOfId(*h, id) >= 0; }, 10000) && !bubbleOf(chat, id).isEmpty() &&
               waitUntil([&] {
                   const auto task = FMOSSFileManager::taskWithURL(files.fileUrl("v/" + id + ".amr"), {}, {});
                   return task && !task->isBusy() && task->fileInfo()->status() == FMOSSFileTaskStatusFailed;
               }, 20000);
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

    // Whether the refusal shows, time moving meanwhile (a transfer's
    // restarts wait on the clock).
    bool toldUnplayable(int ms = 10000) {
        return waitUntil([&] {
            clock->advance(0.05);
            return notices().contains(L("这条语音消息无法播放"));
        }, ms);
    }
    // The player's reports while it lives: each state with the id of the
    // message it was about.
    struct Heard {
        QObject listening;
        QList<std::pair<FMAudioPlayerStatus, QString>> reports;
        Heard() {
            FMAudioPlayer::shared().audioPlayerStatusChangeSubject().subscribe(&listening, [this](bool) {
                const auto m = FMAudioPlayer::shared().msg();
                reports << std::pair{FMAudioPlayer::shared().playerStatus(), m ? m->messageId : QString()};
            });
        }
        int count(FMAudioPlayerStatus status, const QString& id) const {
            return int(std::count(reports.begin(), reports.end(), std::pair{status, id}));
        }
    };
    // Played to its end (its length on the clock): read, its wave at rest.
    void playsToItsEnd(JXChatViewController* chat, const QString& id, int stated, const Heard& heard) {
        ASSERT_TRUE(waitUntil([&] {
            clock->advance(0.01);
            return heard.count(FMAudioPlayerStatusPlaying, id) > 0;
        }, 10000)) << "it plays";
        EXPECT_EQ(chat->mediaState()->playing(), (FMMessageKey{bob, bob, id})) << "its wave moves";
        clock->advance(stated + 0.1);
        EXPECT_TRUE(waitUntil([&] { return isRead(id); }, 10000)) << "played to its end, it is read";
        EXPECT_TRUE(chat->mediaState()->playing().isEmpty());
    }
    // A file of the server stops after `bytes` of its body until released
    // (answered with an error every time when `failing`).
    void stallsAfter(const QString& id, qint64 bytes, bool failing) {
        files.script("v/" + id + ".amr", [&](quibtest::FileScript& f) {
            f.stallAfter = bytes;
            if (failing) f.failTimes = 1000;
        });
    }

    quibtest::TestFileServer files;
    std::unique_ptr<quibtest::TestMessageActionService> actions;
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
        bool fetched = true; // else larger than any voice of its stated length: its download is refused
    } cases[] = {
        {"a real voice", "vf-real", "en", media_test::amrTone(1.0), 1, true},
        {"256 KiB of one-byte frames said to last a second", "vf-256k", "zh", oneByteFrames(256 * 1024), 1, false,
         false},
        {"256 KiB of one-byte frames said to last a day", "vf-256k-day", "en", oneByteFrames(256 * 1024), 86400, false},
        {"8 MiB of one-byte frames", "vf-8m", "zh", oneByteFrames(8 * 1024 * 1024), 1, false, false},
        {"a file that is no voice", "vf-wav", "en", QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) + QByteArray(4000, '\x11'), 1,
         false},
    };
    for (const Case& c : cases) bobSends(c.id, c.bytes, c.stated);
    ASSERT_TRUE(waitListed(bob));
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    for (const Case& c : cases)
        ASSERT_TRUE(c.fetched ? downloaded(chat, c.id) : downloadRefused(chat, c.id)) << c.what;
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

// Bob's voice message says it lasts a minute, and its file is 100 MiB. Its
// download stops as soon as its length is announced, or, sent without one,
// as soon as more has come than a minute of voice can be: nothing past that
// is written, and nothing of it is kept. A click on it is told unplayable
// once, its download costing no more.
TEST_F(ChatVoiceFiles, AVoiceFileLargerThanItsStatedLengthAllowsIsNotFetchedPastThatAndToldOnce) {
    constexpr int kStated = 60;
    // The densest frames of a minute and its slack, after the magic text.
    constexpr qint64 kBound = 6 + (kStated + 5) * 50 * 32;
    constexpr qint64 kHuge = 100 * 1024 * 1024;
    const QByteArray huge = QByteArray("#!AMR\n") + QByteArray(kHuge - 6, char(0x3c));
    const struct Case {
        const char* what;
        const char* id;
        const char* language;
        bool announced; // its length in the reply's head, else sent in chunks
    } cases[] = {
        {"its length announced", "vh-announced", "en", true},
        {"sent without a length", "vh-chunked", "zh", false},
    };
    bobWrites();
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(quibtest::waitSettled());
    QTemporaryDir kept; // a second name of the download's file, as it was written
    ASSERT_TRUE(kept.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = "v/" + QString(c.id) + ".amr";
        files.setFile(path, huge);
        files.script(path, [&](quibtest::FileScript& f) {
            f.etag = "\"vh\""; // the server spends no time on a digest of it
            if (c.announced) return;
            // Held a little short of the bound, so its file can be seen.
            f.chunked = true;
            f.stallAfter = kBound - 1000;
        });
        const auto before = filesOnDisk();
        bobSendsAt(c.id, files.fileUrl(path), kStated);
        ASSERT_TRUE(waitUntil([&] { return stored(c.id); }, 10000));
        const QString second = kept.filePath(c.id);
        if (!c.announced) {
            const QString at = FMMessageFiles::downloadPath(*quibtest::storedMessage(bob, c.id));
            ASSERT_TRUE(waitUntil([&] { return QFileInfo(at).size() == kBound - 1000; }, 20000))
                << "its download is under way";
            ASSERT_EQ(::link(QFile::encodeName(at).constData(), QFile::encodeName(second).constData()), 0)
                << "a second name in the same file system";
            files.releaseStalls(path);
        }
        ASSERT_TRUE(downloadRefused(chat, c.id));
        ASSERT_TRUE(quibtest::waitSettled());
        if (!c.announced) {
            EXPECT_LE(QFileInfo(second).size(), kBound) << "nothing written past the bound";
            EXPECT_GE(QFileInfo(second).size(), kBound - 1000);
            QFile::remove(second);
        }
        EXPECT_EQ(filesOnDisk(), before) << "nothing of it kept";
        EXPECT_LT(files.bytesSent(path), kHuge / 4) << "never fetched whole";

        quibtest::InterfaceLanguage shownIn{QString::fromLatin1(c.language)};
        quibtest::CountedReports unplayable(FMReport::Kind::VoiceUnplayable);
        Heard heard;
        quibtest::StallMeter stalls;
        click(chat, bubbleOf(chat, c.id).center());
        EXPECT_TRUE(toldUnplayable()) << shownNotices().join("; ").toStdString();
        ASSERT_TRUE(waitUntil([&] {
            clock->advance(0.05);
            const auto task = FMOSSFileManager::taskWithURL(files.fileUrl(path), {}, {});
            return task && !task->isBusy();
        }, 10000));
        ASSERT_TRUE(quibtest::waitSettled());
        clock->advance(1.5); // no try again comes
        EXPECT_EQ(unplayable.count, 1) << "told once";
        EXPECT_EQ(heard.count(FMAudioPlayerStatusPlaying, c.id), 0);
        EXPECT_TRUE(chat->mediaState()->playing().isEmpty()) << "its bubble waits for nothing";
        EXPECT_FALSE(FMAudioPlayer::shared().isPreparePlay()) << "no play left waiting";
        EXPECT_EQ(filesOnDisk(), before) << "nothing of it kept";
        EXPECT_LT(files.bytesSent(path), kHuge / 2) << "the click's download costs no more";
        EXPECT_LT(stalls.longest, quibtest::kLongestStallMs) << "the window never stops";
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

// Every way a click on a voice's bubble can meet its file ends in a play or
// one refusal told in the person's language, never in a wait: a server that
// answers only errors, a file the server no longer has, an address that
// refuses every connection; a folder or a pipe where its download goes is
// left as it is, and the voice is downloaded beside it and plays.
TEST_F(ChatVoiceFiles, AClickEndsInAPlayOrOneRefusalWhateverBecomesOfItsDownload) {
    quibtest::HeldPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const QString refusedUrl = QStringLiteral("http://127.0.0.1:%1/v/vd-refused.amr").arg(refusing.port());
    const QByteArray voice = media_test::amrTone(1.0);
    QString folderAt, pipeAt; // what lies where two downloads go
    const struct Case {
        const char* what;
        const char* id;
        const char* language;
        std::function<void(const QString& id)> arrange; // before the chat shows it
        bool plays;
    } cases[] = {
        {"the file server answers an error every time", "vd-500", "zh",
         [&](const QString& id) { files.script("v/" + id + ".amr", [](quibtest::FileScript& f) { f.failTimes = 1000; }); },
         false},
        {"the file is gone from the server", "vd-404", "en",
         [&](const QString& id) { files.removeFile("v/" + id + ".amr"); }, false},
        {"its address refuses every connection", "vd-refused", "zh", nullptr, false},
        {"a folder where its download goes", "vd-folder", "en",
         [&](const QString& id) {
             folderAt = FMMessageFiles::downloadPath(*quibtest::storedMessage(bob, id));
             ASSERT_TRUE(QDir().mkpath(folderAt));
         },
         true},
        {"a pipe where its download goes", "vd-pipe", "zh",
         [&](const QString& id) {
             pipeAt = FMMessageFiles::downloadPath(*quibtest::storedMessage(bob, id));
             ASSERT_TRUE(QDir().mkpath(QFileInfo(pipeAt).absolutePath()));
             ASSERT_EQ(::mkfifo(QFile::encodeName(pipeAt).constData(), 0600), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        if (QString(c.id) == "vd-refused") bobSendsAt(c.id, refusedUrl, 1);
        else bobSends(c.id, voice, 1);
    }
    for (const Case& c : cases) ASSERT_TRUE(waitUntil([&] { return stored(c.id); }, 10000)) << c.what;
    for (const Case& c : cases)
        if (c.arrange) ASSERT_NO_FATAL_FAILURE(c.arrange(c.id)) << c.what;
    ASSERT_TRUE(waitListed(bob));
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(quibtest::waitSettled());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quibtest::InterfaceLanguage shownIn{QString::fromLatin1(c.language)};
        quibtest::CountedReports unplayable(FMReport::Kind::VoiceUnplayable);
        Heard heard;
        quibtest::StallMeter stalls;
        ASSERT_FALSE(bubbleOf(chat, c.id).isEmpty());
        click(chat, bubbleOf(chat, c.id).center());
        if (c.plays) {
            ASSERT_NO_FATAL_FAILURE(playsToItsEnd(chat, c.id, 1, heard));
        } else {
            EXPECT_TRUE(toldUnplayable()) << shownNotices().join("; ").toStdString();
            EXPECT_TRUE(chat->mediaState()->playing().isEmpty()) << "its bubble waits for nothing";
            EXPECT_EQ(heard.count(FMAudioPlayerStatusPlaying, c.id), 0);
            EXPECT_FALSE(FMAudioPlayer::shared().isPreparePlay()) << "no play left waiting";
        }
        ASSERT_TRUE(quibtest::waitSettled());
        clock->advance(0.5);
        EXPECT_LT(stalls.longest, quibtest::kLongestStallMs) << "the window never stops";
        EXPECT_EQ(unplayable.count, c.plays ? 0 : 1) << "told once";
        clock->advance(3); // the notice's time runs out
    }
    EXPECT_TRUE(QFileInfo(folderAt).isDir()) << "left as it was";
    struct stat pipe {};
    EXPECT_TRUE(::lstat(QFile::encodeName(pipeAt).constData(), &pipe) == 0 && S_ISFIFO(pipe.st_mode));

    // A file where the cache folder goes: no folder can be made there for
    // the next voice's download.
    const QString cache = FMFileManager::sharedManager()->fileCachePath();
    ASSERT_TRUE(QDir(cache).removeRecursively());
    {
        QFile blocking(cache);
        ASSERT_TRUE(blocking.open(QIODevice::WriteOnly));
    }
    bobSends("vd-nocache", voice, 1);
    ASSERT_TRUE(waitUntil([&] { return !bubbleOf(chat, "vd-nocache").isEmpty(); }, 10000));
    quibtest::InterfaceLanguage shownIn{QStringLiteral("en")};
    quibtest::CountedReports unplayable(FMReport::Kind::VoiceUnplayable);
    quibtest::StallMeter stalls;
    click(chat, bubbleOf(chat, "vd-nocache").center());
    EXPECT_TRUE(toldUnplayable()) << shownNotices().join("; ").toStdString();
    ASSERT_TRUE(quibtest::waitSettled());
    clock->advance(0.5);
    EXPECT_EQ(unplayable.count, 1) << "told once";
    EXPECT_TRUE(chat->mediaState()->playing().isEmpty());
    EXPECT_FALSE(FMAudioPlayer::shared().isPreparePlay());
    EXPECT_LT(stalls.longest, quibtest::kLongestStallMs);
    EXPECT_TRUE(QFileInfo(cache).isFile()) << "left as it was";
    QFile::remove(cache);
}

// What happens while a clicked voice's file is still coming ends its click
// in a play or one refusal too: a second click on it (the file then comes,
// or the server fails), a click on another voice (which plays; the first
// never starts by itself later), the person deleting it and its sender
// taking it back (told at once; what is left of its row gets nothing of
// the download that lands afterwards).
TEST_F(ChatVoiceFiles, WhatHappensWhileAVoicesFileComesEndsInAPlayOrOneRefusal) {
    const QByteArray voice = media_test::amrTone(1.0);
    bobSends("vw-other", voice, 1);
    // Told at once: before anything more of its file comes.
    enum class Then { Plays, Told, ToldAtOnce };
    const struct Case {
        const char* what;
        const char* id;
        const char* language;
        bool failing;                                          // the server answers errors once released
        std::function<void(JXChatViewController*)> meanwhile; // while its file is held back
        Then then;
    } cases[] = {
        {"clicked again, the file then coming", "vw-twice", "en", false,
         [&](JXChatViewController* chat) { click(chat, bubbleOf(chat, "vw-twice").center()); }, Then::Plays},
        {"clicked again, the server then failing", "vw-twice-fail", "zh", true,
         [&](JXChatViewController* chat) { click(chat, bubbleOf(chat, "vw-twice-fail").center()); }, Then::Told},
        {"another voice clicked, which plays", "vw-passed", "en", false,
         [&](JXChatViewController* chat) {
             Heard heard;
             click(chat, bubbleOf(chat, "vw-other").center());
             ASSERT_NO_FATAL_FAILURE(playsToItsEnd(chat, "vw-other", 1, heard));
         },
         Then::Plays},
        {"deleted by the person", "vw-deleted", "zh", false,
         [&](JXChatViewController* chat) {
             QTest::mousePress(chat->tableView()->viewport(), Qt::RightButton, {}, bubbleOf(chat, "vw-deleted").center());
             QMenu* menu = nullptr;
             for (QWidget* w : QApplication::topLevelWidgets())
                 if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) menu = m;
             ASSERT_TRUE(menu);
             QAction* remove = nullptr;
             for (QAction* a : menu->actions())
                 if (a->text() == L("删除")) remove = a;
             ASSERT_TRUE(remove);
             QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(remove).center());
             ASSERT_TRUE(waitUntil([&] { return !stored("vw-deleted"); }, 10000));
         },
         Then::ToldAtOnce},
        {"taken back by its sender", "vw-recalled", "en", false,
         [&](JXChatViewController*) {
             auto recall = mainwindowtest::textMessage(bob, me, "vw-recalled", "vw-recall",
                                                       qint64(clock->now() * 1000) + ++m_sent);
             recall.set_type(202);
             im.postChatMessage(recall);
             ASSERT_TRUE(waitUntil([&] {
                 const auto m = quibtest::storedMessage(bob, "vw-recalled");
                 return m && m->typeValue() != 3;
             }, 10000));
         },
         Then::ToldAtOnce},
    };
    for (const Case& c : cases) {
        bobSends(c.id, voice, 1);
        // The first reply of its file stops after a few bytes.
        stallsAfter(c.id, 10, c.failing);
    }
    for (const Case& c : cases) ASSERT_TRUE(waitUntil([&] { return stored(c.id); }, 10000)) << c.what;
    ASSERT_TRUE(waitListed(bob));
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(downloaded(chat, "vw-other"));
    ASSERT_TRUE(quibtest::waitSettled());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quibtest::InterfaceLanguage shownIn{QString::fromLatin1(c.language)};
        quibtest::CountedReports unplayable(FMReport::Kind::VoiceUnplayable);
        Heard heard;
        quibtest::StallMeter stalls;
        const QString path = "v/" + QString(c.id) + ".amr";
        ASSERT_TRUE(waitUntil([&] { return files.stalledReplies(path) == 1; }, 10000)) << "its file is held back";
        click(chat, bubbleOf(chat, c.id).center());
        ASSERT_EQ(chat->mediaState()->playing(), (FMMessageKey{bob, bob, c.id})) << "it waits for its file";
        ASSERT_NO_FATAL_FAILURE(c.meanwhile(chat));
        if (c.then == Then::ToldAtOnce) EXPECT_TRUE(toldUnplayable()) << shownNotices().join("; ").toStdString();
        files.releaseStalls(path);
        if (c.then == Then::Plays && QString(c.id) != "vw-passed") {
            ASSERT_NO_FATAL_FAILURE(playsToItsEnd(chat, c.id, 1, heard));
            EXPECT_EQ(heard.count(FMAudioPlayerStatusPlaying, c.id), 1) << "played once";
        } else if (c.then == Then::Told) {
            EXPECT_TRUE(toldUnplayable()) << shownNotices().join("; ").toStdString();
        }
        // Whatever lands of its file afterwards (all of it, or the last of
        // the transfer's four tries) starts nothing.
        ASSERT_TRUE(waitUntil([&] {
            clock->advance(0.05);
            const auto task = FMOSSFileManager::taskWithURL(files.fileUrl(path), {}, {});
            const auto tries = files.requestsFor(path).size();
            return task && !task->isBusy() &&
                   (task->fileInfo()->status() == FMOSSFileTaskStatusFinished || tries >= 4);
        }, 10000));
        ASSERT_TRUE(quibtest::waitSettled());
        clock->advance(1.5);
        const bool told = c.then == Then::Told || c.then == Then::ToldAtOnce;
        if (told || QString(c.id) == "vw-passed") {
            EXPECT_EQ(heard.count(FMAudioPlayerStatusPlaying, c.id), 0) << "it never plays";
            EXPECT_TRUE(chat->mediaState()->playing().isEmpty()) << "no bubble waits";
            EXPECT_FALSE(FMAudioPlayer::shared().isPreparePlay()) << "no play left waiting";
        }
        EXPECT_EQ(unplayable.count, told ? 1 : 0) << "told once";
        EXPECT_LT(stalls.longest, quibtest::kLongestStallMs) << "the window never stops";
        clock->advance(3); // the notice's time runs out
    }
    // What is left of the deleted and the taken-back rows holds nothing of their downloads.
    for (const char* id : {"vw-deleted", "vw-recalled"}) {
        const auto rows = FDBDatabase::shared()->FDB_executeQuery(
            QStringLiteral("SELECT content, fileName FROM %1 WHERE messageId=?")
                .arg(FDBTableName::quoted(FDBTableName::messageTable(bob))),
            {QString(id)});
        ASSERT_TRUE(rows && !rows->isEmpty()) << id;
        for (const auto& row : *rows) {
            EXPECT_FALSE(row.value("content").toString().startsWith("http")) << id;
            EXPECT_FALSE(QFileInfo(row.value("fileName").toString()).isAbsolute()) << id;
        }
    }
}

// A disk with no room for a voice's file: one whose address another
// message's download already holds gets no copy under its own name, another
// cannot be downloaded; a click on either is told once, never left waiting.
// With room again, a click on each plays it.
TEST_F(ChatVoiceFiles, ADiskWithNoRoomForAVoiceTellsItsClickOnceAndRoomAgainPlaysIt) {
    // A voice of 2 MB: a second's frames, again and again.
    const QByteArray second = media_test::amrTone(1.0);
    const QByteArray frames = second.mid(6);
    const int seconds = int((2 * 1024 * 1024) / frames.size()) + 1;
    QByteArray voice = second.left(6);
    for (int i = 0; i < seconds; ++i) voice += frames;
    bobSends("vn-first", voice, seconds);
    ASSERT_TRUE(waitListed(bob));
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(downloaded(chat, "vn-first"));
    ASSERT_TRUE(quibtest::waitSettled());

    // The disk fills (room for the store's writes, not for a voice); Bob
    // sends that voice again, and a new one.
    quibtest::FileSizeLimit full;
    ASSERT_NO_FATAL_FAILURE(full.on(1024 * 1024));
    bobSendsAt("vn-again", files.fileUrl("v/vn-first.amr"), seconds);
    files.setFile("v/vn-new.amr", voice);
    bobSendsAt("vn-new", files.fileUrl("v/vn-new.amr"), seconds);
    ASSERT_TRUE(waitUntil([&] {
        FMChatHistoryModel* h = chat->viewModel()->history();
        return quibtest::rowOfId(*h, "vn-again") >= 0 && quibtest::rowOfId(*h, "vn-new") >= 0;
    }, 10000));
    ASSERT_TRUE(waitUntil([&] { return files.bytesSent("v/vn-new.amr") > 0; }, 10000)) << "its download begins";

    for (const char* id : {"vn-again", "vn-new"}) {
        SCOPED_TRACE(id);
        quibtest::InterfaceLanguage shownIn{QStringLiteral("zh")};
        quibtest::CountedReports unplayable(FMReport::Kind::VoiceUnplayable);
        Heard heard;
        quibtest::StallMeter stalls;
        click(chat, bubbleOf(chat, id).center());
        EXPECT_TRUE(toldUnplayable()) << shownNotices().join("; ").toStdString();
        ASSERT_TRUE(quibtest::waitSettled());
        clock->advance(0.5);
        EXPECT_EQ(unplayable.count, 1) << "told once";
        EXPECT_TRUE(chat->mediaState()->playing().isEmpty()) << "its bubble waits for nothing";
        EXPECT_FALSE(FMAudioPlayer::shared().isPreparePlay()) << "no play left waiting";
        EXPECT_EQ(heard.count(FMAudioPlayerStatusPlaying, id), 0);
        EXPECT_LT(stalls.longest, quibtest::kLongestStallMs);
        clock->advance(3);
    }
    full.off();
    for (const char* id : {"vn-again", "vn-new"}) {
        SCOPED_TRACE(id);
        quibtest::CountedReports unplayable(FMReport::Kind::VoiceUnplayable);
        Heard heard;
        click(chat, bubbleOf(chat, id).center());
        ASSERT_NO_FATAL_FAILURE(playsToItsEnd(chat, id, seconds, heard));
        EXPECT_EQ(unplayable.count, 0);
    }
}
// A voice recorded here plays from its recording at once, whatever its
// upload does: failed (the object store refusing it), or still under way.
TEST_F(ChatVoiceFiles, AVoiceRecordedHerePlaysFromItsRecordingWhateverItsUploadDoes) {
    FMVoiceRecorder::setSourceFactory([] { return std::make_unique<TestMicrophone>(); });
    struct Guard {
        ~Guard() { FMVoiceRecorder::setSourceFactory(nullptr); }
    } guard;
    bobSends("vr-hello", media_test::amrTone(1.0), 1);
    ASSERT_TRUE(waitListed(bob));
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    const struct Case {
        const char* what;
        std::function<void()> upload; // what the object store does with it
        std::function<bool(const JXMessageObject&)> ready;
    } cases[] = {
        {"its upload refused", [&] { store.failInitiations(1000); },
         [](const JXMessageObject& m) { return m.isSend.toInt() == -2; }},
        {"its upload under way",
         [&] {
             store.failInitiations(0);
             store.holdPartsAfter(0);
         },
         [&](const JXMessageObject&) { return store.heldParts() > 0; }},
    };
    QStringList recorded;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.upload();
        QTest::mouseClick(chat->windowActions()->buttonView()->voiceButton(), Qt::LeftButton);
        JXVoiceRecordViewController* overlay = chat->voiceRecordVC();
        ASSERT_TRUE(overlay && overlay->isVisible());
        QTest::mouseClick(overlay->recordBtn(), Qt::LeftButton);
        TestMicrophone::push(1.5);
        QTest::mouseClick(overlay->recordBtn(), Qt::LeftButton);
        QTest::mouseClick(overlay->closeBtn(), Qt::LeftButton);
        std::shared_ptr<JXMessageObject> mine;
        ASSERT_TRUE(waitUntil([&] {
            clock->advance(0.05);
            mine.reset();
            for (const auto& m : JXMessageObject().fetchAllMessageListWithUser(bob))
                if (m->typeValue() == 3 && m->getIsMySend() && !recorded.contains(m->messageId)) mine = m;
            return mine && c.ready(*mine);
        }, 15000));
        const QString id = mine->messageId;
        recorded << id;
        ASSERT_TRUE(waitUntil([&] { return !bubbleOf(chat, id).isEmpty(); }, 10000));
        quibtest::CountedReports unplayable(FMReport::Kind::VoiceUnplayable);
        Heard heard;
        click(chat, bubbleOf(chat, id).center());
        ASSERT_TRUE(waitUntil([&] {
            clock->advance(0.01);
            return heard.count(FMAudioPlayerStatusPlaying, id) > 0;
        }, 10000)) << "it plays";
        EXPECT_EQ(FMAudioPlayer::shared().audioPath(), mine->fileName()) << "from its recording";
        clock->advance(2);
        EXPECT_TRUE(waitUntil([&] { return heard.count(FMAudioPlayerStatusFinished, id) > 0; }, 10000));
        EXPECT_TRUE(chat->mediaState()->playing().isEmpty());
        EXPECT_EQ(unplayable.count, 0);
        store.releaseHeldParts();
    }
}
