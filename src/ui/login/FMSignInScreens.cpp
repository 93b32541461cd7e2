/*
 * Registers three static factory hooks on the login controller, each building one companion screen
 * when it is called with a login controller. Because the hooks are static, one install() serves
 * whichever login controller is passed in later, and uninstall() puts null back into each of them.
 */
#include "ui/login/FMSignInScreens.h"

#include "ui/login/FMForgetPasswordViewController.h"
#include "ui/login/FMLoginQRCodeView.h"
#include "ui/login/FMLoginViewController.h"
#include "ui/login/FMRegisterViewController.h"

#include <QPointer>

namespace FMSignInScreens {

void install() {
    FMLoginViewController::setQRCodeViewFactory([](FMLoginViewController* login) -> QWidget* {
        auto* view = FMView::make<FMLoginQRCodeView>();
        // The view keeps this callback, so it holds the login screen weakly: once that screen is
        // destroyed the call does nothing.
        QPointer<FMLoginViewController> weak(login);
        view->showPasswordForm = [weak] {
            if (weak) weak->showPasswordForm();
        };
        return view;
    });
    FMLoginViewController::setRegisterControllerFactory([](FMLoginViewController* login) -> FMViewController* {
        auto* screen = new FMRegisterViewController;
        // With the login screen as receiver, Qt drops the connection when either side is
        // destroyed.
        QObject::connect(screen, &FMRegisterViewController::signedIn, login, &FMLoginViewController::didSignIn);
        return screen;
    });
    FMLoginViewController::setForgetPasswordControllerFactory(
        [](FMLoginViewController*) -> FMViewController* { return new FMForgetPasswordViewController; });
}

void uninstall() {
    FMLoginViewController::setQRCodeViewFactory(nullptr);
    FMLoginViewController::setRegisterControllerFactory(nullptr);
    FMLoginViewController::setForgetPasswordControllerFactory(nullptr);
}

} // namespace FMSignInScreens
