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
#include <optional>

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

// The text of the page a window shows now, as the engine reads it (empty
// when no answer comes within `ms`). The answer lands in state of its own,
// which a late answer finds still there.
inline QString pageText(FMWebViewWindow* w, int ms = kHangMs) {
    auto answer = std::make_shared<std::optional<QString>>();
    w->webView()->readText([answer](const QString& t) { *answer = t; });
    waitUntil([&] { return answer->has_value(); }, ms);
    return answer->value_or(QString());
}

// The text of the page a window shows, once it holds `part` (empty when it
// never does within `ms`).
inline QString pageTextWith(FMWebViewWindow* w, const QString& part, int ms = kHangMs) {
    QDeadlineTimer deadline(ms);
    QString text;
    waitUntil([&] {
        text = pageText(w, int(deadline.remainingTime()));
        return text.contains(part);
    }, ms);
    return text.contains(part) ? text : QString();
}

} // namespace quibtest
