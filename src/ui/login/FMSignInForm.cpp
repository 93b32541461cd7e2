#include "ui/login/FMSignInForm.h"

#include "foundation/versionManage.h"
#include "foundation/FMLog.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMImageView.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMLinkLabel.h"
#include "ui/kit/FMView.h"

#include <QGuiApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QPainter>
#include <QPushButton>
#include <QHostAddress>
#include <QUrl>
#include <QVBoxLayout>

namespace FMSignInForm {

void fillContent(FMViewController* controller, QWidget* view) { controller->baseView()->addSubview(view); }

QString displayName() {
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("quib") : name;
}

bool isPhoneNumber(const QString& text) {
    if (text.size() <= 5) return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

QString trimNonDigitEnds(const QString& text) {
    auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    qsizetype from = 0, to = text.size();
    while (from < to && !digit(text.at(from))) ++from;
    while (to > from && !digit(text.at(to - 1))) --to;
    return text.mid(from, to - from);
}

QString areaCodeFromText(const QString& text) {
    QString code = text;
    code.remove(QLatin1Char('+'));
    return code;
}

void fillAgreement(FMLinkLabel* label) {
    const QString lead = FMKit::localized(QStringLiteral("我同意并遵守"));
    const QString title = FMKit::localized(QStringLiteral("《quib服务协议》"));
    QFont f = label->font();
    f.setPointSizeF(12);
    label->setFont(f);
    label->setTextColor(QColor(160, 160, 160));
    label->setText(lead + title);
    label->setColorInRange(lead.size(), title.size(), accentColor());
    label->addClickInRange(lead.size(), title.size(), kAgreementTag);
}

QString agreementUrl() {
    const QString base = versionManage::sharedInstance()->h5Url();
    const QUrl url(base + QStringLiteral("about/agreement"));
    if (!url.isValid() || url.host().isEmpty()) return {};
    if (url.scheme() == QLatin1String("https")) return url.toString();
    const QHostAddress host(url.host());
    const bool local = url.host() == QLatin1String("localhost") || (!host.isNull() && host.isLoopback());
    if (url.scheme() == QLatin1String("http") && local) return url.toString();
    return {};
}

namespace {

QPixmap drawn(int side, const std::function<void(QPainter&)>& paint) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    return pixmap;
}

} // namespace

QPixmap image(const QString& name) {
    if (QPixmap shipped = FMKit::namedImage(name); !shipped.isNull()) return shipped;
    static QHash<QString, QPixmap> cache;
    if (const auto it = cache.constFind(name); it != cache.constEnd()) return *it;
    QPixmap out;
    const QColor accent = accentColor();
    if (name.startsWith(QLatin1String("Captcha_Slide_"))) {
        // The knob: a white key with an arrow, or a tick / cross after a check.
        const bool passed = name.endsWith(QLatin1String("Success")), failed = name.endsWith(QLatin1String("Failed"));
        const QColor tint = passed ? QColor(0, 187, 88) : failed ? QColor(255, 0, 0) : accent;
        out = drawn(84, [&](QPainter& p) {
            p.setPen(QPen(tint, 2));
            p.setBrush(passed || failed ? tint : QColor(Qt::white));
            p.drawRoundedRect(QRectF(2, 2, 80, 80), 10, 10);
            p.setPen(QPen(passed || failed ? QColor(Qt::white) : tint, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            if (passed) p.drawPolyline(QPolygonF({QPointF(24, 44), QPointF(37, 57), QPointF(61, 29)}));
            else if (failed) {
                p.drawLine(QPointF(28, 28), QPointF(56, 56));
                p.drawLine(QPointF(56, 28), QPointF(28, 56));
            } else {
                p.drawLine(QPointF(22, 42), QPointF(62, 42));
                p.drawPolyline(QPolygonF({QPointF(48, 28), QPointF(62, 42), QPointF(48, 56)}));
            }
        });
    } else if (name == QLatin1String("Close")) {
        out = drawn(60, [&](QPainter& p) {
            p.setPen(QPen(QColor(136, 136, 136), 4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(18, 18), QPointF(42, 42));
            p.drawLine(QPointF(42, 18), QPointF(18, 42));
        });
    } else if (name == QLatin1String("Arrow_Left_Gray")) {
        out = drawn(30, [&](QPainter& p) {
            p.setPen(QPen(QColor(160, 160, 160), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(18, 7), QPointF(10, 15), QPointF(18, 23)}));
        });
    } else if (name == QLatin1String("Icon_corner")) {
        out = drawn(160, [&](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
            p.drawRoundedRect(QRectF(8, 8, 144, 144), 32, 32);
            p.setPen(QPen(Qt::white, 14, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(76, 74), 34, 34);
            p.drawLine(QPointF(100, 98), QPointF(118, 120));
        });
    } else if (name == QLatin1String("login_qrcode_login") || name == QLatin1String("login_pwd_login")) {
        const bool qr = name == QLatin1String("login_qrcode_login");
        out = drawn(40, [&](QPainter& p) {
            p.setPen(QPen(Qt::white, 3));
            p.setBrush(Qt::NoBrush);
            if (qr) {
                for (const QPointF at : {QPointF(4, 4), QPointF(22, 4), QPointF(4, 22)}) p.drawRect(QRectF(at, QSizeF(14, 14)));
                p.fillRect(QRectF(24, 24, 6, 6), Qt::white);
                p.fillRect(QRectF(32, 32, 6, 6), Qt::white);
            } else {
                p.drawRoundedRect(QRectF(4, 10, 32, 22), 3, 3);
                for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(12 + i * 8, 21), 1.5, 1.5);
            }
        });
    }
    cache.insert(name, out);
    return out;
}

std::function<void(const QUrl&)>& pageOpener() {
    static std::function<void(const QUrl&)> opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return opener;
}

void setPageOpener(std::function<void(const QUrl&)> opener) {
    pageOpener() = opener ? std::move(opener) : [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

bool openAgreement() {
    const QString url = agreementUrl();
    if (url.isEmpty()) {
        qCWarning(lcApp) << "agreement page not opened: its address is neither https nor local";
        FMHUD::showError(FMKit::localized(QStringLiteral("无法打开服务协议")));
        return false;
    }
    pageOpener()(QUrl(url));
    return true;
}

void addHeader(QVBoxLayout* layout, QWidget* parent) {
    auto* icon = new FMImageView(parent);
    icon->setBackgroundColor(Qt::transparent);
    icon->setImageMode(FMImageView::AspectFit);
    icon->setImage(image(QStringLiteral("Icon_corner")));
    icon->setFixedSize(80, 80);
    layout->addSpacing(40);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto* name = new FMLabel(displayName(), parent);
    name->setAlignment(Qt::AlignCenter);
    name->setTextColor(accentColor());
    QFont f = name->font();
    f.setPointSizeF(15);
    f.setBold(true);
    name->setFont(f);
    layout->addSpacing(5);
    layout->addWidget(name);
    layout->addSpacing(25);
}

FMLabel* caption(const QString& key, QWidget* parent) {
    auto* label = new FMLabel(FMKit::localized(key), parent);
    label->setTextColor(textGrey());
    QFont f = label->font();
    f.setPointSizeF(13);
    label->setFont(f);
    return label;
}

QFrame* framedBox(QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("fmFramedBox"));
    frame->setFixedHeight(35);
    frame->setStyleSheet(QStringLiteral("QFrame#fmFramedBox { border: 1px solid rgb(230, 230, 230); border-radius: 5px; "
                                        "background: transparent; }"));
    return frame;
}

QPushButton* mainButton(const QString& key, QWidget* parent) {
    auto* button = new QPushButton(FMKit::localized(key), parent);
    button->setFixedHeight(40);
    button->setCursor(Qt::PointingHandCursor);
    QFont f = button->font();
    f.setPointSizeF(15);
    button->setFont(f);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 5px; color: white; "
                                         "background: rgb(72, 84, 223); }"));
    return button;
}

FMButton* returnButton(QWidget* parent) {
    auto* button = new FMButton(parent);
    button->setText(FMKit::localized(QStringLiteral("返回登录")));
    button->setImage(image(QStringLiteral("Arrow_Left_Gray")));
    button->setTextColor(QColor(160, 160, 160));
    QFont f = button->font();
    f.setPointSizeF(12);
    button->setFont(f);
    button->setImagetextSpace(0);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace FMSignInForm
