/*
 * Shows the QR code of one user or group in a frameless window that can be used again for the next
 * one. setUser() is the way in: it makes sure the widgets exist, stores the user and the kind,
 * sets the title, and passes the composed text on to be drawn. The drawing step reads the stored
 * user and kind to find the avatar, so both must be set before it runs.
 */
#include "ui/settings/FMUserQRCodeWindow.h"

#include "foundation/versionManage.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMImageView.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMQRCodeUnit.h"
#include "ui/kit/FMTheme.h"
#include "ui/kit/ProfilePhotoView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

FMUserQRCodeWindow::FMUserQRCodeWindow(QWidget* parent) : FMWindow(parent) {
    m_background = QColor(248, 248, 248);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    isCloseInResignKey = true;
    // Kept by its opener for the next user.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The minimum equals the opening size, so the window can grow but not shrink below it.
    setMinimumSize(kWidth, kHeight);
    resize(kWidth, kHeight);
}

void FMUserQRCodeWindow::initSubViews() {
    FMWindow::initSubViews();
    // The title line 15 from the top and left, the close button 15 from the
    // top and right; the code 40 below the title and 40 from the other edges.
    auto* grid = new QGridLayout(contentView());
    // The grid adds no margins or spacing of its own, so the distances come only from the two rows
    // placed in it.
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(15, 15, 15, 0);
    top->setSpacing(15);
    nickLabel = new QLabel;
    nickLabel->setTextFormat(Qt::PlainText);
    nickLabel->setFont(FMTheme::fontOfSize(16, true));
    QPalette p = nickLabel->palette();
    p.setColor(QPalette::WindowText, QColor(40, 40, 40));
    nickLabel->setPalette(p);
    top->addWidget(nickLabel, 1);
    closeButton = new FMButton;
    const QPixmap close = FMKit::namedImage(QStringLiteral("button_close"));
    // Without artwork the button still shows what it does.
    if (close.isNull()) closeButton->setText(QStringLiteral("×"));
    else closeButton->setImage(close);
    closeButton->setImageSize(QSizeF(15, 15));
    closeButton->setFixedSize(15, 15);
    closeButton->setAccessibleName(FMKit::localized(QStringLiteral("关闭")));
    top->addWidget(closeButton, 0, Qt::AlignRight | Qt::AlignTop);
    grid->addLayout(top, 0, 0);
    auto* code = new QHBoxLayout;
    // At the smallest width this leaves 400 - 2 * 40 = 320 across for the code.
    code->setContentsMargins(kCodeInset, kCodeInset, kCodeInset, kCodeInset);
    qrCodeImgView = new FMImageView;
    qrCodeImgView->setImageMode(2);
    qrCodeImgView->setBackgroundColor(Qt::white);
    qrCodeImgView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    code->addWidget(qrCodeImgView);
    grid->addLayout(code, 1, 0);
    // Extra height goes to the code's row, while the title line keeps its own.
    grid->setRowStretch(1, 1);
}

void FMUserQRCodeWindow::bindActions() {
    FMWindow::bindActions();
    QPointer<FMUserQRCodeWindow> self(this);
    connect(closeButton, &QAbstractButton::clicked, this, [self] {
        if (self) self->closeWindow();
    });
}

// For a website W, a group with room id 12 gives "W?action=group&chatId=12", and a user with
// account 34 gives "W?action=user&chatId=34". A non-empty roomId alone decides which form is used.
QString FMUserQRCodeWindow::codeText(const QString& website, const FMUserModel& user) {
    QString text = website + QStringLiteral("?action=");
    if (isGroup(user)) text += QStringLiteral("group&chatId=") + user.roomId;
    else text += QStringLiteral("user&chatId=") + user.account;
    return text;
}

void FMUserQRCodeWindow::setUser(const FMUserModel& user) {
    // Comes first because the label and the image view used below are null until initSubViews()
    // has run.
    setUp();
    m_user = user;
    m_type = isGroup(user) ? GroupCode : UserCode;
    nickLabel->setText(FMKit::localized(m_type == GroupCode ? QStringLiteral("群二维码") : QStringLiteral("二维码")));
    setQrCodeURL(codeText(versionManage::sharedInstance()->website(), user));
}

void FMUserQRCodeWindow::setQrCodeURL(const QString& url) {
    m_url = url;
    // The avatar only when it is cached: no download starts here.
    const QPixmap avatar = ProfilePhotoView::imageCacheWithUserId(m_user.userId, m_type == GroupCode);
    // Without a cached avatar the logo stays a null image and its size is passed as 0, so the code
    // is drawn plain.
    const QImage logo = avatar.isNull() ? QImage() : avatar.toImage();
    const QImage image =
        FMQRCodeUnit::createQRCodeImage(url, kCodeSize, std::nullopt, logo, logo.isNull() ? 0 : kLogoSize);
    if (image.isNull()) return;
    m_image = image;
    m_hasLogo = !logo.isNull();
    qrCodeImgView->setImage(QPixmap::fromImage(image));
}
