#pragma once

#include "ui/kit/FMView.h"
#include "ui/login/FMSignInForm.h"

class FMButton;
class FMLinkLabel;
class FMSecureTextField;
class QCheckBox;
class QPushButton;

// The password step's form: the password twice, the agreement line,
// "注 册" and "返回登录".
class FMPasswordSetView : public FMSignInFormView {
    Q_OBJECT
public:
    explicit FMPasswordSetView(QWidget* parent = nullptr);
};

// The last step of registering: a password that meets the rule makes the
// account, which is then signed in (signedIn(userId)).
class FMPasswordSetViewController : public FMViewController {
    Q_OBJECT
public:
    explicit FMPasswordSetViewController(QObject* parent = nullptr);
    ~FMPasswordSetViewController() override;

    QString strAreaCode; // without "+"
    QString strMobile;
    QString strSmsCode;

    FMPasswordSetView* mainView();

    // The mismatch first, then the rule; a failure shows its message.
    static bool checkPasswords(const QString& password, const QString& again);
    bool regularPwd();
    // "注 册"; stays busy until the registration has ended.
    void confirm();
    bool isRegistering() const { return m_registering; }

    void viewWillAppear() override;

Q_SIGNALS:
    void signedIn(const QString& userId);

protected:
    void viewInitSubViews() override;
    void bindActions() override;

private:
    FMPasswordSetView* m_view = nullptr;
    bool m_registering = false;
};
