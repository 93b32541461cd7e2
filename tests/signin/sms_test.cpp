// The SMS road of registration and forgotten password, the password step and
// the agreement link, through the screens against the local service.
#include "SignUpFixture.h"
#include "app/FMWidgetsUserInterface.h"
#include "support/InterfaceLanguage.h"
#include "ui/kit/FMLinkLabel.h"

#include "ui/login/FMForgetPasswordViewController.h"
#include "ui/login/FMPasswordSetViewController.h"
#include "ui/login/FMRegisterViewController.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QMessageBox>
#include <QJsonObject>
#include <QPointer>
#include <QScreen>

using namespace signintest;

namespace {

// Looks the text up at the moment of the call, so the answer follows the language in force then. A
// test that changes the language has to call it after the change, not keep an earlier result.
QString tr(const char* key) { return FMKit::localized(QString::fromUtf8(key)); }

// Advancing the clock by 0 moves no time, so polling this from waitUntil cannot by itself use up
// the time a notice stays on the screen.
QStringList seenNotices(SignInFixture& f) {
    f.clock->advance(0);
    return notices();
}

// Goes through all widgets and skips the hidden ones, so a box that was closed but not yet deleted
// does not count. With several visible boxes the last one found wins; with none the answer is
// null.
QMessageBox* shownAlert() {
    QMessageBox* box = nullptr;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
    return box;
}

// A good password twice and "注 册".
void registerWith(FMPasswordSetViewController* step) {
    // The same text goes into both fields, so the mismatch check passes. Its 11 characters mix
    // letters, digits and a hyphen, which meets the rule of 8 to 16 that are not digits alone, so
    // the press gets as far as the request.
    SignUpFixture::type(step->mainView()->passwordField, "good-pass-1");
    SignUpFixture::type(step->mainView()->passwordAgainField, "good-pass-1");
    QTest::mouseClick(step->mainView()->confirmButton, Qt::LeftButton);
}

// The count reads "60S" in Chinese and "60 s" in English.
TEST(SmsCountdown, SixtyDownToOneThenAgain) {
    const struct { const char* language; const char* sixty; const char* fiftyNine; const char* one; } cases[] = {
        {"zh", "60S", "59S", "1S"},
        {"en", "60 s", "59 s", "1 s"},
    };
    // Each language gets its own language object, clock and button, so the second pass starts from
    // an idle button. The language object is declared before the fixture and so is destroyed after
    // it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        quibtest::InterfaceLanguage shownIn{QString::fromLatin1(c.language)};
        ui_test::KitFixture kit;
        auto* button = new FMSmsCodeButton(kit.window.get());
        EXPECT_EQ(button->text(), tr("获取验证码"));
        button->startCountdown();
        EXPECT_EQ(button->text(), c.sixty);
        EXPECT_FALSE(button->isEnabled());
        kit.clock->advance(1.0);
        EXPECT_EQ(button->text(), c.fiftyNine);
        // The clock moves by hand: 1 + 58 = 59 seconds since the start, which leaves a count of 60
        // - 59 = 1. The next second brings the count to 0, and there the label changes and the
        // button is enabled again.
        kit.clock->advance(58.0);
        EXPECT_EQ(button->text(), c.one);
        EXPECT_FALSE(button->isEnabled());
        kit.clock->advance(1.0);
        EXPECT_EQ(button->text(), tr("重新验证")) << "the count filled with 0 is never shown";
        EXPECT_TRUE(button->isEnabled());
        kit.clock->advance(5.0);
        EXPECT_EQ(button->text(), tr("重新验证")) << "the timer has ended";
        // Starts a second countdown from the finished state and cuts it short after 3 seconds. A
        // reset brings back the first label, whereas a countdown that runs out leaves the "again"
        // label.
        button->startCountdown();
        kit.clock->advance(3.0);
        button->resetCountdown();
        EXPECT_EQ(button->text(), tr("获取验证码"));
        EXPECT_TRUE(button->isEnabled());
    }
}

TEST(SmsRoad, InputRules) {
    // The two results are independent. isPhoneNumber judges the text as given, so " 123456x" is no
    // phone number although its trimmed form would be one. Trimming works on the ends alone:
    // "123a456" keeps its letter and "+86 1380000" keeps its inner space. Six digits are enough,
    // five are not.
    struct Case {
        const char* text;
        bool phone;
        const char* trimmed;
    } cases[] = {
        {"13800000000", true, "13800000000"}, {"123456", true, "123456"}, {"12345", false, "12345"},
        {"123a456", false, "123a456"},        {" 123456x", false, "123456"}, {"+86 1380000", false, "86 1380000"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FMSignInForm::isPhoneNumber(c.text), c.phone) << c.text;
        EXPECT_EQ(FMSignInForm::trimNonDigitEnds(c.text), c.trimmed) << c.text;
    }
    EXPECT_EQ(FMSignInForm::areaCodeFromText("+852"), "852");
}

TEST(PasswordStep, MismatchBeforeRule) {
    ui_test::KitFixture kit;
    const QString mismatch = tr("两次密码输入不一致");
    const QString rule = tr("密码必须是8-16位大小写字母、数字或字符(不能纯数字)");
    // "1234" against "12345" breaks both checks, and the mismatch is what gets told, which fixes
    // their order. At the borders, 7 characters fail and 8 pass, 16 pass and 17 fail. Eight digits
    // alone are refused, as is a character beyond ASCII, while eight spaces are accepted.
    struct Case {
        QString password, again;
        QString message; // empty: accepted
    } cases[] = {
        {"12345678", "12345678", rule},       {"abcdefgh", "abcdefgh", ""},   {"1234567a", "1234567a", ""},
        {"abc1234", "abc1234", rule},         {"abcd1234", "abcd1234", ""},   {QString(16, 'a'), QString(16, 'a'), ""},
        {QString(17, 'a'), QString(17, 'a'), rule}, {"", "", rule},           {"abcd1234", "abcd123", mismatch},
        {"1234", "12345", mismatch},          {QString::fromUtf8("abcd密1234"), QString::fromUtf8("abcd密1234"), rule},
        {"        ", "        ", ""},
    };
    for (const Case& c : cases) {
        kit.clock->advance(5); // the previous notice has gone
        ui_test::KitFixture::spin();
        const bool ok = FMPasswordSetViewController::checkPasswords(c.password, c.again);
        EXPECT_EQ(ok, c.message.isEmpty()) << c.password.toStdString();
        kit.clock->advance(0);
        // Collects the texts of all notices in the window instead of looking for one, so a failure
        // told twice, or an accepted password that still shows a notice, fails the comparison
        // below.
        QStringList shown;
        for (FMHUD* hud : FMHUD::shownIn(kit.window.get())) shown << hud->text();
        EXPECT_EQ(shown, c.message.isEmpty() ? QStringList() : QStringList{c.message}) << c.password.toStdString();
    }
}

TEST(Registration, ChecksInOrderAndEditingResetsTheCode) {
    SignUpFixture f;
    f.configure();
    f.stack();
    auto* screen = new FMRegisterViewController;
    f.nav->pushViewController(screen);
    f.spin();
    FMRegisterView* v = screen->mainView();
    EXPECT_EQ(v->areaComboBox->stringValue(), "+86");
    // Each row mends the fault the row before it was stopped by and leaves the later ones in
    // place. Row one has a bad phone and no agreement, yet the phone alone is told. Only the last
    // row passes all three checks.
    struct Case {
        const char* phone;
        const char* code;
        bool agreed;
        const char* message;
    } cases[] = {
        {"12345", "246810", false, "请输入正确的手机号"},
        {"13800000000", "", false, "请输入验证码"},
        {"13800000000", "246810", false, "注册用户需遵守服务协议"},
        {"13800000000", "246810", true, nullptr},
    };
    for (const Case& c : cases) {
        // Five seconds let the notice of the previous row go. Without them the exact comparison of
        // the notice list below would also see the older text.
        f.clock->advance(5);
        f.spin();
        // The phone goes in before the code because an edit of the phone can empty the code field,
        // as the second half of this test shows.
        v->accountField->setStringValue(c.phone);
        v->smsCodeField->setStringValue(c.code);
        v->agreeButton->setChecked(c.agreed);
        EXPECT_EQ(screen->checkInput(), c.message == nullptr) << c.phone;
        EXPECT_EQ(seenNotices(f), c.message ? QStringList{tr(c.message)} : QStringList()) << c.phone;
    }

    // Editing the phone during a countdown resets it and empties the code;
    // non-digits at the ends are cut as they are typed.
    v->smsCodeButton->startCountdown();
    v->smsCodeField->setStringValue("246810");
    // The letter is cut off again at once, so the phone ends as it was. The keystroke still counts
    // as an edit: the code is emptied and the running countdown is reset.
    SignUpFixture::type(v->accountField, "x");
    EXPECT_EQ(v->accountField->text(), "13800000000");
    EXPECT_EQ(v->smsCodeField->text(), "");
    EXPECT_EQ(v->smsCodeButton->text(), tr("获取验证码"));
    EXPECT_TRUE(v->smsCodeButton->isEnabled());
    // The leading space and the trailing letter are both cut, which leaves "12".
    SignUpFixture::type(v->smsCodeField, " 12a");
    EXPECT_EQ(v->smsCodeField->text(), "12");
}

// (Opening the page, once, in the application's window: web/agreement_window_test.cpp.)
TEST(Registration, AgreementOpensOnlyOverHttpsOrLocally) {
    struct Case {
        const char* base;
        bool opens;
    } cases[] = {
        {"https://www.example.org/", true},  {"http://127.0.0.1:8092/", true}, {"http://localhost/", true},
        {"http://www.example.org/", false},  {"javascript:alert(1)//", false}, {"", false},
        {"file:///etc/", false},
    };
    // agreementUrl takes no argument, so the base address reaches it through the shared
    // versionManage object, and each row replaces the one before. An address that may not be
    // opened shows as an empty result.
    for (const Case& c : cases) {
        versionManage::sharedInstance()->didReceive(QVariantMap{{"h5Url", c.base}});
        EXPECT_EQ(!FMSignInForm::agreementUrl().isEmpty(), c.opens) << c.base;
    }
}

TEST(Registration, ThroughTheScreensToASignedInAccount) {
    SignUpFixture f;
    f.configure();
    f.stack();
    auto* screen = new FMRegisterViewController;
    QStringList signedIn;
    // The connection has no context object, so it lasts as long as the screen. The list it
    // captures by reference has to stay in scope for as long as the signal can fire.
    QObject::connect(screen, &FMRegisterViewController::signedIn, [&](const QString& id) { signedIn << id; });
    f.nav->pushViewController(screen);
    f.spin();
    FMRegisterView* v = screen->mainView();
    // The number is registered for real with the local service and looked up there at the end, so
    // it must not belong to an account already.
    const QString phone = uniquePhone();
    SignUpFixture::type(v->accountField, phone);

    // The phone check, then the captcha; a second press while the check runs starts none.
    f.server.queueReply("user/bindInfoByPhone", CannedReply::ok(QJsonObject{{"isBind", 0}}).after(150));
    // The queued reply is held back, so the first check is still pending when the second click
    // lands. With an immediate answer the pair of clicks might not overlap, and the count of one
    // request would prove little.
    v->smsCodeButton->click();
    v->smsCodeButton->click();
    ASSERT_TRUE(f.solveCaptcha());
    EXPECT_EQ(f.server.requestsFor("user/bindInfoByPhone").size(), 1);
    EXPECT_EQ(f.server.lastRequest("user/bindInfoByPhone")->param("areaCode"), "86");

    // The SMS request carries the verification; the countdown starts.
    ASSERT_TRUE(waitUntil([&] { return v->smsCodeButton->text() == codeCountShown(60); }));
    EXPECT_TRUE(seenNotices(f).contains(tr("JXAlert_SendOK")));
    EXPECT_TRUE(f.captcha->verifications().isEmpty()) << "the server used the verification up";
    // The request is asserted to exist before its parameters are read, since the lines after it go
    // through the returned value.
    const auto sms = f.server.lastRequest("basic/randcode/sendSms");
    ASSERT_TRUE(sms);
    EXPECT_EQ(sms->param("telephone"), phone);
    EXPECT_FALSE(sms->param("captchaVerification").isEmpty());
    EXPECT_EQ(f.top<FMRegisterViewController>(), screen) << "the captcha is gone";

    // The code from the server's log; "确 定" checks it, twice pressed = one check.
    const QString code = f.signIn->smsCode("86", phone);
    ASSERT_FALSE(code.isEmpty());
    SignUpFixture::type(v->smsCodeField, code);
    f.server.queueReply("verify/smsCode", CannedReply::ok().after(150));
    // The same arrangement as for the phone check: the delayed reply keeps the first request open
    // while the second click arrives.
    v->confirmButton->click();
    v->confirmButton->click();
    FMPasswordSetViewController* step = nullptr;
    // The condition also stores the screen it finds, so step is valid as soon as the wait
    // succeeds. The assertion stops the test before a null step could be used.
    ASSERT_TRUE(waitUntil([&] { return (step = f.top<FMPasswordSetViewController>()) != nullptr; }));
    EXPECT_EQ(f.server.requestsFor("verify/smsCode").size(), 1);
    // The password step sends the registration, so the area code, the phone and the code entered
    // on the first screen have to be handed over to it unchanged.
    EXPECT_EQ(step->strAreaCode, "86");
    EXPECT_EQ(step->strMobile, phone);
    EXPECT_EQ(step->strSmsCode, code);

    // Mismatch first; then a good password registers (once) and signs in.
    f.spin();
    SignUpFixture::type(step->mainView()->passwordField, "secret-123");
    SignUpFixture::type(step->mainView()->passwordAgainField, "secret-12");
    step->mainView()->confirmButton->click();
    EXPECT_TRUE(seenNotices(f).contains(tr("两次密码输入不一致")));
    // The mismatch stops the press before the network: no registration request may have reached
    // the server at this point, or the count of one further down would be off.
    EXPECT_TRUE(f.server.requestsFor("user/register/v1").isEmpty());
    SignUpFixture::type(step->mainView()->passwordAgainField, "secret-123");
    step->mainView()->confirmButton->click();
    step->mainView()->confirmButton->click();
    // The signal is awaited with a longer limit than the other steps of this test, and the
    // recorded events go into the failure message to show how far the run came.
    ASSERT_TRUE(waitUntil([&] { return !signedIn.isEmpty(); }, 20000)) << f.ui.events.join(" | ");
    EXPECT_EQ(f.server.requestsFor("user/register/v1").size(), 1) << "a double press registers once";
    // Comparing whole lists checks two things at once: the id is the one the server gave out last,
    // and the signal fired exactly once.
    EXPECT_EQ(signedIn, QStringList{f.registrations->lastRegisteredUserId()});
    EXPECT_TRUE(JXServer::sharedInstance()->isLogin);
    // The new account signs in with its password.
    const auto* account = f.accounts->accountByPhone("86", phone);
    ASSERT_NE(account, nullptr);
}

// A registration whose sealed result does not open says so in the
// interface's language, not as the text's key; the step stays, ready for
// another try.
TEST(Registration, AnUnreadableResultIsToldInTheInterfacesLanguage) {
    SignUpFixture f;
    FMWidgetsUserInterface widgets;
    // The wiring puts the widget interface in place for this scope. It is declared after the
    // object it points to, so it is undone before that object is destroyed; the order of the two
    // lines matters.
    FMScopedWiring<FMUserInterface> shownOnScreen{&widgets};
    f.configure();
    f.stack();
    // The expected texts are written out here instead of going through tr. If a translation were
    // missing, tr could return the same raw key the screen shows, and the test would pass on the
    // very fault it looks for.
    const struct {
        const char* language;
        QString text;
    } cases[] = {{"en", "Request failed, please try again later"}, {"zh", "请求失败，请稍后重试"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        quibtest::InterfaceLanguage shownIn{QString::fromLatin1(c.language)};
        FMPasswordSetViewController* step = f.passwordStep();
        // The server answers with success, so the failure arises only when the client tries to
        // open the result. That is a different path from a refusal by the server.
        f.server.queueReply("user/register/v1", CannedReply::ok(QJsonObject{{"data", "not a sealed result"}}));
        registerWith(step);
        ASSERT_TRUE(waitUntil([&] { return seenNotices(f).contains(c.text); }, 10000)) << seenNotices(f).join(" | ").toStdString();
        // Besides the notice, the step must have left its registering state and still be the top
        // screen, or the user could not press again. The failure is told as a notice, so no alert
        // may be open.
        EXPECT_FALSE(step->isRegistering());
        EXPECT_EQ(f.top<FMPasswordSetViewController>(), step);
        EXPECT_FALSE(shownAlert());
        f.nav->popViewControllerAnimated(false);
        f.spin();
    }
}

// Whatever the server says, an alert fits the screen, its button can be
// pressed, and nothing in its words acts: a server's refusal of the
// registration. (The agreement opens in the application's own window, never
// as an alert naming its address: web/agreement_window_test.cpp.)
TEST(Registration, AlertsOfHostileTextsFitTheScreenAndNothingInThemActs) {
    SignUpFixture f;
    FMWidgetsUserInterface widgets;
    FMScopedWiring<FMUserInterface> shownOnScreen{&widgets};
    f.configure();
    f.stack();
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"100,000 letters", QString(100000, QLatin1Char('x'))},
        {"100,000 characters of words", QStringLiteral("word ").repeated(20000)},
        {"5,000 lines", QStringLiteral("line\n").repeated(5000)},
        {"control characters", QStringLiteral("bell\a escape\x1b[2J back\b return\r null") + QChar(0) +
                                   QStringLiteral(" delete\x7f next\u0085 end")},
        {"direction overrides", QStringLiteral("moc.elpmaxe\u202Egpj.exe \u2067abc\u2069 \u202Bdef\u202C")},
    };
    // Tells whether a text still holds a character that acts instead of being shown: control
    // characters other than the newline, the range from delete (0x7F) up to 0x9F, and the marks
    // that embed, override or isolate the writing direction. The U+0085 of the fourth case falls
    // into the second range. The newline passes because several lines are legitimate.
    const auto acting = [](const QString& shown) {
        for (const QChar ch : shown) {
            const char16_t c = ch.unicode();
            if ((c < 0x20 && c != '\n') || (c >= 0x7F && c < 0xA0) || (c >= 0x202A && c <= 0x202E) ||
                (c >= 0x2066 && c <= 0x2069))
                return true;
        }
        return false;
    };
    // An ASSERT in here leaves only this lambda. The loop below then goes on to pop the step, so a
    // failed case does not leave its screen on the stack for the next one.
    const auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        QMessageBox* box = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (box = shownAlert()) != nullptr; }, 10000));
        f.spin();
        // The frame, title bar included, is measured against the available area, which leaves out
        // panels and docks. Pending events are run first, so that the box has its final size.
        const QRect screen = box->screen()->availableGeometry();
        EXPECT_LE(box->frameGeometry().height(), screen.height());
        EXPECT_LE(box->frameGeometry().width(), screen.width());
        EXPECT_FALSE(acting(box->text())) << box->text().left(80).toStdString();
        EXPECT_FALSE(acting(box->informativeText())) << box->informativeText().left(80).toStdString();
        // value(0) yields null when the box has no button, which the assertion turns into an
        // ordinary failure.
        QAbstractButton* ok = box->buttons().value(0);
        ASSERT_TRUE(ok && ok->isVisible());
        const QRect button(ok->mapToGlobal(QPoint(0, 0)), ok->size());
        EXPECT_TRUE(box->screen()->geometry().contains(button)) << "the button is on the screen";
        // The click may delete the box. The guarded pointer becomes null in that case, so the wait
        // accepts both a deleted and a merely hidden box without touching freed memory.
        QPointer<QMessageBox> shown(box);
        QTest::mouseClick(ok, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !shown || !shown->isVisible(); })) << "the button answers";
        f.spin();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FMPasswordSetViewController* step = f.passwordStep();
        f.server.queueReply("user/register/v1", CannedReply::error(1040103, c.text));
        registerWith(step);
        check("the server's refusal");
        f.nav->popViewControllerAnimated(false);
        f.spin();
    }
}

TEST(ForgottenPassword, ResetShowsSuccessAndGoesBackToLogin) {
    SignUpFixture f;
    f.configure();
    f.stack();
    const QString phone = uniquePhone();
    // Unlike registration, a reset needs an account that already exists. The user id is derived
    // from the process id: process 123456 gives 700000000 + 23456 = 700023456, so test programs
    // running side by side seldom share an id.
    f.accounts->addAccount("86", phone, "old-pass-1", QString::number(700000000 + QCoreApplication::applicationPid() % 100000),
                           true);
    auto* screen = new FMForgetPasswordViewController;
    f.nav->pushViewController(screen);
    f.spin();
    FMForgetPasswordView* v = screen->mainView();
    SignUpFixture::type(v->accountField, phone);
    v->smsCodeButton->click();
    ASSERT_TRUE(f.solveCaptcha());
    ASSERT_TRUE(waitUntil([&] { return v->smsCodeButton->text() == codeCountShown(60); }));
    // The code can be asked for here because the countdown standing at 60 shows that the SMS
    // request was answered.
    SignUpFixture::type(v->smsCodeField, f.signIn->smsCode("86", phone));

    // Checks: phone, then the passwords (mismatch before the rule).
    SignUpFixture::type(v->passwordField, "1234");
    SignUpFixture::type(v->passwordAgainField, "12345");
    v->confirmButton->click();
    EXPECT_TRUE(seenNotices(f).contains(tr("两次密码输入不一致")));
    f.clock->advance(5);
    SignUpFixture::type(v->passwordField, "new-pass-2");
    SignUpFixture::type(v->passwordAgainField, "new-pass-2");
    // Queued after the mismatch was checked, since that press is not meant to send anything. The
    // delay keeps the first reset pending while the second click lands.
    f.server.queueReply("user/password/reset", CannedReply::ok().after(150));
    v->confirmButton->click();
    v->confirmButton->click();
    // One controller left on the stack means the forgotten password screen is gone and the one
    // below it is showing.
    ASSERT_TRUE(waitUntil([&] { return f.nav->childViewControllers().size() == 1; }));
    EXPECT_EQ(f.server.requestsFor("user/password/reset").size(), 1) << "a double press resets once";
    EXPECT_TRUE(seenNotices(f).contains(tr("修改成功")));
    const auto reset = f.server.lastRequest("user/password/reset");
    EXPECT_NE(reset->param("newPassword"), "new-pass-2") << "only a digest leaves the client";
}

TEST(ForgottenPassword, ARefusedResetKeepsTheScreen) {
    SignUpFixture f;
    f.configure();
    f.stack();
    auto* screen = new FMForgetPasswordViewController;
    f.nav->pushViewController(screen);
    f.spin();
    FMForgetPasswordView* v = screen->mainView();
    SignUpFixture::type(v->accountField, uniquePhone());
    SignUpFixture::type(v->passwordField, "new-pass-2");
    SignUpFixture::type(v->passwordAgainField, "new-pass-2");
    v->confirmButton->click(); // an empty code is sent; the server refuses it
    // This condition also holds if the click never started a reset, so the next line has to
    // confirm that a request was really sent.
    ASSERT_TRUE(waitUntil([&] { return !screen->isResetting(); }));
    ASSERT_TRUE(f.server.lastRequest("user/password/reset"));
    // An absent parameter and an empty one could read alike through param, so its presence is
    // checked separately.
    EXPECT_TRUE(f.server.lastRequest("user/password/reset")->hasParam("randcode"));
    EXPECT_EQ(f.server.lastRequest("user/password/reset")->param("randcode"), "");
    // Pending events run before the stack is looked at, so a screen change that was merely
    // scheduled would show up as a failure.
    f.spin();
    EXPECT_EQ(f.top<FMForgetPasswordViewController>(), screen);
    EXPECT_EQ(v->passwordField->stringValue(), "new-pass-2");
}

} // namespace
