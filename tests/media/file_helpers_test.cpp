// Size and length texts, icons, opening received files safely, picking a file
// to send, video covers.
#include "support/ReportsShown.h"
#include "MediaFixture.h"

#include "files/FMFileHelpers.h"
#include "foundation/FMUserInterface.h"

#include <QDateTime>

using namespace media_test;
namespace H = FMFileHelpers;

namespace {

// Keeps each error text instead of showing it, so a test can count the errors raised and read
// their wording.
struct Hud : FMUserInterface {
    QStringList texts;
    void hudShowError(const QString& t) override { texts << t; }
};

// Wires a recording desktop and HUD into the helpers for one test. The upload sources and the
// cover memory belong to the helpers, not to this object, so they outlive a test unless cleared.
class FileHelpers : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        // Cleared here as well as in TearDown, so a test starts with no known sources or
        // remembered covers whatever ran before it.
        H::clearUploadSources();
        H::clearVideoCoverMemory();
    }
    void TearDown() override {
        H::clearUploadSources();
        H::clearVideoCoverMemory();
        FilesTest::TearDown();
    }
    RecordingDesktop desktop;
    // Declared after the desktop it points to: members are destroyed in reverse order, so the
    // wiring ends before its target goes. The HUD pair below follows the same order.
    FMScopedWiring<FMDesktop> desktopWired{&desktop};
    Hud hud;
    FMScopedWiring<FMUserInterface> hudWired{&hud};
    quibtest::ReportsShown hudWiredReports;
};

} // namespace

TEST_F(FileHelpers, SizeAndVoiceLengthTexts) {
    // A double, because the products below outgrow a 32-bit int: k * k * k * k is already 2^40.
    const double k = 1024;
    const struct {
        double size;
        const char* text; // null: nil
    } sizes[] = {{0, "0.00B"},        {-5, "0.00B"},          {512, "512.00B"},         {1023, "1023.00B"},
                 {1024, "1.00KB"},    {1536, "1.50KB"},       {1048576, "1.00MB"},      {k * k * k, "1.00G"},
                 {k * k * k * k, "1.00T"}, {k * k * k * k * k, nullptr}};
    for (const auto& c : sizes) {
        const auto text = H::getSizeStringWithSize(c.size);
        if (c.text)
            EXPECT_EQ(text.value_or("nil"), QString(c.text)) << c.size;
        else
            EXPECT_FALSE(text.has_value()) << c.size;
    }
    // Seconds are cut, not rounded (59.9 gives 59), and negative lengths count as 0. From 60 on
    // the text is minutes and seconds without zero padding, so 65 gives 1'5", and there is no hour
    // part: 3600 gives 60'0".
    const struct {
        double seconds;
        const char* text;
    } lengths[] = {{0, "0\""}, {-3, "0\""}, {59.9, "59\""}, {60, "1'0\""}, {65, "1'5\""}, {3600, "60'0\""}};
    for (const auto& c : lengths) EXPECT_EQ(H::getVoiceTimeWithLength(c.seconds), QString(c.text)) << c.seconds;
}

TEST_F(FileHelpers, IconTable) {
    // Extensions come without a dot and match in upper or lower case, as JPG and PDF show. An
    // empty or unlisted one gets the general icon.
    const struct {
        const char* ext;
        const char* icon;
    } cases[] = {{"JPG", "icon_file_image"}, {"gif", "icon_file_image"}, {"mov", "icon_file_video"},
                 {"flv", "icon_file_mp3"},   {"acc", "icon_file_mp3"},   {"aac", "icon_file_other"},
                 {"7z", "icon_file_zip"},    {"PDF", "icon_file_pdf"},   {"docx", "icon_file_word"},
                 {"xls", "icon_file_excel"}, {"pptx", "icon_file_ppt"},  {"", "icon_file_other"},
                 {"exe", "icon_file_other"}};
    for (const auto& c : cases) EXPECT_EQ(H::getExtIconWithExt(c.ext), QString(c.icon)) << c.ext;
}

TEST_F(FileHelpers, ReceivedFilesOpenOnlyForDocumentAndMediaKinds) {
    const QByteArray pdf = "%PDF-1.4\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n";
    // The literal is split after \x7f because E is a hex digit and would otherwise be read into
    // the escape. The length is given outright, as it is for the later pieces, whose zero bytes
    // would end a plain C string.
    QByteArray elf("\x7f" "ELF\x02\x01\x01", 7); // 64-bit little-endian, e_type 2 (a program)
    // Nine zeros fill the 16-byte identification (7 + 9), then come the type and machine fields,
    // and 44 zeros complete the 64-byte ELF header (16 + 4 + 44).
    elf += QByteArray(9, '\0') + QByteArray("\x02\x00\x3e\x00", 4) + QByteArray(44, '\0');
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    const struct {
        const char* name;
        QByteArray bytes;
        // Only the start of the desktop's record is compared. It tells which route was taken:
        // "url:" for documents and images, "player:shared:" for video and voice.
        const char* opened; // empty: refused
    } cases[] = {
        {"report.pdf", pdf, "url:file://"},
        {"photo.PNG", png, "url:file://"},
        {"clip.mp4", "....ftypisom", "player:shared:"},
        {"voice.amr", "#!AMR\n", "player:shared:"},
        {"run.sh", "#!/bin/sh\necho hi\n", ""},
        {"app.desktop", "[Desktop Entry]\nType=Application\nExec=sh\n", ""},
        {"setup.exe", "MZ\x90\x00", ""},
        {"tool.py", "#!/usr/bin/env python3\nprint(1)\n", ""},
        {"noext", "hello", ""},
        {"fake.pdf", elf, ""},                                         // a program behind a document's name
        {"notes.txt", "#!/bin/sh\nrm -rf ~\n", ""},                      // a script behind a text's name
        {"entry.pdf", "[Desktop Entry]\nType=Application\nExec=sh\n", ""}, // a desktop entry behind one
    };
    for (const auto& c : cases) {
        // Emptied for each case, so a refusal is checked twice: by the returned false and by
        // nothing having reached the desktop.
        desktop.opened.clear();
        const QString path = inCache(c.name);
        ASSERT_TRUE(writeFile(path, c.bytes));
        const bool ok = H::openFileWithPath(path);
        const QString expected = c.opened;
        EXPECT_EQ(ok, !expected.isEmpty()) << c.name;
        if (expected.isEmpty()) {
            EXPECT_TRUE(desktop.opened.isEmpty()) << c.name;
        } else {
            ASSERT_EQ(desktop.opened.size(), 1) << c.name;
            EXPECT_TRUE(desktop.opened[0].startsWith(expected)) << desktop.opened[0];
        }
    }
    // From here the list gathers everything to the end of the test, so the final comparison also
    // proves that no refused call opened anything.
    desktop.opened.clear();
    EXPECT_FALSE(H::openFileWithPath(inCache("missing.pdf")));
    EXPECT_FALSE(H::openFileWithPath(QString()));

    // Remote: images in the viewer, videos in a new player; nothing else.
    EXPECT_TRUE(H::openFile(inCache("missing.mp4"), "https://h/v/clip.mp4?x=1"));
    EXPECT_FALSE(H::openFile(inCache("missing.mp3"), "https://h/a/song.mp3"));
    EXPECT_TRUE(H::openFileWithURL("http://h/i/p.jpg"));
    EXPECT_FALSE(H::openFileWithURL("ftp://h/i/p.jpg"));
    EXPECT_FALSE(H::openFileWithURL("https://h/x/setup.exe"));
    // By the parsed scheme, not the text's first letters.
    for (const char* other : {"httpx://h/i/p.jpg", "https-evil:p.jpg", "http:p.jpg", "httpfile:///etc/p.jpg"})
        EXPECT_FALSE(H::openFileWithURL(other)) << other;
    // Exactly two openings in call order. The video keeps its query, so ?x=1 neither hides the mp4
    // extension nor gets lost on the way to the player.
    EXPECT_EQ(desktop.opened, (QStringList{"player:new:https://h/v/clip.mp4?x=1", "look:http://h/i/p.jpg"}));
}

TEST_F(FileHelpers, PickedFilesAreLimitedTo200MiBAndBecomeUploadSources) {
    const struct {
        // The limit itself is still accepted; one byte more is refused.
        qint64 size;
        bool accepted;
    } cases[] = {{5, true}, {H::kMaxUploadSize, true}, {H::kMaxUploadSize + 1, false}};
    int i = 0;
    for (const auto& c : cases) {
        const QString path = inCache(QStringLiteral("pick%1.bin").arg(++i));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(c.size)); // sparse
        f.close();
        desktop.picked = path;
        hud.texts.clear();
        QStringList answers;
        H::selectFileToUpload([&](const QString& p) { answers << p; });
        // Exactly one answer, given before the call returns. A refusal answers with an empty path,
        // so the expected list holds one empty string and is not itself empty.
        EXPECT_EQ(answers, QStringList{c.accepted ? path : QString()}) << c.size;
        EXPECT_EQ(H::isUploadSource(path), c.accepted) << c.size;
        EXPECT_EQ(hud.texts.size(), c.accepted ? 0 : 1) << c.size;
        // The error text names the refused file; i was already raised when the path was built, so
        // the names match.
        if (!c.accepted) EXPECT_TRUE(hud.texts[0].contains(QStringLiteral("pick%1.bin").arg(i))) << hud.texts[0];
        QFile::remove(path);
    }
    // Cancelled: no answer at all. A folder: the unsupported text and nil.
    desktop.picked.clear();
    // Counts calls rather than paths, since an empty answer would mean refusal and not cancelling.
    int calls = 0;
    H::selectFileToUpload([&](const QString&) { ++calls; });
    EXPECT_EQ(calls, 0);
    desktop.picked = cache;
    hud.texts.clear();
    QStringList answers;
    H::selectFileToUpload([&](const QString& p) { answers << p; });
    EXPECT_EQ(answers, QStringList{QString()});
    EXPECT_EQ(hud.texts.size(), 1);
    EXPECT_FALSE(H::isUploadSource(cache));
}

TEST_F(FileHelpers, VideoCoversAreCachedByPathSizeAndTime) {
    desktop.frame = QImage(32, 24, QImage::Format_RGB32);
    desktop.frame.fill(Qt::red);
    const QString video = inCache("clip.mp4");
    ASSERT_TRUE(writeFile(video, "video bytes"));

    struct Call {
        bool found, placeholder, image;
    };
    auto request = [&](const QString& url) {
        // Shared with the callback, because the second answer can arrive after request has
        // returned.
        auto calls = std::make_shared<std::vector<Call>>();
        H::getVideoCoverWithURL(url, [calls](bool found, const QImage& image, bool placeholder) {
            calls->push_back({found, placeholder, !image.isNull()});
        });
        return calls;
    };
    // First request: placeholder, then the frame at 0.8 s.
    auto first = request(video);
    ASSERT_TRUE(waitFor([&] { return first->size() == 2; }));
    EXPECT_TRUE(first->at(0).found && first->at(0).placeholder);
    EXPECT_TRUE(first->at(1).found && first->at(1).image && !first->at(1).placeholder);
    // This count is the test's proof of caching: it must still be 1 after the repeated requests
    // below and rise to 2 only for the changed file.
    EXPECT_EQ(desktop.frameReads.load(), 1);
    const QString key = H::videoCoverKey(video);
    ASSERT_EQ(key.size(), 32);
    // The frame may be delivered before its JPEG is on disk, and round 1 below depends on that
    // file.
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(inCache(key + ".jpg")); }));

    // Memory, then (after the memory is gone) the JPEG on disk: at once, no placeholder.
    for (int round = 0; round < 2; ++round) {
        // Round 0 is answered from memory, round 1 from the JPEG. Neither waits, so the single
        // answer has to come during the call.
        if (round == 1) H::clearVideoCoverMemory();
        auto again = request(video);
        ASSERT_EQ(again->size(), 1u) << round;
        EXPECT_TRUE(again->at(0).found && again->at(0).image && !again->at(0).placeholder);
    }
    EXPECT_EQ(desktop.frameReads.load(), 1);

    // The same path with another size or time is another video.
    ASSERT_TRUE(writeFile(video, "other, longer video bytes"));
    QFile f(video);
    // ReadWrite keeps the content; WriteOnly alone would truncate the file and change its size
    // again.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // A full minute ahead, so the time differs even where timestamps are coarse. The size has
    // changed too, from 11 to 25 bytes.
    f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    f.close();
    EXPECT_NE(H::videoCoverKey(video), key);
    auto changed = request(video);
    ASSERT_TRUE(waitFor([&] { return changed->size() == 2; }));
    EXPECT_EQ(desktop.frameReads.load(), 2);

    // No file, no frame: not found.
    auto missing = request(inCache("none.mp4"));
    // A missing file is answered at once, with no placeholder first, unlike the unreadable video
    // below.
    ASSERT_EQ(missing->size(), 1u);
    EXPECT_FALSE(missing->at(0).found);
    // A null image makes the frame read fail although the file exists, so the placeholder is
    // followed by a not-found answer.
    desktop.frame = QImage();
    ASSERT_TRUE(writeFile(inCache("blank.mp4"), "x"));
    auto blank = request(inCache("blank.mp4"));
    ASSERT_TRUE(waitFor([&] { return blank->size() == 2; }));
    EXPECT_TRUE(blank->at(0).placeholder);
    EXPECT_FALSE(blank->at(1).found);
}

// Saving the JPEG is separate from delivering the cover: a failed write must neither turn the
// found cover into a failure nor add another answer.
TEST_F(FileHelpers, ACoverThatCannotBeWrittenIsStillOneFoundCover) {
    desktop.frame = QImage(16, 16, QImage::Format_RGB32);
    desktop.frame.fill(Qt::blue);
    const QString video = inCache("unsaved.mp4");
    ASSERT_TRUE(writeFile(video, "video bytes"));
    // A folder where the cover's JPEG would go: the write fails.
    ASSERT_TRUE(QDir().mkpath(inCache(H::videoCoverKey(video) + ".jpg")));
    struct Call {
        bool found, placeholder, image;
    };
    std::vector<Call> calls;
    H::getVideoCoverWithURL(video, [&calls](bool found, const QImage& image, bool placeholder) {
        calls.push_back({found, placeholder, !image.isNull()});
    });
    ASSERT_TRUE(waitFor([&] { return calls.size() >= 2; }));
    // Waiting for two answers alone would miss a late third one. Once idle, the exact count below
    // can catch it.
    ASSERT_TRUE(quibtest::waitIdle());
    ASSERT_EQ(calls.size(), 2u) << "the delivered cover is the outcome";
    EXPECT_TRUE(calls[0].placeholder);
    EXPECT_TRUE(calls[1].found && calls[1].image && !calls[1].placeholder);
    // Still served from memory afterwards.
    calls.clear();
    H::getVideoCoverWithURL(video, [&calls](bool found, const QImage& image, bool placeholder) {
        calls.push_back({found, placeholder, !image.isNull()});
    });
    // One answer during the call. The JPEG path is still a folder, so the image cannot have come
    // from disk.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].found && calls[0].image);
}
