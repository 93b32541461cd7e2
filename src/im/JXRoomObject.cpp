/*
 * Sends a room's join and exit requests through its IM session, and changes the connected flag
 * only when the answer comes in, telling the delegate if it still exists. The room must be owned
 * by a shared_ptr, because each request passes along a shared pointer to the room itself.
 */
#include "im/JXRoomObject.h"

#include "im/JXXMPP.h"

JXRoomObject::JXRoomObject(JXXMPP* session) : m_session(session) {}

JXXMPP* JXRoomObject::session() const {
    if (m_session) return m_session.data();
    return JXXMPP::sharedInstance().get();
}

void JXRoomObject::joinRoom(bool) {
    _isNew = false;
    fullJid = roomJid;
    if (JXXMPP* s = session()) s->addRoomWithJid(fullJid, shared_from_this());
}

void JXRoomObject::createRoom() {
    _isNew = true;
    fullJid = roomJid;
    if (JXXMPP* s = session()) s->addRoomWithJid(fullJid, shared_from_this());
}

void JXRoomObject::leave() {
    if (!isConnected) return;
    if (JXXMPP* s = session()) s->exitRoomWithJid(fullJid, shared_from_this());
}

void JXRoomObject::roomRequestResultWithStatus(qint32 status, bool isExit) {
    if (status != 1) return;
    auto d = delegate.lock();
    if (isExit) {
        isConnected = false;
        if (d) d->xmppRoomDidLeave();
    } else {
        isConnected = true;
        if (d) d->xmppRoomDidJoin();
    }
}
