// Video covers from the desktop's decoder (the video module): the frame at
// the time asked for, taken on any thread, from a local file or over http;
// an unreadable or corrupt file, or another kind of address, gives none.
#include "MediaFixture.h"

#include "app/FMDesktopServices.h"
#include "files/FMFileHelpers.h"
#include "files/TestFileServer.h"

#include <algorithm>
#include <future>

using namespace media_test;
namespace H = FMFileHelpers;

namespace {

// A raw video of `frames` 16 x 16 grey frames at 25 per second; frame i has
// luma 16 + 10 i, so the frame shown tells its time.
QByteArray greyVideo(int frames) {
    QByteArray out("YUV4MPEG2 W16 H16 F25:1 Ip A1:1 C420jpeg\n");
    for (int i = 0; i < frames; ++i) {
        out += "FRAME\n";
        out += QByteArray(16 * 16, char(16 + 10 * i));
        out += QByteArray(2 * 8 * 8, char(128));
    }
    return out;
}

// The luma a grey frame's red channel stands for (limited range).
int lumaOf(const QImage& image) {
    const int red = qRed(image.pixel(image.width() / 2, image.height() / 2));
    return int(std::lround(16 + red * 219.0 / 255.0));
}

class VideoCovers : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        H::clearVideoCoverMemory();
        ASSERT_TRUE(files.start());
    }
    void TearDown() override {
        H::clearVideoCoverMemory();
        FilesTest::TearDown();
    }
    FMDesktopServices desktop;
    FMScopedWiring<FMDesktop> desktopWired{&desktop};
    quibtest::TestFileServer files;
};

} // namespace

TEST_F(VideoCovers, TheDecoderGivesTheFrameAtTheTimeAskedOrNoneForWhatItCannotRead) {
    ASSERT_TRUE(writeFile(inCache("one-second.y4m"), greyVideo(25)));
    ASSERT_TRUE(writeFile(inCache("short.y4m"), greyVideo(10)));
    ASSERT_TRUE(writeFile(inCache("noise.mp4"), QByteArray(5000, '\x5a')));
    ASSERT_TRUE(writeFile(inCache("cut.mp4"), QByteArray("\0\0\0\x18" "ftypisom\0\0\0\0isommp41\0\0\0\x08moov", 32)));
    ASSERT_TRUE(writeFile(inCache("cut.y4m"), greyVideo(25).left(60)));
    ASSERT_TRUE(writeFile(inCache("empty.mp4"), QByteArray()));
    files.setFile("v/remote.y4m", greyVideo(25));
    struct Case {
        QString source;
        double seconds;
        int luma; // -1: no frame
    };
    const QList<Case> cases{
        {inCache("one-second.y4m"), 0.8, 16 + 10 * 20},
        {inCache("one-second.y4m"), 0.1, 16 + 10 * 2},
        {inCache("one-second.y4m"), 0.0, 16},
        {inCache("short.y4m"), 0.8, 16 + 10 * 9}, // shorter: its last frame
        {files.fileUrl("v/remote.y4m"), 0.8, 16 + 10 * 20},
        {inCache("noise.mp4"), 0.8, -1},
        {inCache("cut.mp4"), 0.8, -1},
        {inCache("cut.y4m"), 0.8, -1},
        {inCache("empty.mp4"), 0.8, -1},
        {inCache("missing.mp4"), 0.8, -1},
        {"ftp://127.0.0.1/v/remote.y4m", 0.8, -1},
        {"concat:" + inCache("one-second.y4m"), 0.8, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.toStdString() + " at " + std::to_string(c.seconds));
        // Off the main thread, as the cover requests ask.
        auto pending = std::async(std::launch::async, [&] { return desktop.videoFrame(c.source, c.seconds); });
        // The test's file server answers on this thread meanwhile.
        ASSERT_TRUE(waitFor([&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                            20000));
        const QImage frame = pending.get();
        if (c.luma < 0) {
            EXPECT_TRUE(frame.isNull());
            continue;
        }
        ASSERT_FALSE(frame.isNull());
        EXPECT_EQ(frame.size(), QSize(16, 16));
        EXPECT_NEAR(lumaOf(frame), c.luma, 3);
    }
}

TEST_F(VideoCovers, ACoverIsTakenOnceAndKeptAsAJpegNamedByItsKey) {
    const QString video = inCache("clip.y4m");
    ASSERT_TRUE(writeFile(video, greyVideo(25)));
    std::vector<std::pair<bool, QImage>> calls;
    H::getVideoCoverWithURL(video, [&](bool found, const QImage& image, bool placeholder) {
        if (!placeholder) calls.emplace_back(found, image);
    });
    ASSERT_TRUE(waitFor([&] { return !calls.empty(); }, 20000));
    ASSERT_TRUE(calls[0].first);
    EXPECT_NEAR(lumaOf(calls[0].second), 16 + 10 * 20, 3) << "the frame at 0.8 s";
    const QString jpeg = inCache(H::videoCoverKey(video) + ".jpg");
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(jpeg); }));
    EXPECT_EQ(QImage(jpeg).size(), QSize(16, 16));

    // A corrupt file: no cover, nothing kept.
    const QString bad = inCache("bad.mp4");
    ASSERT_TRUE(writeFile(bad, QByteArray(4096, '\x11')));
    calls.clear();
    H::getVideoCoverWithURL(bad, [&](bool found, const QImage& image, bool placeholder) {
        if (!placeholder) calls.emplace_back(found, image);
    });
    ASSERT_TRUE(waitFor([&] { return !calls.empty(); }, 20000));
    EXPECT_FALSE(calls[0].first);
    EXPECT_FALSE(QFileInfo::exists(inCache(H::videoCoverKey(bad) + ".jpg")));
}
