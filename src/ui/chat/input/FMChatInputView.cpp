/*
 * Joins one conversation's text view, emoji picker, mention list and sender. Content reaches the
 * text view by typing, picks and the restored draft; a send hands its items and the quoted message
 * to the sender, and the outcome goes back to the text view, which drops what went. A file picked
 * with the tool goes straight to the sender. The text view is made in initSubViews, so bindActions
 * has to run after it. The picker and the mention list are children of the window, not of this
 * view, and are remade when the window changes.
 */
#include "ui/chat/input/FMChatInputView.h"

#include "files/FMFileHelpers.h"
#include "foundation/FMUserDefault.h"
#include "presentation/FMChatSender.h"
#include "presentation/FMEmojiManager.h"
#include "presentation/FMMentionList.h"
#include "session/FMAccountSession.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "ui/chat/input/FMChatTextView.h"
#include "ui/chat/input/FMEmojiPickerView.h"
#include "ui/chat/input/FMMentionListViewController.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMTheme.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The file tool's picture: a page with a folded corner.
QPixmap fileToolImage() {
    QPixmap pm(QSize(24, 24) * 2);
    // Set before the painter starts, so the coordinates below count on a 24 × 24 grid while the
    // pixmap holds 48 × 48 pixels.
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(FMTheme::color(FMTheme::Color::SecondaryText), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath page;
    page.moveTo(6, 3);
    page.lineTo(14, 3);
    page.lineTo(19, 8);
    page.lineTo(19, 21);
    page.lineTo(6, 21);
    page.closeSubpath();
    p.drawPath(page);
    p.drawPolyline(QPolygonF({QPointF(14, 3), QPointF(14, 8), QPointF(19, 8)}));
    return pm;
}

// The first emoji of the table serves as the picture. An empty table or a failed load gives a null
// pixmap. Otherwise it is fitted into 44 × 44 pixels, shown as 22 × 22 once toolButton sets the
// ratio to 2.
QPixmap emojiToolImage() {
    const auto& rows = FMEmojiManager::shared().faceStrArr();
    QPixmap pm;
    if (!rows.isEmpty()) pm.load(FMEmojiManager::shared().imagePath(rows.first().filename));
    return pm.isNull() ? pm : pm.scaled(QSize(22, 22) * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

FMButton* toolButton(const QPixmap& image, const QString& name) {
    auto* b = new FMButton;
    QPixmap pm = image;
    pm.setDevicePixelRatio(2);
    b->setImage(pm);
    b->setImageSize({22, 22});
    b->setAccessibleName(name);
    b->setToolTip(name);
    b->setFixedSize(30, 30);
    return b;
}

} // namespace

FMChatInputView::FMChatInputView(FMAccountSession* session, std::shared_ptr<FMUserModel> user, QWidget* parent)
    : FMView(parent), m_session(session), m_user(std::move(user)) {
    // The sender is made even without a session, with a null first argument, so later uses of
    // m_sender need no null check.
    m_sender = std::make_unique<FMChatSender>(session ? session->im() : nullptr, m_user);
    FMChatSender::Media media;
    media.imageSize = [](const QString& path) { return QImageReader(path).size(); };
    // `done` is copied into the inner callback because the cover may arrive after this call has
    // returned. It runs just for a real cover: with none found, a placeholder or a null image, no
    // size is reported.
    media.videoCover = [](const QString& path, std::function<void(QSize)> done) {
        FMFileHelpers::getVideoCoverWithURL(path, [done](bool found, const QImage& image, bool placeholder) {
            if (found && !placeholder && !image.isNull()) done(image.size());
        });
    };
    m_sender->setMedia(std::move(media));
    m_mentionList = new FMMentionListModel(session ? session->userId() : QString(), FMMentionListModel::store(), this);
    if (m_user) m_mentionList->setRoom(m_user->roomId, m_user->userId);
    m_mentionPopover = new FMMentionPopover(m_mentionList, this);
    setBackgroundColor(FMTheme::color(FMTheme::Color::Background));
}

FMChatInputView::~FMChatInputView() {
    // Their parent is the window, so destroying this view would leave them behind. If the window
    // went first, the QPointers are already null.
    if (m_emojiPicker) delete m_emojiPicker.data();
    if (m_mentionView) delete m_mentionView.data();
}

void FMChatInputView::initSubViews() {
    FMView::initSubViews();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 4, 10, 6);
    column->setSpacing(2);
    auto* tools = new QHBoxLayout;
    tools->setSpacing(8);
    m_emojiButton = toolButton(emojiToolImage(), FMKit::localized(QStringLiteral("表情")));
    m_fileButton = toolButton(fileToolImage(), FMKit::localized(QStringLiteral("文件")));
    tools->addWidget(m_emojiButton);
    tools->addWidget(m_fileButton);
    tools->addStretch(1);
    column->addLayout(tools);
    m_textView = new FMChatTextView;
    column->addWidget(m_textView, 1);
    // Focusing the input box puts the keyboard in its text.
    setFocusProxy(m_textView);
}

void FMChatInputView::bindActions() {
    FMView::bindActions();
    connect(m_textView, &FMChatTextView::sendRequested, this, &FMChatInputView::sendIt);
    // Comes before the textChanged connections below, so a restored draft is neither saved again
    // nor checked for a mention.
    restoreDraft();
    connect(m_textView, &QTextEdit::textChanged, this, &FMChatInputView::textDidChange);
    connect(m_textView, &QTextEdit::textChanged, this, &FMChatInputView::saveDraft);
    // The caret can enter or leave an "@" word without a text change, by an arrow key or a click.
    // Typing may run the check twice.
    connect(m_textView, &QTextEdit::cursorPositionChanged, this, &FMChatInputView::textDidChange);
    // The filter sees keys before the text view's keyPressEvent does, which lets Return pick a
    // member instead of sending.
    m_textView->installEventFilter(this);
    connect(m_emojiButton, &QAbstractButton::clicked, this, [this] { toggleEmojiPicker(m_emojiButton); });
    connect(m_fileButton, &QAbstractButton::clicked, this, &FMChatInputView::selectFile);
    connect(m_sender.get(), &FMChatSender::messageStored, this, &FMChatInputView::messageStored);
    connect(m_mentionPopover, &FMMentionPopover::insertMention, this,
            [this](const FMMentionUser& user) { m_textView->insertMentionAttachment(user); });
    connect(m_mentionPopover, &FMMentionPopover::showRequested, this, &FMChatInputView::showMentionList);
    connect(m_mentionPopover, &FMMentionPopover::closeRequested, this, [this] {
        if (m_mentionView) m_mentionView->hide();
    });
}

void FMChatInputView::paintEvent(QPaintEvent* e) {
    FMView::paintEvent(e);
    // A line between the messages and the input.
    QPainter p(this);
    p.setPen(FMTheme::color(FMTheme::Color::Separator));
    p.drawLine(0, 0, width(), 0);
}

void FMChatInputView::textDidChange() {
    // Text and caret count in the same units, with an emoji, file or mention marker as one
    // character, so an index in this text is also a document position.
    m_mentionPopover->textDidChange(m_textView->plainText(), m_textView->caretPosition());
}

QString FMChatInputView::draftKey() const {
    // An empty key means there is nowhere to keep a draft, and saving and restoring then do
    // nothing. With both ids in the key, two accounts that write to the same user keep separate
    // drafts.
    if (!m_session || !m_user || m_user->userId.isEmpty()) return QString();
    return QStringLiteral("chatDraft_%1_%2").arg(m_session->userId(), m_user->userId);
}

void FMChatInputView::saveDraft() {
    // Nothing typed is lost: the text waits for the next opening, also
    // after a sign-out or a restart (files are not kept).
    const QString key = draftKey();
    if (key.isEmpty()) return;
    QString text;
    for (const auto& item : m_textView->inputInfos())
        if (item.type == FMChatTextViewInputInfo::Text) text += item.msgString;
    // Blank text removes the entry. Emptying the input after a send fires textChanged too, so the
    // draft goes with it. The trim serves the test alone; the text is stored without it.
    if (text.trimmed().isEmpty()) FMUserDefault::removeObjectForKey(key);
    else FMUserDefault::setObject(text, key);
}

void FMChatInputView::restoreDraft() {
    const QString key = draftKey();
    const QString draft = key.isEmpty() ? QString() : FMUserDefault::objectForKey(key).toString();
    if (draft.isEmpty()) return;
    // setPlainText also resets the undo history, so undo can't take the restored draft away.
    m_textView->setPlainText(draft);
    // Typing goes on where it stopped: after the text.
    m_textView->moveCursor(QTextCursor::End);
}

void FMChatInputView::showMentionList(qint64 atIndex) {
    QWidget* host = window();
    // A view moved to another window needs a list there, so the old one is deleted first; deleting
    // a null pointer does nothing.
    if (!m_mentionView || m_mentionView->parentWidget() != host) {
        delete m_mentionView.data();
        m_mentionView = FMView::make<FMMentionListViewController>(m_mentionList, host);
    }
    // Beside the "@", above its line.
    QTextCursor at = m_textView->textCursor();
    // The place just after the "@", kept within the document, whose last caret position is
    // characterCount() - 1. For "hi @" the "@" is at 3 and the count is 5: min(4, 4) = 4. The
    // cursor is a copy, so the caret stays put.
    at.setPosition(int(qMin<qint64>(atIndex + 1, m_textView->document()->characterCount() - 1)));
    const QRect caret = m_textView->cursorRect(at);
    // cursorRect answers in viewport coordinates, hence the mapping from the viewport and not from
    // the text view.
    m_mentionView->showAt(m_textView->viewport()->mapTo(host, caret.topRight()));
}

bool FMChatInputView::eventFilter(QObject* watched, QEvent* event) {
    // The list never takes the keyboard: leaving the input leaves the list.
    if (watched == m_textView && event->type() == QEvent::FocusOut && m_mentionPopover->isShow())
        m_mentionPopover->close();
    if (watched == m_textView && event->type() == QEvent::KeyPress && m_mentionPopover->isShow()) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Returning true eats the key. Keys not named here go on to the text view, so typing
        // continues while the list is open.
        switch (key->key()) {
        case Qt::Key_Up: m_mentionList->selectMoveUp(); return true;
        case Qt::Key_Down: m_mentionList->selectMoveDown(); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Leaves the switch, so Ctrl-Return still reaches the text view and breaks the line.
            if (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) break;
            m_mentionList->selectEnter(); // picks; does not send
            return true;
        case Qt::Key_Escape: m_mentionPopover->close(); return true;
        default: break;
        }
    }
    return FMView::eventFilter(watched, event);
}

void FMChatInputView::sendIt() {
    const auto items = m_textView->inputInfos();
    if (items.isEmpty()) return;
    // The outcome tells what went: sendEnded takes that out, and a quote that did not go stays set
    // for the next try.
    const auto outcome = m_sender->sendIt(items, m_quoted);
    m_textView->sendEnded(outcome);
    if (outcome.quoteSent) {
        // Cleared before the signal, so a slot that asks quotedMessage() gets null.
        m_quoted.reset();
        Q_EMIT quoteSent();
    }
}

FMEmojiPickerView* FMChatInputView::emojiPicker() {
    QWidget* host = window();
    if (!m_emojiPicker || m_emojiPicker->parentWidget() != host) {
        delete m_emojiPicker.data();
        m_emojiPicker = FMView::make<FMEmojiPickerView>(FMEmojiManager::shared(), host);
        // Asking for the picker must not make it appear; toggleEmojiPicker does that.
        m_emojiPicker->hide();
        connect(m_emojiPicker, &FMEmojiPickerView::emojiSelected, this, [this](const QString&, const QString& token) {
            m_textView->insertEmojiAttachment(token, {20, 20});
            m_textView->setFocus(Qt::OtherFocusReason);
        });
    }
    return m_emojiPicker;
}

void FMChatInputView::toggleEmojiPicker(QWidget* button) {
    if (!button) button = m_emojiButton;
    // Its bottom-left on the button's top-left: the tools stay in view.
    emojiPicker()->toggleFrom(button, button->mapTo(window(), QPoint(0, 0)));
}

void FMChatInputView::selectFile() {
    // A true answer ends it here, before a file is asked for.
    if (m_sender->sendMsgCheck()) return;
    // The choice may come back after this view is destroyed; the QPointer is then null and the
    // path is dropped. An empty path sends nothing.
    QPointer<FMChatInputView> self(this);
    FMFileHelpers::selectFileToUpload([self](const QString& path) {
        if (self && !path.isEmpty()) self->m_sender->sendFileWithURL(path);
    });
}
