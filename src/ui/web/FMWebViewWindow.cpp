#include "ui/web/FMWebViewWindow.h"

#include "foundation/FMLog.h"
#include "foundation/FMModule.h"
#include "http/JXServer.h"
#include "presentation/FMSettingsRules.h"
#include "session/FMAccountSession.h"
#include "storage/JXUserObject.h"
#include "ui/kit/FMAlert.h"
#include "ui/kit/FMFileDialogs.h"
#include "ui/kit/FMKit.h"
#include "ui/web/FMWebCalls.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QOpenGLContext>
#include <QPointer>
#include <QShortcut>
#include <QStackedLayout>
#include <QSurfaceFormat>

// Qt GUI's setter of the process-wide shared OpenGL context (exported, not
// in a public header): the browser engine's own late start uses it too.
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

// The browser engine renders through contexts shared with one the process
// holds. Made only now, when the first web window opens: asked for at start
// (Qt::AA_ShareOpenGLContexts before the application exists) it would map
// the OpenGL driver (tens of MiB with a software renderer) in every launch.
// This is what the application does for that attribute, done later; the
// engine finds the shared context when its module loads and uses it.
void shareContextsForTheEngine() {
    if (QOpenGLContext::globalShareContext()) return;
    static QOpenGLContext* shared = nullptr;
    shared = new QOpenGLContext;
    shared->setFormat(QSurfaceFormat::defaultFormat());
    shared->create(); // without OpenGL the engine draws in software, as with the attribute
    qt_gl_set_global_share_context(shared);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qAddPostRoutine([] {
        qt_gl_set_global_share_context(nullptr);
        delete shared;
        shared = nullptr;
    });
}

const FMWebCalls* webCalls() {
    static const FMWebCalls* calls = [] {
        shareContextsForTheEngine();
        return FMModule::callTable<FMWebCalls>(QString::fromLatin1(kFMWebModule), kFMWebCallsGetter,
                                               kFMWebCallsVersion);
    }();
    return calls;
}

const char kEmptyDocument[] = "document.body.innerHTML = '';";

} // namespace

void FMWebBridge::call(const QString& name, const QString& data, const Respond& respond) const {
    const auto it = m_handlers.constFind(name);
    if (it == m_handlers.constEnd()) {
        qCInfo(lcApp) << "web page called an unknown handler" << name;
        return;
    }
    it.value()(data, respond);
}

FMWebViewWindow::FMWebViewWindow(QWidget* parent) : FMWindow(parent) {
    m_background = Qt::white;
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::CustomizeWindowHint);
    isCloseInResignKey = true;
    // Openers keep their window for the next page.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(kWidth, kMinHeight);
    resize(kWidth, kHeight);
}

FMWebViewWindow::~FMWebViewWindow() = default;

void FMWebViewWindow::initSubViews() {
    FMWindow::initSubViews();
    m_stack = new QStackedLayout(contentView());
    m_stack->setContentsMargins(0, 0, 0, 0);
    if (FMWebPageHost* host = webView()) {
        m_stack->addWidget(host->widget());
    } else {
        // Without the engine the window stays an empty page.
        m_placeholder = new QWidget;
        m_stack->addWidget(m_placeholder);
    }
    // Shown in place of a page that did not load.
    m_failure = new QLabel;
    m_failure->setTextFormat(Qt::PlainText);
    m_failure->setAlignment(Qt::AlignCenter);
    m_failure->setWordWrap(true);
    m_failure->setContentsMargins(40, 0, 40, 0);
    QFont font = m_failure->font();
    font.setPixelSize(15);
    m_failure->setFont(font);
    QPalette grey = m_failure->palette();
    grey.setColor(QPalette::WindowText, QColor(153, 153, 153));
    m_failure->setPalette(grey);
    m_stack->addWidget(m_failure);
    // Escape goes to the page first (its own menu or suggestion list may
    // close on it): the page view hands a key its page left unused back up
    // to the window, where Escape closes as in every window. Ctrl+W is the
    // window's before the page's, as a shortcut.
    QList<QKeySequence> closing = QKeySequence::keyBindings(QKeySequence::Close);
    if (!closing.contains(QKeySequence(Qt::CTRL | Qt::Key_W))) closing << QKeySequence(Qt::CTRL | Qt::Key_W);
    for (const QKeySequence& keys : closing) {
        auto* close = new QShortcut(keys, this);
        connect(close, &QShortcut::activated, this, [this] { closeWindow(); });
    }
}

void FMWebViewWindow::showPage() {
    if (m_stack && m_stack->currentIndex() != 0) m_stack->setCurrentIndex(0);
}

void FMWebViewWindow::loadEnded(const FMWebLoadEnd& end) {
    const QString failure = FMWebPages::loadFailureText(end.answered, end.httpStatus, end.contentType);
    if (failure.isEmpty()) {
        showPage();
        return;
    }
    // The reason without the address: it may carry the user's data.
    qCInfo(lcApp) << "web page did not load:" << (end.answered ? end.httpStatus : -1) << end.contentType;
    if (!m_failure) return;
    m_failure->setText(FMKit::localized(failure));
    m_stack->setCurrentWidget(m_failure);
}

QString FMWebViewWindow::engineUnavailableText() {
    const QString blocked = FMWebPages::engineBlockedText(FMWebPages::thisProcess());
    if (!blocked.isEmpty()) return blocked;
    return webCalls() ? QString() : FMWebPages::engineMissingText();
}

FMWebPageHost* FMWebViewWindow::webView() {
    if (m_host) return m_host.get();
    // The engine would end the whole process where it cannot start: never
    // made then.
    if (!FMWebPages::engineBlockedText(FMWebPages::thisProcess()).isEmpty()) return nullptr;
    const FMWebCalls* calls = webCalls();
    if (!calls) return nullptr;
    m_host.reset(calls->create(contentView()));
    if (!m_host) return nullptr;
    QPointer<FMWebViewWindow> self(this);
    m_host->bridgeCall = [self](const QString& name, const QString& data, std::function<void(const QString&)> respond) {
        if (!self || !self->m_bridge) return;
        self->m_bridge->call(name, data, respond);
    };
    m_host->loadEnded = [self](const FMWebLoadEnd& end) {
        if (self) self->loadEnded(end);
    };
    if (m_bridge) m_host->enableBridge();
    return m_host.get();
}

FMWebBridge* FMWebViewWindow::bridge() {
    if (!m_bridge) {
        m_bridge = std::make_unique<FMWebBridge>();
        if (m_host) m_host->enableBridge();
    }
    return m_bridge.get();
}

void FMWebViewWindow::showWindow() {
    setUp();
    FMWebPageHost* host = webView();
    if (!host) {
        // No page can be shown: the person is told why, and no window opens.
        const QString reason = engineUnavailableText();
        qCWarning(lcApp).noquote() << "web window not shown: the browser engine is unavailable";
        FMAlert::defaultAlert()
            ->alertStyle(FMAlert::Warning)
            ->messageText(FMKit::localized(FMWebPages::engineAlertTitle()))
            ->informativeText(FMKit::localized(reason.isEmpty() ? FMWebPages::engineMissingText() : reason))
            ->show();
        return;
    }
    host->runScript(QString::fromLatin1(kEmptyDocument));
    showPage();
    m_loaded = FMWebPages::pageAddress(m_url);
    if (!m_loaded.isValid() && !m_url.trimmed().isEmpty())
        qCInfo(lcApp) << "web window refused an address that is not a web page";
    host->load(m_loaded.isValid() ? m_loaded : QUrl(QStringLiteral("about:blank")));
    QPointer<FMWebViewWindow> self(this);
    // A window closed before it came up (its page closed it) stays closed.
    const quint64 token = ++m_showToken;
    FMKit::clock().after(kShowDelay, this, [self, token] {
        if (self && self->m_showToken == token) self->FMWindow::showWindow();
    });
}

void FMWebViewWindow::closeWindow() {
    ++m_showToken;
    FMWindow::closeWindow();
    if (m_host) m_host->runScript(QString::fromLatin1(kEmptyDocument));
}

bool FMWebViewWindow::pageIsFrom(const QStringList& bases) const {
    const QUrl page = m_host ? m_host->currentUrl() : QUrl();
    return FMWebPages::mayAskUserInfo(page, bases);
}

void FMWebViewWindow::answerUserInfo(const FMWebBridge::Respond& respond) {
    if (!pageIsFrom(FMWebPages::userInfoBases())) {
        qCInfo(lcApp) << "user data refused to a page of another origin";
        return;
    }
    FMAccountSession* account = session();
    const auto me = account ? account->profile() : nullptr;
    const auto http = account ? account->http() : nullptr;
    respond(FMWebPages::userInfoJson(FMWebPages::currentUserInfo(me ? me->userId : QString(),
                                                                 me ? me->userNickname() : QString(),
                                                                 http ? http->accessToken() : QString())));
}

// --- Help and feedback --------------------------------------------------------------

FMFeedbackWebWindow::FMFeedbackWebWindow(QWidget* parent) : FMWebViewWindow(parent) {
    isCloseInResignKey = false;
    pickFiles = [this](bool multiple) {
        QStringList patterns;
        for (const QString& type : imageFileTypes()) patterns << QStringLiteral("*.") + type;
        const QString filter = QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' ')));
        if (multiple) return FMFileDialogs::openFileNames(this, filter);
        const QString one = FMFileDialogs::openFileName(this, filter);
        return one.isEmpty() ? QStringList() : QStringList{one};
    };
}

QStringList FMFeedbackWebWindow::imageFileTypes() {
    return {QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("jpeg"), QStringLiteral("bmp"),
            QStringLiteral("gif")};
}

void FMFeedbackWebWindow::bindActions() {
    FMWebViewWindow::bindActions();
    QPointer<FMFeedbackWebWindow> self(this);
    bridge()->registerHandler(QStringLiteral("getUserInfo"), [self](const QString&, const FMWebBridge::Respond& respond) {
        if (self) self->answerUserInfo(respond);
    });
    bridge()->registerHandler(QStringLiteral("close"), [self](const QString&, const FMWebBridge::Respond&) {
        // Closed after the call returns, not from inside the page's call.
        if (self) FMKit::clock().after(0, self, [self] { if (self) self->closeWindow(); });
    });
    if (FMWebPageHost* host = webView()) {
        host->chooseFiles = [self](bool multiple) {
            if (!self || !self->pickFiles) return QStringList();
            // Only the five image types reach the page, whatever was picked.
            QStringList chosen;
            for (const QString& path : self->pickFiles(multiple))
                if (imageFileTypes().contains(QFileInfo(path).suffix().toLower())) chosen << path;
            return chosen;
        };
    }
}

void FMFeedbackWebWindow::closeWindow() {
    FMWebViewWindow::closeWindow();
    setUrl(QString());
}
