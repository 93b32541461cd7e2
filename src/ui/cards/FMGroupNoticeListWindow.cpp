/*
 * Shows a group's notices in a fixed window and lets those who may manage them write, edit and
 * delete. A row kind measures and paints the notices, while the window stacks three pages: the
 * list, the empty view and the editor. User actions go to the notice model, and its changed and
 * published signals bring the window up to date. The visible page is the window's state: isEdit()
 * reads it, and most actions branch on it. Mouse and key events of the list pass through
 * eventFilter(), which uses the same button rectangles as the painting.
 */
#include "ui/cards/FMGroupNoticeListWindow.h"
#include "ui/kit/FMAlert.h"

#include "foundation/FMUserInterface.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMCardParts.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNoDataView.h"
#include "ui/kit/FMTheme.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

using FMTheme::Color;
using FMTheme::Font;

namespace {
constexpr int kInset = 20;
constexpr int kAvatar = 40;
constexpr int kMark = 20;

// Returns a copy; an index that holds no notice row yields a default-constructed one.
FMGroupNoticeRow rowOf(const QModelIndex& index) { return index.data(FMRowModel::RowValueRole).value<FMGroupNoticeRow>(); }
} // namespace

// --- row ------------------------------------------------------------------------------------

QFont FMGroupNoticeRowKind::textFont() { return FMTheme::font(Font::Medium); }

namespace {

// Typed line breaks stay line breaks in the layout.
QString withBreaks(QString text) { return text.replace(QLatin1Char('\n'), QChar::LineSeparator); }

// The notice text laid out at a width: lines break between words, and inside
// a word only when it is wider than the line. Answers the height.
qreal layText(QTextLayout& layout, qreal width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFont(FMGroupNoticeRowKind::textFont());
    const QFontMetricsF metrics(FMGroupNoticeRowKind::textFont());
    qreal height = 0;
    layout.beginLayout();
    // Lines may be created only between beginLayout() and endLayout(); an invalid line means the
    // text is used up. Lines advance by the font's line spacing, so three lines are three spacings
    // high.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += metrics.lineSpacing();
    }
    layout.endLayout();
    return height;
}

} // namespace

qreal FMGroupNoticeRowKind::textHeight(const QString& text, int width) {
    QTextLayout layout(withBreaks(text));
    // The insets come off both sides: a width of 450 leaves 410 for the text. Very narrow widths
    // are raised to 1 so that the layout never gets a zero or negative width.
    return layText(layout, qMax(1, width - 2 * kInset));
}

int FMGroupNoticeRowKind::heightFor(const QString& text, int width) {
    // Narrowing to float drops tiny rounding excess before ceil: 60.00000001 gives 60, not 61. A
    // real fraction such as 60.5 still rounds up to 61, so the last line is not cut.
    return int(std::ceil(float(textHeight(text, width)))) + kFixedPart;
}

int FMGroupNoticeRowKind::heightForWidth(const QModelIndex& index, int width) const {
    return heightFor(rowOf(index).text, width);
}

QRect FMGroupNoticeRowKind::deleteRect(const QRect& row) {
    // QRect::right() is left + width - 1, hence the + 1. For a row at 0,0 that is 450 wide, x is
    // 449 - 20 - 20 + 1 = 410, which leaves 20 pixels to the edge; y is 20 + 10 = 30, centred on
    // the avatar.
    return QRect(row.right() - kInset - kMark + 1, row.top() + kInset + (kAvatar - kMark) / 2, kMark, kMark);
}

// Shifted left by one icon and a 15 pixel gap: x 410 becomes 375 in the same example.
QRect FMGroupNoticeRowKind::editRect(const QRect& row) { return deleteRect(row).translated(-(15 + kMark), 0); }

QString FMGroupNoticeRowKind::timeText(double seconds) {
    // Takes seconds since the epoch, fractions included (1.5 becomes 1500 ms), and shows them in
    // local time without the year.
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0)).toLocalTime().toString(QStringLiteral("MM-dd HH:mm"));
}

QString FMGroupNoticeRowKind::avatarId(const QModelIndex& index) const { return rowOf(index).userId; }

void FMGroupNoticeRowKind::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const FMGroupNoticeRow row = rowOf(index);
    const QRect r = option.rect;
    p->save();
    p->fillRect(r, FMTheme::color(Color::Background));
    const QRect avatar(r.left() + kInset, r.top() + kInset, kAvatar, kAvatar);
    FMRowPaint::avatar(p, avatar, row.userId, false, kAvatar / 2.0, row.nickname);
    const int nameLeft = avatar.right() + 16;
    // The space of both icons is kept free even when they are not drawn, so names are elided at
    // the same place for all readers. In a 450 wide row the name runs from 75 to 360.
    const int nameRight = editRect(r).left() - 15;
    FMRowPaint::elidedText(p, QRect(nameLeft, avatar.top(), nameRight - nameLeft, kAvatar),
                           row.nickname.isEmpty() ? row.userId : row.nickname, FMTheme::font(Font::Large, true),
                           FMTheme::color(Color::Text));
    if (row.canManage) {
        for (const auto& [rect, name] : {std::pair{editRect(r), QStringLiteral("icon_button_edit")},
                                         std::pair{deleteRect(r), QStringLiteral("icon_button_delete")}}) {
            p->drawPixmap(rect, FMCardParts::image(name));
        }
    }
    QTextLayout text(withBreaks(row.text));
    // Must use the same width as textHeight(); otherwise the lines would break differently from
    // the measured ones and run out of the row's height.
    layText(text, r.width() - 2 * kInset);
    p->setPen(FMTheme::color(Color::SecondaryText));
    text.draw(p, QPointF(r.left() + kInset, avatar.bottom() + 1 + 15));
    // Placed from the bottom up: in a row 200 high at y 0 the line starts at 199 - 20 - 15 + 1 =
    // 165 and leaves 20 pixels below it.
    const QRect time(r.left() + kInset, r.bottom() - kInset - 15 + 1, r.width() - 2 * kInset, 15);
    FMRowPaint::elidedText(p, time, timeText(row.time), FMTheme::font(Font::Small), FMTheme::color(Color::SecondaryText),
                           Qt::AlignRight);
    p->restore();
    FMRowPaint::separator(p, r.adjusted(kInset, 0, -kInset, 0), 0, FMTheme::color(Color::Separator));
}

// --- window ---------------------------------------------------------------------------------

FMGroupNoticeListWindow::FMGroupNoticeListWindow(FMAccountSession* session, QWidget* parent)
    : FMWindow(parent), m_model(new FMGroupNoticeModel(this)) {
    setSession(session);
    // The registry is shared by all windows, so the row kind is added only when an earlier window
    // has not done so.
    if (!FMRowKinds::contains(QString::fromLatin1(FMGroupNoticeModel::kRowKind)))
        FMRowKinds::add<FMGroupNoticeRowKind>(QString::fromLatin1(FMGroupNoticeModel::kRowKind));
    setWindowTitle(FMKit::localized(QStringLiteral("群组公告")));
    setFixedSize(450, 450);
    isCloseInResignKey = true;
    // Closing keeps the object, so showWindow() can bring the same window back.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_background = FMTheme::color(Color::Background);
}

void FMGroupNoticeListWindow::initSubViews() {
    FMWindow::initSubViews();
    auto* column = new QVBoxLayout(contentView());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(FMCardParts::line());

    m_list = new FMListView;
    m_list->setModel(m_model);
    // Mouse events of a list arrive at its viewport, not at the list itself. The pointer is kept
    // so that eventFilter() can compare it without asking the list.
    m_listViewport = m_list->viewport();
    m_listViewport->installEventFilter(this);
    m_noData = new FMNoDataView;
    m_noData->setStyle(0);
    auto* inputArea = new QWidget;
    auto* inputMargins = new QVBoxLayout(inputArea);
    inputMargins->setContentsMargins(15, 15, 15, 15);
    m_input = new QPlainTextEdit;
    m_input->setFont(FMTheme::font(Font::Large));
    m_input->setFrameShape(QFrame::NoFrame);
    // The open editor says what it is for.
    m_input->setPlaceholderText(FMKit::localized(QStringLiteral("请输入公告内容")));
    // Tab leaves the field for the buttons, as in every form; a notice holds no tabs.
    m_input->setTabChangesFocus(true);
    inputMargins->addWidget(m_input);
    auto* area = new QWidget;
    // Holds the keyboard while the list is empty: typing and Escape reach the window.
    area->setFocusPolicy(Qt::StrongFocus);
    m_area = area;
    m_stack = new QStackedLayout(area);
    // The order of these three calls fixes the page numbers used elsewhere: 0 is the list, 1 the
    // empty view, 2 the editor. Inserting a page before the editor would break isEdit().
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_noData);
    m_stack->addWidget(inputArea);
    column->addWidget(area, 1);

    column->addWidget(FMCardParts::line());
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(20, 10, 20, 9);
    bar->setSpacing(15);
    bar->addStretch(1);
    m_close = FMCardParts::plainButton(FMKit::localized(QStringLiteral("取消")));
    m_send = FMCardParts::accentButton(FMKit::localized(QStringLiteral("发布")), 60, 30);
    // A key presses a button only when the person tabbed to it: a click
    // leaves the keyboard where the writing is.
    for (FMButton* b : {m_close, m_send}) b->setFocusPolicy(Qt::TabFocus);
    // A second filter beside the viewport's: key presses go to the list, which has the focus, and
    // may start a notice.
    m_list->installEventFilter(this);
    bar->addWidget(m_close);
    bar->addWidget(m_send);
    column->addLayout(bar);
    // From the writing, Tab goes to "取消", then to "发布".
    QWidget::setTabOrder(m_input, m_close);
    QWidget::setTabOrder(m_close, m_send);
}

void FMGroupNoticeListWindow::bindActions() {
    FMWindow::bindActions();
    connect(m_close, &FMButton::clicked, this, &FMGroupNoticeListWindow::closeAction);
    connect(m_send, &FMButton::clicked, this, &FMGroupNoticeListWindow::sendAction);
    connect(m_model, &FMGroupNoticeModel::changed, this, [this] { updateDataSource(); });
    connect(m_model, &FMGroupNoticeModel::published, this, [this] {
        // Success is shown 0.2 seconds after the model reports it; then the text is cleared and
        // the editor closed. Until then the editor stays open with the sent text.
        m_successDelay.start(0.2, [this] {
            FMUI::get().hudShowSuccess(FMKit::localized(QStringLiteral("发布成功")));
            m_input->clear();
            closeInputView();
        });
    });
}

void FMGroupNoticeListWindow::setGroup(const FMUserModel& group) {
    setUp();
    m_model->setGroup(group);
}

// Views are built first, then an editor left open is closed and the page chosen from the rows
// already held. The refresh comes last, so the window shows at once and later changes arrive
// through the changed signal.
void FMGroupNoticeListWindow::showWindow() {
    setUp();
    FMWindow::showWindow();
    closeInputView();
    updateDataSource();
    focusContent();
    m_model->refresh();
}

// Gives the keyboard to whichever page is visible. The empty view does not take it itself; the
// surrounding area does, so keys still reach the window.
void FMGroupNoticeListWindow::focusContent() {
    if (isEdit()) m_input->setFocus(Qt::OtherFocusReason);
    else if (m_stack->currentWidget() == m_list) m_list->setFocus(Qt::OtherFocusReason);
    else m_area->setFocus(Qt::OtherFocusReason);
}

// Returns true when the key was used up. It is called from two places: eventFilter() while the
// list has the focus, and keyPressEvent() for keys that reach the window.
bool FMGroupNoticeListWindow::typeIntoNotice(QKeyEvent* e) {
    // The list's letters start a notice for those who may publish one. A
    // space does not: on a list it is a key for moving about, not a word.
    if (isEdit() || !m_model->canManage()) return false;
    const QString text = e->text();
    // The empty test must stay first, since at(0) needs a character. Shift is not among the
    // refused modifiers, so capitals start a notice, while Ctrl+A or Return does not.
    if (text.isEmpty() || !text.at(0).isPrint() || text.at(0).isSpace() ||
        (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    showInputView();
    // The first key was pressed outside the editor, so it is inserted by hand; those that follow
    // go straight to the focused field.
    m_input->insertPlainText(text);
    return true;
}

void FMGroupNoticeListWindow::keyPressEvent(QKeyEvent* e) {
    if (typeIntoNotice(e)) return;
    FMWindow::keyPressEvent(e);
}

// Escape is the window's "取消": it leaves the field before it closes.
void FMGroupNoticeListWindow::escapeAction() { closeAction(); }

// The stack is null until the subviews are built, and that counts as not editing.
bool FMGroupNoticeListWindow::isEdit() const { return m_stack && m_stack->currentIndex() == 2; }

void FMGroupNoticeListWindow::showInputView() {
    if (isEdit()) return;
    m_stack->setCurrentIndex(2);
    m_input->setFocus(Qt::OtherFocusReason);
}

void FMGroupNoticeListWindow::closeInputView() {
    if (!isEdit()) return;
    m_model->endEdit();
    // The page is switched before updateDataSource() runs, because that method returns early while
    // the editor is showing.
    m_stack->setCurrentIndex(m_model->rowCount() > 0 ? 0 : 1);
    updateDataSource();
    focusContent();
}

// The publish button follows the right to manage even during writing, but the page does not: a
// list that arrives meanwhile must not pull the writer out of the editor.
void FMGroupNoticeListWindow::updateDataSource() {
    if (!m_stack) return;
    m_send->setVisible(m_model->canManage());
    if (isEdit()) return;
    // Read before the switch, since hiding a page takes the focus away from it. Focus moves on
    // only if the content had it, so a button the person tabbed to keeps it.
    const bool hadFocus = m_stack->currentWidget()->hasFocus() || m_area->hasFocus();
    m_stack->setCurrentIndex(m_model->rowCount() > 0 ? 0 : 1);
    if (hadFocus) focusContent();
}

// Leaves in two steps: the first call goes from the editor back to the list or empty view, the
// next closes the window.
void FMGroupNoticeListWindow::closeAction() {
    if (isEdit()) closeInputView();
    else closeWindow();
}

// One button, two roles: outside the editor it opens it, inside it publishes. Here only the
// empty-text result is answered; success comes back through the published signal.
void FMGroupNoticeListWindow::sendAction() {
    if (!isEdit()) {
        showInputView();
        return;
    }
    if (m_model->publish(m_input->toPlainText()) == FMGroupNoticeModel::Publish::EmptyAlert)
        FMAlert::defaultAlert()->forWindow(this)->messageText(FMKit::localized(QStringLiteral("公告内容不能为空！")))->show();
}

void FMGroupNoticeListWindow::editNotice(const QString& noticeId) {
    const QString text = m_model->beginEdit(noticeId);
    // No editing id after beginEdit() means the model did not take up the edit, so the field and
    // the page stay as they are.
    if (m_model->editingId().isEmpty()) return;
    m_input->setPlainText(text);
    m_stack->setCurrentIndex(2);
    m_input->setFocus(Qt::OtherFocusReason);
}

void FMGroupNoticeListWindow::deleteNotice(const QString& noticeId) { m_model->remove(noticeId); }

bool FMGroupNoticeListWindow::eventFilter(QObject* watched, QEvent* event) {
    // Returning true keeps a key that started a notice from also being handled by the list.
    if (watched && watched == m_list && event->type() == QEvent::KeyPress &&
        typeIntoNotice(static_cast<QKeyEvent*>(event)))
        return true;
    // A comparison first: while the window is destroyed Qt still sends the
    // list's viewport events, and then it is no viewport any more.
    if (watched && watched == m_listViewport && event->type() == QEvent::MouseButtonRelease && m_model->canManage()) {
        // The position is in viewport coordinates, as indexAt() and visualRect() expect, so it can
        // be tested directly against the rectangles the icons were painted in.
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QModelIndex index = m_list->indexAt(at);
        if (index.isValid()) {
            const QRect row = m_list->visualRect(index);
            const QString id = index.data(FMRowModel::RowKeyRole).toString();
            if (FMGroupNoticeRowKind::editRect(row).contains(at)) editNotice(id);
            else if (FMGroupNoticeRowKind::deleteRect(row).contains(at)) deleteNotice(id);
        }
        m_list->clearSelection(); // rows never stay selected
    }
    // The release is passed on even when it hit an icon, so the list completes its own mouse
    // handling.
    return FMWindow::eventFilter(watched, event);
}
