/*
 * Shows a group's notice in a strip that opens and closes by changing its fixed height together
 * with its visibility. setNotice fills and opens it, the show and hide events pass visibility on
 * to the scroll object, and the scroll's offset changes repaint the text. A click goes through
 * markRead, whose server answer arrives later and decides whether the strip closes and whether the
 * owner's action runs.
 */
#include "ui/chat/FMGroupNoticeScrollLabel.h"

#include "api/FMGroupSettingsAPI.h"
#include "presentation/FMNoticeScroll.h"
#include "storage/FMNoticeModel.h"
#include "ui/kit/FMTheme.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>

FMGroupNoticeScrollLabel::FMGroupNoticeScrollLabel(QWidget* parent)
    : FMView(parent), m_scroll(std::make_unique<FMNoticeScroll>()) {
    setObjectName(QStringLiteral("groupNoticeBanner"));
    setBackgroundColor(Qt::white);
    setFixedHeight(0);
    setVisible(false);
    setCursor(Qt::PointingHandCursor);
    m_scroll->setVisible(false);
    // How far the text sticks out of its area, worked out at the time of the call, so it follows
    // the current notice and width: 400 points of text in a 325-point area give 75, and a text
    // that fits gives zero or less.
    m_scroll->overflow = [this] {
        const double width = std::ceil(QFontMetricsF(textFont()).horizontalAdvance(text()));
        return width - contentRect().width();
    };
    connect(m_scroll.get(), &FMNoticeScroll::offsetChanged, this, [this] { update(contentRect()); });
}

FMGroupNoticeScrollLabel::~FMGroupNoticeScrollLabel() = default;

QFont FMGroupNoticeScrollLabel::textFont() const { return FMTheme::fontOfSize(15); }

QString FMGroupNoticeScrollLabel::text() const { return m_notice ? m_notice->noticeText : QString(); }

double FMGroupNoticeScrollLabel::textOffset() const { return m_scroll->offset(); }

QRect FMGroupNoticeScrollLabel::closeRect() const { return {width() - 15 - 15, (kHeight - 15) / 2, 15, 15}; }

// In a strip 400 wide the close mark starts at 370, so the text gets 35..359, 325 points. A strip
// too narrow for any text gets width 0, not a negative one.
QRect FMGroupNoticeScrollLabel::contentRect() const {
    const int left = 15 + 15 + 5;
    return {left, 0, std::max(0, closeRect().left() - 10 - left), kHeight};
}

void FMGroupNoticeScrollLabel::setNotice(const std::shared_ptr<FMNoticeModel>& notice, const QString& roomId) {
    // Sameness is judged by noticeId alone. A strip that is not visible goes on, so the same
    // notice can open it again after hideLabel.
    if (m_notice && notice && notice->noticeId == m_notice->noticeId && isVisible()) return;
    m_notice = notice;
    m_roomId = roomId;
    if (!notice || notice->noticeText.isEmpty()) {
        hideLabel();
        return;
    }
    // A strip already on screen gets no new showEvent from setVisible(true), so the scroll is
    // stopped for the old text here and started again below.
    m_scroll->stop();
    setFixedHeight(kHeight);
    setVisible(true);
    update();
    // Shown now or later (the scroll starts over then, see showEvent).
    if (m_scroll->isVisible()) m_scroll->start();
}

// Keeps m_notice: notice() and text() still answer the last one set.
void FMGroupNoticeScrollLabel::hideLabel() {
    setFixedHeight(0);
    setVisible(false);
}

void FMGroupNoticeScrollLabel::showEvent(QShowEvent* e) {
    FMView::showEvent(e);
    m_scroll->setVisible(true);
}

void FMGroupNoticeScrollLabel::hideEvent(QHideEvent* e) {
    FMView::hideEvent(e);
    // Nothing runs while nobody can see it.
    m_scroll->setVisible(false);
}

void FMGroupNoticeScrollLabel::resizeEvent(QResizeEvent* e) {
    FMView::resizeEvent(e);
    update();
}

void FMGroupNoticeScrollLabel::clickContent() { markRead(true); }
void FMGroupNoticeScrollLabel::clickClose() { markRead(false); }

void FMGroupNoticeScrollLabel::markRead(bool openAfter) {
    if (!m_notice) return;
    auto api = std::make_shared<FMReadGroupNoticeAPI>();
    // The notice's own room id wins; the one given to setNotice fills in when it is empty.
    api->roomId = m_notice->roomId.isEmpty() ? m_roomId : m_notice->roomId;
    api->reportsWaiting = false;
    api->reportsFailure = false;
    // The strip may be destroyed before the answer comes; the completion then finds a null pointer
    // and does nothing.
    QPointer<FMGroupNoticeScrollLabel> self(this);
    api->completion = [self, openAfter](const FMAPIResult& result) {
        // A refused request leaves the strip as it is. Other outcomes hide it, failures included,
        // but the action needs success and a click on the text.
        if (!self || result.error.kind == FMError::Kind::Refused) return;
        self->hideLabel();
        if (result.isSuccess() && openAfter && self->didClickContentAction) self->didClickContentAction();
    };
    api->request()();
}

void FMGroupNoticeScrollLabel::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return FMView::mousePressEvent(e);
    const QPoint pos = e->position().toPoint();
    // The mark's click area is 5 points larger on each side, 25 × 25. It does not reach the text
    // area, which ends 10 points before the mark.
    if (closeRect().adjusted(-5, -5, 5, 5).contains(pos)) clickClose();
    else if (contentRect().contains(pos)) clickContent();
    e->accept();
}

void FMGroupNoticeScrollLabel::paintEvent(QPaintEvent* e) {
    FMView::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The notice icon: a small speaker.
    const QRect icon(15, (kHeight - 15) / 2, 15, 15);
    const QPixmap image = FMKit::namedImage(QStringLiteral("icon_chat_led_notice"));
    if (!image.isNull()) {
        p.drawPixmap(icon, image);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(FMTheme::color(FMTheme::Color::Accent));
        p.drawRoundedRect(icon.adjusted(1, 4, -9, -4), 1, 1);
        p.drawPolygon(QPolygon({QPoint(icon.left() + 5, icon.top() + 5), QPoint(icon.left() + 11, icon.top() + 1),
                                QPoint(icon.left() + 11, icon.bottom()), QPoint(icon.left() + 5, icon.bottom() - 4)}));
    }
    const QRect area = contentRect();
    p.save();
    // Without the clip, scrolled text would run over the icon and the close mark.
    p.setClipRect(area);
    p.setFont(textFont());
    p.setPen(QColor(40, 40, 40));
    const QFontMetricsF metrics(textFont());
    // drawText takes the baseline, not the top: with a line height of 20 and an ascent of 16 the
    // line starts at 5 and the baseline lies at 21.
    p.drawText(QPointF(area.left() + textOffset(), (kHeight - metrics.height()) / 2 + metrics.ascent()), text());
    p.restore();
    // The close mark.
    const QRect close = closeRect();
    const QPixmap cross = FMKit::namedImage(QStringLiteral("friend_list_tag_del"));
    if (!cross.isNull()) {
        p.drawPixmap(QRect(close.center().x() - 4, close.center().y() - 4, 10, 10), cross);
    } else {
        p.setPen(QPen(FMTheme::color(FMTheme::Color::SecondaryText), 1.5, Qt::SolidLine, Qt::RoundCap));
        const QRectF x(close.center().x() - 4, close.center().y() - 4, 9, 9);
        p.drawLine(x.topLeft(), x.bottomRight());
        p.drawLine(x.topRight(), x.bottomLeft());
    }
}
