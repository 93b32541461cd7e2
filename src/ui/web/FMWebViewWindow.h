#pragma once

#include "ui/kit/FMWindow.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class FMAccountSession;
class FMWebPageHost;
class QLabel;
class QStackedLayout;
struct FMWebLoadEnd;

// The script bridge of one web window: handlers by name. A page calls a
// handler with its data (JSON text) and may get one answer (a text). The
// bridge logs handler names only, never what a page sends or gets.
class FMWebBridge {
public:
    using Respond = std::function<void(const QString&)>;
    using Handler = std::function<void(const QString& data, const Respond& respond)>;

    void registerHandler(const QString& name, Handler handler) { m_handlers.insert(name, std::move(handler)); }
    bool hasHandler(const QString& name) const { return m_handlers.contains(name); }
    // A call of the page; an unknown name is dropped.
    void call(const QString& name, const QString& data, const Respond& respond) const;

private:
    QHash<QString, Handler> m_handlers;
};

// The plain web-page window (800 x 700, at least 800 x 500) and the base of
// the other web windows. An opener sets the title, then `setUrl`, then calls
// showWindow: the old document is emptied, the address loaded, and the
// window comes up 0.3 s later. Only http and https addresses are loaded (an
// empty page for any other); pages cannot reach local files. A page that
// does not load (no answer, an error status, a service's JSON answer) gives
// way to a sentence saying so. The browser engine is a loadable module,
// mapped when the first web window makes its view; where it cannot start
// (see FMWebPages::engineBlockedText) or is missing, showWindow shows an
// alert saying why instead of the window. Escape closes the window when its
// page leaves it unused; Ctrl+W at once.
//
// A subclass adds a script bridge by asking for `bridge()` in its
// bindActions and registering its handlers there; `answerUserInfo` is the
// shared "getUserInfo" answer, which only pages of the configured web and
// article origins get.
class FMWebViewWindow : public FMWindow {
    Q_OBJECT
public:
    explicit FMWebViewWindow(QWidget* parent = nullptr);
    ~FMWebViewWindow() override;

    QString url() const { return m_url; }
    void setUrl(const QString& url) { m_url = url; }

    // The page view, made on first use (null when the engine cannot start
    // here or its module is missing).
    FMWebPageHost* webView();
    // Why no page view can be made, as a key of the texts table; empty when one can.
    static QString engineUnavailableText();
    // The script bridge, made on first use.
    FMWebBridge* bridge();
    bool hasBridge() const { return m_bridge != nullptr; }

    void showWindow() override;
    void closeWindow() override;

    // The address the last showWindow loaded (invalid: nothing loaded).
    QUrl loadedAddress() const { return m_loaded; }
    // The sentence shown in place of a page that did not load (null: none made yet).
    QLabel* failureLabel() const { return m_failure; }

    // Whether the page shown now comes from the origin of one of `bases`
    // (see FMWebPages::mayAskUserInfo): bridge handlers answer no other.
    bool pageIsFrom(const QStringList& bases) const;

    // The "getUserInfo" handler: the signed-in user's data (the session's)
    // as JSON text for a page of an allowed origin, nothing for any other
    // page.
    void answerUserInfo(const FMWebBridge::Respond& respond);

    static constexpr int kWidth = 800;
    static constexpr int kHeight = 700;
    static constexpr int kMinHeight = 500;
    static constexpr double kShowDelay = 0.3;

protected:
    void initSubViews() override;

private:
    void loadEnded(const FMWebLoadEnd& end);
    void showPage();

    QString m_url;
    QUrl m_loaded;
    std::unique_ptr<FMWebPageHost> m_host;
    std::unique_ptr<FMWebBridge> m_bridge;
    QWidget* m_placeholder = nullptr;
    QStackedLayout* m_stack = nullptr;
    QLabel* m_failure = nullptr;
    quint64 m_showToken = 0;
};

// The help and feedback window of the "more" menu: its page may ask for the
// user's data ("getUserInfo"), close the window ("close") and pick image
// files. It stays open when another window becomes active, and forgets its
// address when closed.
class FMFeedbackWebWindow : public FMWebViewWindow {
    Q_OBJECT
public:
    explicit FMFeedbackWebWindow(QWidget* parent = nullptr);

    void closeWindow() override;

    // The file types an upload field of the page may be given.
    static QStringList imageFileTypes();
    // Chooses files for the page (a file dialog by default).
    std::function<QStringList(bool multiple)> pickFiles;

protected:
    void bindActions() override;
};
