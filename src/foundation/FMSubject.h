#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Ends a subscription when disposed or destroyed. Move-only; keep it as long
// as the subscriber wants values (typically a member of the subscriber).
class FMSubscription {
public:
    FMSubscription() = default;
    explicit FMSubscription(std::function<void()> dispose) : m_dispose(std::move(dispose)) {}
    FMSubscription(FMSubscription&& o) noexcept : m_dispose(std::exchange(o.m_dispose, nullptr)) {}
    FMSubscription& operator=(FMSubscription&& o) noexcept {
        if (this != &o) { dispose(); m_dispose = std::exchange(o.m_dispose, nullptr); }
        return *this;
    }
    FMSubscription(const FMSubscription&) = delete;
    FMSubscription& operator=(const FMSubscription&) = delete;
    ~FMSubscription() { dispose(); }

    void dispose() {
        if (auto d = std::exchange(m_dispose, nullptr)) d();
    }
    bool isActive() const { return static_cast<bool>(m_dispose); }

private:
    std::function<void()> m_dispose;
};

// A hot subject: a value goes to every subscriber present when it is sent,
// synchronously on the sending thread, before sendNext returns. Nothing is
// replayed to later subscribers. Subscriptions end with their QObject context
// or their token, and an ended subscription is neither called nor kept.
template <class T>
class FMSubjectT {
public:
    using Handler = std::function<void(const T&)>;

    FMSubjectT() : m_state(std::make_shared<State>()) {}
    FMSubjectT(const FMSubjectT&) = delete;
    FMSubjectT& operator=(const FMSubjectT&) = delete;

    // Lives as long as `context`.
    void subscribe(const QObject* context, Handler handler) {
        if (!context || !handler) return;
        const quint64 id = add(std::move(handler), context);
        std::weak_ptr<State> weak = m_state;
        QObject::connect(context, &QObject::destroyed, [weak, id] {
            if (auto s = weak.lock()) s->remove(id);
        });
    }

    // Lives as long as the returned token.
    [[nodiscard]] FMSubscription subscribe(Handler handler) {
        if (!handler) return {};
        const quint64 id = add(std::move(handler), nullptr);
        std::weak_ptr<State> weak = m_state;
        return FMSubscription([weak, id] {
            if (auto s = weak.lock()) s->remove(id);
        });
    }

    void sendNext(const T& value) const {
        std::vector<Entry> snapshot;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            snapshot = m_state->entries;
        }
        for (const Entry& e : snapshot) {
            if (!m_state->isLive(e.id)) continue; // ended by an earlier handler
            if (e.hasContext && e.context.isNull()) {
                m_state->remove(e.id);
                continue;
            }
            e.handler(value);
        }
    }

    size_t subscriberCount() const {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->entries.size();
    }

private:
    struct Entry {
        quint64 id;
        bool hasContext;
        QPointer<const QObject> context;
        Handler handler;
    };
    struct State {
        mutable std::mutex mutex;
        std::vector<Entry> entries;
        quint64 nextId = 1;
        void remove(quint64 id) {
            Entry removed; // handler captures end outside the lock
            std::lock_guard<std::mutex> lock(mutex);
            auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == id; });
            if (it == entries.end()) return;
            removed = std::move(*it);
            entries.erase(it);
        }
        bool isLive(quint64 id) const {
            std::lock_guard<std::mutex> lock(mutex);
            return std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == id; });
        }
    };

    quint64 add(Handler handler, const QObject* context) {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        const quint64 id = m_state->nextId++;
        m_state->entries.push_back(Entry{id, context != nullptr, QPointer<const QObject>(context), std::move(handler)});
        return id;
    }

    std::shared_ptr<State> m_state;
};

// The hub's subjects carry untyped values; null is an invalid QVariant.
using FMSubject = FMSubjectT<QVariant>;
