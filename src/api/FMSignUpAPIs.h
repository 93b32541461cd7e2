#pragma once

#include "api/FMAPIRequest.h"

// "user/bindInfoByPhone": may this phone number go on (registration: not
// taken yet; forgotten password: has an account)? Any accepted reply lets
// the SMS road go on; a refusal is shown by the common handling.
class FMCheckPhoneBindingAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMCheckPhoneBindingAPI)
    Q_PROPERTY(QString areaCode MEMBER areaCode)
    Q_PROPERTY(QString telephone MEMBER telephone)
public:
    QString areaCode; // without "+"
    QString telephone;

    QString apiUrl() const override { return QStringLiteral("user/bindInfoByPhone"); }
};

// GET "verify/smsCode": is this the SMS code the phone number was sent?
class FMCheckSmsCodeAPI : public FMAPIRequest {
    Q_GADGET
    FM_MODEL(FMCheckSmsCodeAPI)
    Q_PROPERTY(QString telephone MEMBER telephone)
    Q_PROPERTY(QString areaCode MEMBER areaCode)
    Q_PROPERTY(QString smsCode MEMBER smsCode)
    Q_PROPERTY(QString isRegister MEMBER isRegister)
    Q_PROPERTY(int delCode MEMBER delCode)
public:
    QString telephone;
    QString areaCode;
    QString smsCode;
    QString isRegister = QStringLiteral("1");
    int delCode = 0; // the server keeps the code for the registration that follows

    QString apiUrl() const override { return QStringLiteral("verify/smsCode"); }
    quint64 apiMethod() const override { return 0; }
};
