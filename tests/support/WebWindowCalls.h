#pragma once

// What a web window hears of its pages, for waiting on it: the calls its
// pages make of its script bridge (and which of them it answered), the
// loads it is told have ended, and the text its page shows.

#include "support/Wait.h"
#include "ui/web/FMWebCalls.h"
#include "ui/web/FMWebViewWindow.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace quibtest {

class WebWindowCalls {
public:
    // Listens from now on; the window goes on doing what it did with each.
    explicit WebWindowCalls(FMWebViewWindow* window) {
        FMWebPageHost* host = window->webView();
        if (!host) return;
        auto call = host->bridgeCall;
        host->bridgeCall = [this, call](const QString& name, const QString& data,
                                        std::function<void(const QString&)> respond) {
            m_heard << name;
            if (call) call(name, data, [this, name, respond](const QString& answer) {
                m_answered << name;
                respond(answer);
            });
        };
        auto ended = host->loadEnded;
        host->loadEnded = [this, ended](const FMWebLoadEnd& end) {
            ++m_loadsEnded;
            if (ended) ended(end);
        };
    }
    WebWindowCalls(const WebWindowCalls&) = delete;
    WebWindowCalls& operator=(const WebWindowCalls&) = delete;

    // Handler names the pages called, in order.
    const QStringList& heard() const { return m_heard; }
    // Those the window answered.
    const QStringList& answered() const { return m_answered; }
    int loadsEnded() const { return m_loadsEnded; }

private:
    QStringList m_heard;
    QStringList m_answered;
    int m_loadsEnded = 0;
};

// Whether the page a window shows comes to a text `shows` holds for within `ms`.
// An answer that comes after its wait gave up lands in `read`, which lives
// as long as any question is out.
inline bool pageShows(FMWebViewWindow* w, const std::function<bool(const QString&)>& shows, int ms = kHangMs,
                      QString* shown = nullptr) {
    struct Read {
        QString text;
        int answers = 0;
    };
    const auto read = std::make_shared<Read>();
    const bool met = waitUntil([&] {
        const int asked = read->answers;
        w->webView()->readText([read](const QString& t) {
            read->text = t;
            ++read->answers;
        });
        waitUntil([&] { return read->answers > asked; }, 2000);
        return read->answers > 0 && shows(read->text);
    }, ms);
    if (shown) *shown = read->text;
    return met;
}

// The text of the page a window shows, once it holds `part` (empty when it
// never does within `ms`).
inline QString pageTextWith(FMWebViewWindow* w, const QString& part, int ms = kHangMs) {
    QString text;
    return pageShows(w, [&](const QString& t) { return t.contains(part); }, ms, &text) ? text : QString();
}

} // namespace quibtest
