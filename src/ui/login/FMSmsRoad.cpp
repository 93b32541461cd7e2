/*
 * Takes a phone number from the form's fields to a requested SMS code and then counts down on the
 * button. Control runs through requestCode(), the binding check's completion, pushCaptcha(),
 * captchaSolved() and, once the login manager reports a sent code, smsSent(). m_checking admits
 * one binding check at a time, and m_awaitingSms ties the shared manager's report to a request
 * made here. The completion callbacks test a weak pointer to m_alive before they touch the object,
 * and the timer holds the button through a QPointer.
 */
#include "ui/login/FMSmsRoad.h"

#include "api/FMSignUpAPIs.h"
#include "foundation/FMCountryManager.h"
#include "session/FMLoginManager.h"
#include "ui/kit/FMComboBox.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMTheme.h"
#include "ui/login/FMImageCaptchaViewController.h"
#include "ui/login/FMSignInForm.h"

// --- Button -----------------------------------------------------------------------

FMSmsCodeButton::FMSmsCodeButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFont(FMTheme::font(FMTheme::Font::Body));
    resetCountdown();
}

void FMSmsCodeButton::setTitleColor(const QColor& color) {
    setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }")
                      .arg(color.name()));
}

void FMSmsCodeButton::showCount() {
    // The placeholder is replaced as plain text, so a translation must keep "%zd" for the number
    // to appear.
    QString title = FMKit::localized(QStringLiteral("%zdS"));
    title.replace(QStringLiteral("%zd"), QString::number(timeCount));
    setText(title);
}

void FMSmsCodeButton::startCountdown() {
    // A restart ends the running timer first; otherwise two timers would both lower timeCount and
    // the countdown would run twice as fast.
    if (m_timer) m_timer->invalidate();
    timeCount = kCountdown;
    setEnabled(false);
    setTitleColor(FMTheme::color(FMTheme::Color::SecondaryText));
    showCount();
    // The repeating timer may fire after the button is gone, so it sees the button only through a
    // QPointer.
    QPointer<FMSmsCodeButton> weak(this);
    m_timer = FMKit::clock().schedule(1.0, true, [weak] {
        if (!weak) return;
        --weak->timeCount;
        // The last step goes straight to the stopped state: "0S" is never shown.
        if (weak->timeCount <= 0) weak->stopCountdown();
        else weak->showCount();
    });
}

void FMSmsCodeButton::stopCountdown() {
    if (m_timer) m_timer->invalidate();
    m_timer.reset();
    setEnabled(true);
    setTitleColor(FMSignInForm::accentColor());
    setText(FMKit::localized(QStringLiteral("重新验证")));
}

// Differs from stopCountdown() only in the title: this one offers a first request, the other a
// repeated one. timeCount keeps its last value, so isCounting() is what tells whether a countdown
// runs.
void FMSmsCodeButton::resetCountdown() {
    if (m_timer) m_timer->invalidate();
    m_timer.reset();
    setEnabled(true);
    setTitleColor(FMSignInForm::accentColor());
    setText(FMKit::localized(QStringLiteral("获取验证码")));
}

// --- Road -------------------------------------------------------------------------

FMSmsRoad::FMSmsRoad(FMViewController* screen, FMComboBox* areaBox, FMTextField* phoneField, FMTextField* codeField,
                     FMSmsCodeButton* codeButton, bool recheckPhoneAfterBinding)
    : QObject(screen), m_screen(screen), m_areaBox(areaBox), m_phone(phoneField), m_code(codeField),
      m_button(codeButton), m_recheck(recheckPhoneAfterBinding) {
    phoneField->textDidChangeSubject().subscribe(this, [this](const QString& v) {
        const QString trimmed = FMSignInForm::trimNonDigitEnds(v);
        // Written back only when something was cut: "a138 00-" becomes "138 00". Trimming that
        // result again changes nothing, so a repeated notification would not write a second time.
        if (trimmed != m_phone->text()) m_phone->setStringValue(trimmed);
        // A code belongs to the number it was sent to, so an edited number voids both the typed
        // code and the countdown.
        m_code->setStringValue(QString());
        m_button->resetCountdown();
    });
    codeField->textDidChangeSubject().subscribe(this, [this](const QString& v) {
        const QString trimmed = FMSignInForm::trimNonDigitEnds(v);
        if (trimmed != m_code->text()) m_code->setStringValue(trimmed);
    });
    connect(codeButton, &QPushButton::clicked, this, &FMSmsRoad::requestCode);
    auto manager = FMLoginManager::sharedManager();
    // Only an SMS this screen asked for starts its countdown.
    manager->sendSMSCodeSubject().subscribe(this, [this](const QVariant&) { smsSent(); });
    // A failed send ends the wait, so a later success reported for someone else's request starts
    // no countdown here.
    manager->sendSMSCodeErrorSubject().subscribe(this, [this](const FMError&) { m_awaitingSms = false; });
}

FMSmsRoad::~FMSmsRoad() = default;

QString FMSmsRoad::areaCode() const { return m_areaBox ? FMSignInForm::areaCodeFromText(m_areaBox->stringValue()) : QString(); }
QString FMSmsRoad::phone() const { return m_phone ? m_phone->text() : QString(); }

bool FMSmsRoad::checkInputMobile() const {
    if (FMSignInForm::isPhoneNumber(phone())) return true;
    FMHUD::showError(FMKit::localized(QStringLiteral("请输入正确的手机号")));
    return false;
}

void FMSmsRoad::fillAreaCodes(FMComboBox* box) {
    QStringList items;
    // The first row stays selected when no prefix equals "86"; if several do, the last one wins.
    qint64 selected = 0;
    const auto countries = FMCountryManager::getCountryList();
    for (qsizetype i = 0; i < countries.size(); ++i) {
        items << QStringLiteral("+") + countries.at(i)->prefix;
        if (countries.at(i)->prefix == QLatin1String("86")) selected = i;
    }
    box->setDataSource(items);
    box->setSelectIndex(selected);
}

void FMSmsRoad::requestCode() {
    if (!checkInputMobile()) return;
    // One binding check at a time: presses while it runs start none.
    if (m_checking) return;
    // Set before the request starts and cleared first thing in the completion, on success and
    // failure alike, so that a refusal leaves the button usable.
    m_checking = true;
    auto api = std::make_shared<FMCheckPhoneBindingAPI>();
    api->areaCode = areaCode();
    api->telephone = phone();
    std::weak_ptr<int> alive = m_alive;
    api->completion = [this, alive](const FMAPIResult& result) {
        if (alive.expired()) return;
        m_checking = false;
        if (!result.isSuccess()) return; // the common handling showed a refusal
        // The number may have been edited while the check ran; checkInputMobile() reads the field
        // anew.
        if (m_recheck && !checkInputMobile()) return;
        pushCaptcha();
    };
    api->request()();
}

void FMSmsRoad::pushCaptcha() {
    if (!m_screen) return;
    FMNavigationController* nav = m_screen->navigationController();
    if (!nav) return;
    auto* captcha = new FMImageCaptchaViewController;
    std::weak_ptr<int> alive = m_alive;
    captcha->completeBlock = [this, alive](const QString& verification) {
        if (!alive.expired()) captchaSolved(verification);
    };
    nav->pushViewController(captcha, true);
}

void FMSmsRoad::captchaSolved(const QString& verification) {
    // Done before the answer is looked at, so even an empty verification leaves the button idle
    // and ready for another try.
    if (m_button) m_button->resetCountdown();
    if (verification.isEmpty()) {
        FMHUD::showError(FMKit::localized(QStringLiteral("JX_PleaseEnterThe")) +
                         FMKit::localized(QStringLiteral("JX_GraphicCode")));
        return;
    }
    m_awaitingSms = true;
    FMLoginManager::sharedManager()->sendSMS(phone(), areaCode(), verification);
}

void FMSmsRoad::smsSent() {
    // The subject belongs to the shared manager, so reports of other sends also arrive here;
    // clearing the flag lets one request start one countdown.
    if (!m_awaitingSms) return;
    m_awaitingSms = false;
    FMHUD::showSuccess(FMKit::localized(QStringLiteral("JXAlert_SendOK")));
    if (m_button) m_button->startCountdown();
    if (m_code) m_code->setFocus();
}
