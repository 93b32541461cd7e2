#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>

// One run of `work` on the next turn of the owner's event loop, however
// many times it is asked for before then: a burst of changes costs one read.
class FMNextTurn {
public:
    void request(QObject* owner, std::function<void()> work) {
        if (m_pending) return;
        m_pending = true;
        QMetaObject::invokeMethod(owner, [this, work = std::move(work)] {
            if (!m_pending) return; // done meanwhile
            m_pending = false;
            work();
        }, Qt::QueuedConnection);
    }
    // The work ran early: the queued run does nothing.
    void done() { m_pending = false; }
    bool isPending() const { return m_pending; }

private:
    bool m_pending = false;
};
