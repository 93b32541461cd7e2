// The service agreement from the account screens, on a desktop without a
// browser: its link opens the agreement page in the application's own
// web-page window (nothing is handed to the desktop), a new window for each
// opening that goes when it is closed; an address that may not be loaded
// opens no window and says so; a page the server does not have shows the
// window's own sentence, nothing of the address.
#include "signin/SignUpFixture.h"

#include "api/TestWebPages.h"
#include "support/InterfaceLanguage.h"
#include "ui/kit/FMLinkLabel.h"
#include "ui/login/FMPasswordSetViewController.h"
#include "ui/login/FMRegisterViewController.h"
#include "support/WebWindowCalls.h"
#include "ui/web/FMWebViewWindow.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>

using namespace signintest;

namespace {

QString tr(const char* key) { return FMKit::localized(QString::fromUtf8(key)); }

QList<FMWebViewWindow*> shownWebWindows() {
    QList<FMWebViewWindow*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<FMWebViewWindow*>(w); window && window->isVisible()) out << window;
    return out;
}

QMessageBox* shownAlert() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

struct AgreementFixture : SignUpFixture {
    AgreementFixture() {
        // The engine's sandbox needs a user namespace the test machines may
        // not give; the pages here are the test server's own.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
        quibtest::TestWebPages::install(server);
        stack();
        // No program of the desktop opens addresses here.
        desktop.opens = false;
    }

    // The screen's agreement link, clicked on its title.
    void clickAgreement(FMLinkLabel* label) {
        ASSERT_TRUE(label && label->isVisible());
        const auto ranges = label->customInfos();
        ASSERT_FALSE(ranges.isEmpty());
        QTest::mouseClick(label, Qt::LeftButton, {}, ranges.first().rect.center().toPoint());
    }

    // The web-page window shown once its short wait has passed (null: none).
    FMWebViewWindow* windowShown(int count = 1) {
        FMWebViewWindow* shown = nullptr;
        waitUntil([&] {
            clock->advance(FMWebViewWindow::kShowDelay);
            const auto all = shownWebWindows();
            shown = all.size() == count ? all.last() : nullptr;
            return shown != nullptr;
        }, 10000);
        return shown;
    }
};

FMLinkLabel* registrationLink(AgreementFixture& f) {
    auto* screen = new FMRegisterViewController;
    f.nav->pushViewController(screen, false);
    EXPECT_TRUE(waitUntil([&] { return f.top<FMRegisterViewController>() == screen; }));
    f.spin();
    return screen->mainView()->protocolLabel;
}

FMLinkLabel* passwordStepLink(AgreementFixture& f) { return f.passwordStep()->mainView()->protocolLabel; }

} // namespace

// From the registration screen and the password step alike: the page in the
// application's window, the desktop never asked; a second click opens a
// new window; each goes when it is closed.
TEST(AgreementWindow, TheLinkOpensThePageInTheApplicationsOwnWindowWithoutABrowser) {
    const struct {
        const char* screen;
        FMLinkLabel* (*link)(AgreementFixture&);
    } cases[] = {{"registration", registrationLink}, {"password step", passwordStepLink}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        AgreementFixture f;
        f.configure();
        const QString address = versionManage::sharedInstance()->h5Url() + "about/agreement";
        ASSERT_EQ(address, quibtest::TestWebPages::base(f.server) + "about/agreement");
        FMLinkLabel* link = c.link(f);
        ASSERT_NO_FATAL_FAILURE(f.clickAgreement(link));
        QPointer<FMWebViewWindow> first = f.windowShown();
        ASSERT_TRUE(first) << "a window of the application";
        EXPECT_EQ(first->loadedAddress(), QUrl(address));
        EXPECT_FALSE(quibtest::pageTextWith(first, "Terms of service").isEmpty()) << "the agreement is read there";
        EXPECT_TRUE(f.desktop.opened.isEmpty()) << "nothing is handed to the desktop";
        EXPECT_FALSE(shownAlert()) << "nothing to apologise for";

        // Another click, another window; closed, each goes.
        ASSERT_NO_FATAL_FAILURE(f.clickAgreement(link));
        QPointer<FMWebViewWindow> second;
        ASSERT_TRUE(waitUntil([&] {
            f.clock->advance(FMWebViewWindow::kShowDelay);
            for (FMWebViewWindow* w : shownWebWindows())
                if (w != first) second = w;
            return !second.isNull();
        }, 10000));
        for (QPointer<FMWebViewWindow> w : {first, second}) {
            if (w) w->closeWindow();
            EXPECT_TRUE(waitUntil([&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return w.isNull();
            })) << "no window is kept";
        }
    }
}

// Asked for before the configuration has come: the configuration is asked
// for once, and one window opens when it comes.
TEST(AgreementWindow, BeforeTheConfigurationOneRequestAndOneWindow) {
    AgreementFixture f;
    auto* screen = new FMRegisterViewController;
    f.nav->pushViewController(screen, false);
    f.spin();
    ASSERT_FALSE(FMLoginManager::sharedManager()->isRequestConfig);
    ASSERT_NO_FATAL_FAILURE(f.clickAgreement(screen->mainView()->protocolLabel));
    ASSERT_NO_FATAL_FAILURE(f.clickAgreement(screen->mainView()->protocolLabel));
    FMWebViewWindow* window = f.windowShown();
    ASSERT_TRUE(window);
    ASSERT_TRUE(quibtest::waitSettled());
    f.clock->advance(FMWebViewWindow::kShowDelay);
    EXPECT_EQ(shownWebWindows().size(), 1);
    EXPECT_EQ(f.server.requestsFor("config").size(), 1);
    EXPECT_EQ(window->loadedAddress(), QUrl(versionManage::sharedInstance()->h5Url() + "about/agreement"));
    window->closeWindow();
}

// Where the configured web base may not be loaded (plain http from another
// machine, another scheme), no window opens and the person is told; a base
// the server has no agreement under, whatever its words, shows one of the
// window's own sentences and nothing of the address.
TEST(AgreementWindow, AnAddressThatMayNotOpenIsToldAndAPageThatIsNotThereSaysSo) {
    AgreementFixture f;
    f.configure();
    const QString local = f.server.apiBaseUrl();
    const struct {
        const char* name;
        QString base;
        bool opens;
    } cases[] = {
        {"plain http from elsewhere", "http://www.example.org/", false},
        {"another scheme", "file:///etc/", false},
        {"control characters", local + QStringLiteral("bell\a escape\x1b[2J return\r end/"), true},
        {"direction overrides", local + QStringLiteral("moc.elpmaxe\u202Egpj.exe \u2067abc\u2069/"), true},
        {"100,000 letters", local + QString(100000, QLatin1Char('x')) + "/", true},
    };
    for (const auto& c : cases) {
        for (const char* language : {"en", "zh"}) {
            SCOPED_TRACE(std::string(c.name) + " / " + language);
            quibtest::InterfaceLanguage shownIn{QString::fromLatin1(language)};
            versionManage::sharedInstance()->setH5Url(c.base);
            auto* screen = new FMRegisterViewController;
            f.nav->pushViewController(screen, false);
            f.spin();
            f.clock->advance(5); // earlier notices have gone
            f.spin();
            ASSERT_NO_FATAL_FAILURE(f.clickAgreement(screen->mainView()->protocolLabel));
            if (!c.opens) {
                f.clock->advance(FMWebViewWindow::kShowDelay);
                EXPECT_TRUE(waitUntil([&] { return notices().contains(tr("无法打开服务协议")); })) << notices().join(" | ").toStdString();
                EXPECT_TRUE(shownWebWindows().isEmpty());
            } else {
                FMWebViewWindow* window = f.windowShown();
                ASSERT_TRUE(window);
                ASSERT_TRUE(waitUntil([&] { return window->failureLabel() && window->failureLabel()->isVisible(); }, quibtest::kHangMs))
                    << "the window says the page did not come";
                const QString said = window->failureLabel()->text();
                EXPECT_TRUE(said == tr("页面不存在") || said == tr("页面加载失败，请稍后重试")) << said.toStdString();
                EXPECT_FALSE(window->windowTitle().contains("elpmaxe") || window->windowTitle().contains("bell"));
                window->closeWindow();
            }
            EXPECT_TRUE(f.desktop.opened.isEmpty());
            f.nav->popViewControllerAnimated(false);
            f.spin();
        }
    }
}
