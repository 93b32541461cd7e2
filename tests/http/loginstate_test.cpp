// The facade's login state: applying a login reply, the saved session and
// where its secrets go, the last offline time.
#include "HttpFixture.h"

#include "storage/JXUserObject.h"
#include "http/FMNetworking.h"

#include "security/JXKeyChainStore.h"
#include "storage/FMAccountProfile.h"

#include <QCryptographicHash>
#include <QMutex>

using namespace httptest;
using quibtest::CannedReply;

namespace {

// The values differ on purpose from those in loginReply(), so a test can tell which side won:
// "Form Nick" against "Server Nick", "form-password-1" against "server-password". The user id is
// the same on both sides, but here it is text and in the reply a number.
std::shared_ptr<FMUserModel> loginUser() {
    auto user = std::make_shared<FMUserModel>();
    user->setValue("telephone", "13800000000");
    user->password = "form-password-1"; // a member: secrets are no properties
    user->setValue("userId", "10000123");
    user->setValue("areaCode", "86");
    user->setValue("userNickname", "Form Nick");
    return user;
}

// Several fields come in a form that has to be converted: a numeric user id, a birthday in
// milliseconds, a fractional chatSyncTimeLen nested under "settings", and a signing key in base64.
// There is no "phone" or "telephone", so tests of those rules add them.
QVariantMap loginReply() {
    return QVariantMap{{"userId", 10000123},
                       {"nickname", "Server Nick"},
                       {"access_token", "session-token-77"},
                       {"loginToken", "login-token-88"},
                       {"loginKey", "login-key-99"},
                       {"httpKey", QString::fromLatin1(QByteArray("signing-key-0001").toBase64())},
                       {"password", "server-password"},
                       {"sex", 1},
                       {"birthday", 1700000000000.0},
                       {"settings", QVariantMap{{"chatSyncTimeLen", 7.9}}}};
}

// An absent field reads as empty text here, since an invalid variant converts to an empty string.
// A comparison with "" therefore cannot tell a missing field from an emptied one.
QString text(const FMUserModel& u, const char* field) {
    // The password is a plain member: secrets are no properties.
    if (qstrcmp(field, "password") == 0) return u.password;
    return u.value(field).toString();
}

// A date field as seconds since 1970, whichever form the record keeps it in.
double seconds(const FMUserModel& u, const char* field) {
    // A date-time is brought from milliseconds to seconds, while a plain number is taken to be in
    // seconds already. An absent field gives 0, the same as a date of 1970, so a test that cares
    // must check isValid() as well.
    const QVariant v = u.value(field);
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toMSecsSinceEpoch() / 1000.0;
    return v.toDouble();
}

} // namespace

class LoginState : public HttpTest {};

TEST_F(LoginState, LoginReplySetsSessionAndUser) {
    auto s = JXServer::sharedInstance();
    // Checked before the login, so that the true below can only come from doLoginOK().
    EXPECT_FALSE(s->isLogin);
    s->doLoginOK(loginReply(), loginUser());
    EXPECT_TRUE(s->isLogin);
    EXPECT_EQ(s->accessToken(), "session-token-77");
    EXPECT_EQ(s->loginToken(), "login-token-88");
    EXPECT_EQ(s->loginKey(), "login-key-99");
    EXPECT_EQ(s->httpKey, QString::fromLatin1(QByteArray("signing-key-0001").toBase64()));
    EXPECT_EQ(text(*FMAccountProfile::current(), "userId"), "10000123"); // a numeric id reads as text
    EXPECT_EQ(text(*FMAccountProfile::current(), "userNickname"), "Server Nick");
    EXPECT_EQ(text(*FMAccountProfile::current(), "password"), "form-password-1"); // never the reply's
    EXPECT_EQ(text(*FMAccountProfile::current(), "telephone"), "13800000000");
    EXPECT_EQ(FMAccountProfile::current()->value("sex").toInt(), 1);
    // The reply gave 1700000000000 milliseconds; the same moment in seconds is 1700000000.
    EXPECT_EQ(seconds(*FMAccountProfile::current(), "birthday"), 1700000000);
    // The 7.9 is cut to 7, where rounding would give 8, and it moves from the nested "settings"
    // map to a field of the user itself.
    EXPECT_EQ(FMAccountProfile::current()->value("chatSyncTimeLen").toULongLong(), 7u);

    // The id is saved as text too, although the reply held a number.
    EXPECT_EQ(FMUserDefault::objectForKey("myUserId").toString(), "10000123");
    EXPECT_EQ(JXSessionSecrets::value(JXSessionSecrets::kToken), "session-token-77");
    EXPECT_EQ(JXSessionSecrets::value(JXSessionSecrets::kPassword), "") << "the typed password is written nowhere";
    // Secrets stay out of the plain user defaults.
    QSettings settings;
    // Going through keys() means that a secret added to that list later is covered here without a
    // change to this test.
    for (const QString& key : JXSessionSecrets::keys()) EXPECT_FALSE(settings.contains(key)) << key.toStdString();

    // The new session signs requests the server accepts.
    server.addSession("session-token-77", "10000123", "signing-key-0001");
    server.setReply("user/get", CannedReply::ok(QJsonObject{}));
    bool done = false;
    FMNetworking::defaultRequest()
        ->POST("user/get")
        .successBlock([&](const QVariant&, const std::shared_ptr<FMError>&) { done = true; })
        .start();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The server was given the raw key text while the login reply carried it in base64, so a valid
    // signature also shows that the key is decoded before use.
    EXPECT_EQ(server.lastRequest("user/get")->verdict, quibtest::SignatureVerdict::Valid);
}

TEST_F(LoginState, ReplyFieldRules) {
    auto s = JXServer::sharedInstance();
    // "phone" and "telephone": the form's number stays.
    QVariantMap both = loginReply();
    both.insert("phone", "1");
    both.insert("telephone", "13999999999");
    s->doLoginOK(both, loginUser());
    EXPECT_EQ(text(*FMAccountProfile::current(), "telephone"), "13800000000");
    // "telephone" alone replaces it.
    QVariantMap alone = loginReply();
    alone.insert("telephone", "13999999999");
    // This login runs on top of the previous one, with no logout between. The steps of this test
    // share one instance, so their order matters.
    s->doLoginOK(alone, loginUser());
    EXPECT_EQ(text(*FMAccountProfile::current(), "telephone"), "13999999999");

    // No "loginToken": the old one stays, in memory and saved.
    QVariantMap noToken = loginReply();
    // The two logins above have already stored "login-token-88"; without them there would be no
    // old token to keep.
    noToken.remove("loginToken");
    s->doLoginOK(noToken, loginUser());
    EXPECT_EQ(s->loginToken(), "login-token-88");
    EXPECT_EQ(JXSessionSecrets::value(JXSessionSecrets::kLoginToken), "login-token-88");

    // Fields always copied: absent ones are emptied.
    s->doSaveUser(QVariantMap{{"userId", "10000123"}});
    // The logins above had set this to 1, so 0 shows that a reply without "sex" clears it.
    EXPECT_EQ(FMAccountProfile::current()->value("sex").toInt(), 0);
    // seconds() returns 0 for a missing value too, so this line is what shows that the emptied
    // birthday still holds a value.
    EXPECT_TRUE(FMAccountProfile::current()->value("birthday").isValid());
    EXPECT_EQ(seconds(*FMAccountProfile::current(), "birthday"), 0);
    EXPECT_EQ(text(*FMAccountProfile::current(), "userNickname"), "Server Nick"); // only when present
    EXPECT_EQ(FMAccountProfile::current()->value("chatSyncTimeLen").toULongLong(), 7u);
    // An id that is neither number nor text leaves the field.
    s->doSaveUser(QVariantMap{{"userId", QVariantList{}}});
    EXPECT_EQ(text(*FMAccountProfile::current(), "userId"), "10000123");
}

// The order of choice is: a saved time for this user id, then the reply's "offlineTime", then
// whatever the facade already holds. A saved time of 0 counts as none.
TEST_F(LoginState, LastOfflineTime) {
    auto s = JXServer::sharedInstance();
    const QVariantMap login{{"userId", 10000123}, {"login", QVariantMap{{"offlineTime", 1700000500}}}};
    // The key ends in the user id, so each account has its own time. The saved value is 500
    // seconds earlier than the reply's, which shows which of the two was taken.
    FMUserDefault::setObject(qint64(1700000000), "lastOfflineTime_10000123");
    s->doSaveUser(login);
    EXPECT_EQ(s->lastOfflineTime(), 1700000000);

    FMUserDefault::removeObjectForKey("lastOfflineTime_10000123");
    s->doSaveUser(login);
    EXPECT_EQ(s->lastOfflineTime(), 1700000500);

    FMUserDefault::setObject(qint64(0), "lastOfflineTime_10000123");
    // The previous step left 1700000500 in the facade, the very value expected next. Setting 1
    // first makes sure that it is read from the reply again.
    s->setLastOfflineTime(1);
    s->doSaveUser(login);
    EXPECT_EQ(s->lastOfflineTime(), 1700000500);

    s->setLastOfflineTime(1700000900);
    // This reply has no "login" entry, so there is nothing to replace the time set just before.
    s->doSaveUser(QVariantMap{{"userId", 10000123}});
    EXPECT_EQ(s->lastOfflineTime(), 1700000900);
}

TEST_F(LoginState, SessionRoundTripsThroughStorage) {
    JXServer::sharedInstance()->doLoginOK(loginReply(), loginUser());
    // The facade and the cache of secrets are dropped separately: the next sharedInstance() has to
    // build its state from storage, not from what this process remembers.
    JXServer::sharedInstance()->destroyInstance();
    JXSessionSecrets::forgetCache();
    // Memory-only secrets are gone with the cache; use the keychain for the
    // real round trip below. The plain defaults come back either way.
    auto s = JXServer::sharedInstance();
    EXPECT_EQ(text(*FMAccountProfile::current(), "userId"), "10000123");
    EXPECT_EQ(text(*FMAccountProfile::current(), "telephone"), "13800000000");
    EXPECT_EQ(text(*FMAccountProfile::current(), "userNickname"), "Server Nick");
    // Restoring the user's data does not count as being logged in; the flag is not carried over to
    // the new instance.
    EXPECT_FALSE(s->isLogin);
}

TEST_F(LoginState, SessionRoundTripsThroughTheKeychain) {
    if (!qEnvironmentVariableIsSet("QUIB_TEST_KEYRING")) GTEST_SKIP() << "no test Secret Service";
    // This has to come before the login, because doLoginOK() is what saves the secrets.
    JXSessionSecrets::setUseKeychain(true);
    JXServer::sharedInstance()->doLoginOK(loginReply(), loginUser());
    JXServer::sharedInstance()->destroyInstance();
    JXSessionSecrets::forgetCache(); // as after a relaunch

    auto s = JXServer::sharedInstance();
    EXPECT_EQ(s->accessToken(), "session-token-77");
    EXPECT_EQ(text(*FMAccountProfile::current(), "password"), "") << "the typed password does not outlive its process";
    EXPECT_EQ(text(*FMAccountProfile::current(), "userId"), "10000123");
    EXPECT_EQ(JXSessionSecrets::value(JXSessionSecrets::kLoginKey), "login-key-99");
    // Read straight from the store, past JXSessionSecrets and its cache, to show that the token
    // really was written there.
    EXPECT_EQ(JXKeyChainStore::load(JXSessionSecrets::serviceName("myToken")).toString(), "session-token-77");

    // Clearing the token removes its item.
    s->setAccessToken(QString());
    s->saveDefaultSetting();
    // Without this the next read could be answered from memory and would say nothing about the
    // stored item.
    JXSessionSecrets::forgetCache();
    EXPECT_TRUE(JXSessionSecrets::value(JXSessionSecrets::kToken).isEmpty());
    // Keychain items outlive the process, so they are removed here or a later run would start with
    // them.
    for (const QString& key : JXSessionSecrets::keys()) JXSessionSecrets::remove(key);
}

TEST_F(LoginState, PlaceholdersDoNotOutliveCreation) {
    auto s = JXServer::sharedInstance();
    EXPECT_TRUE(s->accessToken().isEmpty());
    EXPECT_TRUE(text(*FMAccountProfile::current(), "userId").isEmpty());
    EXPECT_EQ(s->lastOfflineTime(), 0);
}

TEST_F(LoginState, MD5OfText) {
    // Null and empty text differ: null gives a null result, while the empty text in the table
    // below gives the MD5 of zero bytes.
    EXPECT_TRUE(JXServer::getMD5String(QString()).isNull());
    EXPECT_EQ(JXServer::getMD5String("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // Whatever its length, a text is hashed: a 32-character password never goes out as it is.
    const struct {
        QString text;
        const char* md5;
    } cases[] = {
        {"not-hex-but-thirty-two-chars-xyz", "888999eb9f0df867805dd3a727dedb83"},
        {"900150983cd24fb0d6963f7d28e17f72", nullptr},
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
    };
    // A row without a digest has its expected value computed here with Qt's own MD5. That row's
    // text is itself the digest of "abc", so code that passed on anything that looks like an MD5
    // would fail the last check.
    for (const auto& c : cases) {
        ASSERT_TRUE(c.text.size() == 32 || c.text.isEmpty());
        const QString expected = c.md5 ? QString::fromLatin1(c.md5)
                                       : QString::fromLatin1(QCryptographicHash::hash(c.text.toUtf8(),
                                                                                      QCryptographicHash::Md5).toHex());
        EXPECT_EQ(JXServer::getMD5String(c.text), expected) << c.text.toStdString();
        EXPECT_NE(JXServer::getMD5String(c.text), c.text);
    }
}

namespace {
// Qt calls a message handler on whichever thread logs, so the list is guarded by this mutex.
QMutex logMutex;
QStringList captured;
// Qt takes a plain function pointer, which cannot carry state; that is why the list and its mutex
// are globals.
void captureMessages(QtMsgType, const QMessageLogContext&, const QString& msg) {
    QMutexLocker lock(&logMutex);
    captured << msg;
}
} // namespace

TEST_F(LoginState, NoSecretIsEverLogged) {
    captured.clear();
    QtMessageHandler previous = qInstallMessageHandler(captureMessages);
    qSetMessagePattern("%{message}");
    auto s = JXServer::sharedInstance();
    // The login comes after the handler is installed, so that whatever it logs is examined as
    // well.
    s->doLoginOK(loginReply(), loginUser());
    server.addSession("session-token-77", "10000123", "signing-key-0001");
    server.setReply("x/fail", CannedReply::error(7, "seven"));
    server.setReply("x/down", CannedReply::raw("", "text/plain", 500));
    Receiver a, b;
    auto r1 = s->addTask("x/fail", QString(), &a);
    r1->setPostValue(s->accessToken(), "access_token");
    r1->go();
    auto r2 = s->addTask("x/down", QString(), &b);
    r2->setPostValue(s->accessToken(), "access_token");
    r2->go();
    bool done = false;
    FMNetworking::defaultRequest()->POST("x/fail").errorBlock([&](const QVariant&, const std::shared_ptr<FMError>&) {
        done = true;
    }).start();
    // All three requests must have ended before the old handler is put back, or their last
    // messages would escape the check.
    ASSERT_TRUE(waitUntil([&] { return a.finished() && b.finished() && done; }));
    qInstallMessageHandler(previous);
    QMutexLocker lock(&logMutex);
    EXPECT_FALSE(captured.isEmpty()); // requests are logged, by action
    const QByteArray httpKey("signing-key-0001");
    for (const QString& line : captured) {
        // The signing key is looked for in both its forms, base64 and decoded, since either one
        // would give it away.
        for (const QString& secret : {QString("session-token-77"), QString("login-token-88"), QString("login-key-99"),
                                      QString("form-password-1"), QString::fromLatin1(httpKey.toBase64()),
                                      QString::fromLatin1(httpKey)})
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
}
