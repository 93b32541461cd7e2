#pragma once

// What a web window hears of its pages, for waiting on it: the calls its
// pages make of its script bridge (and which of them it answered), the
// loads it is told have ended, and the text its page shows.

#include "support/Wait.h"
#include "ui/web/FMWebCalls.h"
#include "ui/web/FMWebViewWindow.h"

#include <QStringList>

#include <functional>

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
inline bool pageShows(FMWebViewWindow* w, const std::function<bool(const QString&)>& shows, int ms = 20000,
                      QString* shown = nullptr) {
    QString text;
    const bool met = waitUntil([&] {
        bool done = false;
        w->webView()->readText([&](const QString& t) {
            text = t;
            done = true;
        });
        waitUntil([&] { return done; }, 2000);
        return done && shows(text);
    }, ms);
    if (shown) *shown = text;
    return met;
}

// The text of the page a window shows, once it holds `part` (empty when it
// never does within `ms`).
inline QString pageTextWith(FMWebViewWindow* w, const QString& part, int ms = 20000) {
    QString text;
    return pageShows(w, [&](const QString& t) { return t.contains(part); }, ms, &text) ? text : QString();
}

} // namespace quibtest
