#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// A friend's remark on its way to the service ("friends/remark", the
// description going as stored): one request per edit and one at a time per
// friend. An edit ended while another is out waits and goes after it, so
// the service keeps the last one. A save that got no answer (offline, the
// service away) keeps its text as unsent, for the field to show and the
// next end of the edit to send again; one the service refused does not.
// Main thread.
class FMRemarkSaving {
public:
    // The outcome of the last save of a friend (none is waiting any more).
    using Ended = std::function<void(const QString& userId, const QString& text, bool accepted)>;

    explicit FMRemarkSaving(Ended ended) : m_ended(std::move(ended)) {}

    // Saves `text` for `userId` unless it is `saved` or what is already on
    // its way; answers whether it goes (now, or after the one out).
    bool save(const QString& userId, const QString& text, const QString& saved);
    // What a remark field shows of the friend instead of the saved remark:
    // the last text handed over while a save is out, else the text of a
    // save that got no answer (none: the saved remark).
    std::optional<QString> shown(const QString& userId) const;
    bool isSaving(const QString& userId) const { return m_out.contains(userId); }
    // The unsent texts go (another showing starts from the saved remarks).
    void forgetUnsent() { m_unsent.clear(); }

private:
    struct Out {
        QString sending;
        std::optional<QString> next;
    };
    void send(const QString& userId, const QString& text);
    void answered(const QString& userId, const QString& text, bool accepted, bool unanswered);

    Ended m_ended;
    QHash<QString, Out> m_out;
    QHash<QString, QString> m_unsent;
    // An answer coming after the owner has gone finds nothing.
    std::shared_ptr<FMRemarkSaving*> m_self = std::make_shared<FMRemarkSaving*>(this);
};
