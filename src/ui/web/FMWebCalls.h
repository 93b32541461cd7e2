#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>

class QWidget;

// How a load of a page ended, as the engine saw it.
struct FMWebLoadEnd {
    bool answered = true; // false: no answer came (connection, name, certificate, ...)
    int httpStatus = 0;   // the answer's status when it was an error (400 and above)
    QString contentType;  // the type of the document shown (when answered without an error)
};

// A web page as the windows see it, made by the web module (the browser
// engine and its script channel are mapped only when the first web window
// opens). The module owns the engine; the windows own the host.
class FMWebPageHost {
public:
    virtual ~FMWebPageHost() = default;

    // The view to place in a window (owned by the host's parent widget). A
    // key press its page leaves unused (Escape among them) goes on to the
    // view's parent.
    virtual QWidget* widget() = 0;
    virtual void load(const QUrl& url) = 0;
    // Runs a script in the page without waiting for it.
    virtual void runScript(const QString& script) = 0;
    // The address of the page shown now (empty before a load).
    virtual QUrl currentUrl() const = 0;
    // The page's text, handed over once read (for tests and checks).
    virtual void readText(std::function<void(const QString&)> done) = 0;

    // Installs the script bridge into every page loaded from now on: a page
    // calls `quibBridge.callHandler(name, data, callback)`; the call reaches
    // `bridgeCall` with the data as JSON text and the callback's answer.
    virtual void enableBridge() = 0;
    std::function<void(const QString& name, const QString& data, std::function<void(const QString&)> respond)>
        bridgeCall;
    // An upload field asks for files; the chosen paths (empty: cancelled).
    std::function<QStringList(bool multiple)> chooseFiles;
    // A load of a web page ended (the window's own empty page is not told).
    std::function<void(const FMWebLoadEnd&)> loadEnded;
};

struct FMWebCalls {
    uint32_t version; // kFMWebCallsVersion
    FMWebPageHost* (*create)(QWidget* parent);
};

inline constexpr uint32_t kFMWebCallsVersion = 2;
inline constexpr char kFMWebModule[] = "quib_web.so";
inline constexpr char kFMWebCallsGetter[] = "quib_web_calls";
