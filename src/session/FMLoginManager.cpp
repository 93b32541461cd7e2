/*
 * Turns calls from the account screens into API requests and publishes the outcomes on subjects.
 * Request callbacks hold the manager weakly, so a late reply finds either a live manager or
 * nothing to do. The QR login is the stateful part: a key is fetched, retried on failure with
 * growing waits, shown as a text, and then checked by a repeating timer until the server confirms
 * it. The current key ties these together, since it is emptied during a fetch, which idles the
 * poll, and status replies for an earlier key are dropped. The key retry and the poll share one
 * clock but are started and stopped separately.
 */
#include "session/FMLoginManager.h"

#include "api/FMAPICommand.h"
#include "api/FMAPIRequest.h"
#include "api/FMLoginAPI.h"
#include "foundation/FMLog.h"
#include "foundation/FMString.h"
#include "foundation/FMUserInterface.h"
#include "foundation/versionManage.h"
#include "http/FMRequestSigning.h"
#include "http/JXConnection.h"
#include "http/JXServer.h"
#include "http/JXSessionSecrets.h"
#include "storage/FMAccountProfile.h"
#include "foundation/JXTimerSource.h"
#include "session/FMLoginModel.h"
#include "session/JXLoginServer.h"
#include "storage/JXUserObject.h"
#include "foundation/FMDispatch.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace {

const QString kConfig = QStringLiteral("config");
const QString kQRKey = QStringLiteral("getQRCodeKey");
const QString kQRCheck = QStringLiteral("qrCodeLoginCheck");
const QString kAutoLogin = QStringLiteral("user/login/auto/v1");

// Status-check codes of the QR-code login.
constexpr qint32 kQRWaiting = 1040307;
constexpr qint32 kQRScanned = 1040308;
constexpr qint32 kQRConfirmed = 1040309;
constexpr qint32 kQRExpired = 1040310;

// A failed request's error as the screens read it: a reply's code and
// message (none for a reply that is no envelope), or the transport error.
FMError replyError(const QString& action, const FMAPIResult& result) {
    if (result.error.isTransportLevel()) return result.error;
    const QVariantMap reply = result.error.userInfo.toMap();
    return FMError::server(action, JXServer::resultCodeValue(reply.value(QStringLiteral("resultCode"))),
                           FMRequestSigning::valueText(reply.value(QStringLiteral("resultMsg"))), reply);
}

// A GET whose parameters go signed in the query; an error reply is reported.
void signedGet(const QString& path, const QVariantMap& params, FMAPIRequest::Completion done) {
    // Builds the request and runs it at once: request() gives back a callable, and the second pair
    // of parentheses calls it. The completion gets the raw result, so a caller that needs the
    // error must handle it there.
    auto endpoint = std::make_shared<FMAPICommandRequest>();
    endpoint->path = path;
    endpoint->get = true;
    endpoint->signsQuery = true;
    endpoint->input = params;
    endpoint->completion = std::move(done);
    endpoint->request()();
}

} // namespace

struct FMLoginManager::Private {
    JXLoginServer loginServer;
    FMSubject requestConfig, login, autoLogin, logout, checkMobile, sendSMS, registerReply, qrKey, qrStatus;
    FMSubjectT<FMError> requestConfigError, loginError, sendSMSError;
    std::shared_ptr<JXTimerSource> clock;
    std::shared_ptr<JXTimerSource::Timer> poll;
    // One status check at a time: a slow server must not pile checks up,
    // each of which could hand over the same confirmation.
    bool qrCheckInFlight = false;
    // A tick that found a check out: the next check goes as soon as it ends.
    bool qrTickMissed = false;
    // A QR-code key request that failed is asked again, each wait twice the
    // last (up to a limit), until a key arrives or someone is signed in.
    std::shared_ptr<JXTimerSource::Timer> qrKeyRetry;
    // Outlives cancelQRKeyRetry() on purpose: every retry passes through getQRCodeKey(), which
    // cancels first, and clearing the delay there would hold each wait at the first step. Zero
    // means that the next failure starts from the first delay.
    double qrKeyRetryDelay = 0;

    void cancelQRKeyRetry() {
        if (qrKeyRetry) qrKeyRetry->invalidate();
        qrKeyRetry.reset();
    }

    // The shared clock is fetched on first use, so a clock given to setClock() beforehand is the
    // one used, and setting null falls back to the shared one.
    JXTimerSource& timers() {
        if (!clock) clock = JXTimerSource::shared();
        return *clock;
    }
};

FMLoginManager::FMLoginManager() : d(std::make_unique<Private>()) {}

// The clock is shared and may outlive the manager, so both timers are invalidated here instead of
// being left to tick on it.
FMLoginManager::~FMLoginManager() {
    if (d->poll) d->poll->invalidate();
    d->cancelQRKeyRetry();
}

bool FMLoginManager::isRegularPassword(const QString& password) {
    // 8 to 16 characters, not digits only, and no CJK ideograph.
    if (password.size() < kPasswordMinLength || password.size() > kPasswordMaxLength) return false;
    // The lookaheads need a letter, a character that is neither letter nor digit, or a digit along
    // with a later non-digit; the final class then has to cover the whole text without an
    // ideograph. So "12345678" fails, while "1234567a" and "abcdefgh" pass. With the dot matching
    // line breaks too, a line break does not cut the lookaheads short.
    static const QRegularExpression rule(QStringLiteral(
        "\\A(?:(((?=.*[\\d])(?=.+\\D)|(?=.*[a-zA-Z])|(?=.*[a-zA-Z])(?=.*[^a-zA-Z])|(?=.*[^0-9a-zA-Z]))[^\\x{4E00}-\\x{9FA5}]+))\\z"),
        QRegularExpression::DotMatchesEverythingOption);
    return rule.match(password).hasMatch();
}

bool FMLoginManager::isCheckingQRCodeLoginStatus() const { return d->poll && d->poll->isValid(); }

// Changes state as well as answering, so call it exactly once for each reply. With the poll
// stopped it leaves the flags alone. Otherwise the check slot is freed before the keys are
// compared, because a reply for a replaced key must still let the next check go out.
bool FMLoginManager::isCurrentQRCheck(const QString& key) {
    if (!isCheckingQRCodeLoginStatus()) return false;
    d->qrCheckInFlight = false;
    if (d->qrTickMissed) {
        // After this reply has been dealt with (it may end the poll).
        FMWeakRef<FMLoginManager> self(this);
        FMDispatch::mainAsync([self] {
            if (FMLoginManager* m = self.get()) m->checkQRCodeNow();
        });
    }
    return key == qrCodeKey;
}

// --- Requests ----------------------------------------------------------------------

void FMLoginManager::requestConfig() {
    FMUI::get().hudShowLoading();
    FMWeakRef<FMLoginManager> self(this);
    JXServer::sharedInstance()->getSetting(JXServer::quiet([self](const FMAPIResult& result) {
        FMUI::get().hudHideLoading(); // counted: only what showed it hides it
        if (FMLoginManager* m = self.get()) m->configArrived(result);
    }));
}

void FMLoginManager::configArrived(const FMAPIResult& result) {
    if (result.isSuccess()) {
        const QVariantMap data = result.data.toMap();
        // The configuration is stored and the flag set before the subject fires, so subscribers
        // can already read both.
        versionManage::sharedInstance()->didReceive(data);
        isRequestConfig = true;
        requestConfigSubject().sendNext(data);
        return;
    }
    isRequestConfig = false;
    requestConfigErrorSubject().sendNext(replyError(kConfig, result));
}

void FMLoginManager::loginWithUser(const std::shared_ptr<FMUserModel>& user) {
    if (!user) return;
    // The password handshake is the endpoint's; its result goes out here.
    auto api = std::make_shared<FMLoginAPI>();
    api->areaCode = user->areaCode;
    api->telephone = user->telephone;
    api->password = user->password;
    FMWeakRef<FMLoginManager> self(this);
    api->completion = [self](const FMAPIResult& result) {
        // A refused request ends silently here: neither loginSubject nor loginErrorSubject is sent
        // on.
        if (!self || result.error.kind == FMError::Kind::Refused) return;
        if (result.isSuccess()) {
            self->loginSubject().sendNext(result.data);
        } else if (result.error.isTransportLevel()) {
            self->loginErrorSubject().sendNext(result.error);
        } else {
            const QVariant reply = result.error.userInfo.toMap();
            const QVariantMap r = reply.toMap();
            self->loginErrorSubject().sendNext(FMError::server(QStringLiteral("user/login/v1"),
                                                               JXServer::resultCodeValue(r.value("resultCode")),
                                                               FMRequestSigning::valueText(r.value("resultMsg")), reply));
        }
    };
    // Set before the request starts, so the password is already held when the reply is handled.
    JXServer::sharedInstance()->setTemporaryPWD(user->password);
    api->request()();
}

void FMLoginManager::autoLoginWithUser(const QString& loginToken, const QString& loginKey) {
    // Session secrets, not plain user defaults.
    JXSessionSecrets::setValue(QString::fromLatin1(JXSessionSecrets::kLoginToken), loginToken);
    JXSessionSecrets::setValue(QString::fromLatin1(JXSessionSecrets::kLoginKey), loginKey);
    FMUI::get().hudShowLoading();
    FMWeakRef<FMLoginManager> self(this);
    // The call is given only the callback, so the token and the key have to be stored before it.
    d->loginServer.autoLogin([self](const FMAPIResult& result) {
        // Hidden before the manager is looked up, so the overlay also goes away when the manager
        // no longer exists.
        FMUI::get().hudHideLoading();
        if (FMLoginManager* m = self.get()) m->handshakeArrived(result);
    });
}

void FMLoginManager::checkMobileIsBinded(const QString& areaCode, const QString& mobile) {
    FMWeakRef<FMLoginManager> self(this);
    signedGet(QStringLiteral("user/bindInfoByPhone"), {{"areaCode", areaCode}, {"telephone", mobile}},
              [self](const FMAPIResult& result) {
                  // A failure sends nothing on the subject; a subscriber must not wait for an
                  // answer in that case.
                  if (self && result.isSuccess()) self->checkMobileIsBindedSubject().sendNext(QVariant());
              });
}

void FMLoginManager::sendSMS(const QString& telephone, const QString& areaCode, const QString& imgCode) {
    FMWeakRef<FMLoginManager> self(this);
    signedGet(QStringLiteral("basic/randcode/sendSms"),
              {{"areaCode", areaCode},
               {"telephone", telephone},
               {"captchaVerification", imgCode},
               {"version", QStringLiteral("1")},
               {"salt", FMAPIRequest::getSalt()}},
              [self](const FMAPIResult& result) {
                  if (!self) return;
                  if (result.isSuccess()) self->sendSMSCodeSubject().sendNext(QVariant());
                  else self->sendSMSCodeErrorSubject().sendNext(result.error);
              });
}

void FMLoginManager::registerWithUser(const std::shared_ptr<FMUserModel>& user) {
    if (!user) return;
    FMUI::get().hudShowLoading();
    FMWeakRef<FMLoginManager> self(this);
    d->loginServer.registerUserV1(user, QString(), 0, 0, false, QString(), user->password,
                                  [self](const FMAPIResult& result) {
                                      FMUI::get().hudHideLoading();
                                      FMLoginManager* m = self.get();
                                      if (m && result.isSuccess()) m->registerSubject().sendNext(result.data);
                                  });
}

void FMLoginManager::holdTypedPassword(const QString& password) { JXServer::sharedInstance()->setTemporaryPWD(password); }

void FMLoginManager::applyLoginReply(const QVariantMap& reply) { JXServer::sharedInstance()->doLoginOK(reply, nullptr); }

QString FMLoginManager::signedInUserId() const {
    return FMAccountProfile::current()->userId;
}

// Clears the signed-in flag, the access token held by the HTTP session and the stored session
// token together, so that none of them still suggests a signed-in account. The login token and
// login key kept by autoLoginWithUser() are not touched.
void FMLoginManager::abandonSignIn() {
    const auto server = JXServer::sharedInstance();
    server->isLogin = false;
    server->setAccessToken(QString());
    JXSessionSecrets::remove(QString::fromLatin1(JXSessionSecrets::kToken));
}

// The stored profile is removed right after the request is issued, without waiting for the reply.
// A failed request therefore still loses the profile, but sends nothing on logoutSubject. A
// successful reply whose data is no map is passed on as a null value.
void FMLoginManager::logout() {
    FMUI::get().hudShowLoading();
    FMWeakRef<FMLoginManager> self(this);
    JXServer::sharedInstance()->logOutToView(JXServer::quiet([self](const FMAPIResult& result) {
        FMUI::get().hudHideLoading();
        FMLoginManager* m = self.get();
        if (!m || !result.isSuccess()) return;
        m->logoutSubject().sendNext(result.data.typeId() == QMetaType::QVariantMap ? result.data : QVariant());
    }));
    // The stored profile goes with the account.
    FMLoginModel::sharedInstance()->removeInfo();
}

// A pending retry is cancelled first, so a call made by hand does not leave a second request due
// later. Emptying the key makes poll ticks do nothing until the new one arrives, and makes replies
// for the old key fail the comparison in isCurrentQRCheck().
void FMLoginManager::getQRCodeKey() {
    d->cancelQRKeyRetry();
    qrCodeKey.clear();
    FMUI::get().hudShowLoading();
    FMWeakRef<FMLoginManager> self(this);
    JXServer::sharedInstance()->getQRCodeKeyToView(JXServer::quiet([self](const FMAPIResult& result) {
        FMUI::get().hudHideLoading();
        if (FMLoginManager* m = self.get()) m->qrCodeKeyArrived(result);
    }));
}

void FMLoginManager::retryQRCodeKeyLater() {
    d->cancelQRKeyRetry();
    if (JXServer::sharedInstance()->isLogin) return; // signed in: no QR code is shown any more
    // Successive failures wait 1, 2, 4, 8 and 16 seconds; the next doubling gives 32, which is cut
    // to 30 and stays there.
    d->qrKeyRetryDelay = d->qrKeyRetryDelay <= 0 ? kQRKeyRetryFirstDelay
                                                 : std::min(d->qrKeyRetryDelay * 2, kQRKeyRetryMaxDelay);
    FMWeakRef<FMLoginManager> self(this);
    d->qrKeyRetry = d->timers().schedule(d->qrKeyRetryDelay, false, [self] {
        if (FMLoginManager* m = self.get()) m->getQRCodeKey();
    });
}

// Reads 0 while a retried request is out as well, because getQRCodeKey() drops the timer before it
// asks.
double FMLoginManager::qrCodeKeyRetryDelay() const { return d->qrKeyRetry ? d->qrKeyRetryDelay : 0; }

// Stopping first keeps a single timer and clears the check flags left by an earlier poll.
void FMLoginManager::startCheckQRCodeLoginStatus() {
    stopCheckQRCodeLoginStatus();
    FMWeakRef<FMLoginManager> self(this);
    d->poll = d->timers().schedule(1.0, true, [self] {
        if (FMLoginManager* m = self.get()) m->checkQRCodeNow();
    });
}

void FMLoginManager::checkQRCodeNow() {
    if (!isCheckingQRCodeLoginStatus() || qrCodeKey.isEmpty()) return;
    if (d->qrCheckInFlight) {
        d->qrTickMissed = true;
        return;
    }
    d->qrTickMissed = false;
    d->qrCheckInFlight = true;
    FMWeakRef<FMLoginManager> self(this);
    // Copied so that the reply is compared with the key it was sent for, even if qrCodeKey changes
    // meanwhile.
    const QString key = qrCodeKey;
    JXServer::sharedInstance()->checkQRCodeResult(key, JXServer::quiet([self, key](const FMAPIResult& result) {
        if (FMLoginManager* m = self.get()) m->qrCheckArrived(key, result);
    }));
}

void FMLoginManager::stopCheckQRCodeLoginStatus() {
    if (d->poll) d->poll->invalidate();
    d->poll.reset();
    // A check still out is answered into a stopped poll and ignored.
    d->qrCheckInFlight = false;
    d->qrTickMissed = false;
}

// --- Subjects --------------------------------------------------------------------------

FMSubject& FMLoginManager::requestConfigSubject() { return d->requestConfig; }
FMSubjectT<FMError>& FMLoginManager::requestConfigErrorSubject() { return d->requestConfigError; }
FMSubject& FMLoginManager::loginSubject() { return d->login; }
FMSubjectT<FMError>& FMLoginManager::loginErrorSubject() { return d->loginError; }
FMSubject& FMLoginManager::autoLoginSubject() { return d->autoLogin; }
FMSubject& FMLoginManager::logoutSubject() { return d->logout; }
FMSubject& FMLoginManager::checkMobileIsBindedSubject() { return d->checkMobile; }
FMSubject& FMLoginManager::sendSMSCodeSubject() { return d->sendSMS; }
FMSubjectT<FMError>& FMLoginManager::sendSMSCodeErrorSubject() { return d->sendSMSError; }
FMSubject& FMLoginManager::registerSubject() { return d->registerReply; }
FMSubject& FMLoginManager::getQRCodeKeySubject() { return d->qrKey; }
FMSubject& FMLoginManager::checkQRCodeLoginStatusSubject() { return d->qrStatus; }
JXLoginServer& FMLoginManager::loginServer() { return d->loginServer; }

// Timers belong to the clock that made them, so both are dropped before the switch. Neither is
// restarted: a running poll has to be started again by the caller.
void FMLoginManager::setClock(std::shared_ptr<JXTimerSource> clock) {
    stopCheckQRCodeLoginStatus();
    d->cancelQRKeyRetry();
    d->clock = std::move(clock);
}

// --- Receiver ------------------------------------------------------------------------------

namespace {

// The QR confirmation: the login data with the token as "access_token".
QVariantMap confirmation(const QVariant& data, const QVariant& token) {
    QVariantMap login = data.typeId() == QMetaType::QVariantMap ? data.toMap() : QVariantMap();
    // A token given beside the data replaces any "access_token" inside it; without one the data
    // stays as it is. Data that is no map counts as empty.
    if (token.typeId() == QMetaType::QString && !token.toString().isEmpty())
        login.insert(QStringLiteral("access_token"), token.toString());
    return login;
}

} // namespace

void FMLoginManager::qrCodeKeyArrived(const FMAPIResult& result) {
    if (!result.isSuccess()) {
        retryQRCodeKeyLater();
        return;
    }
    // The key is the reply's "data" text.
    qrCodeKey = result.data.typeId() == QMetaType::QString ? result.data.toString() : QString();
    // A key arrived, so the next failure begins again at the shortest wait.
    d->qrKeyRetryDelay = 0;
    const QString salt = FMAPIRequest::getSalt();
    // Encoding keeps reserved characters in the key from breaking the query: "a+b=" becomes
    // "a%2Bb%3D". The three values go into one arg() call because it replaces all markers in a
    // single pass; chained calls could take the "%2" of an encoded key for a marker.
    const QString text = QStringLiteral("%1?action=macLogin&qrCodeKey=%2&salt=%3")
                             .arg(versionManage::sharedInstance()->website(),
                                  QString::fromLatin1(QUrl::toPercentEncoding(qrCodeKey)), salt);
    getQRCodeKeySubject().sendNext(text);
}

// isCurrentQRCheck() stands first in the condition so that a transport failure also frees the
// check slot. A confirmation can come as a success or as an error reply with code 1040309, and
// both end the same way.
void FMLoginManager::qrCheckArrived(const QString& key, const FMAPIResult& result) {
    // Checks still in flight when the poll ended, or sent for a key replaced
    // since, are stale; a check that got no reply is followed by the next tick.
    if (!isCurrentQRCheck(key) || result.error.isTransportLevel()) return;
    if (result.isSuccess()) {
        const QVariantMap data = result.data.toMap();
        const QVariantMap login = confirmation(data.value(QStringLiteral("data")), data.value(QStringLiteral("QRCodeToken")));
        // Stopped before the subject fires, so a poll that a subscriber starts in response is not
        // ended here.
        stopCheckQRCodeLoginStatus();
        checkQRCodeLoginStatusSubject().sendNext(login);
        return;
    }
    const QVariantMap reply = result.error.userInfo.toMap();
    const qint32 code = JXServer::resultCodeValue(reply.value(QStringLiteral("resultCode")));
    if (code == kQRConfirmed) {
        const QVariantMap login = confirmation(reply.value(QStringLiteral("data")), reply.value(QStringLiteral("QRCodeToken")));
        stopCheckQRCodeLoginStatus();
        checkQRCodeLoginStatusSubject().sendNext(login);
    } else if (code == kQRExpired) {
        // The poll keeps running: its ticks idle while the key is empty and take up the new key
        // once it arrives.
        getQRCodeKey();
    }
    // kQRWaiting, kQRScanned and any other code: the poll goes on.
    Q_UNUSED(kQRWaiting);
    Q_UNUSED(kQRScanned);
}

// The automatic login reports on the same two subjects as loginWithUser(), so subscribers cannot
// tell from the subject which one answered.
void FMLoginManager::handshakeArrived(const FMAPIResult& result) {
    if (result.isSuccess()) loginSubject().sendNext(result.data.toMap());
    else loginErrorSubject().sendNext(replyError(kAutoLogin, result));
}
