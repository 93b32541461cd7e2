#pragma once

#include "ui/kit/FMView.h"
#include "ui/login/FMSignInForm.h"

#include <QPointer>
#include <QPushButton>

#include <functional>

class FMImageView;
class FMLabel;
class QLabel;

// The corner button that switches between the password form and the QR
// code: an accent triangle over its top-right half with a small icon on it.
class FMQRCodeButton : public QPushButton {
    Q_OBJECT
public:
    explicit FMQRCodeButton(QWidget* parent = nullptr);
    FMImageView* iconImgView() const { return m_icon; }
    void setImage(const QPixmap& image);
    // The filled triangle: top-left, top-right, bottom-right corners.
    static QPolygonF triangle(const QSizeF& size);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    FMImageView* m_icon = nullptr;
};

// The QR-code login view, laid over the password form in the login screen.
// It shows each new QR text of the login manager as a 500-px code; while it
// is shown the manager polls the key every second, and a confirmed scan runs
// the automatic login (whose reply the login screen turns into the signed-in
// session). `showPasswordForm` switches back to the form.
class FMLoginQRCodeView : public FMSignInFormView {
    Q_OBJECT
public:
    explicit FMLoginQRCodeView(QWidget* parent = nullptr);

    FMQRCodeButton* pwdLoginButton = nullptr;
    QWidget* qrCodeBackView = nullptr;
    FMImageView* qrCodeImgView = nullptr;
    QLabel* qrCodeLabel = nullptr;

    std::function<void()> showPasswordForm;

    // The size the QR picture is made at.
    static constexpr double kQRCodeSize = 500;
    // A new QR text: its picture replaces the old one (a text that makes no
    // code leaves the old picture); the poll restarts when the view is shown.
    void showQRText(const QVariant& text);
    // A confirmed scan: the login values are applied and the automatic login runs.
    void scanConfirmed(const QVariant& loginData);
    // The label's text: "请使用<name>手机版\n扫描二维码", the name part in the accent colour.
    static QString labelText(QString* namePart = nullptr);
    // Seconds before a key is asked for again after a reply without a usable one.
    static constexpr double kKeyRetryDelay = 2.0;

protected:
    QWidget* makeCornerButton() override;
    void addBelowRows(QVBoxLayout* column) override;
    void bindActions() override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    FMKit::Delay m_retry;
};
