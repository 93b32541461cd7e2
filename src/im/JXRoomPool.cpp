/*
 * Keeps one room object per jid and sends the joins and exits of group rooms through these
 * objects. Destroying the pool also leaves its rooms, so exit requests can still go out at that
 * point.
 */
#include "im/JXRoomPool.h"

#include "im/JXRoomObject.h"
#include "foundation/FMIdentity.h"
#include "im/JXXMPP.h"

JXRoomPool::JXRoomPool(JXXMPP* session) : m_session(session) {}

JXRoomPool::~JXRoomPool() { deleteAll(); }

JXXMPP* JXRoomPool::session() const {
    if (m_session) return m_session.data();
    return JXXMPP::sharedInstance().get();
}

std::shared_ptr<JXRoomObject> JXRoomPool::room(const QString& jid) const {
    for (const auto& [key, r] : m_pool)
        if (key == jid) return r;
    return nullptr;
}

std::shared_ptr<JXRoomObject> JXRoomPool::joinRoom(const QString& jid, const QString& title, const QVariant&,
                                                   bool isNew) {
    // A jid already in the pool sends no second join request, and the room keeps its old title.
    if (auto pooled = room(jid)) return pooled;
    if (jid.isEmpty()) return nullptr;
    auto r = std::make_shared<JXRoomObject>(m_session.data());
    r->roomJid = jid;
    r->roomTitle = title;
    const QString me = m_session ? m_session->myUserId() : FMAccount::get().userId();
    r->nickName = me;
    r->joinRoom(isNew);
    // Pooled without waiting for the server's answer, so the returned room may not be connected
    // yet.
    m_pool.append({r->roomJid, r});
    return r;
}

void JXRoomPool::delRoom(const QString& jid) {
    if (jid.isEmpty()) return;
    for (qsizetype i = 0; i < m_pool.size(); ++i) {
        if (m_pool[i].first != jid) continue;
        auto r = m_pool[i].second;
        r->leave();
        m_pool.removeAt(i);
        return;
    }
    // A room this process never joined (groups are pulled, not joined, after
    // a login) is still left on the server while the session is signed in.
    JXXMPP* s = session();
    if (!s || s->isLogined() != 1) return;
    auto r = std::make_shared<JXRoomObject>(m_session.data());
    r->roomJid = jid;
    r->fullJid = jid;
    r->nickName = s->myUserId();
    // leave() does nothing on an unconnected room, so this temporary one is marked connected to
    // let its exit request go out.
    r->isConnected = true;
    r->leave();
}

void JXRoomPool::deleteAll() {
    // Loops over a copy, so a change to the pool during a leave cannot invalidate the iterators.
    const auto rooms = m_pool;
    for (auto it = rooms.crbegin(); it != rooms.crend(); ++it) it->second->leave();
    m_pool.clear();
}

void JXRoomPool::createAll() {
    if (JXXMPP* s = session()) s->joinAllRoom();
}

