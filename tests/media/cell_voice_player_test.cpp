// The older per-row voice player: geometry, download through the older
// facade from the test API server, its voice's sound, and one player at a
// time.
#include "MediaFixture.h"
#include "http/HttpFixture.h"

#include "files/FMAudioOutput.h"
#include "files/JXAudioPlayer.h"
#include "foundation/FMReports.h"
#include "support/CountedReports.h"

#include <QTemporaryDir>
#include <QUrl>

using namespace media_test;

namespace {

// Runs JXAudioPlayer against the test API server with a null sound output on a manual clock, so
// sound and animation move when a test advances it. setAudioFile() names the voice and
// switchPlay() starts it: an http address is first downloaded into JXServer's cache folder, a
// local path is read where it lies. The delegate's calls are recorded as words in a list, which
// the tests compare. Loading finishes after switchPlay() returns, so a test waits for an event, or
// for things to settle, before it judges.
class CellVoicePlayer : public httptest::HttpTest {
protected:
    void SetUp() override {
        HttpTest::SetUp();
        auto c = clock;
        // The factory is shared by the whole process and keeps its own reference to the clock, so
        // an output made late still has a valid one.
        FMAudioOutput::setFactory([c] { return FMAudioOutput::makeNull(c); });
        QDir(JXServer::fileCachePath()).removeRecursively();
    }
    // Without this reset, players in later tests would get outputs tied to this test's clock.
    void TearDown() override {
        FMAudioOutput::setFactory(nullptr);
        HttpTest::TearDown();
    }
    // The callbacks keep a reference to `events`, so the list must outlive the player; the tests
    // declare it first.
    static void record(JXAudioPlayer& p, QStringList& events) {
        p.delegate.didAudioOpen = [&events](JXAudioPlayer*) { events << "open"; };
        p.delegate.didAudioPlayBegin = [&events](JXAudioPlayer*) { events << "begin"; };
        p.delegate.didAudioPlayEnd = [&events](JXAudioPlayer*) { events << "end"; };
        p.delegate.didAudioPause = [&events](JXAudioPlayer*) { events << "pause"; };
    }
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

} // namespace

TEST_F(CellVoicePlayer, LengthSetsWidthLabelAndProgress) {
    // On the left the wave starts at 10 and the label 28 before the right edge: width 80 gives 52,
    // width 200 gives 172. On the right the label starts at 4 and the wave 34 before the edge:
    // width 120 gives 86, width 150 gives 116. A length of 0 is shown as 1''.
    const struct {
        int timeLen, frameWidth;
        bool left;
        QRect wave, label;
        const char* text;
    } cases[] = {
        {0, 300, true, {10, 8, 24, 24}, {52, 8, 25, 24}, "1''"},     // width 80
        {5, 300, false, {86, 8, 24, 24}, {4, 8, 25, 24}, "5''"},     // width 120
        {20, 300, true, {10, 8, 24, 24}, {172, 8, 25, 24}, "20''"},  // width 200 (the cap)
        {20, 150, false, {116, 8, 24, 24}, {4, 8, 25, 24}, "20''"},  // the frame is narrower
    };
    for (const auto& c : cases) {
        JXAudioPlayer p(QRect(0, 0, c.frameWidth, 40), c.left, clock);
        p.setTimeLen(c.timeLen);
        EXPECT_EQ(p.waveRect(), c.wave) << c.timeLen;
        EXPECT_EQ(p.labelRect(), c.label) << c.timeLen;
        EXPECT_EQ(p.labelText(), QString(c.text));
        // Frame 3 is the picture at rest.
        EXPECT_EQ(p.waveImage(), c.left ? "voice_paly_left_3" : "voice_paly_right_3");
    }
}

TEST_F(CellVoicePlayer, DownloadsThenPlaysAndOnlyOnePlays) {
    server.setFile("media/v1.amr", amrTone(12.0), "audio/amr");
    QStringList eventsA, eventsB;
    JXAudioPlayer a(QRect(0, 0, 200, 40), true, clock), b(QRect(0, 0, 200, 40), false, clock);
    record(a, eventsA);
    record(b, eventsB);
    a.setTimeLen(12);
    a.setAudioFile(server.fileUrl("media/v1.amr"));
    a.switchPlay();
    ASSERT_TRUE(httptest::waitUntil([&] { return eventsA.contains("begin"); }, 10000)) << "downloaded, then played";
    // The whole list is compared, so a repeated or extra event fails too.
    EXPECT_EQ(eventsA, (QStringList{"open", "begin"}));
    EXPECT_FALSE(QFileInfo(QDir(JXServer::fileCachePath()).filePath("v1.wav")).exists()) << "nothing decoded is written";
    EXPECT_FALSE(a.progressHidden()) << "12 s shows the progress";
    // 0.65 s covers two animation steps, at 0.3 and 0.6.
    clock->advance(0.65);
    EXPECT_EQ(a.waveImage(), "voice_paly_left_2") << "animation steps every 0.3 s";

    // The second player (a local upper-case ".AMR") pauses the first.
    const QString local = QDir(JXServer::fileCachePath()).filePath("V2.AMR");
    {
        // The inner block closes the file, so its bytes are on disk before the player reads it.
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(amrTone(2.0));
    }
    b.setAudioFile(local);
    b.switchPlay();
    ASSERT_TRUE(httptest::waitUntil([&] { return eventsB.contains("begin"); }, 10000));
    EXPECT_FALSE(QFileInfo(QDir(JXServer::fileCachePath()).filePath("V2.wav")).exists());
    EXPECT_EQ(eventsA.last(), "pause");
    EXPECT_FALSE(a.isPlaying());
    EXPECT_FALSE(eventsB.contains("pause"));
    // This voice lasts 2 s and no length was set on the player, so there is no progress to show.
    EXPECT_TRUE(b.progressHidden());
    // Just past the 2 s of sound, so the end is reached within this one call.
    clock->advance(2.1);
    EXPECT_EQ(eventsB.last(), "end");
    EXPECT_EQ(b.waveImage(), "voice_paly_right_3");

    // A click on the paused first player goes on; the cached copy is not fetched again.
    const int fetches = server.requestsFor("media/v1.amr").size();
    a.switchPlay();
    // True as soon as switchPlay() returns: resuming needs no new load to wait for.
    EXPECT_TRUE(a.isPlaying());
    EXPECT_EQ(server.requestsFor("media/v1.amr").size(), fetches);
}

TEST_F(CellVoicePlayer, OnlyHttpAddressesAreFetched) {
    // A voice file outside the cache, named by addresses that are not the server's.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString note = QDir(outside.path()).filePath("note.amr");
    {
        QFile f(note);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(amrTone(1.0));
    }
    // The server does hold a file of this name, so a fetch that was wrongly let through would
    // succeed and be noticed.
    server.setFile("media/note.amr", amrTone(1.0), "audio/amr");
    const QString web = server.fileUrl("media/note.amr");
    // The second hides an http address ending in .amr inside a file address, and the third has a
    // scheme that merely begins with "http". The last two keep the server's real host and path and
    // change the scheme alone.
    const QString addresses[] = {
        QUrl::fromLocalFile(note).toString(),
        QStringLiteral("file://") + note + QStringLiteral("?x=http://h/y.amr"),
        QStringLiteral("httpx") + web.mid(web.indexOf(QLatin1String("://"))),
        QStringLiteral("ftp") + web.mid(web.indexOf(QLatin1String("://"))),
    };
    for (const QString& address : addresses) {
        QStringList events;
        JXAudioPlayer p(QRect(0, 0, 200, 40), true, clock);
        record(p, events);
        p.setAudioFile(address);
        p.switchPlay();
        // The downloader is also asked directly, so its own refusal is checked apart from the
        // player's.
        EXPECT_FALSE(JXServer::sharedInstance()->addTask(address, QString(), nullptr)) << address.toStdString();
        // Nothing is expected to happen, so there is no event to wait for; checking before work
        // has settled would prove little.
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_TRUE(events.isEmpty()) << address.toStdString();
        EXPECT_FALSE(QFileInfo(QDir(JXServer::fileCachePath()).filePath("note.amr")).exists()) << address.toStdString();
        EXPECT_FALSE(QFileInfo(QDir(JXServer::fileCachePath()).filePath("note.wav")).exists()) << address.toStdString();
    }
    EXPECT_TRUE(server.requestsFor("media/note.amr").isEmpty());
}

// What a voice file holds decides: one that is no voice, or far more sound
// than its stated length, opens nothing and is told once; nothing is
// written beside it.
TEST_F(CellVoicePlayer, AFileThatIsNoVoiceOrPastItsLengthIsToldOnceAndWritesNothing) {
    // The first lacks the "#!AMR" header. The second has it, followed by 262138 frames of 20 ms
    // each, about 5243 s of sound against the 2 s set below.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"noise.amr", QByteArray("this is no voice")},
        {"long.amr", QByteArray("#!AMR\n") + QByteArray(256 * 1024 - 6, char(0x7c))}, // 87 minutes of one-byte frames
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString local = QDir(JXServer::fileCachePath()).filePath(c.name);
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(c.bytes) == c.bytes.size());
        // Closed before the folder is listed and the player starts, so both see the complete file.
        f.close();
        // Taken with the voice file already there, so any difference afterwards is something
        // playing it wrote.
        const QStringList before = QDir(JXServer::fileCachePath()).entryList(QDir::Files);
        quibtest::CountedReports unplayable(FMReport::Kind::VoiceUnplayable);
        QStringList events;
        JXAudioPlayer p(QRect(0, 0, 200, 40), true, clock);
        record(p, events);
        p.setTimeLen(2);
        p.setAudioFile(local);
        p.switchPlay();
        ASSERT_TRUE(httptest::waitUntil([&] { return unplayable.count > 0; }, 10000));
        // The wait above ends at the first report; settling gives a second one time to arrive
        // before the count is checked.
        ASSERT_TRUE(quibtest::waitSettled());
        EXPECT_EQ(unplayable.count, 1);
        EXPECT_TRUE(events.isEmpty()) << events.join(",").toStdString();
        EXPECT_FALSE(p.isOpened());
        EXPECT_EQ(QDir(JXServer::fileCachePath()).entryList(QDir::Files), before);
    }
}
