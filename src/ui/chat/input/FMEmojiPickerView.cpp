/*
 * Paints the emoji of one page straight onto a single widget and turns mouse positions back into
 * indexes into the emoji array. Once the dots exist, a page change goes through them: setPage
 * selects a dot, and the delegate call stores the page, clears the hover and repaints. Picking an
 * emoji emits its file name and token, then closes the picker and puts it back on its first page.
 */
#include "ui/chat/input/FMEmojiPickerView.h"

#include "ui/kit/FMPopover.h"
#include "ui/kit/FMTheme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

FMEmojiPickerView::FMEmojiPickerView(const FMEmojiManager& emoji, QWidget* parent) : FMView(parent), m_emoji(emoji) {
    setFixedSize(FMEmojiGrid::kPageWidth, kHeight);
    setMouseTracking(true);
    setBackgroundColor(FMTheme::color(FMTheme::Color::Background));
    setAccessibleName(FMKit::localized(QStringLiteral("表情")));
    // The button is asked for through a callback because toggleFrom sets it later; m_button gives
    // null once that button is destroyed.
    new FMPopover(this, [this] { backBtnAction(); }, [this] { return m_button.data(); });
}

void FMEmojiPickerView::initSubViews() {
    FMView::initSubViews();
    m_dots = new JXPageControl(this);
    m_dots->setGeometry(0, 190, FMEmojiGrid::kPageWidth, 30);
    m_dots->setNum(pageCount());
    m_dots->setDelegate(this);
}

void FMEmojiPickerView::pageControlSelectIndex(JXPageControl*, qint64 index) {
    if (index == m_page || index < 0 || index >= pageCount()) return;
    m_page = int(index);
    m_hover = -1;
    update();
}

void FMEmojiPickerView::setPage(int page) {
    // The inner qMax keeps the upper bound from falling to -1 when there are no pages. With 3
    // pages, 7 becomes 2 and -1 becomes 0.
    page = qBound(0, page, qMax(0, pageCount() - 1));
    if (m_dots) m_dots->setSelectIndex(page); // tells pageControlSelectIndex
    else m_page = page;
}

int FMEmojiPickerView::indexAt(QPoint p) const {
    // Frames run on from page to page, so the pages before this one are added: with m_page 2 and
    // pages 300 wide, x 50 becomes 650. paintEvent shifts the other way.
    return FMEmojiGrid::indexAt(p + QPoint(m_page * FMEmojiGrid::kPageWidth, 0), int(m_emoji.faceStrArr().size()));
}

QImage FMEmojiPickerView::imageOf(int index) const {
    auto it = m_images.constFind(index);
    // An image that fails to load is kept as a null one too, so its file is not tried again at
    // every repaint.
    if (it == m_images.constEnd())
        it = m_images.insert(index, QImage(m_emoji.imagePath(m_emoji.faceStrArr().at(index).filename)));
    return *it;
}

void FMEmojiPickerView::select(int index) {
    const auto& rows = m_emoji.faceStrArr();
    // An index outside the array picks nothing and leaves the picker open.
    if (index < 0 || index >= rows.size()) return;
    // Always the English token, whatever the language.
    Q_EMIT emojiSelected(rows.at(index).filename, FMEmojiManager::tokenOf(rows.at(index)));
    backBtnAction();
}

void FMEmojiPickerView::backBtnAction() {
    hide();
    setPage(0);
}

void FMEmojiPickerView::toggleFrom(QWidget* button, QPoint bottomLeft) {
    m_button = button;
    if (isVisible()) {
        backBtnAction();
        return;
    }
    // The button's point is the bottom-left, but move takes the top-left: at a height of 220, a
    // bottom of 150 would give -70 and is held at 0.
    move(bottomLeft.x(), qMax(0, bottomLeft.y() - height()));
    show();
    raise();
}

void FMEmojiPickerView::paintEvent(QPaintEvent* e) {
    FMView::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const int n = int(m_emoji.faceStrArr().size());
    const int first = m_page * FMEmojiGrid::kPerPage;
    const QPoint shift(-m_page * FMEmojiGrid::kPageWidth, 0);
    // The last page may be short: with 24 to a page and 30 emoji, the second one runs from 24 to
    // 29.
    for (int i = first; i < qMin(n, first + FMEmojiGrid::kPerPage); ++i) {
        const QRect r = FMEmojiGrid::buttonFrameFromTop(i).translated(shift);
        if (i == m_hover) {
            p.setPen(Qt::NoPen);
            p.setBrush(FMTheme::color(FMTheme::Color::Hover));
            p.drawRoundedRect(r.adjusted(-4, -4, 4, 4), 6, 6);
        }
        const QImage image = imageOf(i);
        if (!image.isNull()) p.drawImage(r.adjusted(2, 2, -2, -2), image);
    }
    p.setPen(QColor(220, 220, 220));
    p.setBrush(Qt::NoBrush);
    // Half a pixel inwards, the one-pixel line falls on whole pixels and is not smeared over two
    // by antialiasing.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void FMEmojiPickerView::mouseMoveEvent(QMouseEvent* e) {
    const int i = indexAt(e->position().toPoint());
    if (i != m_hover) {
        m_hover = i;
        update();
    }
}

void FMEmojiPickerView::leaveEvent(QEvent* e) {
    m_hover = -1;
    update();
    FMView::leaveEvent(e);
}

void FMEmojiPickerView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) select(indexAt(e->position().toPoint()));
}

void FMEmojiPickerView::wheelEvent(QWheelEvent* e) {
    const QPoint d = e->angleDelta();
    // The longer axis decides and only its sign counts, so one event turns one page at most.
    const int step = qAbs(d.x()) > qAbs(d.y()) ? d.x() : d.y();
    if (step != 0) setPage(m_page + (step < 0 ? 1 : -1));
}
