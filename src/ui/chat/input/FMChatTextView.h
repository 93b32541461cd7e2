#pragma once

#include "presentation/FMChatInput.h"
#include "presentation/FMChatSender.h"
#include "ui/kit/FMKit.h"

#include <QImage>
#include <QMenu>
#include <QTextEdit>
#include <QTextObjectInterface>

Q_DECLARE_METATYPE(FMChatTextAttachment)

// Draws the input's inline objects: emoji from the table, files from their
// picture, mentions not at all (their marker has no width).
class FMChatTextObjectPainter : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;
    QSizeF intrinsicSize(QTextDocument* doc, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int position,
                    const QTextFormat& format) override;
};

// The chat input: text with inline emoji, files and mentions. Emoji and
// files are pictures standing for one character; a mention is "@", an
// invisible marker carrying the member, the name and a space. Pasted and
// dropped files and pictures become file objects (local files only, at most
// 200 MiB); pasted text turns its emoji tokens into emoji. Return asks to
// send (sendRequested); Ctrl (or Meta) + Return inserts a line break.
class FMChatTextView : public QTextEdit {
    Q_OBJECT
public:
    // The character format type of the inline objects.
    static constexpr int kObjectType = QTextFormat::UserObject + 45;

    explicit FMChatTextView(QWidget* parent = nullptr);

    // The whole input, or a stretch of it, without widgets.
    FMChatInputContent content() const;
    FMChatInputContent contentOf(int from, int to) const;
    QList<FMChatTextViewInputInfo> inputInfos() const { return FMChatInput::getChatInputInfos(content()); }
    // The plain text the caret positions count in (objects as U+FFFC).
    QString plainText() const;
    int caretPosition() const;

    // Inserts text at the caret (replacing the selection), tokens as emoji.
    void insertTextInSelectRange(const QString& text);
    void insertEmojiAttachment(const QString& token, const QSizeF& size = {20, 20});
    void insertFileAttachment(const QString& path, const QImage& picture, const QSizeF& size);
    // Completes the mention being typed: the nearest "@" before the caret and
    // what follows it up to the selection's end become "@", marker, name,
    // space. Nothing without an "@", an id or a name.
    void insertMentionAttachment(const FMMentionUser& user);
    // Inserts a file as a paste does (picture or file bubble); false when it
    // is refused (not a local file, too large).
    bool insertLocalFile(const QString& path);
    // Saves pasted picture data in the file cache (JPEG under ".jpg") and
    // inserts it; false when it cannot be written.
    bool insertPastedImage(const QImage& image);

    void removeAllInput() { clear(); }
    // Takes the first `count` items out (all of them: the input is emptied);
    // what follows stays as it stood, its files and mentions with it.
    void removeLeadingItems(qsizetype count);
    // What a send of this input leaves in it: the files found gone are
    // named, what went is taken out, the rest stays in its order. Every input
    // that sends through FMChatSender ends its send here.
    void sendEnded(const FMChatSender::Outcome& outcome);
    // The input's own menu: "剪切", "复制", "粘贴" (made on first use).
    QMenu* editMenu();

    // The picture of a file that is not an image: a small file card.
    static QImage fileBubbleImage(const QString& path);

Q_SIGNALS:
    void sendRequested();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    void insertObject(const FMChatTextAttachment& attachment, const QImage& picture = {});
    QTextCharFormat plainFormat() const;
    void afterInsert();

    FMKit::Delay m_redraw;
    QMenu* m_editMenu = nullptr;
};
