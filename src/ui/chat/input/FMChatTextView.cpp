/*
 * Holds the input in one text document where an emoji, file or mention marker is a single U+FFFC
 * character with its attachment stored in the character's format. Inserts write such characters,
 * the painter draws them from the format, and contentOf reads the document back into text and
 * objects for sending, copying and trimming. Document positions, plainText indexes and content
 * positions must agree one for one: a mention's "@" is found in the plain text and cut in the
 * document, and sent items are removed by their content positions. Return asks for a send, and
 * sendEnded takes out what went.
 */
#include "ui/chat/input/FMChatTextView.h"

#include "files/ChatCacheFileUtil.h"
#include "files/FMFileHelpers.h"
#include "presentation/FMEmojiManager.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMTheme.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextObjectInterface>
#include <QUrl>

namespace {

enum Property {
    AttachmentProperty = QTextFormat::UserProperty + 1, // FMChatTextAttachment
    PictureProperty,                                    // QImage (files)
};

// Loaded once per token and kept until the program ends. A failed load is kept too, as a null
// image, so repainting does not try the file again. The table has no lock, so call this from the
// GUI thread.
QImage emojiImage(const QString& token) {
    static QHash<QString, QImage> cache;
    auto it = cache.constFind(token);
    if (it == cache.constEnd()) it = cache.insert(token, QImage(FMEmojiManager::shared().imagePathOfToken(token)));
    return *it;
}

bool isLocalRegularFile(const QString& path) {
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && info.isFile();
}

} // namespace

QSizeF FMChatTextObjectPainter::intrinsicSize(QTextDocument*, int, const QTextFormat& format) {
    const auto a = format.property(AttachmentProperty).value<FMChatTextAttachment>();
    // Zero width keeps the marker unseen between "@" and the name, though it still counts as a
    // character for the caret.
    if (a.type == FMChatTextAttachment::Mention) return {0, 15};
    return a.size;
}

void FMChatTextObjectPainter::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                                         const QTextFormat& format) {
    const auto a = format.property(AttachmentProperty).value<FMChatTextAttachment>();
    QImage image;
    if (a.type == FMChatTextAttachment::Emoji) image = emojiImage(a.emojiTag);
    else if (a.type == FMChatTextAttachment::File) image = format.property(PictureProperty).value<QImage>();
    // A mention leaves the image null, as does a picture that did not load. Nothing is drawn then,
    // but the space from intrinsicSize stays.
    if (image.isNull() || rect.isEmpty()) return;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Emoji sit 4 points below the baseline.
    painter->drawImage(a.type == FMChatTextAttachment::Emoji ? rect.translated(0, 4) : rect, image);
    painter->restore();
}

FMChatTextView::FMChatTextView(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setAutoFillBackground(false);
    setFont(FMTheme::fontOfSize(14));
    QPalette p = palette();
    p.setColor(QPalette::Text, FMTheme::color(FMTheme::Color::Text));
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    // The handler is tied to this document's layout: a document set later would need its own
    // registration. The view owns the painter as its parent.
    document()->documentLayout()->registerHandler(kObjectType, new FMChatTextObjectPainter(this));
    // Text typed right after an object must not take the object's format.
    connect(this, &QTextEdit::currentCharFormatChanged, this, [this](const QTextCharFormat& f) {
        // Setting the plain format can fire this signal again, but the type no longer matches
        // then, so it ends there.
        if (f.objectType() == kObjectType) setCurrentCharFormat(plainFormat());
    });
    setAccessibleName(FMKit::localized(QStringLiteral("输入消息")));
}

QTextCharFormat FMChatTextView::plainFormat() const {
    QTextCharFormat f;
    f.setFont(FMTheme::fontOfSize(14));
    f.setForeground(FMTheme::color(FMTheme::Color::Text));
    return f;
}

// Each replacement swaps one character for one, so indexes hold, and toRawText leaves the U+FFFC
// characters in place.
QString FMChatTextView::plainText() const {
    // Block separators count as one character, as caret positions do.
    return document()->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'))
        .replace(QChar::LineSeparator, QLatin1Char('\n'));
}

int FMChatTextView::caretPosition() const { return textCursor().position(); }

// characterCount() includes the final block separator, which is not input; an empty document has a
// count of 1 and gives the range 0 to 0.
FMChatInputContent FMChatTextView::content() const { return contentOf(0, document()->characterCount() - 1); }

// Reads from `from` up to but not including `to`. With "ab" and "cd" on two lines the blocks start
// at 0 and 3; the range 1 to 4 takes "b" from the first, then the line break, then "c".
FMChatInputContent FMChatTextView::contentOf(int from, int to) const {
    FMChatInputContent out;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // The line break before this block stands at its position - 1.
        if (block.position() > from && block.position() <= to) out.appendText(QStringLiteral("\n"));
        // Tested after the line break is added, so a range that ends just behind a break, such as
        // 2 to 3 in that example, still gets it.
        if (block.position() >= to) break;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = qMax(from, fragment.position());
            const int end = qMin(to, fragment.position() + fragment.length());
            if (start >= end) continue;
            const QString text = fragment.text().mid(start - fragment.position(), end - start);
            if (fragment.charFormat().objectType() != kObjectType) {
                out.appendText(text);
                continue;
            }
            // Equal objects side by side share one fragment.
            const auto a = fragment.charFormat().property(AttachmentProperty).value<FMChatTextAttachment>();
            for (int i = 0; i < text.size(); ++i) out.appendObject(a);
        }
    }
    return out;
}

void FMChatTextView::removeLeadingItems(qsizetype count) {
    if (count <= 0) return;
    QList<qsizetype> ends;
    const auto items = FMChatInput::getChatInputInfos(content(), &ends);
    // Clearing empties the whole document, including what made no item of its own, and resets the
    // undo history.
    if (count >= items.size()) {
        clear();
        return;
    }
    // The content's positions are the document's (a line break counts one).
    QTextCursor cursor(document());
    cursor.setPosition(0);
    // With ends at 5, 6 and 9 and a count of 2, positions 0 to 6 go and what follows moves to the
    // front.
    cursor.setPosition(int(ends.at(count - 1)), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    moveCursor(QTextCursor::End);
}

void FMChatTextView::sendEnded(const FMChatSender::Outcome& outcome) {
    // Comes before the early return, so missing files are named even when nothing was sent.
    for (const QString& gone : outcome.missingFiles)
        FMHUD::showText(FMKit::localized(QStringLiteral("“%1”已不存在，未发送")).arg(QFileInfo(gone).fileName()),
                        window());
    // Nothing went: the input stays whole (blanks and all).
    if (outcome.messages.isEmpty()) return;
    if (outcome.clearInput()) clear();
    else removeLeadingItems(outcome.itemsDone);
}

void FMChatTextView::afterInsert() {
    setCurrentCharFormat(plainFormat());
    ensureCursorVisible();
}

void FMChatTextView::insertObject(const FMChatTextAttachment& attachment, const QImage& picture) {
    QTextCharFormat f = plainFormat();
    f.setObjectType(kObjectType);
    f.setProperty(AttachmentProperty, QVariant::fromValue(attachment));
    // Emoji carry no picture here: the painter looks theirs up by token.
    if (!picture.isNull()) f.setProperty(PictureProperty, picture);
    // textCursor() gives a copy, yet the widget's own caret moves along when text goes in at its
    // place, so calls in a row insert one behind the other.
    textCursor().insertText(QString(QChar::ObjectReplacementCharacter), f);
}

void FMChatTextView::insertTextInSelectRange(const QString& text) {
    QTextCursor cursor = textCursor();
    // The edit block makes the removal and the inserted pieces one undo step. It is counted on the
    // document, so edits through other cursors fall into it.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    setTextCursor(cursor);
    const FMEmojiManager& emoji = FMEmojiManager::shared();
    const FMChatInputContent pieces =
        FMChatInput::contentWithTokens(text, [&emoji](QStringView t) { return emoji.isToken(t); });
    // `done` is how much of pieces.text is already in. With "hi", a token and "yo", the object
    // stands at 2: "hi" goes in, then the object, `done` becomes 3 to step over its placeholder,
    // and "yo" follows after the loop.
    qsizetype done = 0;
    for (const auto& o : pieces.objects) {
        textCursor().insertText(pieces.text.mid(done, o.position - done), plainFormat());
        insertObject(o.attachment);
        done = o.position + 1;
    }
    textCursor().insertText(pieces.text.mid(done), plainFormat());
    cursor.endEditBlock();
    afterInsert();
}

void FMChatTextView::insertEmojiAttachment(const QString& token, const QSizeF& size) {
    textCursor().removeSelectedText();
    auto a = FMChatTextAttachment::emoji(token);
    a.size = size;
    insertObject(a);
    afterInsert();
}

void FMChatTextView::insertFileAttachment(const QString& path, const QImage& picture, const QSizeF& size) {
    textCursor().removeSelectedText();
    insertObject(FMChatTextAttachment::file(path, size), picture);
    afterInsert();
}

void FMChatTextView::insertMentionAttachment(const FMMentionUser& user) {
    if (user.userId.isEmpty() || user.name.isEmpty()) return;
    QTextCursor cursor = textCursor();
    const int caret = cursor.position();
    // Searches backwards from the character left of the caret. At caret 0 the start would be -1,
    // which lastIndexOf takes as the last character, so an "@" behind the caret could be found;
    // that case is ruled out first.
    const int at = caret > 0 ? int(plainText().lastIndexOf(QLatin1Char('@'), caret - 1)) : -1;
    if (at < 0) return;
    cursor.beginEditBlock();
    cursor.setPosition(at);
    // The caret may be at the front of a selection, so the cut runs to the farther end.
    cursor.setPosition(qMax(caret, textCursor().selectionEnd()), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // For a member named Bob and "hi @bo" with the caret at 6, "@bo" (3 to 6) is cut; "@" goes in
    // at 3, the marker at 4 and "Bob " from 5, which leaves the caret at 9.
    cursor.insertText(QStringLiteral("@"), plainFormat());
    setTextCursor(cursor);
    insertObject(FMChatTextAttachment::mention(user));
    cursor = textCursor();
    cursor.insertText(user.name + QLatin1Char(' '), plainFormat());
    cursor.endEditBlock();
    setTextCursor(cursor);
    afterInsert();
}

QImage FMChatTextView::fileBubbleImage(const QString& path) {
    // A file card: the name on one line, its size below, the kind's icon at
    // the right (a page with the extension when there is no artwork); drawn
    // at twice the size for dense screens.
    const QFileInfo info(path);
    const QString fileName = info.fileName();
    const QString ext = info.suffix().toLower();
    const QSize size(200, 64);
    QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(FMTheme::color(FMTheme::Color::Border));
    p.setBrush(FMTheme::color(FMTheme::Color::Background));
    p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 6, 6);
    const QRect iconRect(size.width() - 48, 12, 34, 40);
    const QPixmap icon = FMKit::namedImage(FMFileHelpers::getExtIconWithExt(ext));
    if (!icon.isNull()) {
        p.drawPixmap(iconRect, icon);
    } else {
        p.setPen(QPen(FMTheme::color(FMTheme::Color::SecondaryText), 1.2));
        p.setBrush(Qt::NoBrush);
        QPainterPath page;
        page.moveTo(iconRect.left(), iconRect.top());
        page.lineTo(iconRect.right() - 10, iconRect.top());
        page.lineTo(iconRect.right(), iconRect.top() + 10);
        page.lineTo(iconRect.right(), iconRect.bottom());
        page.lineTo(iconRect.left(), iconRect.bottom());
        page.closeSubpath();
        p.drawPath(page);
        p.setFont(FMTheme::font(FMTheme::Font::Caption, true));
        // At most four letters are shown: "numbers" becomes "NUMB". The rectangle starts 10 lower
        // to clear the cut corner.
        p.drawText(iconRect.adjusted(0, 10, 0, 0), Qt::AlignCenter, ext.left(4).toUpper());
    }
    const int textWidth = iconRect.left() - 12 - 8;
    p.setPen(FMTheme::color(FMTheme::Color::Text));
    p.setFont(FMTheme::font(FMTheme::Font::Body));
    p.drawText(QRect(12, 12, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(fileName, Qt::ElideMiddle, textWidth));
    p.setPen(FMTheme::color(FMTheme::Color::SecondaryText));
    p.setFont(FMTheme::font(FMTheme::Font::Small));
    p.drawText(QRect(12, 34, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
               FMFileHelpers::getSizeStringWithSize(double(info.size())).value_or(QString()));
    return image;
}

bool FMChatTextView::insertLocalFile(const QString& path) {
    if (!isLocalRegularFile(path)) return false;
    const QFileInfo info(path);
    if (FMChatInput::isTooLarge(info.size())) {
        FMHUD::showText(FMChatInput::tooLargeText(info.fileName()), window());
        return false;
    }
    const QString absolute = info.absoluteFilePath();
    if (FMChatInput::isImagePath(absolute)) {
        // Decoded at the thumbnail's size (twice it for dense screens): a
        // large photo is never held whole by the input.
        QImageReader reader(absolute);
        const QSize full = reader.size();
        const QSizeF thumb = FMChatInput::thumbnailSize(QSizeF(full));
        // A thumbnail of 120 × 90 asks for 240 × 180, or less when the picture itself is smaller.
        // expandedTo keeps the short side of a very thin picture from rounding to 0.
        if (full.isValid()) reader.setScaledSize((thumb * 2).toSize().boundedTo(full).expandedTo(QSize(1, 1)));
        insertFileAttachment(absolute, reader.read(), thumb);
    } else {
        const QImage bubble = fileBubbleImage(absolute);
        // The card is 400 × 128 pixels at a ratio of 2, so 200 × 64 points; at 0.8 it takes 160 ×
        // 51.2 in the text.
        insertFileAttachment(absolute, bubble, QSizeF(bubble.size()) / bubble.devicePixelRatio() * 0.8);
    }
    return true;
}

bool FMChatTextView::insertPastedImage(const QImage& image) {
    if (image.isNull()) return false;
    const QString path = JXFileInfo::getUUIDFileName(QStringLiteral("jpg"));
    // QImage::save does not create folders, so the directory has to be there first.
    JXFileInfo::createDir(QFileInfo(path).absolutePath());
    // JPEG data under a JPEG name: the name says what the file holds.
    if (!image.convertToFormat(QImage::Format_RGB32).save(path, "JPG", 85)) return false;
    const QSizeF thumb = FMChatInput::thumbnailSize(QSizeF(image.size()));
    insertFileAttachment(path, image.scaled((thumb * 2).toSize().boundedTo(image.size()), Qt::KeepAspectRatio,
                                            Qt::SmoothTransformation),
                         thumb);
    return true;
}

bool FMChatTextView::canInsertFromMimeData(const QMimeData* source) const {
    return source && (source->hasUrls() || source->hasText() || source->hasImage());
}

void FMChatTextView::insertFromMimeData(const QMimeData* source) {
    if (!source) return;
    // One source can offer several forms. URLs come before text and text before a picture, so
    // copied files arrive as files even when their names come along as text.
    if (source->hasUrls()) {
        for (const QUrl& url : source->urls()) {
            if (url.isLocalFile()) {
                // The result is not needed: a refused file is skipped and the next one still goes
                // in.
                insertLocalFile(url.toLocalFile());
            } else if (url.isValid()) {
                // A web address is text, never a file to send.
                insertTextInSelectRange(url.toString());
            }
        }
    } else if (source->hasText()) {
        insertTextInSelectRange(source->text());
    } else if (source->hasImage()) {
        insertPastedImage(qvariant_cast<QImage>(source->imageData()));
    }
    if (QWidget* w = window()) w->activateWindow();
    setFocus(Qt::OtherFocusReason);
    m_redraw.start(0.1, [this] { viewport()->update(); });
}

// QTextEdit calls this for copy, cut and dragging out, and the caller takes over the object. Files
// leave as file URLs, so pasting them into this kind of input runs them through insertLocalFile
// again.
QMimeData* FMChatTextView::createMimeDataFromSelection() const {
    auto* mime = new QMimeData;
    const QTextCursor cursor = textCursor();
    QString text;
    QList<QUrl> urls;
    for (const auto& item : FMChatInput::getChatInputInfos(contentOf(cursor.selectionStart(), cursor.selectionEnd()))) {
        if (item.type == FMChatTextViewInputInfo::Text) {
            const QString t = FMChatInput::trimmedText(item.msgString);
            if (!t.isEmpty()) text = t;
            continue;
        }
        const QFileInfo info(item.filePathURL);
        if (!info.isFile()) {
            text = item.filePathURL;
        } else if (FMChatInput::isTooLarge(info.size())) {
            FMHUD::showText(FMChatInput::tooLargeText(info.fileName()), window());
        } else {
            urls << QUrl::fromLocalFile(info.absoluteFilePath());
        }
    }
    if (!urls.isEmpty()) mime->setUrls(urls);
    if (!text.isEmpty()) mime->setText(text);
    return mime;
}

QMenu* FMChatTextView::editMenu() {
    // Built once as a child of this view; later calls return the same menu with its first labels.
    if (m_editMenu) return m_editMenu;
    m_editMenu = new QMenu(this);
    m_editMenu->addAction(FMKit::localized(QStringLiteral("剪切")), this, &QTextEdit::cut);
    m_editMenu->addAction(FMKit::localized(QStringLiteral("复制")), this, &QTextEdit::copy);
    m_editMenu->addAction(FMKit::localized(QStringLiteral("粘贴")), this, &QTextEdit::paste);
    return m_editMenu;
}

// popup() returns at once, so the menu must outlive this call; editMenu keeps it.
void FMChatTextView::contextMenuEvent(QContextMenuEvent* e) { editMenu()->popup(e->globalPos()); }

void FMChatTextView::keyPressEvent(QKeyEvent* e) {
    // On macOS Qt reports Command as Control and Control as Meta, so either key counts there.
    const bool command = e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    const bool isReturn = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // Shift-Return is the usual line break here, as Control-Return is.
    if (isReturn && !command && (e->modifiers() & Qt::ShiftModifier)) {
        insertTextInSelectRange(QStringLiteral("\n"));
        return;
    }
    if (isReturn && !command) {
        Q_EMIT sendRequested();
        return;
    }
    if (command) {
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: insertTextInSelectRange(QStringLiteral("\n")); return;
        case Qt::Key_Z: // Shift plays no part: Ctrl-Shift-Z undoes too
            // With nothing to undo the key goes on to QTextEdit below, as the cut and copy keys do
            // without a selection.
            if (document()->isUndoAvailable()) {
                undo();
                return;
            }
            break;
        case Qt::Key_X:
            if (textCursor().hasSelection()) {
                cut();
                return;
            }
            break;
        case Qt::Key_C:
            if (textCursor().hasSelection()) {
                copy();
                return;
            }
            break;
        case Qt::Key_V: paste(); return;
        default: break;
        }
    }
    QTextEdit::keyPressEvent(e);
}
