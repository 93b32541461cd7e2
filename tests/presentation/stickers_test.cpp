// The stickers' folder as the emoji service lists and reads it, and the
// stickers the build draws into it.
#include "presentation/FMEmojiManager.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A failed ASSERT returns from this helper only, so the calling test carries on. The file is
// flushed and closed when f goes out of scope.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(Stickers, TheFolderIsListedSortedAndOnlyAListedNameIsRead) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The folder lies one level below the root so that secret.txt can be a real file beside it; an
    // empty answer for "../secret.txt" then means a refusal, not a missing file.
    const QString folder = root.filePath("gif.bundle");
    ASSERT_TRUE(QDir().mkpath(folder + "/inner"));
    write(folder + "/b.gif", "GIF89a-b");
    // Differs from b.gif in case and content, so this needs a file system that tells the two names
    // apart.
    write(folder + "/B.gif", "GIF89a-B");
    write(folder + "/a.gif", "GIF89a-a");
    write(folder + "/.hidden.gif", "GIF89a-h");
    write(root.filePath("secret.txt"), "not a sticker");

    const FMEmojiManager emoji({}, root.filePath("emoji"), folder);
    // Plain comparison: capitals first; no folder, no hidden file.
    EXPECT_EQ(emoji.gifArr(), (QStringList{"B.gif", "a.gif", "b.gif"}));

    struct Case {
        QString name;
        QByteArray data;
    } cases[] = {
        {"a.gif", "GIF89a-a"},
        {"B.gif", "GIF89a-B"},
        {"b.GIF", {}},             // names are matched exactly
        {"missing.gif", {}},
        {"", {}},
        {"inner", {}},
        {".hidden.gif", {}},
        {"../secret.txt", {}},     // a message's text never reaches outside the folder
        {folder + "/a.gif", {}},
        {"inner/../a.gif", {}},
    };
    // Empty data means no sticker. The absolute path and "inner/../a.gif" both lead to a file that
    // is listed, yet give nothing, because the name itself has to match a listed one.
    for (const Case& c : cases) EXPECT_EQ(emoji.getGIFImageWithName(c.name), c.data) << c.name.toStdString();
}

TEST(Stickers, AMissingFolderListsNothingAndGivesNoSticker) {
    QTemporaryDir root;
    FMEmojiManager missing({}, root.filePath("emoji"), root.filePath("no-such-folder"));
    EXPECT_TRUE(missing.gifArr().isEmpty());
    EXPECT_TRUE(missing.getGIFImageWithName("pulse.gif").isEmpty());
    const FMEmojiManager none({}, root.filePath("emoji"));
    EXPECT_TRUE(none.gifArr().isEmpty());
}

// What the build draws: every listed sticker is an animated GIF of 120 x
// 120 whose frames differ and which loops.
TEST(Stickers, EveryStickerTheBuildDrawsIsAnAnimated120By120Gif) {
    const FMEmojiManager& emoji = FMEmojiManager::shared();
    // Without this an empty list would skip the loop and the test would pass with nothing checked.
    ASSERT_GE(emoji.gifArr().size(), 6) << "the build drew the stickers";
    for (const QString& name : emoji.gifArr()) {
        const QByteArray data = emoji.getGIFImageWithName(name);
        ASSERT_TRUE(data.startsWith("GIF89a")) << name.toStdString();
        QBuffer buffer;
        // The data has to be set before open(), as QBuffer ignores setData() on an open buffer.
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "gif");
        ASSERT_TRUE(reader.supportsAnimation()) << name.toStdString();
        EXPECT_EQ(reader.loopCount(), -1) << name.toStdString() << " loops for ever";
        QList<QImage> frames;
        // read() moves on one frame per call and gives a null image after the last one or on a
        // decoding error, so a broken file shows up as too few frames.
        for (QImage f = reader.read(); !f.isNull(); f = reader.read()) {
            frames << f;
            EXPECT_GT(reader.nextImageDelay(), 0) << name.toStdString();
        }
        ASSERT_GE(frames.size(), 8) << name.toStdString();
        EXPECT_EQ(frames.first().size(), QSize(120, 120)) << name.toStdString();
        EXPECT_TRUE(frames.first().hasAlphaChannel()) << name.toStdString() << " shows the chat around it";
        // An alpha channel only says the format can be transparent; the corner pixel shows that
        // the background really is.
        EXPECT_EQ(frames.first().pixelColor(0, 0).alpha(), 0) << name.toStdString();
        int changes = 0;
        // Counts the neighbouring frames that differ, so 8 frames give at most 7. Only 2 are
        // required, which lets a sticker hold a picture for several frames.
        for (int i = 1; i < frames.size(); ++i) changes += frames.at(i) != frames.at(i - 1);
        EXPECT_GE(changes, 2) << name.toStdString() << " moves";
    }
}

} // namespace
