// QR-code login through the login screen, the login manager's poll and the
// local service, with the phone app's confirmation sent as the test server's
// control action.
#include "SignUpFixture.h"

#include "foundation/FMQRCode.h"
#include "ui/kit/FMImageView.h"
#include "ui/kit/FMQRCodeUnit.h"
#include "ui/login/FMLoginQRCodeView.h"
#include "ui/login/FMLoginView.h"
#include "ui/login/FMLoginViewController.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

using namespace signintest;

namespace {

// Puts the login screen on the fixture's server and clock, supplies its QR view through the
// factory and records sign-ins. Tests move the clock to make the shared login manager poll, then
// compare what the server received with what the screen shows.
struct QRLogin : SignUpFixture {
    FMLoginViewController* login = nullptr;
    QStringList signedIn;

    QRLogin() {
        configure();
        // Set before the controller is constructed, so the factory is in place whenever the
        // controller asks for its QR view.
        FMLoginViewController::setQRCodeViewFactory([](FMLoginViewController* c) -> QWidget* {
            auto* v = FMView::make<FMLoginQRCodeView>();
            // The callback is stored in the view, which could outlive the controller. QPointer
            // turns null when the controller is destroyed, so a late call does nothing instead of
            // using a dead object.
            QPointer<FMLoginViewController> weak(c);
            v->showPasswordForm = [weak] {
                if (weak) weak->showPasswordForm();
            };
            return v;
        });
        login = new FMLoginViewController;
        // Every id is kept in order, which lets a test tell one sign-in from a repeated one.
        QObject::connect(login, &FMLoginViewController::signedIn, [this](const QString& id) { signedIn << id; });
        stack(login);
    }
    // The factory is static and outlasts the fixture; clearing it keeps this one from being used
    // by a later test.
    ~QRLogin() { FMLoginViewController::setQRCodeViewFactory(nullptr); }

    // Null when there is no QR view yet or it is of another type, so tests check it before use.
    FMLoginQRCodeView* qrView() const { return qobject_cast<FMLoginQRCodeView*>(login->mainQRCodeView()); }
    QString key() const { return FMLoginManager::sharedManager()->qrCodeKey; }
    bool polling() const { return FMLoginManager::sharedManager()->isCheckingQRCodeLoginStatus(); }

    // The phone app's confirmation, through the server's control action.
    bool confirmByControlAction(const QString& qrKey, const QString& userId) {
        QNetworkAccessManager http;
        QNetworkRequest request(QUrl(server.apiBaseUrl() + "test/qrCodeConfirm"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        QUrlQuery body;
        body.addQueryItem("qrCodeKey", qrKey);
        body.addQueryItem("userId", userId);
        QNetworkReply* reply = http.post(request, body.toString(QUrl::FullyEncoded).toUtf8());
        const bool done = waitUntil([&] { return reply->isFinished(); });
        // Evaluated left to right: the reply finished in time, it had no network error, and its
        // body reports success. readAll() empties the reply, so it is called once, before the
        // delete.
        const bool ok = done && reply->error() == QNetworkReply::NoError && reply->readAll().contains("\"resultCode\":1");
        delete reply;
        return ok;
    }

    // A running total for the fixture's server, so the tests compare it with 1, 2, 3 and 4 and not
    // with a difference.
    int checks() const { return int(server.requestsFor("qrCodeLoginCheck").size()); }
};

TEST(QRCodeLogin, ViewShowsTheKeyAndPollsOnlyWhileShown) {
    QRLogin f;
    ASSERT_TRUE(waitUntil([&] { return !f.key().isEmpty(); })) << "the key is asked for at the first appearance";
    FMLoginQRCodeView* qr = f.qrView();
    ASSERT_NE(qr, nullptr);
    // The picture follows the key as a separate step, so having a key does not yet mean there is a
    // code to read.
    ASSERT_TRUE(waitUntil([&] { return !qr->qrCodeImgView->image().isNull(); }));
    // The text of the code: website?action=macLogin&qrCodeKey=<key>&salt=<ms>, 500 px.
    const QImage image = qr->qrCodeImgView->image().toImage();
    EXPECT_EQ(image.size(), QSize(500, 500));
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    // The decoder reads raw bytes, so it is given the row stride as well as the width, and grey
    // must stay alive during the call.
    EXPECT_EQ(FMQRCode::decodeLuminance(grey.constBits(), grey.width(), grey.height(), int(grey.bytesPerLine())).ecLevel,
              "H");
    const QString text = FMQRCodeUnit::recognizeQRCode(image);
    // The prefix uses the website from the server's configuration and the manager's current key,
    // so the code on screen must carry the same key that is polled. The salt changes from run to
    // run and is matched only as digits.
    const QString prefix =
        f.server.configData().value("website").toString() + "?action=macLogin&qrCodeKey=" + f.key() + "&salt=";
    EXPECT_TRUE(text.startsWith(prefix)) << text;
    EXPECT_TRUE(QRegularExpression("^[0-9]+$").match(text.mid(prefix.size())).hasMatch()) << text;
    EXPECT_FALSE(f.polling()) << "no poll while the form shows";
    // Two lines under the code, the first ending with the name part.
    QString name;
    const QString label = FMLoginQRCodeView::labelText(&name);
    EXPECT_EQ(label.count('\n'), 1) << label;
    EXPECT_TRUE(label.section('\n', 0, 0).endsWith(name)) << label;
    EXPECT_TRUE(name.contains(FMSignInForm::displayName()));

    // To the QR view and back: the poll starts and stops, the form keeps its text.
    f.login->mainView()->accountField->setStringValue("13800000000");
    f.login->showQRCodeView();
    f.spin();
    EXPECT_TRUE(f.polling());
    // One second on the test clock brings one check. Waiting for the count before advancing again
    // ties each check to its own step, with no request left unsent.
    f.clock->advance(1.0);
    ASSERT_TRUE(waitUntil([&] { return f.checks() == 1; }));
    EXPECT_EQ(f.server.lastRequest("qrCodeLoginCheck")->param("qrCodeKey"), f.key());
    f.clock->advance(1.0);
    ASSERT_TRUE(waitUntil([&] { return f.checks() == 2; })) << "1040307 keeps polling";
    // Once the key is scanned, the server answers the check with a different code. Neither the
    // waiting nor the scanned answer may end the poll.
    f.signIn->scanQRCodeKey(f.key());
    f.clock->advance(1.0);
    ASSERT_TRUE(waitUntil([&] { return f.checks() == 3; }));
    f.clock->advance(1.0);
    ASSERT_TRUE(waitUntil([&] { return f.checks() == 4; })) << "1040308 keeps polling";
    qr->pwdLoginButton->click();
    f.spin();
    EXPECT_FALSE(f.polling());
    EXPECT_FALSE(f.login->isQRCodeViewShown());
    EXPECT_EQ(f.login->mainView()->accountField->text(), "13800000000");
    // A poll still running would have sent more checks in these three seconds; the total must stay
    // at 4.
    f.clock->advance(3.0);
    f.spin();
    EXPECT_EQ(f.checks(), 4);
    f.login->showQRCodeView();
    f.spin();
    EXPECT_TRUE(f.polling()) << "shown again: polled again";

    // An expired key: a new key and a new picture, polled at once.
    const QString oldKey = f.key();
    // Holding the old pixmap allows a comparison by cacheKey(), which differs once another picture
    // is set, without comparing pixels.
    const QPixmap oldImage = qr->qrCodeImgView->image();
    f.signIn->expireQRCodeKey(oldKey);
    f.clock->advance(1.0);
    // The key can be empty between the old and the new one, so being different from the old key is
    // not enough.
    ASSERT_TRUE(waitUntil([&] { return !f.key().isEmpty() && f.key() != oldKey; }));
    ASSERT_TRUE(waitUntil([&] { return qr->qrCodeImgView->image().cacheKey() != oldImage.cacheKey(); }));
    EXPECT_TRUE(FMQRCodeUnit::recognizeQRCode(qr->qrCodeImgView->image().toImage()).contains(f.key()));
    EXPECT_TRUE(f.polling());
}

TEST(QRCodeLogin, AKeyThatIsNoTextIsAskedForAgain) {
    QRLogin f;
    ASSERT_TRUE(waitUntil([&] { return !f.key().isEmpty(); }));
    f.login->showQRCodeView();
    f.spin();
    f.server.queueReply("getQRCodeKey", CannedReply::ok(QJsonValue(12345)));
    // The screen has already asked for a key by now, so the new request is measured against this
    // count.
    const int before = int(f.server.requestsFor("getQRCodeKey").size());
    FMLoginManager::sharedManager()->getQRCodeKey();
    ASSERT_TRUE(waitUntil([&] { return int(f.server.requestsFor("getQRCodeKey").size()) == before + 1; }));
    // The server has the request before the client has its reply: wait for the reply's effect.
    ASSERT_TRUE(waitUntil([&] { return f.qrView()->qrCodeImgView->image().isNull(); }))
        << "no code that can never be confirmed";
    // Uses the view's own constant, so the test keeps step if the delay is changed.
    f.clock->advance(FMLoginQRCodeView::kKeyRetryDelay);
    ASSERT_TRUE(waitUntil([&] { return !f.key().isEmpty(); })) << "a new key is asked for";
    ASSERT_TRUE(waitUntil([&] { return !f.qrView()->qrCodeImgView->image().isNull(); }));
}

// The server down while a new key is asked for: the request is tried again
// with growing waits on the clock, and the QR view shows the new key's code
// once the server is back.
TEST(QRCodeLogin, AKeyRequestWhileTheServerIsDownIsRetriedUntilTheViewShowsACode) {
    QRLogin f;
    ASSERT_TRUE(waitUntil([&] { return !f.key().isEmpty(); }));
    f.login->showQRCodeView();
    f.spin();
    FMLoginQRCodeView* qr = f.qrView();
    ASSERT_TRUE(waitUntil([&] { return !qr->qrCodeImgView->image().isNull(); }));
    const QString oldKey = f.key();
    auto manager = FMLoginManager::sharedManager();

    f.server.stop();
    manager->getQRCodeKey();
    // The first failed request sets a wait of 1 second and the next failure raises it to 2.
    // Reading the delay shows that the failure has been handled before the clock moves on.
    ASSERT_TRUE(waitUntil([&] { return manager->qrCodeKeyRetryDelay() == 1.0; }));
    f.clock->advance(1.0);
    ASSERT_TRUE(waitUntil([&] { return manager->qrCodeKeyRetryDelay() == 2.0; }));
    EXPECT_TRUE(f.key().isEmpty());

    ASSERT_TRUE(f.server.resume());
    // Half of the 2 second wait. The server is back, yet no request may go out until the second
    // half has passed.
    f.clock->advance(1.0);
    f.spin();
    EXPECT_TRUE(f.key().isEmpty()) << "not before its wait is over";
    f.clock->advance(1.0);
    ASSERT_TRUE(waitUntil([&] { return !f.key().isEmpty(); }));
    EXPECT_NE(f.key(), oldKey);
    ASSERT_TRUE(waitUntil([&] {
        // contains() is true for an empty string, so this is meaningful only because the key was
        // seen to be non-empty above.
        return FMQRCodeUnit::recognizeQRCode(qr->qrCodeImgView->image().toImage()).contains(f.key());
    }));
    // Success resets the delay, so a later failure would not start from the grown wait.
    EXPECT_EQ(manager->qrCodeKeyRetryDelay(), 0);
    EXPECT_TRUE(f.polling()) << "the new code is polled";
}

TEST(QRCodeLogin, AConfirmedScanSignsIn) {
    // The confirmation comes as a success, or as error 1040309 carrying the same data.
    for (const bool asError : {false, true}) {
        // A fresh fixture for each pass, so the sign-in and the request counts of the first do not
        // reach the second.
        QRLogin f;
        f.signIn->confirmAsError = asError;
        // The process id keeps parallel runs apart and asError separates the two passes: process
        // 12345 gives 710012345, then 710012346.
        const QString userId = QString::number(710000000 + QCoreApplication::applicationPid() % 100000 + asError);
        f.accounts->addAccount("86", uniquePhone(), "pass-word-1", userId, true);
        ASSERT_TRUE(waitUntil([&] { return !f.key().isEmpty(); }));
        f.login->showQRCodeView();
        f.spin();
        // Confirmed before the clock moves, so the very next check already finds the confirmation.
        ASSERT_TRUE(f.confirmByControlAction(f.key(), userId));
        f.clock->advance(1.0);
        ASSERT_TRUE(waitUntil([&] { return !f.signedIn.isEmpty(); }, 20000)) << f.ui.events.join(" | ");
        EXPECT_EQ(f.signedIn, QStringList{userId}) << asError;
        EXPECT_FALSE(f.polling()) << "the poll ends with the confirmation";
        const auto autoLogin = f.server.lastRequest("user/login/auto/v1");
        // Asserted because lastRequest() returns an optional that is dereferenced on the next
        // line.
        ASSERT_TRUE(autoLogin.has_value());
        EXPECT_FALSE(autoLogin->param("loginToken").isEmpty()) << "the confirmed login token is used";
        EXPECT_TRUE(JXServer::sharedInstance()->isLogin);
        // Late checks change nothing.
        f.clock->advance(3.0);
        f.spin();
        EXPECT_EQ(f.signedIn.size(), 1);
        // The confirmation must lead to exactly one automatic login; a second would mean that a
        // late check had been acted on.
        EXPECT_EQ(f.server.requestsFor("user/login/auto/v1").size(), 1);
    }
}

TEST(QRCodeLogin, ARefusedAutomaticLoginShowsAnAlertAndTheViewStays) {
    QRLogin f;
    const QString userId = QString::number(720000000 + QCoreApplication::applicationPid() % 100000);
    f.accounts->addAccount("86", uniquePhone(), "pass-word-1", userId, true);
    ASSERT_TRUE(waitUntil([&] { return !f.key().isEmpty(); }));
    f.login->showQRCodeView();
    f.spin();
    // Queued before the confirmation, so the scan itself succeeds and only the login that follows
    // it is refused.
    f.server.queueReply("user/login/auto/v1", CannedReply::error(1040102, "登录已失效"));
    ASSERT_TRUE(f.confirmByControlAction(f.key(), userId));
    f.clock->advance(1.0);
    ASSERT_TRUE(waitUntil([&] { return f.ui.events.join("|").contains("登录已失效"); }, 10000)) << f.ui.events.join(" | ");
    // Gives a wrongly continued sign-in the chance to show itself before the list is checked for
    // being empty.
    f.spin();
    EXPECT_TRUE(f.signedIn.isEmpty());
    EXPECT_TRUE(f.login->isQRCodeViewShown());
}

} // namespace
