#pragma once

#include "foundation/FMSingleton.h"
#include "foundation/FMSubject.h"
#include "http/FMError.h"
#include "http/JXServerResult.h" // FMWeakTarget

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class JXLoginServer;
class JXTimerSource;
class FMUserModel;

// What the account screens ask of the API server before anyone is signed in:
// the client configuration, the QR-code login (key, QR text, status poll),
// the automatic login that ends a QR-code login, SMS codes, the password
// rule and the logout request. Results go out on hot subjects, one per kind
// of request (no replay: subscribe before asking). Main thread only.
//
// The manager's own older-facade calls are quiet (their failures go out on
// its subjects, not as alerts); it shows the loading overlay while they run,
// except for the status checks of the poll.
class FMLoginManager : public FMSingleton, public virtual FMWeakTarget {
    Q_GADGET
    FM_SINGLETON(FMLoginManager)
public:
    ~FMLoginManager() override;
    static std::shared_ptr<FMLoginManager> sharedManager() { return sharedInstance(); }

    // Password rule of the password-setting and reset screens: 8 to 16
    // characters (UTF-16 units), not digits only, no CJK ideograph
    // U+4E00..U+9FA5.
    static bool isRegularPassword(const QString& password);
    static constexpr int kPasswordMinLength = 8;
    static constexpr int kPasswordMaxLength = 16;

    // --- State ---------------------------------------------------------------
    // The current QR-code key; empty while a new key is being fetched.
    QString qrCodeKey;
    // The configuration has arrived (true on its success, false on its failure).
    bool isRequestConfig = false;
    // A login waits for the configuration (set by the login screen, which
    // clears it when it starts that login, so a later configuration starts
    // nothing).
    bool isRequestConfigInLogin = false;
    // The agreement page waits for the configuration (set and cleared by the
    // registration screen).
    bool isRequestConfigInProtocol = false;
    bool isCheckingQRCodeLoginStatus() const;

    // --- The sign-in's state (the HTTP session's) ------------------------------
    // Holds the typed password until the login has unwrapped the message keys.
    void holdTypedPassword(const QString& password);
    // Applies a login reply that is the session (the QR-code road's).
    void applyLoginReply(const QVariantMap& reply);
    // The account the login signed in (empty: none).
    QString signedInUserId() const;
    // A reply that named no account is no sign-in: the session token it
    // set is dropped.
    void abandonSignIn();

    // --- Requests --------------------------------------------------------------
    // GET "config": versionManage is filled, then requestConfigSubject gets
    // the data. A failure only clears isRequestConfig (no alert).
    void requestConfig();
    // The password login of the older handshake (nothing calls it; the
    // screens use FMLoginAPI). The reply goes to loginSubject.
    void loginWithUser(const std::shared_ptr<FMUserModel>& user);
    // Keeps the login token and key (session secrets), then runs the
    // automatic login; its decrypted reply goes to loginSubject, a failure to
    // loginErrorSubject.
    void autoLoginWithUser(const QString& loginToken, const QString& loginKey);
    // GET "user/bindInfoByPhone"; checkMobileIsBindedSubject gets null on success.
    void checkMobileIsBinded(const QString& areaCode, const QString& mobile);
    // GET "basic/randcode/sendSms" with the captcha verification; success
    // sends null on sendSMSCodeSubject, a failure its error on
    // sendSMSCodeErrorSubject (after the request builder's own alert).
    void sendSMS(const QString& telephone, const QString& areaCode, const QString& imgCode);
    // The registration of the older handshake (nothing calls it).
    void registerWithUser(const std::shared_ptr<FMUserModel>& user);
    // POST "user/logout"; logoutSubject gets the reply's data.
    void logout();
    // Empties qrCodeKey and asks "getQRCodeKey"; the QR text goes to
    // getQRCodeKeySubject: <website>?action=macLogin&qrCodeKey=<key>&salt=<salt>.
    // A request that fails (server down, or refused) is asked again on the
    // clock after 1 s, then 2, 4, ... up to 30 s between tries, until a key
    // arrives or an account is signed in.
    void getQRCodeKey();
    static constexpr double kQRKeyRetryFirstDelay = 1.0;
    static constexpr double kQRKeyRetryMaxDelay = 30.0;
    // The wait before the next retry of the key, or 0 when none is due.
    double qrCodeKeyRetryDelay() const;
    // Checks "qrCodeLoginCheck" every second while a key is present (the
    // first check one second after the start); at most one poll runs.
    void startCheckQRCodeLoginStatus();
    void stopCheckQRCodeLoginStatus();

    // --- Subjects (hot, no replay) -------------------------------------------
    FMSubject& requestConfigSubject();         // the configuration dictionary
    FMSubjectT<FMError>& requestConfigErrorSubject(); // a configuration request that failed
    FMSubject& loginSubject();                 // the decrypted login reply (QVariantMap)
    FMSubjectT<FMError>& loginErrorSubject();  // an automatic login that failed
    FMSubject& autoLoginSubject();             // never sent on
    FMSubject& logoutSubject();                // the logout reply's data
    FMSubject& checkMobileIsBindedSubject();   // null after a binding check
    FMSubject& sendSMSCodeSubject();           // null after an SMS code was sent
    FMSubjectT<FMError>& sendSMSCodeErrorSubject(); // an SMS request that failed
    FMSubject& registerSubject();              // the decrypted registration reply
    FMSubject& getQRCodeKeySubject();          // the QR-code login text (QString)
    FMSubject& checkQRCodeLoginStatusSubject(); // confirmed QR login data (QVariantMap,
                                                // "access_token" when the server gave a token)

    // The automatic-login and registration handshake object.
    JXLoginServer& loginServer();

    // The clock of the QR poll; the system clock unless set (tests).
    void setClock(std::shared_ptr<JXTimerSource> clock);

private:
    // Whether a status reply belongs to the running poll and its current key
    // (it also ends the check in flight).
    bool isCurrentQRCheck(const QString& key);
    // The outcomes of the manager's calls.
    void configArrived(const FMAPIResult& result);
    void qrCodeKeyArrived(const FMAPIResult& result);
    void qrCheckArrived(const QString& key, const FMAPIResult& result);
    void handshakeArrived(const FMAPIResult& result);
    void checkQRCodeNow();
    void retryQRCodeKeyLater();
    FMLoginManager();
    struct Private;
    std::unique_ptr<Private> d;
};
