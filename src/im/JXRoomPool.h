#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>
#include <utility>

class JXRoomObject;
class JXXMPP;

// The rooms this process has joined explicitly, by room jid (made by the IM
// session, reached as JXXMPP::roomPool). Receiving group messages does not
// depend on it: after each authentication the stored groups are pulled.
class JXRoomPool {
public:
    explicit JXRoomPool(JXXMPP* session = nullptr);
    // Leaves every pooled room.
    ~JXRoomPool();
    JXRoomPool(const JXRoomPool&) = delete;
    JXRoomPool& operator=(const JXRoomPool&) = delete;

    // The pooled room of the jid, or a new one joined and pooled; null for an
    // empty jid. The last date is not used.
    std::shared_ptr<JXRoomObject> joinRoom(const QString& jid, const QString& title, const QVariant& lastDate,
                                           bool isNew);
    // Leaves (when connected) and forgets a pooled room.
    void delRoom(const QString& jid);
    // Leaves every pooled room, last first, and empties the pool.
    void deleteAll();
    // Pulls every stored group (no join per group).
    void createAll();

    std::shared_ptr<JXRoomObject> room(const QString& jid) const;
    int count() const { return int(m_pool.size()); }

private:
    JXXMPP* session() const;

    QPointer<JXXMPP> m_session;
    // Insertion order is kept: leaving goes from the last room to the first.
    QList<std::pair<QString, std::shared_ptr<JXRoomObject>>> m_pool;
};
