#pragma once

#include "ui/kit/FMView.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class FMLoginView;
class FMLoginAPI;

// The sign-in screen: root of the login stack in the 400x500 window. It shows
// the password form (FMLoginView) and, in the same place, a QR-code view that
// another screen provides; the form's corner button switches between them.
//
// signedIn(userId) is emitted once per successful sign-in, whatever the road:
// the password login here, the QR-code login (the login manager's
// loginSubject, heard here), or a registration that ends signed in (its
// screen calls didSignIn()). The application then starts the account session
// and shows the main window.
//
// Plug-in points for the screens built elsewhere (all optional; set before
// the view is first read, e.g. by the application's composition):
//   setQRCodeViewFactory   makes the QR-code view (a QWidget laid over the
//                          form, hidden until the corner button is pressed;
//                          it calls showPasswordForm() to switch back). Without
//                          one the corner button is hidden.
//   setRegisterControllerFactory, setForgetPasswordControllerFactory
//                          make the screen pushed on this stack by "立即注册"
//                          and "忘记密码?". Without one nothing is pushed.
class FMLoginViewController : public FMViewController {
    Q_OBJECT
public:
    using ViewFactory = std::function<QWidget*(FMLoginViewController* controller)>;
    using ControllerFactory = std::function<FMViewController*(FMLoginViewController* controller)>;

    explicit FMLoginViewController(QObject* parent = nullptr);
    ~FMLoginViewController() override;

    static void setQRCodeViewFactory(ViewFactory factory);
    static void setRegisterControllerFactory(ControllerFactory factory);
    static void setForgetPasswordControllerFactory(ControllerFactory factory);

    // The password form (made with the view).
    FMLoginView* mainView();
    // The QR-code view (made on first need), or null without a factory.
    QWidget* mainQRCodeView() const;
    bool isQRCodeViewShown() const;
    void showQRCodeView();
    void showPasswordForm();

    // The password login of the form: checks the input, waits for the client
    // configuration when it has not arrived, and never runs twice at once.
    void confirm();
    // The form's input check; a failed check shows its text and answers false.
    bool checkInput();
    // Whether a password login is running.
    bool isLoggingIn() const;

    // A sign-in that ended elsewhere (registration): emits signedIn once.
    void didSignIn(const QString& userId);
    // The QR-code road: applies a decrypted login reply as the session and
    // emits signedIn (what the login manager's loginSubject triggers).
    void didReceiveLoginReply(const QVariantMap& reply);

    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewDidDisappear() override;

Q_SIGNALS:
    void signedIn(const QString& userId);
    // The password login's account is known (its password checked) while
    // the rest of its handshake is still out.
    void accountKnown(const QString& userId);

protected:
    void viewInitSubViews() override;
    void bindActions() override;
    // First appearance: the configuration, a QR-code key, the area codes.
    void requestDataSource();

private:
    // The QR-code view from the factory, once, when the view is loaded.
    void makeQRCodeView();
    void login();
    void configurationArrived();
    void pushFromFactory(const ControllerFactory& factory);

    struct Private;
    std::unique_ptr<Private> d;
};
