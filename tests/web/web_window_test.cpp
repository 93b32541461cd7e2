// The web-page windows on the application's composition against the test
// API server's pages: the feedback page's bridge (the user's data only for
// the configured origins, never the signing key; "close"), the plain
// window without a bridge, addresses loaded as written, the file picker's
// types, and the browser engine mapped only once a web window opens.
#include "mainwindow/MainWindowFixture.h"

#include "api/TestWebPages.h"
#include "foundation/versionManage.h"
#include "http/JXServer.h"
#include "ui/more/FMMoreAlertViewController.h"
#include "ui/web/FMWebCalls.h"
#include "ui/web/FMWebViewWindow.h"
#include "presentation/FMSettingsRules.h"
#include "support/InterfaceLanguage.h"
#include "support/ManualClock.h"
#include "support/Painted.h"
#include "support/ShownWindows.h"
#include "support/WebWindowCalls.h"
#include "ui/kit/FMListView.h"

#include <QMessageBox>
#include <QTest>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QOpenGLContext>

using namespace mainwindowtest;

namespace {

QString maps() {
    QFile f(QStringLiteral("/proc/self/maps"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

class WebWindowTest : public MainWindowTest {
protected:
    void SetUp() override {
        // The engine's sandbox needs a user namespace the test machines may
        // not give; the pages here are the test server's own.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
        MainWindowTest::SetUp();
        quibtest::TestWebPages::install(api);
    }

    bool signInWithPages(const quibtest::TestLoginService::Account& a) {
        if (!signIn(a)) return false;
        versionManage::sharedInstance()->setH5Url(quibtest::TestWebPages::base(api));
        return true;
    }

    // `refused` shows a page that asked for the user's data (`calls` are its
    // window's): a window of the configured origin opened after it gets its
    // answer, and `refused` has none, once its window heard the question.
    void expectAskedInVain(FMWebViewWindow* refused, const quibtest::WebWindowCalls& calls,
                           const quibtest::TestApiServer& refusedServer) {
        auto* answered = FMWindow::make<FMFeedbackWebWindow>();
        answered->setUrl(quibtest::TestWebPages::base(api) + "help");
        answered->showWindow();
        EXPECT_FALSE(quibtest::pageTextWith(answered, kSignedIn).isEmpty()) << "the later page is answered";
        answered->closeWindow();
        delete answered;
        ASSERT_TRUE(waitUntil([&] { return calls.heard().contains("getUserInfo"); }, quibtest::kHangMs)) << "the page asked";
        EXPECT_FALSE(calls.answered().contains("getUserInfo")) << "and was not answered";
        const QString text = quibtest::pageTextWith(refused, kAsking);
        EXPECT_FALSE(text.isEmpty());
        EXPECT_FALSE(text.contains(kSignedIn)) << "the page of another origin gets nothing";
        EXPECT_EQ(filed(refusedServer), 0);
    }

    // What the help page reached and filed with the service (it shows none of it).
    static int filed(const quibtest::TestApiServer& server) {
        return int(server.requestsFor("h5/feedback/session").size());
    }
    QJsonObject filedAnswer() const {
        const auto r = api.lastRequest("h5/feedback/session");
        return r ? QJsonDocument::fromJson(r->body).object() : QJsonObject();
    }

    // The help and feedback window, opened from the "more" menu by clicks,
    // its page loaded anew; null when it does not come up.
    FMFeedbackWebWindow* openHelpByClicks() {
        // The menu's one window (kept for reuse), heard from its first opening on.
        FMFeedbackWebWindow* w = main()->moreAlertVC()->feedbackWebWindow();
        if (!helpCalls) helpCalls = std::make_unique<quibtest::WebWindowCalls>(w);
        const int loads = helpCalls->loadsEnded();
        QTest::mouseClick(main()->moreButton(), Qt::LeftButton);
        FMListView* rows = main()->moreAlertVC()->mainView()->tableView;
        if (!waitUntil([&] { return rows->isVisible() && rows->model() && rows->model()->rowCount() == 3; }))
            return nullptr;
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->model()->index(0, 0)).center());
        if (!waitUntil([&] { return w->isVisible() && helpCalls->loadsEnded() > loads; }, 20000) ||
            quibtest::pageTextWith(w, kSignedIn).isEmpty())
            return nullptr;
        return w;
    }
    std::unique_ptr<quibtest::WebWindowCalls> helpCalls;

    // The help window opened and active, its page's search field clicked
    // (along the page's top) and its list of questions open; null when that
    // does not come to pass.
    FMFeedbackWebWindow* helpWithItsListOpen() {
        FMFeedbackWebWindow* w = openHelpByClicks();
        if (!w) return nullptr;
        w->activateWindow();
        if (!waitUntil([&] { return QApplication::activeWindow() == w; })) return nullptr;
        // The engine takes input once it has drawn the page.
        if (!waitUntil([&] { return quibtest::showsMoreThanBackground(w->webView()->widget()); }, 20000)) return nullptr;
        QString shown;
        if (clickTheSearchField(w) && quibtest::pageShows(w, [&](const QString& t) { return t.contains(kListed); }, 20000, &shown))
            return w;
        ADD_FAILURE() << "a click on the search field lists the questions: " << shown.left(200).toStdString();
        return nullptr;
    }
    static bool clickTheSearchField(FMFeedbackWebWindow* w) {
        QWidget* view = w->webView()->widget();
        const QPoint field(view->width() / 2, 40);
        QWidget* page = view->childAt(field) ? view->childAt(field) : view;
        QTest::mouseClick(page, Qt::LeftButton, {}, page->mapFrom(view, field));
        return true;
    }
    // Keys as the keyboard sends them: to what holds it in the window.
    static QWidget* keyboard(QWidget* window) {
        QWidget* to = QApplication::focusWidget();
        return to && to->window() == window ? to : window;
    }
    // The heading of the help page's list of matching questions.
    static constexpr const char* kListed = "Matching questions";

    // The help page's line before and after it reached the account.
    static constexpr const char* kAsking = "Connecting to your account";
    static constexpr const char* kSignedIn = "Signed in";
};

} // namespace

TEST_F(WebWindowTest, TheFeedbackPageGetsTheUsersDataWithoutTheSigningKeyAndClosesItsWindow) {
    const auto& alice = addAccount();
    ASSERT_TRUE(signInWithPages(alice));
    EXPECT_FALSE(maps().contains("libQt6WebEngineCore")) << "the launch maps no browser engine";
    EXPECT_FALSE(QOpenGLContext::globalShareContext()) << "nor the OpenGL context the engine shares";

    main()->moreButton()->click();
    main()->moreAlertVC()->selectRow(0);
    FMFeedbackWebWindow* w = main()->moreAlertVC()->feedbackWebWindow();
    EXPECT_EQ(w->windowTitle(), FMKit::localized("意见反馈"));
    EXPECT_EQ(w->url(), quibtest::TestWebPages::base(api) + "help");
    ASSERT_TRUE(w->webView()) << "the web module loads";
    EXPECT_TRUE(maps().contains("libQt6WebEngineCore"));
    EXPECT_TRUE(QOpenGLContext::globalShareContext());
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    ASSERT_TRUE(waitUntil([&] { return w->isVisible(); }));

    const QString shown = quibtest::pageTextWith(w, kSignedIn);
    ASSERT_FALSE(shown.isEmpty());
    const QJsonObject answer = filedAnswer();
    // The page shows none of what it was given.
    for (const char* key : {"access_token", "apikey", "userId"}) {
        ASSERT_FALSE(answer.value(key).toString().isEmpty()) << key;
        EXPECT_FALSE(shown.contains(answer.value(key).toString())) << key;
    }
    EXPECT_EQ(answer.value("userId").toString(), alice.userId);
    EXPECT_EQ(answer.value("access_token").toString(), JXServer::sharedInstance()->accessToken());
    EXPECT_EQ(answer.value("platform").toString(), "mac");
    EXPECT_FALSE(answer.contains("httpKey")) << "the signing key is never handed out";
    EXPECT_FALSE(JXServer::sharedInstance()->httpKey.value().isEmpty());
    EXPECT_FALSE(answer.isEmpty());

    // The page's "close" closes the window, which forgets its address.
    w->setUrl(quibtest::TestWebPages::base(api) + "help?close=1");
    w->showWindow();
    ASSERT_TRUE(waitUntil([&] { return w->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return !w->isVisible(); }, quibtest::kHangMs));
    EXPECT_TRUE(w->url().isEmpty());
    // Shown again without a new address: an empty page.
    w->showWindow();
    EXPECT_FALSE(w->loadedAddress().isValid());
    w->closeWindow();
}

TEST_F(WebWindowTest, APageOfAnotherOriginAsksButGetsNothing) {
    ASSERT_TRUE(signInWithPages(addAccount()));
    quibtest::TestApiServer other;
    ASSERT_TRUE(other.start());
    quibtest::TestWebPages::install(other);
    auto* w = FMWindow::make<FMFeedbackWebWindow>();
    quibtest::WebWindowCalls calls(w);
    w->setUrl(quibtest::TestWebPages::base(other) + "help");
    w->showWindow();
    ASSERT_FALSE(quibtest::pageTextWith(w, "Help and feedback").isEmpty());
    expectAskedInVain(w, calls, other);
    w->closeWindow();
    delete w;
}

TEST_F(WebWindowTest, APlainWindowHasNoBridgeAndLoadsTheAddressAsWritten) {
    ASSERT_TRUE(signInWithPages(addAccount()));
    auto* w = FMWindow::make<FMWebViewWindow>();
    EXPECT_TRUE(w->isCloseInResignKey);
    EXPECT_EQ(w->size(), QSize(800, 700));
    w->setWindowTitle("agreement");
    // An escape and a fragment reach the server as written, not escaped again.
    w->setUrl(quibtest::TestWebPages::base(api) + "help?from=a%2Fb&x=%25#part");
    w->showWindow();
    EXPECT_FALSE(quibtest::pageTextWith(w, "Open this page from quib").isEmpty());
    EXPECT_FALSE(w->hasBridge());
    const auto request = api.lastRequest("h5/help");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->param("from"), "a/b");
    EXPECT_EQ(request->param("x"), "%");
    w->closeWindow();
    delete w;
}

TEST_F(WebWindowTest, TheFeedbackPagesPickerHandsOnlyTheFiveImageTypes) {
    ASSERT_TRUE(signInWithPages(addAccount()));
    EXPECT_EQ(FMFeedbackWebWindow::imageFileTypes(), (QStringList{"jpg", "png", "jpeg", "bmp", "gif"}));
    auto* w = FMWindow::make<FMFeedbackWebWindow>();
    EXPECT_FALSE(w->isCloseInResignKey);
    bool askedMultiple = false;
    w->pickFiles = [&](bool multiple) {
        askedMultiple = multiple;
        return QStringList{"/tmp/a.jpg", "/tmp/b.txt", "/tmp/c.GIF", "/tmp/d.pdf", "/tmp/e.jpeg", "/tmp/f"};
    };
    ASSERT_TRUE(w->webView());
    ASSERT_TRUE(w->webView()->chooseFiles);
    EXPECT_EQ(w->webView()->chooseFiles(true), (QStringList{"/tmp/a.jpg", "/tmp/c.GIF", "/tmp/e.jpeg"}));
    EXPECT_TRUE(askedMultiple);
    w->pickFiles = [](bool) { return QStringList(); };
    EXPECT_TRUE(w->webView()->chooseFiles(false).isEmpty()) << "cancelled";
    delete w;
}

// Where the browser engine cannot start (as root without its sandbox
// switched off, or with no user namespace for its sandbox) it would end the
// whole client when a page opens: the person asking for the help page is
// told why in their language instead, and the client goes on.
TEST_F(WebWindowTest, WhereTheEngineCannotStartThePersonIsToldWhyAndTheClientGoesOn) {
    ASSERT_TRUE(signInWithPages(addAccount()));
    struct Case {
        const char* name;
        bool root;
        bool namespaces;
        const char* language;
        QString reason; // as the English or Chinese interface says it
    };
    const QList<Case> cases{
        {"root", true, true, "en",
         "The browser engine does not run as root with its sandbox: start quib as an ordinary user, or set "
         "QTWEBENGINE_DISABLE_SANDBOX=1 and start it again."},
        {"no namespaces", false, false, "zh",
         "此系统不允许浏览器组件使用沙箱：请设置 QTWEBENGINE_DISABLE_SANDBOX=1 后重新启动。"},
    };
    struct Restore {
        ~Restore() { FMWebPages::setProcessForEngine(std::nullopt); }
    } restore;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quibtest::InterfaceLanguage language(c.language);
        FMWebPages::EngineProcess process;
        process.root = c.root;
        process.userNamespaces = c.namespaces;
        process.arguments = QCoreApplication::arguments();
        FMWebPages::setProcessForEngine(process);
        // The screens' time moves by hand from here: past the moment a page's
        // window would come up.
        auto clock = std::make_shared<quibtest::ManualClock>(double(QDateTime::currentSecsSinceEpoch()),
                                                             quibtest::ManualClock::Loop::Process);
        JXTimerSource::Installed installed(clock);

        QTest::mouseClick(main()->moreButton(), Qt::LeftButton);
        FMListView* rows = main()->moreAlertVC()->mainView()->tableView;
        ASSERT_TRUE(waitUntil([&] {
            clock->advance(0.05);
            return rows->isVisible() && rows->model() && rows->model()->rowCount() == 3;
        }));
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->model()->index(0, 0)).center());
        QMessageBox* alert = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) alert = box;
            if (!alert) clock->advance(0.05);
            return alert != nullptr;
        }));
        EXPECT_EQ(alert->text(), FMKit::localized("无法打开网页"));
        EXPECT_EQ(alert->informativeText(), c.reason);
        clock->advance(FMWebViewWindow::kShowDelay);
        EXPECT_FALSE(main()->moreAlertVC()->feedbackWebWindow()->isVisible()) << "no empty window";
        EXPECT_FALSE(main()->moreAlertVC()->feedbackWebWindow()->webView()) << "no engine started";
        QTest::keyClick(alert, Qt::Key_Return);
        EXPECT_TRUE(waitUntil([&] { return !alert->isVisible(); }));
        EXPECT_TRUE(app->window()->isVisible()) << "the client goes on";
    }
}

// Escape goes to the page first: the help page's own list of matching
// questions closes on it and the window stays; once the page does nothing
// with Escape, Escape closes the window.
TEST_F(WebWindowTest, EscapeClosesThePagesOwnListFirstAndTheWindowOnlyWhenThePageLeavesIt) {
    ASSERT_TRUE(signInWithPages(addAccount()));
    QPointer<FMFeedbackWebWindow> w = helpWithItsListOpen();
    ASSERT_TRUE(w);
    if (const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QDir().mkpath(dir);
        // The list is painted a little after its text is there.
        const QImage before = w->grab().toImage();
        waitUntil([&] { return quibtest::showsMoreThanBackground(w->webView()->widget()) && w->grab().toImage() != before; }, 5000);
        w->grab().save(dir + "/web-help-suggestions.png");
    }
    QTest::keyClick(keyboard(w), Qt::Key_Escape);
    EXPECT_TRUE(quibtest::pageShows(w, [&](const QString& t) { return !t.contains(kListed); })) << "the page's list closes";
    // Clicked again, the list comes back: the page took that Escape, the window stayed.
    clickTheSearchField(w);
    EXPECT_TRUE(quibtest::pageShows(w, [&](const QString& t) { return t.contains(kListed); }));
    EXPECT_TRUE(w->isVisible()) << "the window stays while its page uses Escape";
    QTest::keyClick(keyboard(w), Qt::Key_Escape);
    EXPECT_TRUE(quibtest::pageShows(w, [&](const QString& t) { return !t.contains(kListed); }));
    EXPECT_TRUE(w->isVisible());
    // Escape the page leaves unused.
    QTest::keyClick(keyboard(w), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !w->isVisible(); }, 10000)) << "the window closes";
}

// Ctrl+W closes a web window at once, its page's own list open or not.
TEST_F(WebWindowTest, CtrlWClosesAWebWindowAtOnceOverItsPagesOwnList) {
    ASSERT_TRUE(signInWithPages(addAccount()));
    QPointer<FMFeedbackWebWindow> w = helpWithItsListOpen();
    ASSERT_TRUE(w);
    QTest::keyClick(keyboard(w), Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return !w->isVisible(); }, 10000)) << "the window closes";
}

// The help and feedback window as a user sees it; the picture goes to
// QUIB_SCREENSHOT_DIR when set.
TEST_F(WebWindowTest, TheFeedbackWindowIsDrawn) {
    ASSERT_TRUE(signInWithPages(addAccount()));
    main()->moreButton()->click();
    main()->moreAlertVC()->selectRow(0);
    FMFeedbackWebWindow* w = main()->moreAlertVC()->feedbackWebWindow();
    ASSERT_TRUE(waitUntil([&] { return w->isVisible(); }));
    ASSERT_FALSE(quibtest::pageTextWith(w, kSignedIn).isEmpty());
    // The page is painted a little after its text changed.
    ASSERT_TRUE(waitUntil([&] { return quibtest::showsMoreThanBackground(w->webView()->widget()); }, quibtest::kHangMs));
    EXPECT_EQ(w->webView()->widget()->size(), w->contentView()->size());
    const QImage picture = w->grab().toImage();
    EXPECT_EQ(picture.size() / picture.devicePixelRatio(), QSize(800, 700));
    const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        picture.save(dir + "/web-feedback.png");
    }
    w->closeWindow();
}

// Addresses a peer or the server names reach a web window: only http and
// https load. A reused window given a script address runs nothing in the
// origin of the page it showed; a page cannot take its window to a local
// file, its own source or data.
TEST_F(WebWindowTest, EveryWindowLoadsOnlyWebAddresses) {
    ASSERT_TRUE(signInWithPages(addAccount()));
    const QString base = quibtest::TestWebPages::base(api);
    auto* w = FMWindow::make<FMWebViewWindow>();
    w->setUrl(base + "about/agreement");
    w->showWindow();
    ASSERT_FALSE(quibtest::pageTextWith(w, "Terms of service").isEmpty());

    const QStringList refused{"file:///etc/passwd",
                              "FILE:///etc/passwd",
                              "data:text/html,<p>data page</p>",
                              "view-source:" + base + "help",
                              "javascript:document.body.innerHTML='ran in the last page'",
                              "httpx://127.0.0.1/",
                              "qrc:/qtwebchannel/qwebchannel.js",
                              "about:blank",
                              "http:///no-host"};
    for (const QString& address : refused) {
        SCOPED_TRACE(address.toStdString());
        w->setUrl(address);
        w->showWindow();
        EXPECT_FALSE(w->loadedAddress().isValid());
        // The window's empty page instead.
        EXPECT_TRUE(waitUntil([&] { return w->webView()->currentUrl() == QUrl("about:blank"); }, quibtest::kHangMs))
            << w->webView()->currentUrl().toString().toStdString();
        EXPECT_FALSE(w->webView()->currentUrl().scheme().startsWith("file"));
        const QString text = quibtest::pageTextWith(w, "");
        EXPECT_FALSE(text.contains("root:")) << "no local file shown";
        EXPECT_FALSE(text.contains("ran in the last page"));
        EXPECT_FALSE(text.contains("data page"));
        EXPECT_FALSE(text.contains("quibBridge")) << "no page source";
    }

    // The page itself tries to leave for other schemes: it stays.
    for (const QString& to : QStringList{"file:///etc/passwd", "view-source:" + base + "help", "data:text/html,<p>data page</p>"}) {
        SCOPED_TRACE(to.toStdString());
        w->setUrl(base + "leave?to=" + QString::fromLatin1(QUrl::toPercentEncoding(to)));
        w->showWindow();
        const QString text = quibtest::pageTextWith(w, "stayed");
        EXPECT_FALSE(text.isEmpty()) << "still on the page";
        EXPECT_EQ(w->webView()->currentUrl().scheme(), "http");
    }
    w->closeWindow();
    delete w;
}

// The configured base is https: a plain http page of the same host and port
// asks for the user's data and gets nothing.
TEST_F(WebWindowTest, AnHttpPageOfTheConfiguredHostGetsNoTokenWhenTheBaseIsHttps) {
    ASSERT_TRUE(signInWithPages(addAccount()));
    const QString page = quibtest::TestWebPages::base(api);
    auto* w = FMWindow::make<FMFeedbackWebWindow>();
    quibtest::WebWindowCalls calls(w);
    w->setUrl(page + "help");
    // The same page is answered while the base is http, in this window.
    versionManage::sharedInstance()->setH5Url(page);
    w->showWindow();
    ASSERT_FALSE(quibtest::pageTextWith(w, kSignedIn).isEmpty());
    EXPECT_EQ(filed(api), 1);
    versionManage::sharedInstance()->setH5Url(QString(page).replace("http://", "https://"));
    w->showWindow();
    ASSERT_FALSE(quibtest::pageTextWith(w, kAsking).isEmpty()) << "the page again, asking";
    ASSERT_TRUE(waitUntil([&] { return calls.heard().count("getUserInfo") >= 2; }, quibtest::kHangMs)) << "asked again";
    EXPECT_EQ(calls.answered().count("getUserInfo"), 1) << "the second time unanswered";
    const QString text = quibtest::pageTextWith(w, kAsking);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_FALSE(text.contains(kSignedIn)) << "no token for plain http";
    EXPECT_EQ(filed(api), 1);
    w->closeWindow();
    delete w;
}
