#include "app/FMMainStatusItem.h"

#include "ui/kit/FMKit.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

namespace {

const QColor kAccent(72, 84, 223);
const QColor kBadge(240, 65, 52);

void drawBaseIcon(QPainter& p, int size) {
    const QPixmap artwork = FMKit::namedImage(QStringLiteral("Icon_status"));
    if (!artwork.isNull()) {
        p.drawPixmap(QRect(0, 0, size, size), artwork);
        return;
    }
    // No artwork shipped: a speech bubble in the accent colour.
    const qreal s = size;
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88), s * 0.22, s * 0.22);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(s * 0.22, s * 0.26, s * 0.56, s * 0.38), s * 0.12, s * 0.12);
    QPainterPath tail;
    tail.moveTo(s * 0.34, s * 0.60);
    tail.lineTo(s * 0.30, s * 0.76);
    tail.lineTo(s * 0.48, s * 0.62);
    tail.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(bubble.united(tail));
}

} // namespace

FMMainStatusItem::FMMainStatusItem(QObject* parent) : QObject(parent) {
    // The icon is drawn when something shows or asks for it: a desktop
    // without a tray never needs it, and a launch does not wait for it.
    m_tray = new QSystemTrayIcon(this);
    m_menu = new QMenu();
    m_menu->addAction(FMKit::localized(QStringLiteral("显示主窗口")), this, &FMMainStatusItem::click);
    m_menu->addSeparator();
    m_menu->addAction(FMKit::localized(QStringLiteral("退出")), this, &FMMainStatusItem::quitRequested);
    m_tray->setContextMenu(m_menu);
    m_tray->setToolTip(toolTip());
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) click();
    });
}

FMMainStatusItem::~FMMainStatusItem() { delete m_menu; }

void FMMainStatusItem::show() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    m_tray->setIcon(QIcon(QPixmap::fromImage(iconImage())));
    m_tray->show();
}

QImage FMMainStatusItem::iconImage() const {
    if (m_image.isNull()) m_image = drawIcon(m_unread);
    return m_image;
}

void FMMainStatusItem::setUnreadString(const QString& text) {
    if (text == m_unread) return;
    m_unread = text;
    m_image = QImage();
    if (m_tray->isVisible()) m_tray->setIcon(QIcon(QPixmap::fromImage(iconImage())));
    m_tray->setToolTip(toolTip());
}

QString FMMainStatusItem::toolTip() const {
    const QString name = QGuiApplication::applicationDisplayName();
    return m_unread.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, m_unread);
}

void FMMainStatusItem::click() {
    if (didClickAction) didClickAction();
}

QImage FMMainStatusItem::drawIcon(const QString& unread, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    drawBaseIcon(p, size);
    if (unread.isEmpty()) return image;

    // The badge sits in the upper right corner and grows to the left with
    // its text, at most the icon's width.
    QFont font = QGuiApplication::font();
    font.setBold(true);
    font.setPixelSize(qMax(8, int(size * 0.36)));
    const QFontMetricsF metrics(font);
    const qreal height = size * 0.5;
    const qreal width = qMin<qreal>(size, qMax(height, metrics.horizontalAdvance(unread) + size * 0.16));
    const QRectF badge(size - width, 0, width, height);
    p.setPen(Qt::NoPen);
    p.setBrush(kBadge);
    p.drawRoundedRect(badge, height / 2, height / 2);
    p.setPen(Qt::white);
    p.setFont(font);
    p.drawText(badge, Qt::AlignCenter, unread);
    return image;
}
