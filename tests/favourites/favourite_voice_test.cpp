// A voice favourite clicked in the favourites tab, whatever file its record
// names: a real voice plays to its end; a file of an hour and more of
// one-byte frames, one of 8 MiB and one that is no voice are told
// unplayable once, in the interface's language, write nothing and never
// stop the window; a link where its download goes is never followed.
#include "mainwindow/MainWindowFixture.h"

#include "api/TestUploadService.h"
#include "files/FMAudioOutput.h"
#include "files/FMAudioPlayer.h"
#include "files/FMOSSFileManager.h"
#include "files/FMOSSFileTask.h"
#include "files/FMFileServer.h"
#include "files/TestFileServer.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMReports.h"
#include "files/FMAmrCodec.h"
#include "net/HeldPort.h"
#include "oss/TestObjectStore.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBServer.h"
#include "support/CountedReports.h"
#include "support/InterfaceLanguage.h"
#include "support/ManualClock.h"
#include "support/StallMeter.h"
#include "support/TempHome.h"
#include "ui/favourites/FMCollectListViewController.h"
#include "ui/favourites/FMCollectViewController.h"
#include "ui/favourites/FMCollectWindow.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationController.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <vector>

using namespace mainwindowtest;

namespace {

// Keys are the Chinese source strings. The text is looked up at the call, so a test that switches
// the language has to call this while the switch is in force, or it compares with the wrong
// wording.
QString L(const char* key) { return FMKit::localized(QString::fromUtf8(key)); }

// `seconds` of a 440 Hz tone, as AMR-NB.
QByteArray amrTone(double seconds) {
    // The sample count comes from kSampleRate while the phase below divides by 8000; the two must
    // agree for the tone to be 440 Hz and last as long as asked. 2.0 seconds at 8000 Hz make 16000
    // samples, and the amplitude of 8000 stays well inside int16_t.
    std::vector<int16_t> pcm(size_t(seconds * FMAmrCodec::kSampleRate));
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / 8000));
    return FMAmrCodec::encode(pcm.data(), int64_t(pcm.size()));
}

// One-byte frames (no sound in them, 20 ms each) filling `bytes`.
QByteArray oneByteFrames(qint64 bytes) { return QByteArray("#!AMR\n") + QByteArray(bytes - 6, char(0x7c)); }

// The main window fixture with a favourites service, a file server and a silent sound output
// added. Tests put records in the service and bytes on the file server before signing in, then
// open the tab, click rows and move soundClock by hand to bring a playing voice to its end.
class FavouriteVoice : public MainWindowTest {
protected:
    quibtest::TestObjectStore store;
    quibtest::TestFileServer files;
    std::unique_ptr<quibtest::TestUploadService> service;
    // The sound plays on this clock, moved by the test.
    std::shared_ptr<quibtest::ManualClock> soundClock = std::make_shared<quibtest::ManualClock>();

    // Both servers are up before the service is built on the store and before a test asks for a
    // file URL. The shared player outlives a single test, so it is reset here as well as in
    // TearDown, and none carries over from an earlier test.
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(store.start());
        ASSERT_TRUE(files.start());
        service = std::make_unique<quibtest::TestUploadService>(api, store);
        FMAudioPlayer::resetShared();
        // The factory is held outside the fixture, so it captures its own share of the clock.
        // Naming the member in the lambda would capture this, which is gone after the test.
        auto c = soundClock;
        FMAudioOutput::setFactory([c] { return FMAudioOutput::makeNull(c); });
    }
    // The base goes first, while the player, the output factory and the service it may still use
    // exist. The player is then reset before its factory is taken away, and the service is dropped
    // last.
    void TearDown() override {
        MainWindowTest::TearDown();
        FMAudioPlayer::resetShared();
        FMAudioOutput::setFactory(nullptr);
        service.reset();
    }

    // A record of type 4, with the stated length in seconds. The records made here all carry the
    // same createTime, so their order in the list says nothing and tests find rows by id through
    // rowOf.
    static QJsonObject voice(const QString& id, const QString& url, const QString& name, double seconds) {
        return {{"recordId", id}, {"type", 4},         {"createTime", 1700000000000.0}, {"msg", url},
                {"fileName", name}, {"fileLength", seconds}, {"toUserName", "Bob"}};
    }
    // Null while the details side is empty or its first controller is of another type, so
    // openFavourites can poll it while the tab is still being built.
    FMCollectViewController* shownList() const {
        const auto stack = main()->detailsNavigationController()->childViewControllers();
        return stack.isEmpty() ? nullptr : qobject_cast<FMCollectViewController*>(stack.first());
    }
    // The favourites tab's list of every favourite, loaded.
    FMCollectViewController* openFavourites(int rows) {
        // The list is looked up anew on each poll, since the controller may not be there right
        // after the click. `rows` must be the exact number of favourites on the server; a list
        // that has finished loading with another number is waited on until the time runs out.
        main()->tabButton(JXMainViewController::FavouritesTab)->click();
        FMCollectViewController* list = nullptr;
        waitUntil([&] {
            list = shownList();
            return list && !list->model()->isLoading() && list->model()->rows().size() == rows;
        });
        // The result of the wait is not used; the condition is tested again here, so a timeout
        // gives null and the caller's ASSERT_TRUE stops the test.
        return list && list->model()->rows().size() == rows ? list : nullptr;
    }
    static int rowOf(FMCollectViewController* list, const QString& id) {
        const auto rows = list->model()->rows();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].item.collectId == id) return i;
        return -1;
    }
    // Scrolling comes first because visualRect is in viewport coordinates: the centre of a row
    // scrolled out of sight lies outside the viewport and a click there would not reach it. The
    // event goes to the viewport, which is where an item view takes its mouse input.
    void clickRow(FMCollectViewController* list, int row) {
        FMListView* view = list->tableView();
        const QModelIndex index = list->model()->index(row);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        QCoreApplication::processEvents();
    }
    // A file that can't be opened reads as empty, which fails the comparison with the expected
    // sound instead of passing unnoticed.
    static QByteArray readAll(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Looks through all widgets, not just top-level ones, so a notice that is a child of a window
    // is found. isHidden() is false for a widget that was not itself hidden, even if its parent is
    // not on screen.
    static QStringList notices() {
        QStringList out;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* hud = qobject_cast<FMHUD*>(w); hud && !hud->isHidden()) out << hud->text();
        return out;
    }
    // Every file under the process's data and cache folders but the
    // account's database, with its size.
    static QMap<QString, qint64> filesOnDisk() {
        // The database's folder is compared with each file's own folder, so files directly in it
        // are left out but not those in a folder below it. The config folder is left out with
        // everything under it. Hidden and system entries are listed too, so a temporary file with
        // a dotted name would show up.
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
    // Used for the failure message only. The default of -1 makes a new file of 0 bytes count as
    // changed. A file that vanished is not named here, but the comparison of the two maps still
    // fails on it.
    static QString diff(const QMap<QString, qint64>& before, const QMap<QString, qint64>& after) {
        QStringList out;
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (before.value(it.key(), -1) != it.value()) out << it.key() + " " + QString::number(it.value());
        return out.join('\n');
    }
};

} // namespace

TEST_F(FavouriteVoice, AClickPlaysARealVoiceAndTellsAnyOtherFileUnplayableOnce) {
    const auto& alice = addAccount();
    // Frames last 20 ms whatever their size, so small files can claim long sounds: 256 KiB less
    // the 6-byte header is 262138 frames, about 87 minutes, and 8 MiB is about 46 hours. With 1
    // second stated the first is refused at download; with no length stated it is fetched and has
    // to be refused at the click. The RIFF bytes need their explicit length of 16 because the
    // literal contains zeros.
    const struct Case {
        const char* what;
        const char* language;
        QByteArray bytes;
        double stated;
        bool plays;
        bool fetched = true; // else larger than any voice of its stated length (or an hour): its download is refused
    } cases[] = {
        {"a real voice", "en", amrTone(2.0), 2, true},
        {"256 KiB of one-byte frames", "zh", oneByteFrames(256 * 1024), 1, false, false},
        {"256 KiB of one-byte frames, no length said", "en", oneByteFrames(256 * 1024), 0, false},
        {"8 MiB of one-byte frames", "zh", oneByteFrames(8 * 1024 * 1024), 0, false, false},
        {"a file that is no voice", "en", QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) + QByteArray(4000, '\x11'), 1, false},
    };
    QJsonArray records;
    // The index ties together the served path, the record id and the file name: case 0 is
    // fav/v0.amr, v0 and v0.amr. The loops below rebuild these names from it.
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const QString path = QStringLiteral("fav/v%1.amr").arg(i);
        files.setFile(path, cases[i].bytes);
        records.append(voice(QStringLiteral("v%1").arg(i), files.fileUrl(path), QStringLiteral("v%1.amr").arg(i),
                             cases[i].stated));
    }
    service->favourites[alice.userId] = records;
    ASSERT_TRUE(signIn(alice));
    FMCollectViewController* list = openFavourites(int(std::size(cases)));
    ASSERT_TRUE(list);
    // Shown, the rows fetch their files into the cache, whole, or no further
    // than a voice of its stated length can be.
    for (int i = 0; i < int(std::size(cases)); ++i) {
        // Waits until the download has failed and is no longer busy, so that no transfer is still
        // touching the disk when the files are listed before the click.
        if (!cases[i].fetched) {
            ASSERT_TRUE(waitUntil([&] {
                const QString url = files.fileUrl(QStringLiteral("fav/v%1.amr").arg(i));
                const auto task = FMOSSFileManager::taskWithURL(url, {}, {});
                return task && !task->isBusy() && task->fileInfo()->status() == FMOSSFileTaskStatusFailed;
            }, 20000)) << cases[i].what << ": its download refused";
            continue;
        }
        // Until the download is done the stored fileName is the bare name the server sent, such as
        // v0.amr, which isAbsolute() turns down. Afterwards it is the local path, and comparing
        // the size rules out a file that is only partly there.
        ASSERT_TRUE(waitUntil([&] {
            const auto stored = FDBServer::readCollect(QStringLiteral("v%1").arg(i));
            const QFileInfo file(stored ? stored->fileName : QString());
            return file.isAbsolute() && file.isFile() && file.size() == cases[i].bytes.size();
        }, 20000)) << cases[i].what;
    }
    ASSERT_TRUE(quibtest::waitSettled());

    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // Set before the click and before the calls to L in this pass, so that the notice and the
        // text it is compared with are in the same language.
        quibtest::InterfaceLanguage shownIn{QString::fromLatin1(c.language)};
        const int row = rowOf(list, QStringLiteral("v%1").arg(i));
        ASSERT_GE(row, 0);
        // Taken after the downloads have settled, so any difference at the end of the pass comes
        // from the click.
        const auto before = filesOnDisk();
        quibtest::CountedReports unplayable(FMReport::Kind::VoiceUnplayable);
        // The callback ignores its argument and asks the player for its status. `listening` is
        // declared after `heard`, so it is destroyed before the list the callback writes to.
        QList<FMAudioPlayerStatus> heard;
        QObject listening;
        FMAudioPlayer::shared().audioPlayerStatusChangeSubject().subscribe(
            &listening, [&heard](bool) { heard << FMAudioPlayer::shared().playerStatus(); });
        // The last notice's time ran out: what shows next is this click's.
        ASSERT_TRUE(waitUntil([&] { return !notices().contains(L("这条语音消息无法播放")); }, 10000));
        // Started after the wait for the old notice, so it measures the click and what follows,
        // not the polling before it.
        quibtest::StallMeter stalls;

        clickRow(list, row);
        if (c.plays) {
            ASSERT_TRUE(waitUntil([&] { return heard.contains(FMAudioPlayerStatusPlaying); }, 10000));
            // The output runs on the manual clock, so the sound gets no further until this step.
            // For the 2 second voice it moves 2.1 seconds, just past the end.
            soundClock->advance(c.stated + 0.1);
            EXPECT_TRUE(waitUntil([&] { return heard.contains(FMAudioPlayerStatusFinished); }, 5000)) << "to its end";
        } else {
            EXPECT_TRUE(waitUntil([&] { return notices().contains(L("这条语音消息无法播放")); }, 10000))
                << notices().join("; ").toStdString();
        }
        // Lets late work finish first: a second notice, a late start or a file written afterwards
        // would otherwise slip past the checks below.
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_LT(stalls.longest, quibtest::kLongestStallMs) << "the window never stops";
        EXPECT_EQ(unplayable.count, c.plays ? 0 : 1) << "told once";
        EXPECT_EQ(heard.contains(FMAudioPlayerStatusPlaying), c.plays);
        const auto after = filesOnDisk();
        EXPECT_EQ(after, before) << "nothing written:\n" << diff(before, after).toStdString();
    }
}

// Someone with a hand in the file cache puts links, to a voice of theirs
// outside it, where favourites' downloads go: where one's download is to
// land while it comes, and where another's download was. A click plays a
// copy of the favourite's own, downloaded beside the link: never through a
// link, never a wait for ever, nothing written through one.
TEST_F(FavouriteVoice, ALinkInTheCacheIsNeverFollowedNorWaitedOn) {
    const auto& alice = addAccount();
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString theirs = QDir(outside.path()).filePath("theirs.amr");
    // The lengths differ on purpose. Moving the clock by 1.1 seconds ends the favourite's own
    // sound, but would leave the 4 second one still playing, so the Finished status tells which of
    // them was heard.
    const QByteArray theirSound = amrTone(4.0), ownSound = amrTone(1.0);
    {
        QFile f(theirs);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(theirSound) == theirSound.size());
    }
    files.setFile("fav/coming.amr", ownSound);
    // The reply stops after 10 bytes, the 6-byte AMR header and 4 more, until releaseStalls. The
    // download is thus still under way when its row is clicked.
    files.script("fav/coming.amr", [](quibtest::FileScript& s) { s.stallAfter = 10; });
    files.setFile("fav/was.amr", ownSound);
    service->favourites[alice.userId] = QJsonArray{voice("coming", files.fileUrl("fav/coming.amr"), "coming.amr", 1),
                                                    voice("was", files.fileUrl("fav/was.amr"), "was.amr", 1)};
    ASSERT_TRUE(signIn(alice));
    // Where the first one's download goes, as anyone can work it out.
    FMCollectModel coming;
    // These two fields must equal the ones in the record served above, so that the path worked out
    // here is the one the application uses for it.
    coming.msg = files.fileUrl("fav/coming.amr");
    coming.fileName = "coming.amr";
    const QString comingAt = FMFileServer::collectDownloadPath(coming);
    ASSERT_FALSE(comingAt.isEmpty());
    // The link has to be in place before the list opens, because shown rows start their downloads.
    // The folder may not exist yet at this point, and a link can't be made in a missing one.
    QDir().mkpath(QFileInfo(comingAt).absolutePath());
    ASSERT_TRUE(QFile::link(theirs, comingAt));

    FMCollectViewController* list = openFavourites(2);
    ASSERT_TRUE(list);
    // The second one's download comes, and a link takes its place.
    QString wasAt;
    // The stored name turns from the bare was.amr into an absolute path once the file has landed;
    // that path is kept for the link.
    ASSERT_TRUE(waitUntil([&] {
        const auto stored = FDBServer::readCollect("was");
        wasAt = stored ? stored->fileName : QString();
        return QFileInfo(wasAt).isAbsolute() && QFileInfo(wasAt).isFile();
    }, 10000));
    // QFile::link doesn't replace an existing file, so the download is removed before the link
    // takes its name.
    ASSERT_TRUE(QFile::remove(wasAt));
    ASSERT_TRUE(QFile::link(theirs, wasAt));
    ASSERT_TRUE(waitUntil([&] { return files.bytesSent("fav/coming.amr") >= 10; }, 10000)) << "the first one comes";

    // The two ids cover two moments: "coming" is clicked while its download is held back, "was"
    // after its finished file has been replaced by a link.
    for (const char* id : {"coming", "was"}) {
        SCOPED_TRACE(id);
        quibtest::CountedReports unplayable(FMReport::Kind::VoiceUnplayable);
        QList<FMAudioPlayerStatus> heard;
        QObject listening;
        FMAudioPlayer::shared().audioPlayerStatusChangeSubject().subscribe(
            &listening, [&heard](bool) { heard << FMAudioPlayer::shared().playerStatus(); });
        quibtest::StallMeter stalls;
        clickRow(list, rowOf(list, id));
        // Released after the click, so the click really has to wait for the file.
        if (QString(id) == "coming") files.releaseStalls();
        // Played from a copy of its own, downloaded beside the link.
        ASSERT_TRUE(waitUntil([&] { return heard.contains(FMAudioPlayerStatusPlaying); }, 10000))
            << "nothing played; told " << unplayable.count;
        // Three checks on the path the player was given: it is no link itself, it lies in the
        // folder of the download path, and it holds the favourite's bytes. The folder alone would
        // not do, since the links lie there as well.
        const QFileInfo played(FMAudioPlayer::shared().audioPath());
        EXPECT_FALSE(played.isSymLink()) << played.filePath().toStdString();
        EXPECT_EQ(played.absolutePath(), QFileInfo(comingAt).absolutePath()) << "in the cache";
        EXPECT_EQ(readAll(played.filePath()), ownSound) << "its own sound";
        soundClock->advance(1.1);
        EXPECT_TRUE(waitUntil([&] { return heard.contains(FMAudioPlayerStatusFinished); }, 5000))
            << "one second of its own, not four of theirs";
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_EQ(unplayable.count, 0);
        EXPECT_LT(stalls.longest, quibtest::kLongestStallMs);
    }
    // The links are still links, so nothing was written over them. The next two checks look at
    // their target: its bytes are unchanged and no other file has appeared beside it.
    EXPECT_TRUE(QFileInfo(comingAt).isSymLink() && QFileInfo(wasAt).isSymLink()) << "left as they were";
    EXPECT_EQ(readAll(theirs), theirSound);
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files), QStringList{"theirs.amr"});
}

// A voice favourite whose file never comes (the file server answering
// errors every time, an address refusing every connection) is told once in
// the person's language, never waited on; one clicked while another's file
// is still coming plays, and the other never starts by itself afterwards.
TEST_F(FavouriteVoice, AClickOnAVoiceFavouriteEndsInAPlayOrOneRefusal) {
    const auto& alice = addAccount();
    quibtest::HeldPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const QByteArray sound = amrTone(1.0);
    for (const char* path : {"fav/failing.amr", "fav/slow.amr", "fav/quick.amr"}) files.setFile(path, sound);
    // Far more failures than the test expects requests, so trying again can't reach the good sound
    // behind them.
    files.script("fav/failing.amr", [](quibtest::FileScript& s) { s.failTimes = 1000; });
    files.script("fav/slow.amr", [](quibtest::FileScript& s) { s.stallAfter = 10; });
    service->favourites[alice.userId] = QJsonArray{
        voice("failing", files.fileUrl("fav/failing.amr"), "failing.amr", 1),
        voice("refused", QStringLiteral("http://127.0.0.1:%1/fav/refused.amr").arg(refusing.port()), "refused.amr", 1),
        voice("slow", files.fileUrl("fav/slow.amr"), "slow.amr", 1),
        voice("quick", files.fileUrl("fav/quick.amr"), "quick.amr", 1)};
    ASSERT_TRUE(signIn(alice));
    FMCollectViewController* list = openFavourites(4);
    ASSERT_TRUE(list);
    // The slow file must already be held back before any click, otherwise it could arrive early
    // and the third case would have nothing to wait for.
    ASSERT_TRUE(waitUntil([&] { return files.stalledReplies("fav/slow.amr") == 1; }, 10000)) << "one is held back";

    // A null `meanwhile` means the click has to end in a refusal. The last case uses up the held
    // reply with releaseStalls.
    const struct Case {
        const char* what;
        const char* id;
        const char* language;
        const char* meanwhile; // another clicked while its file comes, which plays
    } cases[] = {
        {"the file server answers an error every time", "failing", "zh", nullptr},
        {"its address refuses every connection", "refused", "en", nullptr},
        {"another clicked while its file comes", "slow", "zh", "quick"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quibtest::InterfaceLanguage shownIn{QString::fromLatin1(c.language)};
        quibtest::CountedReports unplayable(FMReport::Kind::VoiceUnplayable);
        // Two voices take part in the third case, so each status is kept with the id of the
        // favourite the player holds at that moment. A status without a favourite is kept with an
        // empty id.
        QList<std::pair<FMAudioPlayerStatus, QString>> heard;
        QObject listening;
        FMAudioPlayer::shared().audioPlayerStatusChangeSubject().subscribe(&listening, [&heard](bool) {
            const auto item = FMAudioPlayer::shared().collect();
            heard << std::pair{FMAudioPlayer::shared().playerStatus(), item ? item->collectId : QString()};
        });
        ASSERT_TRUE(waitUntil([&] { return !notices().contains(L("这条语音消息无法播放")); }, 10000));
        quibtest::StallMeter stalls;
        clickRow(list, rowOf(list, c.id));
        if (c.meanwhile) {
            // The first click is waiting for its file before the next.
            ASSERT_TRUE(waitUntil([&] {
                const auto item = FMAudioPlayer::shared().collect();
                return FMAudioPlayer::shared().isPreparePlay() && item && item->collectId == c.id;
            }, 10000));
            // Clicked only once the player is seen preparing the slow voice. Without that wait the
            // second click might come before there was a pending play to replace.
            clickRow(list, rowOf(list, c.meanwhile));
            ASSERT_TRUE(waitUntil([&] { return heard.contains(std::pair{FMAudioPlayerStatusPlaying, QString(c.meanwhile)}); },
                                  10000));
            soundClock->advance(1.1);
            ASSERT_TRUE(waitUntil([&] { return heard.contains(std::pair{FMAudioPlayerStatusFinished, QString(c.meanwhile)}); },
                                  10000));
            // The held file is let through only after the quick voice has finished. The player is
            // then idle, which is when a play left waiting could start by itself; the wait below
            // makes sure the file has really arrived before that is checked.
            files.releaseStalls();
            ASSERT_TRUE(waitUntil([&] {
                const auto stored = FDBServer::readCollect(c.id);
                return stored && QFileInfo(stored->fileName).isFile();
            }, 10000)) << "its file comes";
        } else {
            // The clock moves 0.05 seconds at each poll, so time on it does not stand still while
            // the refusal is awaited.
            EXPECT_TRUE(waitUntil([&] {
                soundClock->advance(0.05);
                return notices().contains(L("这条语音消息无法播放"));
            }, 10000)) << notices().join("; ").toStdString();
        }
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_FALSE(heard.contains(std::pair{FMAudioPlayerStatusPlaying, QString(c.id)})) << "it never plays";
        // Without a pending play, nothing that arrives later can start this voice.
        EXPECT_FALSE(FMAudioPlayer::shared().isPreparePlay()) << "no play left waiting";
        EXPECT_EQ(unplayable.count, c.meanwhile ? 0 : 1) << "told once";
        EXPECT_LT(stalls.longest, quibtest::kLongestStallMs) << "the window never stops";
    }
}

// Each click tells its own refusal only: a voice favourite played to its
// end in the favourites list, then a voice in a merged record's window
// whose file the server no longer has is told once, not once more for the
// list's click.
TEST_F(FavouriteVoice, AVoiceRefusedInAMergedRecordsWindowIsToldOnce) {
    const auto& alice = addAccount();
    files.setFile("fav/kept.amr", amrTone(1.0));
    // What makes this a merged record is its emojiList, not its type. The text inside it is only
    // what came with the list; the voice to click comes from the details set below, which the
    // window shows.
    QJsonObject merged{{"recordId", "merged"}, {"type", 5}, {"createTime", 1600000000000.0}, {"msg", "merged"}};
    merged.insert("emojiList", QJsonArray{QJsonObject{{"emojiId", "inner"}, {"type", 5}, {"msg", "first"}}});
    service->favourites[alice.userId] =
        QJsonArray{voice("kept", files.fileUrl("fav/kept.amr"), "kept.amr", 1), merged};
    // No file is ever set for fav/gone.amr, so the file server has nothing to send for it.
    service->details["merged"] = QJsonArray{QJsonObject{{"emojiId", "gone"},
                                                        {"type", 4},
                                                        {"msg", files.fileUrl("fav/gone.amr")},
                                                        {"fileName", "gone.amr"},
                                                        {"fileLength", 1},
                                                        {"createTime", 1700000000}}};
    ASSERT_TRUE(signIn(alice));
    FMCollectViewController* list = openFavourites(2);
    ASSERT_TRUE(list);
    QList<FMAudioPlayerStatus> heard;
    QObject listening;
    FMAudioPlayer::shared().audioPlayerStatusChangeSubject().subscribe(
        &listening, [&heard](bool) { heard << FMAudioPlayer::shared().playerStatus(); });
    // This first play must run to its end, so that whatever the list's click set up is still
    // around, and idle, when the window's voice fails.
    clickRow(list, rowOf(list, "kept"));
    ASSERT_TRUE(waitUntil([&] { return heard.contains(FMAudioPlayerStatusPlaying); }, 10000));
    soundClock->advance(1.1);
    ASSERT_TRUE(waitUntil([&] { return heard.contains(FMAudioPlayerStatusFinished); }, 10000)) << "to its end";

    clickRow(list, rowOf(list, "merged"));
    // The window opens on its own and fills later, so the wait asks for a visible one with exactly
    // the one row from the details.
    FMCollectWindow* window = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* shown = qobject_cast<FMCollectWindow*>(w); shown && shown->isVisible()) window = shown;
        return window && window->model()->rowCount() == 1;
    }, 10000));
    // Language and counter are set up after the first voice has played, so the count covers the
    // click in the window alone.
    quibtest::InterfaceLanguage shownIn{QStringLiteral("en")};
    quibtest::CountedReports unplayable(FMReport::Kind::VoiceUnplayable);
    FMListView* rows = window->tableView();
    // Clicked directly, because clickRow takes a list controller and this table belongs to a
    // window.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(window->model()->index(0)).center());
    EXPECT_TRUE(waitUntil([&] { return notices().contains(L("这条语音消息无法播放")); }, 10000))
        << notices().join("; ").toStdString();
    ASSERT_TRUE(quibtest::waitSettled());
    // A count of 2 would mean that the earlier click in the list had answered this failure too.
    EXPECT_EQ(unplayable.count, 1) << "told once";
}
