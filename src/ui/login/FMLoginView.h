#pragma once

#include "ui/kit/FMView.h"
#include "ui/login/FMSignInForm.h"

class FMComboBox;
class FMImageView;
class FMLabel;
class FMSecureTextField;
class FMTextField;
class QAbstractButton;
class QPushButton;
class QToolButton;

// The password form of the sign-in screen, 400 points wide: icon, name,
// area code + phone number, password, "忘记密码?", the login button and the
// registration link. Editing the phone number trims non-digits at its ends
// and empties the password; Return moves from the phone to the password and
// logs in from the password (returnFromPassword).
class FMLoginView : public FMSignInFormView {
    Q_OBJECT
public:
    explicit FMLoginView(QWidget* parent = nullptr);

    QToolButton* qrCodeButton = nullptr;
    FMLabel* accountLabel = nullptr;
    QWidget* accountBackView = nullptr;
    FMLabel* passwordLabel = nullptr;
    QWidget* passwordFieldBackView = nullptr;
    QPushButton* forgetButton = nullptr;
    FMLabel* registerLabel = nullptr;
    QPushButton* registerButton = nullptr;

    // The account text with every character other than 0-9 removed at its
    // beginning and its end (characters between digits stay).
    static QString trimmedAccount(const QString& text);

Q_SIGNALS:
    // Return in the password field (while it hides the password).
    void returnFromPassword();

protected:
    void initSubViews() override;
    void bindActions() override;
    QWidget* makeCornerButton() override;
    void addBelowRows(QVBoxLayout* column) override;
    void addBelowConfirm(QVBoxLayout* column) override;
};
