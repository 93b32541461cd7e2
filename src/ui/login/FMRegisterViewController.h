#pragma once

#include "ui/kit/FMView.h"
#include "ui/login/FMSignInForm.h"

#include <QPointer>

class FMButton;
class FMComboBox;
class FMLinkLabel;
class FMSmsCodeButton;
class FMSmsRoad;
class FMTextField;
class QCheckBox;
class QPushButton;

// The registration form: area code and phone, SMS code with its button, the
// agreement line, "确 定" and "返回登录".
class FMRegisterView : public FMSignInFormView {
    Q_OBJECT
public:
    explicit FMRegisterView(QWidget* parent = nullptr);
};

// The first step of a new account: phone, SMS code (after the server's phone
// check and the slider captcha), agreement; an accepted code opens the
// password step. signedIn(userId) when the account has been made and signed in.
class FMRegisterViewController : public FMViewController {
    Q_OBJECT
public:
    explicit FMRegisterViewController(QObject* parent = nullptr);
    ~FMRegisterViewController() override;

    FMRegisterView* mainView();
    FMSmsRoad* road() const;

    bool checkInputMobile();
    // Phone, then code, then agreement; the first failure shows its message.
    bool checkInput();
    // "确 定": the code is checked by the server, then the password step opens.
    void confirm();
    bool isConfirming() const { return m_confirming; }
    // The agreement link: at once when the configuration is here, else after it.
    void protocolClicked();

    void viewWillAppear() override;

Q_SIGNALS:
    void signedIn(const QString& userId);

protected:
    void viewInitSubViews() override;
    void bindActions() override;
    void requestDataSource();

private:
    FMRegisterView* m_view = nullptr;
    QPointer<FMSmsRoad> m_road;
    bool m_confirming = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
