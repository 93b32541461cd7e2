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
#include <QPushButton>
#include <QHostAddress>
#include <QUrl>
#include <QVBoxLayout>

namespace FMSignInForm {

void fillContent(FMViewController* controller, QWidget* view) {
    QWidget* content = controller->baseView()->contentView();
    auto* layout = qobject_cast<QVBoxLayout*>(content->layout());
    if (!layout) {
        layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    controller->baseView()->addSubview(view);
    layout->addWidget(view);
}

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
    icon->setImage(FMKit::namedImage(QStringLiteral("Icon_corner")));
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
    button->setImage(FMKit::namedImage(QStringLiteral("Arrow_Left_Gray")));
    button->setTextColor(QColor(160, 160, 160));
    QFont f = button->font();
    f.setPointSizeF(12);
    button->setFont(f);
    button->setImagetextSpace(0);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace FMSignInForm
