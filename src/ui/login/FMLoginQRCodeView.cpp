#include "ui/login/FMLoginQRCodeView.h"

#include "session/FMLoginManager.h"
#include "ui/kit/FMImageView.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMQRCodeUnit.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMTheme.h"
#include "ui/login/FMSignInForm.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <QPainter>
#include <QShowEvent>
#include <QHideEvent>

// --- Corner button ------------------------------------------------------------------

FMQRCodeButton::FMQRCodeButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setText(QString());
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    m_icon = new FMImageView(this);
    m_icon->setBackgroundColor(Qt::transparent);
    m_icon->setImageMode(FMImageView::AspectFit);
    m_icon->setImage(FMSignInForm::image(QStringLiteral("login_qrcode_login")));
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FMQRCodeButton::setImage(const QPixmap& image) { m_icon->setImage(image); }

QPolygonF FMQRCodeButton::triangle(const QSizeF& size) {
    return QPolygonF({QPointF(0, 0), QPointF(size.width(), 0), QPointF(size.width(), size.height())});
}

void FMQRCodeButton::resizeEvent(QResizeEvent* e) {
    QPushButton::resizeEvent(e);
    // The top-right quarter, 3 points in from the centre lines.
    const double w = width() / 2.0 - 10, h = height() / 2.0 - 10;
    m_icon->setGeometry(QRectF(width() / 2.0 + 3, height() / 2.0 - 3 - h, w, h).toRect());
}

void FMQRCodeButton::paintEvent(QPaintEvent* e) {
    QPushButton::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(FMSignInForm::accentColor());
    p.drawPolygon(triangle(size()));
}

// --- QR view ----------------------------------------------------------------------

namespace {

// The code's frame: takes the room the layout gives and draws a square border
// centred in it, as large as fits; the code inside is fitted 10 in.
class QRFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        const int side = std::min(width(), height());
        QPainter p(this);
        p.setPen(QPen(FMTheme::color(FMTheme::Color::AccentSoft), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF((width() - side) / 2.0 + 0.5, (height() - side) / 2.0 + 0.5, side - 1, side - 1));
    }
};

} // namespace

// No fields: the code and its line fill the form under the header.
FMLoginQRCodeView::FMLoginQRCodeView(QWidget* parent)
    : FMSignInFormView({.bottomMargin = 30, .endStretch = false}, parent) {}

QString FMLoginQRCodeView::labelText(QString* namePart) {
    QString name = FMKit::localized(QStringLiteral("%@手机版"));
    name.replace(QStringLiteral("%@"), FMSignInForm::displayName());
    // The key's line break may be kept as the two characters "\\n" or as a real one.
    const QString escaped = QStringLiteral("请使用%@\\n扫描二维码");
    QString text = FMKit::localized(escaped);
    if (text == escaped) {
        QString real = escaped;
        real.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        text = FMKit::localized(real);
    }
    text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("%@"), name);
    if (namePart) *namePart = name;
    return text;
}

QWidget* FMLoginQRCodeView::makeCornerButton() {
    pwdLoginButton = new FMQRCodeButton(this);
    pwdLoginButton->setImage(FMSignInForm::image(QStringLiteral("login_pwd_login")));
    pwdLoginButton->setFixedSize(50, 50);
    pwdLoginButton->setAccessibleName(FMKit::localized(QStringLiteral("密码登录")));
    return pwdLoginButton;
}

void FMLoginQRCodeView::addBelowRows(QVBoxLayout* column) {
    qrCodeBackView = new QRFrame(this);
    qrCodeBackView->setMinimumSize(120, 120);
    auto* inside = new QVBoxLayout(qrCodeBackView);
    inside->setContentsMargins(10, 10, 10, 10);
    qrCodeImgView = new FMImageView(qrCodeBackView);
    qrCodeImgView->setBackgroundColor(Qt::transparent);
    qrCodeImgView->setImageMode(FMImageView::AspectFit);
    inside->addWidget(qrCodeImgView);
    column->addWidget(qrCodeBackView, 1);
    // Plain text with one coloured part: built from escaped pieces, so the
    // display name is never read as markup.
    QString name;
    const QString text = labelText(&name);
    const qsizetype at = text.indexOf(name);
    auto esc = [](const QString& s) { return s.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")); };
    const QString html = at < 0 ? esc(text)
                                : esc(text.left(at)) + QStringLiteral("<span style=\"color:%1\">").arg(FMSignInForm::accentColor().name()) +
                                      esc(name) + QStringLiteral("</span>") + esc(text.mid(at + name.size()));
    qrCodeLabel = new QLabel(this);
    qrCodeLabel->setTextFormat(Qt::RichText);
    qrCodeLabel->setText(html);
    qrCodeLabel->setAlignment(Qt::AlignCenter);
    QPalette labelPalette = qrCodeLabel->palette();
    labelPalette.setColor(QPalette::WindowText, FMTheme::color(FMTheme::Color::SecondaryText));
    qrCodeLabel->setPalette(labelPalette);
    qrCodeLabel->setFont(FMTheme::font(FMTheme::Font::Body));
    qrCodeLabel->setMinimumHeight(qrCodeLabel->sizeHint().height());
    column->addSpacing(20);
    column->addWidget(qrCodeLabel);
}

void FMLoginQRCodeView::bindActions() {
    FMView::bindActions();
    connect(pwdLoginButton, &QPushButton::clicked, this, [this] {
        FMLoginManager::sharedManager()->stopCheckQRCodeLoginStatus();
        if (showPasswordForm) showPasswordForm();
    });
    auto manager = FMLoginManager::sharedManager();
    manager->getQRCodeKeySubject().subscribe(this, [this](const QVariant& text) { showQRText(text); });
    manager->checkQRCodeLoginStatusSubject().subscribe(this, [this](const QVariant& data) { scanConfirmed(data); });
}

void FMLoginQRCodeView::showQRText(const QVariant& text) {
    auto manager = FMLoginManager::sharedManager();
    if (manager->qrCodeKey.isEmpty()) {
        // The server gave no usable key: a code of it could never be
        // confirmed. Show none and ask for a new key a little later.
        qrCodeImgView->setImage(QPixmap());
        QPointer<FMLoginQRCodeView> weak(this);
        m_retry.start(kKeyRetryDelay, [weak] {
            if (weak) FMLoginManager::sharedManager()->getQRCodeKey();
        });
        return;
    }
    m_retry.cancel();
    if (text.typeId() == QMetaType::QString) {
        const QImage image = FMQRCodeUnit::createQRCodeImage(text.toString(), kQRCodeSize);
        if (!image.isNull()) qrCodeImgView->setImage(QPixmap::fromImage(image));
    }
    // A key that replaces an expired one is polled at once while the code shows.
    if (isVisible()) manager->startCheckQRCodeLoginStatus();
}

void FMLoginQRCodeView::scanConfirmed(const QVariant& loginData) {
    if (loginData.typeId() != QMetaType::QVariantMap) return;
    const QVariantMap data = loginData.toMap();
    FMLoginManager::sharedManager()->applyLoginReply(data);
    const QVariant token = data.value(QStringLiteral("loginToken"));
    const QVariant key = data.value(QStringLiteral("loginKey"));
    FMLoginManager::sharedManager()->autoLoginWithUser(token.typeId() == QMetaType::QString ? token.toString() : QString(),
                                                       key.typeId() == QMetaType::QString ? key.toString() : QString());
}

void FMLoginQRCodeView::showEvent(QShowEvent* e) {
    FMView::showEvent(e);
    if (e->spontaneous()) return; // the window coming back, not the view being switched to
    FMLoginManager::sharedManager()->startCheckQRCodeLoginStatus();
}

void FMLoginQRCodeView::hideEvent(QHideEvent* e) {
    FMView::hideEvent(e);
    if (e->spontaneous()) return; // the window minimised, not the view switched away
    FMLoginManager::sharedManager()->stopCheckQRCodeLoginStatus();
}
