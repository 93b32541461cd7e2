#pragma once

#include "ui/kit/FMKit.h"

#include <QObject>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <memory>

class FMComboBox;
class FMTextField;
class FMViewController;
class FMCheckPhoneBindingAPI;

// The SMS-code button with its 60-second countdown:
//   idle     "获取验证码", enabled, accent colour
//   counting "60S" .. "1S", disabled, grey (one step a second)
//   stopped  "重新验证", enabled, accent colour
class FMSmsCodeButton : public QPushButton {
    Q_OBJECT
public:
    explicit FMSmsCodeButton(QWidget* parent = nullptr);

    static constexpr int kCountdown = 60;
    qint64 timeCount = 0;

    void startCountdown();
    void stopCountdown();
    void resetCountdown();
    bool isCounting() const { return m_timer && m_timer->isValid(); }
    void setTitleColor(const QColor& color);

private:
    void showCount();
    std::shared_ptr<JXTimerSource::Timer> m_timer;
};

// The road to an SMS code shared by the registration and forgotten-password
// screens: the phone check, the server's binding check (one at a time), the
// slider captcha, the SMS request and the countdown; the field edits (phone
// and code trimmed of non-digits at their ends; a phone edit empties the code
// and resets the countdown). Lives as long as its screen.
class FMSmsRoad : public QObject {
    Q_OBJECT
public:
    FMSmsRoad(FMViewController* screen, FMComboBox* areaBox, FMTextField* phoneField, FMTextField* codeField,
              FMSmsCodeButton* codeButton, bool recheckPhoneAfterBinding);
    ~FMSmsRoad() override;

    QString areaCode() const;
    QString phone() const;
    // The phone check with its message; false stops the caller.
    bool checkInputMobile() const;
    // "获取验证码" pressed.
    void requestCode();
    bool isCheckingBinding() const { return m_checking; }
    // The captcha's answer: the countdown is reset, then the SMS is asked for.
    void captchaSolved(const QString& verification);

    // Fills the area-code box: "+<prefix>" rows, "+86" selected when present.
    static void fillAreaCodes(FMComboBox* box);

private:
    void pushCaptcha();
    void smsSent();

    QPointer<FMViewController> m_screen;
    QPointer<FMComboBox> m_areaBox;
    QPointer<FMTextField> m_phone;
    QPointer<FMTextField> m_code;
    QPointer<FMSmsCodeButton> m_button;
    bool m_recheck = false;
    bool m_checking = false;
    bool m_awaitingSms = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
