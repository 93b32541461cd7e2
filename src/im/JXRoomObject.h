#pragma once

#include <QPointer>
#include <QString>

#include <memory>

class JXXMPP;

// Told when a room's membership is confirmed or ended. Every operation is
// optional (does nothing unless overridden).
class JXRoomObjectDelegate {
public:
    virtual ~JXRoomObjectDelegate() = default;
    virtual void xmppRoomDidCreate() {}
    virtual void xmppRoomDidJoin() {}
    virtual void xmppRoomDidLeave() {}
    virtual void xmppRoomDidDestroy() {}
};

// One group room joined over the IM connection in this process: sends the
// join and exit requests and records whether the server confirmed them.
class JXRoomObject : public std::enable_shared_from_this<JXRoomObject> {
public:
    // `session` is the IM session the room talks through (the shared one
    // when null).
    explicit JXRoomObject(JXXMPP* session = nullptr);

    bool _isNew = false;
    bool isConnected = false;
    QString roomName;
    QString roomTitle;
    QString nickName;      // this account's user id
    QString fullJid;       // the jid as sent in join and exit requests
    std::weak_ptr<JXRoomObjectDelegate> delegate;
    QString roomJid;       // the group's jid (its row's userId)
    QString roomId;

    // Ask to join (the flag is not used).
    void joinRoom(bool isNew);
    // Ask to join a room just made.
    void createRoom();
    // Ask to leave, when connected; isConnected stays true until the answer.
    void leave();
    // The server's answer to a join or exit; only status 1 counts.
    void roomRequestResultWithStatus(qint32 status, bool isExit);

private:
    JXXMPP* session() const;
    QPointer<JXXMPP> m_session;
};
