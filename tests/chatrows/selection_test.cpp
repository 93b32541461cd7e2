// Text selection, links, ticks and file rows of the chat, by real input on
// the list's viewport, on the application's composition against the test
// servers.
#include "ChatRowsFixture.h"

#include "support/InterfaceLanguage.h"

#include "files/FMMessageFiles.h"
#include "foundation/FMFileManager.h"
#include "foundation/JXConstant.h"
#include "presentation/FMEmojiFaces.h"
#include "presentation/FMTextBounds.h"
#include "ui/chat/JXTextCell.h"
#include "ui/kit/FMRichText.h"
#include "ui/kit/FMTheme.h"
#include "support/StoredMessage.h"
#include "support/HistoryRow.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <cstdlib>

using namespace chatrows;

namespace {

// The first emoji token with a picture.
QString emojiToken() {
    // Wraps each "english" name in brackets and returns the first token that the face conversion
    // turns into a picture. A missing name gives "[]", which the length test rejects. With no
    // match the result is empty, so callers assert on it before they build texts from it.
    for (const QVariant& row : JXConstant::sharedInstance()->emojiArray()) {
        const QString token = "[" + row.toMap().value("english").toString() + "]";
        if (token.size() > 2 && FMRichText::hasImages(FMEmoji::get().getFaceStringWithString(token))) return token;
    }
    return {};
}

// Searches the application's top-level widgets, since a popup menu is a window of its own and not
// found under the list. Returns null when no menu is visible. The caller gets a borrowed pointer.
QMenu* shownMenu() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(w); menu && menu->isVisible()) return menu;
    return nullptr;
}

// Drives the list with real mouse, wheel and key events. Tests get positions by asking a row for
// its text rectangle and adding font measurements to it, so no pixel position of a particular word
// is written down.
class ChatRowSelection : public ChatRowsFixture {
protected:
    // A scroll area takes mouse input on its viewport, and row rectangles are in the viewport's
    // coordinates too. Events sent here need no conversion.
    QWidget* viewport(JXChatViewController* chat) { return chat->tableView()->viewport(); }

    // The row's text as the row lays it out, in the viewport.
    JXChatSelectableText textOf(JXChatViewController* chat, const QString& id) {
        // Scrolls the row into view and lets events run before asking for its rectangle, because
        // that rectangle changes with the scroll position. The result is good until the next
        // scroll. A row without a chat kind gives a null text, which the tests assert on.
        FMChatHistoryModel* h = chat->viewModel()->history();
        const QModelIndex index = h->index(quibtest::rowOfId(*h, id));
        chat->tableView()->scrollTo(index);
        spin();
        auto* kind = dynamic_cast<JXBaseChatCell*>(chat->tableView()->rowDelegate()->kindAt(index));
        if (!kind) return {};
        return kind->selectableText(valueAt(h, index.row()),
                                    kind->contentRectOf(chat->tableView()->visualRect(index), index));
    }

    // What the window shows, when screenshots are asked for.
    void shoot(const QString& name) {
        // Does nothing unless the variable is set, so ordinary runs write no files.
        const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        spin();
        EXPECT_TRUE(window->grab().save(QDir(dir).filePath(name)));
    }

    // Sends one large wheel step at the widget's centre. Qt counts 120 per notch, so 1200 stands
    // for ten notches upward. sendEvent delivers it before returning.
    void wheelUp(QWidget* w) {
        const QPoint at = w->rect().center();
        QWheelEvent e(at, w->mapToGlobal(at), QPoint(0, 0), QPoint(0, 1200), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
    }
};

// Follows one selection through its life: made by dragging, copied through the short menu, then
// cleared by a click that brings the full menu back.
TEST_F(ChatRowSelection, APressAndDragAcrossAPictureAndALineBreakCopiesExactlyTheSelectedCharacters) {
    const QString token = emojiToken();
    ASSERT_FALSE(token.isEmpty()) << "the constants give emoji with pictures";
    auto bob = storeFriend(peer, "bob");
    // The token is drawn as one picture but stays several characters in the text, and the line
    // break is a character as well. Both must come back unchanged in the copied text.
    const QString text = "alpha " + token + " beta\ngamma delta";
    const auto m = store({.content = text});
    JXChatViewController* chat = open(bob);
    const JXChatSelectableText t = textOf(chat, m->messageId);
    ASSERT_FALSE(t.isNull());
    // The row's own font is used for measuring; another font would put the pointer on different
    // letters.
    const QFontMetricsF metrics(t.font);

    // From inside "alpha" (after "al") to inside "gamma" on the second line (after "gam").
    const QPoint from = (t.rect.topLeft() + QPointF(metrics.horizontalAdvance("al") + 1, 6)).toPoint();
    // Measured from the bottom edge: 4 pixels up lies in the second and last line. The extra pixel
    // to the right puts the point just past "gam".
    const QPoint to = (QPointF(t.rect.left(), t.rect.bottom()) + QPointF(metrics.horizontalAdvance("gam") + 1, -4)).toPoint();
    QTest::mousePress(viewport(chat), Qt::LeftButton, {}, from);
    // The move goes through a point halfway, so the selection is extended in steps as in a real
    // drag.
    QTest::mouseMove(viewport(chat), (from + to) / 2);
    QTest::mouseMove(viewport(chat), to);
    QTest::mouseRelease(viewport(chat), Qt::LeftButton, {}, to);
    // "al" is cut from the front and "ma delta" from the end of the stored text. What lies
    // between, token and break included, is expected whole.
    const QString expected = "pha " + token + " beta\ngam";
    EXPECT_EQ(chat->selectedText(), expected);
    shoot("chat-selection.png");

    // The menu over a part selected offers only "复制", which copies that part.
    QApplication::clipboard()->clear();
    // The press falls at the start of the selected part. It must return while the menu is still
    // open, because the next line looks for the visible menu.
    QTest::mousePress(viewport(chat), Qt::RightButton, {}, from);
    QMenu* menu = shownMenu();
    ASSERT_TRUE(menu);
    // Has to stop the test on failure, since first() below needs an entry.
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), JXConstant::sharedInstance()->LocalizedWithStr("复制"));
    menu->actions().first()->trigger();
    menu->close();
    EXPECT_EQ(QApplication::clipboard()->text(), expected);

    // A click elsewhere collapses the selection; the whole message's menu comes back.
    QTest::mouseClick(viewport(chat), Qt::LeftButton, {}, QPoint(viewport(chat)->width() / 2, 2));
    EXPECT_TRUE(chat->selectedText().isEmpty());
    // Asks for the menu at the same point as before without showing it. With nothing selected it
    // belongs to the whole message and has more than the one entry.
    QMenu* whole = chat->menuAt(from);
    ASSERT_TRUE(whole);
    EXPECT_GT(whole->actions().size(), 1);
}

// A selection copies the characters as the row shows them: a text cut for
// its length or for its number of pictures ends in "…", which copies as
// itself and never as the character it stands in front of.
TEST_F(ChatRowSelection, ASelectionCopiesTheCharactersAsShownTheEllipsisOfACutTextIncluded) {
    // Works on the text object directly, without a chat, so each boundary around the cut can be
    // named as an offset.
    const QString token = emojiToken();
    ASSERT_FALSE(token.isEmpty()) << "the constants give emoji with pictures";
    const QString ellipsis(QChar(0x2026));
    // Both limits are read from the row's bounds, so the cases move along when the limits change.
    const qsizetype units = FMTextBounds::kRow.units;
    const qsizetype most = FMTextBounds::kRow.pictures;
    // "word " has 5 characters, so this repeats well past the limit. "ZZ" occurs nowhere else in
    // it and would reveal a copy that reaches into the hidden end.
    const QString longText = QString("word ").repeated(int(units / 5) + 100) + "ZZ"; // 3500 units and more
    // One picture more than a row shows, followed by plain text; the cut therefore falls right
    // after the last permitted picture.
    const QString manyFaces = token.repeated(int(most) + 1) + "tail";
    const QString unknownFaces = QString("[nope]").repeated(int(most) + 5);
    // Offsets count a picture by the length of its token, not as one character: picture number n,
    // counted from 0, starts at n * t.
    const qsizetype t = token.size();
    // A range includes its start and excludes its end: {6, 11} of "hello world" is "world". An end
    // beyond the text is clipped, so {3, 40} of "hello" gives "lo". In a cut text the ellipsis
    // takes the one position after the last shown character: {units, units + 1} is the ellipsis
    // alone, and a range reaching 500 further still ends with it.
    struct Case {
        const char* what;
        QString text;
        FMBubbleText::Range range;
        QString copied;
    } cases[] = {
        {"a part of a short text", "hello world", {6, 11}, "world"},
        {"a range past the end of a short text", "hello", {3, 40}, "lo"},
        {"a long text up to its last character shown", longText, {int(units) - 4, int(units)}, longText.mid(units - 4, 4)},
        {"a long text's ellipsis alone", longText, {int(units), int(units) + 1}, ellipsis},
        {"a long text's end with the ellipsis", longText, {int(units) - 5, int(units) + 1}, longText.mid(units - 5, 5) + ellipsis},
        {"a long text as shown, past its end", longText, {0, int(units) + 500}, longText.left(units) + ellipsis},
        {"the last picture shown and the ellipsis", manyFaces, {int((most - 1) * t), int(most * t) + 1}, token + ellipsis},
        {"the ellipsis after the last picture", manyFaces, {int(most * t), int(most * t) + 4}, ellipsis},
        {"tokens without a picture are no pictures: nothing is cut", unknownFaces, {0, int(unknownFaces.size())}, unknownFaces},
    };
    // For the picture case, (most - 1) * t is the start of the last shown picture and most * t the
    // end of its token; one position more takes in the ellipsis. The expected copy is therefore
    // one token and "…".
    for (const Case& c : cases)
        EXPECT_EQ(FMBubbleText(c.text, FMTheme::fontOfSize(15)).textIn(c.range), c.copied) << c.what;
}

// Through the pointer and the keyboard: a drag over the last line of a cut
// text, then Ctrl+C.
TEST_F(ChatRowSelection, CtrlCCopiesADragOverTheLastLineOfACutTextWithItsEllipsis) {
    auto bob = storeFriend(peer, "bob");
    // As above, longer than the row shows, with "ZZ" in the part that is cut off.
    const QString longText = QString("word ").repeated(FMTextBounds::kRow.units / 5 + 100) + "ZZ";
    const auto m = store({.content = longText});
    JXChatViewController* chat = open(bob);
    // The drag needs the last line of a very tall row, so the view goes to its end before any
    // rectangle is read.
    chat->tableView()->scrollToBottom();
    spin();
    FMChatHistoryModel* h = chat->viewModel()->history();
    // The text is fetched here without textOf, whose scrollTo could move the view away from the
    // end of the row.
    const QModelIndex index = h->index(quibtest::rowOfId(*h, m->messageId));
    auto* kind = dynamic_cast<JXBaseChatCell*>(chat->tableView()->rowDelegate()->kindAt(index));
    ASSERT_TRUE(kind);
    const JXChatSelectableText t =
        kind->selectableText(valueAt(h, index.row()), kind->contentRectOf(chat->tableView()->visualRect(index), index));
    ASSERT_FALSE(t.isNull());
    // Holds the characters as the row shows them, so offsets found here count within the cut text.
    const FMBubbleText shown = t.bubbleText();
    ASSERT_TRUE(shown.stringValue().endsWith(QChar(0x2026))) << "the row shows a cut text";
    const qreal line = QFontMetricsF(t.font).height();
    // The measured height ends at the bottom of the last line; half a line back up lies in its
    // middle.
    const qreal lastLine = t.rect.top() + shown.measure(t.rect.width()).height() - line / 2;
    const QPoint from(int(t.rect.left()) + 1, int(lastLine));
    const QPoint to(int(t.rect.right()) - 1, int(lastLine));
    ASSERT_TRUE(viewport(chat)->rect().contains(from)) << "the end of the row is in view";
    // Asks which character lies under the press, in coordinates relative to the text. Where the
    // last line begins depends on the font, so the start is computed and not assumed.
    const int start = shown.offsetAt(t.rect.width(), QPointF(from) - t.rect.topLeft());
    // Makes sure the drag begins on an ordinary character and not on the ellipsis itself.
    ASSERT_LT(start, FMTextBounds::kRow.units);

    QTest::mousePress(viewport(chat), Qt::LeftButton, {}, from);
    QTest::mouseMove(viewport(chat), to);
    QTest::mouseRelease(viewport(chat), Qt::LeftButton, {}, to);
    QApplication::clipboard()->clear();
    // The clipboard was emptied after the drag, so what is found next comes from this shortcut.
    // Keys go to the list itself, unlike the mouse events, which go to its viewport.
    QTest::keyClick(chat->tableView(), Qt::Key_C, Qt::ControlModifier);
    const QString copied = QApplication::clipboard()->text();
    // From the start offset up to the limit, then the ellipsis. The character of the stored text
    // at the limit must not appear in its place.
    EXPECT_EQ(copied, longText.mid(start, FMTextBounds::kRow.units - start) + QChar(0x2026));
    EXPECT_FALSE(copied.contains('Z'));
}

// Checks the wrapping rule by measuring alone, with widths taken from the font so that the outcome
// does not depend on its size.
TEST_F(ChatRowSelection, TextWrapsBetweenWordsAndAWordLongerThanTheLineAnywhere) {
    const QFont font = FMTheme::fontOfSize(15);
    const QFontMetricsF metrics(font);
    // "hello" fits, "hello world" does not: the second line starts at "world".
    const qreal width = metrics.horizontalAdvance("hello wor");
    const qreal line = FMBubbleText("hello", font).measure(width).height();
    // The point lies 2 pixels into the second line. Offset 6 is the "w", after "hello" and the
    // space; a break at the full width inside the word would start the line near offset 9 instead.
    EXPECT_EQ(FMBubbleText("hello world", font).offsetAt(width, QPointF(1, line + FMBubbleText::kLineSpacing + 2)), 6);
    // A word wider than the line is cut inside it and takes more than one line.
    const QString longWord(40, QChar('x'));
    EXPECT_GT(FMBubbleText(longWord, font).measure(width).height(), line * 2);
    // Breaking inside the word must also keep the result within the given width, not merely add
    // lines.
    EXPECT_LE(FMBubbleText(longWord, font).measure(width).width(), width);
}

// Covers one link from measuring to opening: its row height, its colour at rest and while held,
// the opened address, and the message shown when the desktop refuses.
TEST_F(ChatRowSelection, ALinkInATextOpensOnAClickAndTakesNoExtraLine) {
    auto bob = storeFriend(peer, "bob");
    const auto linked = store({.content = "see https://example.org/a?b=1. ok", .time = 1699999000.0});
    // The same sentence with "://" replaced by "X", so it is not recognised as a link. It serves
    // as the reference for the row height.
    const auto plain = store({.content = "see httpsXexample.org/a?b=1. ok", .time = 1699999001.0});
    JXChatViewController* chat = open(bob);
    FMChatHistoryModel* h = chat->viewModel()->history();
    // Both without the first row's time header.
    FMChatRowValue withLink = valueAt(h, quibtest::rowOfId(*h, linked->messageId));
    FMChatRowValue without = valueAt(h, quibtest::rowOfId(*h, plain->messageId));
    // Clears the flag on both local values, so the comparison is about the text alone and not
    // about which row comes first.
    withLink.showTime = without.showTime = false;
    EXPECT_EQ(JXTextCell::rowHeight(withLink), JXTextCell::rowHeight(without));

    const JXChatSelectableText t = textOf(chat, linked->messageId);
    ASSERT_EQ(t.links.size(), 1);
    // The full stop after the address ends the sentence and is not part of the link, while the
    // query "?b=1" is.
    EXPECT_EQ(t.links.first().url, "https://example.org/a?b=1");
    const QFontMetricsF metrics(t.font);
    const QPoint onLink = (t.rect.topLeft() + QPointF(metrics.horizontalAdvance("see https://exa"), 6)).toPoint();
    // Drawn in the link colour; grey while a press holds it; the press's end
    // opens it and gives it its colour back.
    const QRect linkArea = QRectF(t.rect.left() + metrics.horizontalAdvance("see "), t.rect.top(),
                                  metrics.horizontalAdvance("https://example.org/a?b=1"), metrics.height())
                               .toRect();
    const QColor accent = FMTheme::color(FMTheme::Color::Accent);
    // Paints the link's area afresh and counts pixels near the accent colour. Hue is compared
    // because smoothed letter edges vary in brightness; the demand for saturation keeps grey and
    // white out of the count.
    const auto linkColoured = [&] {
        const QImage shot = viewport(chat)->grab(linkArea).toImage();
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // The condition adds 1 when true: saturation above 90 and a hue less than 20
                // degrees from the accent's.
                n += c.hsvSaturation() > 90 && std::abs(c.hsvHue() - accent.hsvHue()) < 20;
            }
        return n;
    };
    EXPECT_GT(linkColoured(), 20);
    QTest::mousePress(viewport(chat), Qt::LeftButton, {}, onLink);
    // The press alone changes the colour and opens nothing; opening waits for the release.
    EXPECT_EQ(linkColoured(), 0) << "grey while pressed";
    EXPECT_TRUE(desktop.opened.isEmpty());
    QTest::mouseRelease(viewport(chat), Qt::LeftButton, {}, onLink);
    EXPECT_EQ(desktop.opened, QStringList{"https://example.org/a?b=1"});
    EXPECT_GT(linkColoured(), 20);
    // A click on the words around it opens nothing.
    const QPoint onWord = (t.rect.topLeft() + QPointF(metrics.horizontalAdvance("s"), 6)).toPoint();
    // The press lands on "see", in the same text but before the link. The list of opened addresses
    // must stay at one entry.
    QTest::mouseClick(viewport(chat), Qt::LeftButton, {}, onWord);
    EXPECT_EQ(desktop.opened.size(), 1);
    EXPECT_EQ(visibleAlert(), nullptr);

    // A desktop without a browser: the user is told which link did not open,
    // in the interface's language.
    desktop.refusesAll = true;
    for (const char* language : {"en", "zh"}) {
        // Set before the click, because the alert's wording is expected in this language. The
        // object belongs to one turn of the loop.
        quibtest::InterfaceLanguage shownIn{QString::fromLatin1(language)};
        QTest::mouseClick(viewport(chat), Qt::LeftButton, {}, onLink);
        QMessageBox* box = visibleAlert();
        ASSERT_TRUE(box) << language;
        // The sentences are written out here instead of looked up, so the test also checks the
        // translations themselves.
        EXPECT_EQ(box->text(), QString(language == std::string("en") ? "This link could not be opened" : "无法打开此链接"));
        EXPECT_EQ(box->informativeText(), "https://example.org/a?b=1");
        // The alert has to be closed before the next turn, which looks for a visible alert again
        // and could otherwise find this one.
        box->buttons().first()->click();
        spin();
    }
}

// Two things are checked: which kinds accept a tick, and that a tick is tied to its message and
// not to a row number when older rows push everything down.
TEST_F(ChatRowSelection, TicksOnlyOnKindsThatCanBeChosenAndTheyStayOnTheirMessagesWhenOlderRowsArrive) {
    auto bob = storeFriend(peer, "bob");
    // 30 rows: an older page of 10 comes above the first 20.
    QList<std::shared_ptr<JXMessageObject>> rows;
    // The remainder by 5 gives the type: 3 makes type 10, 4 makes type 28, the rest type 1. So 25
    // is a text, 28 a notice and 29 a packet. All three are among the newest 20 and present from
    // the start.
    for (int i = 0; i < 30; ++i) {
        const int type = i % 5 == 3 ? 10 : i % 5 == 4 ? 28 : 1;
        rows << store({.type = type, .content = QString("row %1").arg(i), .time = 1699990000.0 + i * 10});
    }
    JXChatViewController* chat = open(bob);
    FMChatHistoryModel* h = chat->viewModel()->history();
    // The chat opens with messages 10 to 29; the other ten have to wait for the scroll to the top.
    ASSERT_EQ(h->rowCount(), 20);
    const auto text = rows.at(25);   // type 1
    const auto notice = rows.at(28); // type 10
    const auto packet = rows.at(29); // type 28

    // The menu's "多选" turns multi-select on.
    const QRect bubble = bubbleOf(chat, text->messageId);
    QTest::mousePress(viewport(chat), Qt::RightButton, {}, bubble.center());
    QMenu* menu = shownMenu();
    ASSERT_TRUE(menu);
    QAction* multi = nullptr;
    // The entry is found by its localized label, as a user would, and not by its position in the
    // menu.
    for (QAction* a : menu->actions())
        if (a->text() == JXConstant::sharedInstance()->LocalizedWithStr("多选")) multi = a;
    ASSERT_TRUE(multi);
    multi->trigger();
    menu->close();
    // The ticks below depend on this mode, so the test stops here if the menu entry did not turn
    // it on.
    ASSERT_TRUE(chat->viewModel()->isEdit());

    // Looks the row up, scrolls to it and lets events run before returning its rectangle. A later
    // call may scroll again, so each rectangle has to be used before the next is asked for.
    auto rowRect = [&](const QString& id) {
        const QModelIndex index = h->index(quibtest::rowOfId(*h, id));
        chat->tableView()->scrollTo(index);
        spin();
        return chat->tableView()->visualRect(index);
    };
    // The three rows are clicked alike at their centre; any difference in the outcome comes from
    // their kind.
    for (const auto& m : {text, notice, packet}) QTest::mouseClick(viewport(chat), Qt::LeftButton, {}, rowRect(m->messageId).center());
    // The selection is kept by message key, which is what lets it survive a change of row numbers.
    EXPECT_EQ(chat->viewModel()->selectedIds(), QSet<FMMessageKey>{text->key()}) << "notice lines and red packets have no tick";
    // Only rows with a tick move right by its column.
    auto* kind = dynamic_cast<JXBaseChatCell*>(chat->tableView()->rowDelegate()->kindAt(h->index(quibtest::rowOfId(*h, text->messageId))));
    ASSERT_TRUE(kind);
    // The same rule seen from the cell: the text row makes room for the tick, the notice row does
    // not.
    EXPECT_TRUE(kind->editsRow(h->index(quibtest::rowOfId(*h, text->messageId))));
    auto* noticeKind = dynamic_cast<JXBaseChatCell*>(chat->tableView()->rowDelegate()->kindAt(h->index(quibtest::rowOfId(*h, notice->messageId))));
    ASSERT_TRUE(noticeKind);
    EXPECT_FALSE(noticeKind->editsRow(h->index(quibtest::rowOfId(*h, notice->messageId))));
    shoot("chat-multiselect.png");

    // Scrolling to the top reads the older page above: the tick stays on its message.
    const int before = quibtest::rowOfId(*h, text->messageId);
    // Stops at the top or after 20 steps, so a list that refuses to scroll ends in a failed check
    // and not in an endless loop.
    for (int i = 0; i < 20 && chat->tableView()->verticalScrollBar()->value() > 0; ++i) wheelUp(viewport(chat));
    clock->advance(0.3);
    spin();
    // Without the older page the checks below would prove nothing, so the test stops if it did not
    // arrive.
    ASSERT_EQ(h->rowCount(), 30);
    const int after = quibtest::rowOfId(*h, text->messageId);
    // Message 25 was at row 15 of the first 20 and is at row 25 once ten older ones stand above
    // it.
    EXPECT_EQ(after, before + 10);
    EXPECT_TRUE(chat->viewModel()->isSelected(after));
    // Row 15 now holds message 15, which is a text and could carry a tick. That it has none shows
    // the selection moved with its message.
    EXPECT_FALSE(chat->viewModel()->isSelected(before)) << "the row now there is another message";
    EXPECT_EQ(chat->viewModel()->selectedRows(), QSet<int>{after});
}

// Downloads a file from the test server, then clicks it on a desktop that refuses files, first
// with a working file manager and afterwards without one.
TEST_F(ChatRowSelection, AReceivedFileNothingOpensSaysSoAndOffersItsFolder) {
    auto bob = storeFriend(peer, "bob");
    // A received file, downloaded when its row shows; the desktop opens no file.
    ASSERT_TRUE(files.start());
    files.setFile("f/report.pdf", QByteArray("%PDF-1.4\n") + QByteArray(2000, 'x'));
    const auto m = store({.id = "f1", .type = 9, .content = files.fileUrl("f/report.pdf"), .fileName = "report.pdf"});
    // Files are refused but folders still open, which is what the first half needs: the file's
    // alert must lead to a folder that does open.
    desktop.refusesFiles = true;
    JXChatViewController* chat = open(bob);
    // Events are run inside the condition, since the transfer makes progress through the event
    // loop. A download that does not finish in time ends the test here.
    ASSERT_TRUE(waitUntil([&] {
        spin();
        return chat->mediaState()->transfer(m->key()).finished;
    }, 10000));
    // The message is read from the store again by its key, because m was created before the
    // download.
    const QString path = FMMessageFiles::localCopy(*FDBServer::fetchMsgFromUserId(m->key()));
    ASSERT_FALSE(path.isEmpty());
    const QRect bubble = bubbleOf(chat, m->messageId);
    QTest::mouseClick(viewport(chat), Qt::LeftButton, {}, bubble.center());
    QMessageBox* box = chat->fileAlert();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    // It says where the file is.
    EXPECT_TRUE(box->informativeText().startsWith("report.pdf\n")) << box->informativeText().toStdString();
    EXPECT_TRUE(box->informativeText().contains(QFileInfo(path).absoluteFilePath()));
    EXPECT_TRUE(pressAlertButton(box, JXConstant::sharedInstance()->LocalizedWithStr("打开所在文件夹")));
    spin();
    ASSERT_FALSE(desktop.opened.isEmpty());
    // Opens the directory that holds the file, not the file. Comparing the fully encoded form
    // keeps special characters in the path from making equal addresses look different.
    EXPECT_EQ(desktop.opened.last(), QUrl::fromLocalFile(QFileInfo(path).absolutePath()).toString(QUrl::FullyEncoded))
        << desktop.opened.join(" | ").toStdString();
    EXPECT_EQ(visibleAlert(), nullptr) << "the folder opened";

    // No file manager either: opening the folder says which one did not open.
    desktop.refusesAll = true;
    // Each turn goes through two alerts: the click brings the file's alert, and its button brings
    // a second one because the folder is refused as well.
    for (const char* language : {"en", "zh"}) {
        quibtest::InterfaceLanguage shownIn{QString::fromLatin1(language)};
        const bool english = language == std::string("en");
        QTest::mouseClick(viewport(chat), Qt::LeftButton, {}, bubble.center());
        // Fetched anew after the click; the pointer kept from the earlier alert must not be relied
        // on.
        box = chat->fileAlert();
        ASSERT_TRUE(box && box->isVisible()) << language;
        EXPECT_EQ(box->text(), QString(english ? "This file could not be opened" : "无法打开此文件"));
        EXPECT_TRUE(box->informativeText().contains(english ? "Location: " : "文件位置："));
        ASSERT_TRUE(pressAlertButton(box, english ? "Open its folder" : "打开所在文件夹"));
        spin();
        // This second alert names the folder's path, where the first named the file, so the user
        // can tell which of the two did not open.
        QMessageBox* folder = visibleAlert();
        ASSERT_TRUE(folder) << language;
        EXPECT_EQ(folder->text(), QString(english ? "This folder could not be opened" : "无法打开此文件夹"));
        EXPECT_EQ(folder->informativeText(), QFileInfo(path).absolutePath());
        // Closed before the language changes, so that the next turn finds its own alert.
        folder->buttons().first()->click();
        spin();
    }
}

} // namespace
