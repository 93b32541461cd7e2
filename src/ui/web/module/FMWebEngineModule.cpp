// The browser engine and its script channel, as a loadable module (see
// ui/web/FMWebCalls.h): Qt WebEngine and WebChannel are linked here only.
#include "ui/web/FMWebCalls.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QJsonDocument>
#include <QPointer>

#include <memory>
#include <utility>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// What a page's script reaches through the channel: one call per handler
// name, answered at once.
class BridgeObject : public QObject {
    Q_OBJECT
public:
    explicit BridgeObject(FMWebPageHost* host, QObject* parent) : QObject(parent), m_host(host) {}

    Q_INVOKABLE QString callHandler(const QString& name, const QString& data) {
        QString answer;
        if (m_host->bridgeCall) m_host->bridgeCall(name, data, [&answer](const QString& a) { answer = a; });
        return answer;
    }

private:
    FMWebPageHost* m_host;
};

class Page : public QWebEnginePage {
public:
    Page(FMWebPageHost* host, QObject* parent) : QWebEnginePage(parent), m_host(host) {}

protected:
    QStringList chooseFiles(FileSelectionMode mode, const QStringList&, const QStringList&) override {
        if (!m_host->chooseFiles) return {};
        return m_host->chooseFiles(mode == QWebEnginePage::FileSelectOpenMultiple);
    }
    // Script dialogs of pages are not answered.
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
    // The page's console is not the client's log: it may carry the page's data.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}
    // Pages go only to web pages: a link or script cannot take the window to
    // a local file, a page's source or data (the empty page between loads is
    // the window's own). Frames inside a page may hold its data and blobs.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return true;
        if (url == QUrl(QStringLiteral("about:blank"))) return true;
        if (!isMainFrame && (scheme == QLatin1String("about") || scheme == QLatin1String("data") ||
                             scheme == QLatin1String("blob")))
            return true;
        return false;
    }

private:
    FMWebPageHost* m_host;
};

// A key press the page leaves unused goes on to the view's parent (the
// window), but Escape as a keyboard sends it carries a control character as
// its text, which the engine takes for typing and never hands back, used or
// not. The page's view gets it without that text: a page still reads it as
// Escape, and one that does nothing with it hands it back as any other key.
class EscapeAsAKey : public QObject {
public:
    explicit EscapeAsAKey(QWidget* view) : QObject(view) {
        view->installEventFilter(this);
        for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The page's widget is made, and made again, as the page needs it.
        if (event->type() == QEvent::ChildAdded && watched == parent()) {
            if (QObject* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType())
                child->installEventFilter(this);
            return false;
        }
        if (event->type() != QEvent::KeyPress || watched == parent()) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape || key->text().isEmpty()) return false;
        QKeyEvent bare(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                       key->nativeModifiers(), QString(), key->isAutoRepeat(), key->count(), key->device());
        QCoreApplication::sendEvent(watched, &bare);
        event->setAccepted(bare.isAccepted());
        return true;
    }
};

QString bridgeScript() {
    QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!channel.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(channel.readAll()) + QStringLiteral(R"JS(
(function () {
    if (window.quibBridge || typeof qt === 'undefined' || !qt.webChannelTransport) return;
    var pending = [], bridge = null;
    new QWebChannel(qt.webChannelTransport, function (channel) {
        bridge = channel.objects.quibBridge;
        pending.forEach(function (call) { call(); });
        pending = [];
    });
    window.quibBridge = {
        callHandler: function (name, data, callback) {
            var call = function () {
                bridge.callHandler(String(name), JSON.stringify(data === undefined ? null : data),
                                   function (answer) { if (callback && answer !== '') callback(answer); });
            };
            if (bridge) call(); else pending.push(call);
        }
    };
})();
)JS");
}

class Host : public FMWebPageHost {
public:
    explicit Host(QWidget* parent) {
        m_view = new QWebEngineView(parent);
        m_page = new Page(this, m_view);
        // Remote pages as a browser treats them: no reach into local files,
        // and no local content reaching out either.
        QWebEngineSettings* settings = m_page->settings();
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        m_view->setPage(m_page);
        new EscapeAsAKey(m_view);
        QObject::connect(m_page, &QWebEnginePage::loadingChanged, m_view,
                         [this](const QWebEngineLoadingInfo& info) { loadingChanged(info); });
    }
    // The view and its page go with the host, so the page never calls a
    // host that is gone.
    ~Host() override {
        *m_alive = false;
        delete m_view.data();
    }

    QWidget* widget() override { return m_view; }
    void load(const QUrl& url) override {
        if (!m_view) return;
        if (m_loading) {
            // A load asked while another is under way may never be begun nor
            // told: the one under way is stopped, and this one is asked once
            // its ending came.
            m_next = url;
            m_view->stop();
            return;
        }
        m_view->load(url);
    }
    void runScript(const QString& script) override {
        if (m_view) m_page->runJavaScript(script);
    }
    QUrl currentUrl() const override { return m_view ? m_page->url() : QUrl(); }
    void readText(std::function<void(const QString&)> done) override {
        if (!m_view) return done(QString());
        m_page->toPlainText([done = std::move(done)](const QString& text) { done(text); });
    }
    void enableBridge() override {
        if (!m_view || m_channel) return;
        m_channel = new QWebChannel(m_page);
        m_channel->registerObject(QStringLiteral("quibBridge"), new BridgeObject(this, m_channel));
        m_page->setWebChannel(m_channel);
        QWebEngineScript script;
        script.setName(QStringLiteral("quibBridge"));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(bridgeScript());
        m_page->scripts().insert(script);
    }

private:
    void loadingChanged(const QWebEngineLoadingInfo& info) {
        m_loading = info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
        if (!m_loading && m_next.isValid()) {
            // The ending of a page no longer wanted: the one asked since goes.
            m_view->load(std::exchange(m_next, QUrl()));
            return;
        }
        if (!loadEnded || info.url() == QUrl(QStringLiteral("about:blank"))) return;
        FMWebLoadEnd end;
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
        case QWebEngineLoadingInfo::LoadStoppedStatus: // another load took its place
            return;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            // An error status is reported in a domain of its own; every other
            // domain means no answer came.
            if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) end.httpStatus = info.errorCode();
            else end.answered = false;
            loadEnded(end);
            return;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            // A service's JSON answer is shown as a document too: its type
            // tells, read where the page's scripts cannot redefine it.
            m_page->runJavaScript(QStringLiteral("document.contentType"), QWebEngineScript::ApplicationWorld,
                                  [this, alive = std::weak_ptr<bool>(m_alive)](const QVariant& type) {
                                      const auto live = alive.lock();
                                      if (!live || !*live || !loadEnded) return;
                                      FMWebLoadEnd loaded;
                                      loaded.contentType = type.toString();
                                      loadEnded(loaded);
                                  });
            return;
        }
    }

    QPointer<QWebEngineView> m_view;
    Page* m_page = nullptr;
    QWebChannel* m_channel = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_loading = false; // a load has begun and not ended
    QUrl m_next;            // asked while another was under way
};

FMWebPageHost* create(QWidget* parent) { return new Host(parent); }

const FMWebCalls kCalls = {kFMWebCallsVersion, create};

} // namespace

extern "C" __attribute__((visibility("default"))) const FMWebCalls* quib_web_calls() { return &kCalls; }

#include "FMWebEngineModule.moc"
