// Every sign-in screen as a user gets it, in the 400x500 login window: each
// is reached the way a user reaches it, everything it shows lies inside the
// window, texts keep the height they need, and input boxes are wide enough to
// type into. With QUIB_SCREENSHOT_DIR set, each screen is also saved there as
// a picture (scripts/screenshots.sh runs this under a virtual display).
#include "SignUpFixture.h"

#include "ui/kit/FMButton.h"
#include "ui/kit/FMComboBox.h"
#include "ui/kit/FMSecureTextField.h"
#include "ui/kit/FMLinkLabel.h"
#include "ui/login/FMForgetPasswordViewController.h"
#include "ui/login/FMLoginQRCodeView.h"
#include "ui/login/FMLoginView.h"
#include "ui/login/FMLoginViewController.h"
#include "ui/login/FMPasswordSetViewController.h"
#include "ui/login/FMRegisterViewController.h"
#include "ui/login/FMSignInForm.h"
#include "ui/login/FMSignInScreens.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QTest>

using namespace signintest;

namespace {

constexpr int kMinBoxWidth = 200;
constexpr int kMinCodeBoxWidth = 100;

// What a user would see wrong on the shown screen, one line per fault.
QStringList layoutFaults(QWidget* window) {
    QStringList faults;
    const QRect inside = window->rect();
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->size().isEmpty()) continue;
        const QString name = QString::fromLatin1(w->metaObject()->className()) +
                             (qobject_cast<QLabel*>(w) ? " \"" + qobject_cast<QLabel*>(w)->text() + "\"" : QString()) +
                             (qobject_cast<QAbstractButton*>(w) ? " \"" + qobject_cast<QAbstractButton*>(w)->text() + "\""
                                                                : QString());
        const QRect at(w->mapTo(window, QPoint(0, 0)), w->size());
        if (!inside.contains(at)) faults << name + " outside the window";
        // A layout given less than it needs lays its items over each other.
        if (QLayout* layout = w->layout()) {
            const QSize needed = layout->minimumSize();
            if (needed.height() > w->height() || needed.width() > w->width())
                faults << name + " needs " + QString::number(needed.width()) + "x" + QString::number(needed.height()) +
                              ", has " + QString::number(w->width()) + "x" + QString::number(w->height());
        }
        auto* label = qobject_cast<QLabel*>(w);
        if (label && !label->text().isEmpty() && !label->wordWrap() &&
            w->height() < label->fontMetrics().height())
            faults << name + " cut to " + QString::number(w->height()) + " px high";
        // Phone and password boxes hold long texts; a code box six digits.
        const bool longText = w->findChild<FMComboBox*>() || w->findChild<FMSecureTextField*>();
        const bool codeField = !longText && !w->findChild<FMSmsCodeButton*>();
        if (dynamic_cast<FMSignInForm::Box*>(w) &&
            w->width() < (longText ? kMinBoxWidth : codeField ? kMinCodeBoxWidth : 0))
            faults << name + " only " + QString::number(w->width()) + " px wide";
    }
    return faults;
}

void shoot(QWidget* window, const QString& name) {
    const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    window->grab().save(QDir(dir).filePath(name + ".png"));
}

struct Screens : SignUpFixture {
    FMLoginViewController* login = nullptr;

    Screens() {
        configure();
        FMSignInScreens::install();
        login = new FMLoginViewController;
        stack(login);
        spin();
    }
    ~Screens() { FMSignInScreens::uninstall(); }

    // The shown screen: checked, and saved when asked.
    void check(const QString& name) {
        spin();
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(layoutFaults(window.get()), QStringList());
        shoot(window.get(), name);
    }
};

} // namespace

TEST(SignInScreens, EveryScreenFitsTheLoginWindow) {
    Screens f;
    ASSERT_TRUE(waitUntil([] { return !FMLoginManager::sharedManager()->qrCodeKey.isEmpty(); }));
    f.check("login");

    f.login->showQRCodeView();
    auto* qr = qobject_cast<FMLoginQRCodeView*>(f.login->mainQRCodeView());
    ASSERT_NE(qr, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !qr->qrCodeImgView->image().isNull(); }));
    f.check("login-qr");
    f.login->showPasswordForm();

    f.login->mainView()->registerButton->click();
    FMRegisterViewController* reg = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (reg = f.top<FMRegisterViewController>()) != nullptr; }));
    f.check("register");

    const QString phone = uniquePhone();
    SignUpFixture::type(reg->mainView()->accountField, phone);
    reg->mainView()->smsCodeButton->click();
    FMImageCaptchaViewController* captchaScreen = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        captchaScreen = f.top<FMImageCaptchaViewController>();
        return captchaScreen && SignInFixture::puzzleShown(captchaScreen);
    }));
    f.check("captcha");
    ASSERT_TRUE(f.solveCaptcha());
    ASSERT_TRUE(waitUntil([&] { return reg->mainView()->smsCodeButton->text() == codeCountShown(60); }));
    f.check("register-code-sent");

    SignUpFixture::type(reg->mainView()->smsCodeField, f.signIn->smsCode("86", phone));
    reg->mainView()->confirmButton->click();
    FMPasswordSetViewController* step = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (step = f.top<FMPasswordSetViewController>()) != nullptr; }));
    f.check("password-set");

    QTest::mouseClick(step->mainView()->returnButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return f.top<FMLoginViewController>() != nullptr; }));
    f.spin();
    f.login->mainView()->forgetButton->click();
    ASSERT_TRUE(waitUntil([&] { return f.top<FMForgetPasswordViewController>() != nullptr; }));
    f.check("forgot-password");
}

// A sentence made of two pieces reads with a space between words, and
// without one where either side is Chinese.
TEST(SignInScreens, SentencePiecesAreJoinedWithASpaceOnlyBetweenWords) {
    const struct {
        QString first, second, joined;
    } cases[] = {
        {"Not registered yet?", "Register now", "Not registered yet? Register now"},
        {"I accept", "the quib terms", "I accept the quib terms"},
        {"还没有注册？", "立即注册", "还没有注册？立即注册"},
        {"我同意并遵守", "《quib服务协议》", "我同意并遵守《quib服务协议》"},
        {"I accept ", "the terms", "I accept the terms"},
        {"Agree", "", "Agree"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.joined.toStdString());
        EXPECT_EQ(FMSignInForm::joined(c.first, c.second), c.joined);
    }
}

// The password step's agreement tick counts: unticked, nothing is registered.
TEST(SignInScreens, ThePasswordStepRegistersOnlyWithTheAgreementTicked) {
    Screens f;
    auto* step = new FMPasswordSetViewController;
    step->strAreaCode = "86";
    step->strMobile = uniquePhone();
    step->strSmsCode = "123456";
    f.nav->pushViewController(step, false);
    ASSERT_TRUE(waitUntil([&] { return f.top<FMPasswordSetViewController>() == step; }));
    f.spin();
    step->mainView()->passwordField->setStringValue("good-pass-1");
    step->mainView()->passwordAgainField->setStringValue("good-pass-1");
    step->mainView()->agreeButton->click();
    ASSERT_FALSE(step->mainView()->agreeButton->isChecked());
    step->mainView()->confirmButton->click();
    f.clock->advance(0);
    EXPECT_EQ(notices(), QStringList{FMKit::localized("注册用户需遵守服务协议")});
    ASSERT_TRUE(quibtest::waitSettled());
    EXPECT_TRUE(f.server.requestsFor("user/register/v1").isEmpty());
}
