// The text view on its own: paste and drop, the keys, copying, the emoji
// picker's clicks.
#include "presentation/FMChatInput.h"
#include "presentation/FMEmojiManager.h"
#include "support/TempHome.h"
#include "support/Wait.h"
#include "ui/chat/input/FMChatTextView.h"
#include "ui/chat/input/FMEmojiPickerView.h"
#include "ui/kit/FMHUD.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Drives one text view through the clipboard, key events and hand-built drops, then reads back
// what it holds. The same content is read from three sides: content() gives the objects with their
// drawn sizes, inputInfos() the ordered items of text and files, and plainText() the characters,
// where an object counts as one U+FFFC. Each test gets a new view and a new folder, but the
// clipboard is the application's, so what one test puts there outlives it. The emoji picker's test
// uses none of this and builds its own manager and widget.
class TextViewTest : public ::testing::Test {
protected:
    // Declared before the view, so it is destroyed after it: the files stay on disk as long as the
    // view that refers to them.
    QTemporaryDir dir;
    std::unique_ptr<FMChatTextView> view;

    void SetUp() override {
        view = std::make_unique<FMChatTextView>();
        view->resize(400, 120);
        view->show();
        view->setFocus();
    }
    // The clipboard takes ownership of the data, so callers allocate it with new and never delete
    // it.
    void paste(QMimeData* mime) {
        QApplication::clipboard()->setMimeData(mime);
        view->paste();
    }
    // The extension in the name decides the format the picture is saved in. The full path comes
    // back, ready for a URL.
    QString image(const QString& name, QSize size) {
        QImage i(size, QImage::Format_RGB32);
        i.fill(Qt::red);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(i.save(path));
        return path;
    }
    // The sizes of the file objects, in order.
    QList<QSizeF> fileSizes() const {
        QList<QSizeF> out;
        // Emoji sit in the same list of objects, so only the attachments of type File are counted.
        for (const auto& o : view->content().objects)
            if (o.attachment.type == FMChatTextAttachment::File) out << o.attachment.size;
        return out;
    }
};

// Takes the token from the shared manager's own table instead of fixing one here. It is empty when
// the table has no rows.
QString firstToken() {
    const auto& rows = FMEmojiManager::shared().faceStrArr();
    return rows.isEmpty() ? QString() : FMEmojiManager::tokenOf(rows.first());
}

} // namespace

TEST_F(TextViewTest, DroppedPicturesGetThumbnailsAndOtherFilesABubble) {
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(image("wide.png", {1000, 500})),
                   QUrl::fromLocalFile(image("tall.jpg", {400, 800})),
                   QUrl::fromLocalFile(image("small.bmp", {80, 60}))});
    paste(mime);
    // The longer side is brought down to 100 and the shape kept: 1000x500 is divided by 10,
    // 400x800 by 8. A picture that already fits, 80x60, is not enlarged.
    EXPECT_EQ(fileSizes(), QList<QSizeF>({{100, 50}, {50, 100}, {80, 60}}));

    QFile doc(dir.filePath("report.pdf"));
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    doc.write("%PDF");
    // Closing flushes the four bytes to disk before the view looks at the file.
    doc.close();
    ASSERT_TRUE(view->insertLocalFile(doc.fileName()));
    const QSizeF bubble = fileSizes().last();
    // A file that is no picture gets a card of fixed size, 160 by 51.2, added after the three
    // thumbnails.
    EXPECT_EQ(bubble, QSizeF(200 * 0.8, 64 * 0.8));
    const auto items = view->inputInfos();
    ASSERT_EQ(items.size(), 4);
    for (const auto& i : items) EXPECT_EQ(i.type, FMChatTextViewInputInfo::File);
}

TEST_F(TextViewTest, ADropInsertsItsFilesWhereTheMouseIs) {
    QTest::keyClicks(view.get(), "ab");
    const QString a = image("a.png", {20, 20}), b = image("b.jpeg", {20, 20});
    // On the stack, unlike the clipboard's data: drag and drop events only borrow it.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    // Between "a" and "b".
    QTextCursor between = view->textCursor();
    // Moves a copy of the cursor. The view's own caret stays at 2, after the "b", so files landing
    // at 1 prove that the mouse position decides and not the caret.
    between.setPosition(1);
    const QPoint at = view->cursorRect(between).center();
    // cursorRect gives viewport coordinates, so both events go to the viewport and not to the view
    // itself.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    EXPECT_EQ(view->inputInfos(), QList({FMChatTextViewInputInfo::text("a"), FMChatTextViewInputInfo::file(a),
                                         FMChatTextViewInputInfo::file(b), FMChatTextViewInputInfo::text("b")}));
}

TEST_F(TextViewTest, OnlyLocalFilesUpTo200MiBAreTaken) {
    QFile big(dir.filePath("big.bin"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // One byte over 200 x 1024 x 1024 = 209715200. The second file has exactly that size and must
    // be taken, so the limit itself is allowed.
    ASSERT_TRUE(big.resize(209715201)); // sparse
    big.close();
    QFile edge(dir.filePath("edge.bin"));
    ASSERT_TRUE(edge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(edge.resize(209715200));
    edge.close();
    EXPECT_FALSE(view->insertLocalFile(big.fileName()));
    QStringList notices;
    // The list is refilled on each poll. The result of the wait is not looked at: if time runs out
    // the list is empty and the comparison below fails.
    quibtest::waitUntil([&] {
        notices.clear();
        for (FMHUD* hud : FMHUD::shownIn(view.get())) notices << hud->text();
        return !notices.isEmpty();
    });
    EXPECT_EQ(notices, QStringList{FMChatInput::tooLargeText("big.bin")}) << "the user is told";
    EXPECT_TRUE(FMChatInput::tooLargeText("big.bin").contains("big.bin"));
    EXPECT_TRUE(view->insertLocalFile(edge.fileName()));
    EXPECT_FALSE(view->insertLocalFile(dir.path())) << "a folder is not a file";
    EXPECT_FALSE(view->insertLocalFile(dir.filePath("missing.png")));
    // The three refused paths left nothing behind, and the one taken is held by its absolute path.
    EXPECT_EQ(view->inputInfos(), QList({FMChatTextViewInputInfo::file(QFileInfo(edge.fileName()).absoluteFilePath())}));

    // A web address is text, never a file to send.
    view->clear();
    auto* mime = new QMimeData;
    mime->setUrls({QUrl("https://example.org/a/file.zip")});
    paste(mime);
    EXPECT_EQ(view->inputInfos(), QList({FMChatTextViewInputInfo::text("https://example.org/a/file.zip")}));
}

TEST_F(TextViewTest, PastedPictureDataIsSavedAsJpegUnderAJpegName) {
    auto* mime = new QMimeData;
    // Bare image data has no file behind it, so the view has to write one before it can hold the
    // picture as a file item.
    QImage picture(300, 150, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    mime->setImageData(picture);
    paste(mime);
    const auto items = view->inputInfos();
    ASSERT_EQ(items.size(), 1);
    const QFileInfo saved(items[0].filePathURL);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}\\.jpg$").match(saved.fileName()).hasMatch())
        << saved.fileName().toStdString();
    QFile f(saved.filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // FF D8 is the marker that opens a JPEG stream, so the contents are checked and not just the
    // extension.
    EXPECT_TRUE(f.read(2) == QByteArray("\xFF\xD8", 2)) << "JPEG data";
    // The saved picture gets a thumbnail as a dropped one does: 300x150 divided by 3.
    EXPECT_EQ(fileSizes(), QList<QSizeF>({{100, 50}}));
    EXPECT_EQ(FMChatInput::messageTypeOfPath(saved.filePath()), 2);
}

TEST_F(TextViewTest, PastedTextTurnsTokensIntoEmojiTypedTextDoesNot) {
    const QString token = firstToken();
    // With an empty token the paste would be plain "ab" and the typing would add nothing, so the
    // checks below would mean nothing.
    ASSERT_FALSE(token.isEmpty());
    auto* mime = new QMimeData;
    mime->setText("a" + token + "b");
    paste(mime);
    ASSERT_EQ(view->content().objects.size(), 1);
    EXPECT_EQ(view->content().objects[0].attachment.emojiTag, token);
    QTest::keyClicks(view.get(), token);
    EXPECT_EQ(view->content().objects.size(), 1) << "typed key by key it stays text";
    // The emoji object is turned back into its token, so the pasted and the typed one read alike
    // and all of it joins into a single text item.
    EXPECT_EQ(view->inputInfos(), QList({FMChatTextViewInputInfo::text("a" + token + "b" + token)}));
    // Text typed right after an object is text, not another object.
    view->clear();
    view->insertEmojiAttachment(token);
    QTest::keyClicks(view.get(), "xy");
    EXPECT_EQ(view->plainText(), QString(QChar(0xFFFC)) + "xy");
}

TEST_F(TextViewTest, ReturnAsksToSendTheModifierBreaksTheLineAndShiftZUndoes) {
    QSignalSpy send(view.get(), &FMChatTextView::sendRequested);
    QTest::keyClicks(view.get(), "one");
    QTest::keyClick(view.get(), Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(view.get(), Qt::Key_Return, Qt::MetaModifier);
    QTest::keyClicks(view.get(), "two");
    // The two Returns with a modifier gave the two line breaks and no request to send.
    EXPECT_EQ(send.size(), 0);
    EXPECT_EQ(view->plainText(), "one\n\ntwo");
    QTest::keyClick(view.get(), Qt::Key_Return);
    QTest::keyClick(view.get(), Qt::Key_Enter);
    // Return and the keypad's Enter each ask once. The view leaves its text alone when it asks;
    // emptying it is up to whoever handles the signal.
    EXPECT_EQ(send.size(), 2);
    EXPECT_EQ(view->plainText(), "one\n\ntwo");
    QTest::keyClick(view.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    // Only a change is checked, since how much typing one undo step takes back is not fixed here.
    EXPECT_NE(view->plainText(), "one\n\ntwo") << "Ctrl-Shift-Z undoes too";
    view->clear();
    QTest::keyClicks(view.get(), "cut me");
    view->selectAll();
    QTest::keyClick(view.get(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_TRUE(view->plainText().isEmpty());
    EXPECT_EQ(QApplication::clipboard()->text(), "cut me");
    QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(view->plainText(), "cut mecut me");
}

TEST_F(TextViewTest, CopyGivesTheTrimmedTextWithTokensAndMentionsOrTheFiles) {
    const QString token = firstToken();
    QTest::keyClicks(view.get(), "  hi ");
    view->insertEmojiAttachment(token);
    QTest::keyClicks(view.get(), " @");
    FMMentionUser bob;
    bob.userId = "42";
    bob.roomId = "room-0000000001";
    bob.name = "bob";
    view->insertMentionAttachment(bob);
    QTest::keyClicks(view.get(), "  ");
    view->selectAll();
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    // The two leading spaces go, and so do the trailing ones, including the space a mention adds
    // after the name. Those in between stay, the emoji becomes its token and the mention its name.
    EXPECT_EQ(QApplication::clipboard()->text(), "hi " + token + " @bob");

    view->clear();
    const QString pic = image("p.png", {10, 10});
    view->insertLocalFile(pic);
    view->selectAll();
    QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->urls(), QList<QUrl>({QUrl::fromLocalFile(QFileInfo(pic).absoluteFilePath())}));
}

TEST_F(TextViewTest, AMentionReplacesTheAtAndTheTypedWord) {
    QTest::keyClicks(view.get(), "hey @bo");
    FMMentionUser bob;
    bob.userId = "42";
    bob.name = "bob";
    view->insertMentionAttachment(bob);
    // The typed "bo" is replaced while the "@" stays: five characters of "hey @", one for the
    // object, then "bob " make 10, where the caret ends up.
    EXPECT_EQ(view->plainText(), QString("hey @") + QChar(0xFFFC) + "bob ");
    EXPECT_EQ(view->caretPosition(), view->plainText().size());
    // The mention's object adds no character to the text; it only contributes the user id.
    EXPECT_EQ(view->inputInfos(), QList({FMChatTextViewInputInfo::text("hey @bob ", "42")}));
    // Without an "@" before the caret, or without a name, nothing happens.
    view->clear();
    QTest::keyClicks(view.get(), "plain");
    // Refused because no "@" stands before the caret. The second call below has its "@" but no
    // name.
    view->insertMentionAttachment(bob);
    bob.name.clear();
    QTest::keyClicks(view.get(), "@");
    view->insertMentionAttachment(bob);
    EXPECT_EQ(view->plainText(), "plain@");
}

TEST(EmojiPicker, AClickHandsTheTokenOverClosesAndReopensOnTheFirstPage) {
    FMEmojiManager emoji([] {
        QList<FMEmojiManager::Row> rows;
        for (int i = 0; i < 30; ++i) rows << FMEmojiManager::Row{QString("e%1.png").arg(i), QString("E%1").arg(i), ""};
        return rows;
    }(), "/none");
    auto* picker = FMView::make<FMEmojiPickerView>(emoji);
    // The picker has no parent, so this pointer deletes it. Declared after the manager, it does so
    // while the manager still exists.
    std::unique_ptr<FMEmojiPickerView> owner(picker);
    picker->show();
    EXPECT_EQ(picker->pageCount(), 2);
    QSignalSpy chosen(picker, &FMEmojiPickerView::emojiSelected);
    picker->setPage(1);
    // The sixth emoji of the second page: index 29.
    const QRect r = FMEmojiGrid::buttonFrameFromTop(29).translated(-FMEmojiGrid::kPageWidth, 0);
    QTest::mouseClick(picker, Qt::LeftButton, {}, r.center());
    ASSERT_EQ(chosen.size(), 1);
    // The signal carries the row's first field, then its second field in brackets as the token.
    EXPECT_EQ(chosen[0][0].toString(), "e29.png");
    EXPECT_EQ(chosen[0][1].toString(), "[E29]");
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(picker->page(), 0);
}
