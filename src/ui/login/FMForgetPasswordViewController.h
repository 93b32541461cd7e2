#pragma once

#include "ui/kit/FMView.h"
#include "ui/login/FMSignInForm.h"

#include <QPointer>

class FMButton;
class FMComboBox;
class FMSecureTextField;
class FMSmsCodeButton;
class FMSmsRoad;
class FMTextField;
class QPushButton;

// The forgotten-password form: account, SMS code with its button, the new
// password twice (captions beside their boxes), "确 定" and "返回登录".
class FMForgetPasswordView : public FMSignInFormView {
    Q_OBJECT
public:
    explicit FMForgetPasswordView(QWidget* parent = nullptr);
};

// Sets a new password for the account of a phone number: SMS code (after the
// server's phone check and the slider captcha), the new password twice; a
// reset shows "修改成功" and returns to the login screen.
class FMForgetPasswordViewController : public FMViewController {
    Q_OBJECT
public:
    explicit FMForgetPasswordViewController(QObject* parent = nullptr);
    ~FMForgetPasswordViewController() override;

    FMForgetPasswordView* mainView();
    FMSmsRoad* road() const;

    bool checkInputMobile();
    bool checkInputPwd();
    bool checkInput();
    // "确 定"; stays busy until the reset has ended.
    void confirm();
    bool isResetting() const { return m_resetting; }

    void viewWillAppear() override;

protected:
    void viewInitSubViews() override;
    void bindActions() override;
    void requestDataSource();

private:
    FMForgetPasswordView* m_view = nullptr;
    QPointer<FMSmsRoad> m_road;
    bool m_resetting = false;
};
