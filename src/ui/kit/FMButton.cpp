/*
 * Lays out an icon and a text as two child views inside a content widget and paints nothing itself
 * but the keyboard's focus ring. Setters that affect the size go through requestPass(), which
 * places the children in updateConstraints() and tells the parent layout that sizeHint() may have
 * changed; a resize runs the placement alone. Clicks come from the Qt base class, and the mouse
 * and key handlers stop them while `enable` is false by not passing the event on.
 */
#include "ui/kit/FMButton.h"

#include "ui/kit/FMImageView.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMTheme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

FMButton::FMButton(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    m_content = new QWidget(this);
    // Covers the children too, so a press on the icon or the text lands on the button itself.
    m_content->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_imageView = new FMImageView(m_content);
    m_imageView->setBackgroundColor(Qt::transparent);
    m_imageView->setImageMode(FMImageView::AspectFit);
    m_label = new FMLabel(m_content);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setFont(FMTheme::font(FMTheme::Font::Large));
    m_label->setTextColor(m_textColor);
    // The callers' block hears the same clicks as the signal.
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Looked up at each click, so the block may be set, replaced or cleared after
        // construction.
        if (didClickEvent) didClickEvent(this);
    });
    // Comes last because the pass reads the text and image back from the two child views.
    updateConstraints();
}

QString FMButton::text() const { return m_label->text(); }

void FMButton::setText(const QString& text) {
    // The base keeps it too: it is the button's accessible name.
    QAbstractButton::setText(text);
    m_label->setText(text);
    requestPass();
}

QPixmap FMButton::image() const { return m_imageView->image(); }

void FMButton::setImage(const QPixmap& image) {
    m_imageView->setImage(image);
    requestPass();
}

QFont FMButton::font() const { return m_label->font(); }

void FMButton::setFont(const QFont& font) {
    m_label->setFont(font);
    requestPass();
}

void FMButton::setContentInsets(const QMarginsF& insets) {
    m_insets = insets;
    requestPass();
}

void FMButton::setTextColor(const QColor& color) {
    // An invalid colour falls back to black. No new pass is needed, as a colour changes no size.
    m_textColor = color.isValid() ? color : QColor(Qt::black);
    m_label->setTextColor(m_textColor);
}

void FMButton::setImagePosition(quint64 position) {
    m_position = position;
    requestPass();
}

void FMButton::setImageSize(const QSizeF& size) {
    m_imageSize = size;
    requestPass();
}

void FMButton::setImagetextSpace(double space) {
    m_space = space;
    requestPass();
}

void FMButton::requestPass() {
    updateConstraints();
    updateGeometry();
}

QSizeF FMButton::labelSize() const {
    // An empty text takes no room at all, not even a line's height, so an icon-only button is
    // measured by its icon.
    if (text().isEmpty()) return {0, 0};
    // The natural size within a 1000 x 1000 box, rounded up to whole points.
    const QRect r = m_label->fontMetrics().boundingRect(QRect(0, 0, 1000, 1000), Qt::AlignCenter, text());
    return {std::ceil(float(r.width())), std::ceil(float(r.height()))};
}

// Works in two steps: the content's size is summed up and its frame placed in the button, then
// both views are placed in the content's own coordinates. It uses the size the button has now, so
// it has to run again after each resize.
void FMButton::updateConstraints() {
    m_space = std::max(0.0, m_space);
    const bool hasImage = !image().isNull();
    const bool hasText = !text().isEmpty();
    // The room for the icon is the configured size, whatever the picture's own size is.
    const QSizeF icon = hasImage ? m_imageSize : QSizeF(0, 0);
    const QSizeF label = labelSize();
    const bool horizontal = m_position == ImageLeft || m_position == ImageRight;
    const bool arranged = m_position <= ImageBottom;
    // The gap counts only between two visible parts, so a lone icon or text stays exactly centred.
    const double gap = (hasImage && hasText && arranged) ? m_space : 0;

    QSizeF content;
    if (!arranged) content = QSizeF(std::max(icon.width(), label.width()), std::max(icon.height(), label.height()));
    else if (horizontal) content = QSizeF(icon.width() + gap + label.width(), std::max(icon.height(), label.height()));
    else content = QSizeF(std::max(icon.width(), label.width()), icon.height() + gap + label.height());

    // Centred on the button, then kept inside the insets.
    QRectF frame(QPointF(0, 0), content);
    frame.moveCenter(QRectF(rect()).center());
    if (frame.left() < m_insets.left()) frame.moveLeft(m_insets.left());
    // The near edge wins when the content is too wide. With 60 of content in a button 50 wide and
    // insets of 20, the centred left edge of -5 moves to 20; the right edge is then 80, past the
    // limit of 30, but max(20 + 60, 30) keeps it at 80, so the overflow is on the right.
    if (frame.right() > width() - m_insets.right()) frame.moveRight(std::max(m_insets.left() + content.width(), width() - m_insets.right()));
    if (frame.top() < m_insets.top()) frame.moveTop(m_insets.top());
    if (frame.bottom() > height() - m_insets.bottom()) frame.moveBottom(std::max(m_insets.top() + content.height(), height() - m_insets.bottom()));
    m_content->setGeometry(frame.toRect());

    QRectF iconRect(QPointF(0, 0), icon), labelRect(QPointF(0, 0), label);
    const QPointF centre(content.width() / 2, content.height() / 2);
    // Centres a view across the direction of the arrangement; the switch below sets the position
    // along it.
    auto crossCentre = [&](QRectF& r) {
        if (horizontal) r.moveTop(centre.y() - r.height() / 2);
        else r.moveLeft(centre.x() - r.width() / 2);
    };
    crossCentre(iconRect);
    crossCentre(labelRect);
    // With a text 40 wide, a gap of 5 and the icon on the right, the text starts at 0 and the icon
    // at 45.
    switch (m_position) {
    case ImageLeft: iconRect.moveLeft(0); labelRect.moveLeft(icon.width() + gap); break;
    case ImageRight: labelRect.moveLeft(0); iconRect.moveLeft(label.width() + gap); break;
    case ImageTop: iconRect.moveTop(0); labelRect.moveTop(icon.height() + gap); break;
    case ImageBottom: labelRect.moveTop(0); iconRect.moveTop(label.height() + gap); break;
    default: iconRect.moveCenter(centre); labelRect.moveCenter(centre); break;
    }
    m_imageView->setGeometry(iconRect.toRect());
    m_label->setGeometry(labelRect.toRect());
    m_imageView->setVisible(hasImage);
    m_label->setVisible(hasText);
}

// Adds up the same parts as updateConstraints() but without the button's current size. An icon of
// 15, a gap of 5, a text of 40 and side insets of 20 give a width of 100. Positions outside the
// enum are measured as a row, which is never smaller than the two parts laid over each other.
QSize FMButton::sizeHint() const {
    const QSizeF icon = image().isNull() ? QSizeF(0, 0) : m_imageSize;
    const QSizeF label = labelSize();
    const bool both = !image().isNull() && !text().isEmpty();
    const double gap = both ? std::max(0.0, m_space) : 0;
    QSizeF s = (m_position == ImageTop || m_position == ImageBottom)
                   ? QSizeF(std::max(icon.width(), label.width()), icon.height() + gap + label.height())
                   : QSizeF(icon.width() + gap + label.width(), std::max(icon.height(), label.height()));
    s += QSizeF(m_insets.left() + m_insets.right(), m_insets.top() + m_insets.bottom());
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

bool FMButton::showsKeyboardFocus() const {
    // Only where the keyboard moved the focus (Tab): a click leaves no ring.
    return hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void FMButton::paintEvent(QPaintEvent*) {
    // No bezel: the content views draw, the screen styles the rest. The
    // keyboard's place is ringed: an accent line along the edge with a
    // white one inside it, seen on a light button and on an accent one.
    if (!showsKeyboardFocus()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    const QRectF edge = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(FMTheme::color(FMTheme::Color::Accent), 2));
    p.drawRoundedRect(edge, 4, 4);
    p.setPen(QPen(Qt::white, 1));
    p.drawRoundedRect(edge.adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
}

void FMButton::resizeEvent(QResizeEvent* e) {
    QAbstractButton::resizeEvent(e);
    updateConstraints();
}

void FMButton::changeEvent(QEvent* e) {
    QAbstractButton::changeEvent(e);
    if (e->type() == QEvent::FontChange) requestPass();
}

void FMButton::mouseReleaseEvent(QMouseEvent* e) {
    // The base emits clicked on release, so the event must not reach it; setDown(false) undoes the
    // pressed state that the press left behind.
    if (!enable && e->button() == Qt::LeftButton) {
        setDown(false);
        return e->accept();
    }
    QAbstractButton::mouseReleaseEvent(e);
}

void FMButton::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    // Return clicks on the press, and repeats are left out so that holding the key gives one
    // click. The event is accepted even when `enable` is false, which keeps it from going on to
    // the parent widget.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !e->isAutoRepeat()) {
        if (enable) click();
        return e->accept();
    }
    QAbstractButton::keyPressEvent(e);
}

void FMButton::keyReleaseEvent(QKeyEvent* e) {
    // Space clicks on release in the base class, so it is held back here and not in
    // keyPressEvent().
    if (!enable && e->key() == Qt::Key_Space && !e->isAutoRepeat()) {
        setDown(false);
        return e->accept();
    }
    QAbstractButton::keyReleaseEvent(e);
}
