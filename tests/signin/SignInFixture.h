#pragma once

// The toolkit's hand-moved clock and main window, a running test API server
// with the captcha service, and a login stack of screens in the window.
#include "ui/UiTestSupport.h"

#include "http/HttpFixture.h"

#include "api/FMImageCaptchaReactor.h"
#include "api/TestApiServer.h"
#include "api/TestCaptchaService.h"
#include "foundation/versionManage.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/login/FMImageCaptchaViewController.h"

#include <QMouseEvent>
#include <QSettings>

#include <gtest/gtest.h>

namespace signintest {

using httptest::waitUntil;
using quibtest::CannedReply;
using quibtest::TestCaptchaService;

inline QStringList notices() {
    QStringList out;
    for (FMHUD* hud : FMHUD::shownIn(FMKit::mainWindow()))
        if (hud != FMHUD::shared()) out << hud->text();
    return out;
}

struct SignInFixture : ui_test::KitFixture {
    quibtest::TestApiServer server;
    std::unique_ptr<TestCaptchaService> captcha;
    FMNavigationController* nav = nullptr;

    SignInFixture() {
        EXPECT_TRUE(server.start());
        captcha = std::make_unique<TestCaptchaService>(server);
        versionManage::sharedInstance()->didReceive(
            QVariantMap{{"apiUrl", server.apiBaseUrl()}, {"h5Url", server.apiBaseUrl()}});
    }
    ~SignInFixture() {
        delete nav;
        spin();
    }

    // A login stack with a plain root screen, shown in the window.
    FMNavigationController* stack(FMViewController* root = nullptr) {
        nav = new FMNavigationController(root ? root : new FMViewController);
        nav->view()->setParent(window.get());
        nav->view()->setGeometry(0, 0, 400, 500);
        nav->view()->show();
        spin();
        return nav;
    }

    template <class T>
    T* top() const {
        return nav ? qobject_cast<T*>(nav->topViewController()) : nullptr;
    }

    // The puzzle of a captcha screen has arrived and is shown.
    static bool puzzleShown(FMImageCaptchaViewController* c) {
        return c->reactor()->captchaModel() && !c->mainView()->captchaBackImgView->image().isNull();
    }

    // Press, drag so the piece lands at `pieceX` in the picture, release.
    static void slideTo(FMImageCaptchaViewController* c, double pieceX, bool drag = true) {
        FMImageCaptchaView* v = c->mainView();
        FMImageCaptchaMoveView* knob = v->slideMoveButton;
        const QRect track = v->slideBackView->geometry();
        const double travel = track.width() - knob->width();
        const double span = v->backSize().width() - v->pieceSize().width();
        // Held 5 points right of its left edge, which rests 1 point left of the track.
        const QPointF held(5, 5);
        const double pointer = track.left() - 1 + held.x() + (span > 0 ? pieceX / span * travel : 0);
        auto send = [&](QEvent::Type type, const QPointF& local, Qt::MouseButtons buttons) {
            QMouseEvent e(type, local, knob->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(knob, &e);
        };
        send(QEvent::MouseButtonPress, held, Qt::LeftButton);
        if (drag) {
            const QPointF inKnob = knob->mapFrom(v->contentView, QPointF(pointer, track.center().y()));
            send(QEvent::MouseMove, inKnob, Qt::LeftButton);
        }
        send(QEvent::MouseButtonRelease, QPointF(5, 5), Qt::NoButton);
    }
};

} // namespace signintest
