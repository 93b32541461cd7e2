#pragma once

#include "foundation/FMSubject.h"
#include "foundation/FMWiring.h"

#include <QObject>
#include <QString>

#include <memory>

class JXMessageObject;
class JXTimerSource;
namespace FMKeptMessage {
class Refusals;
}
class JXXMPP;

// What the incoming-call panel shows when a call or invitation rings.
struct FMIncomingCall {
    QString toUserId;   // the caller
    QString toUserName;
    QString roomNum;    // the caller's id, or the invitation's room
    qint64 type = 0;
    QString title;
    bool isGroup = false; // an invitation
};

// The screens' side of call signalling: the incoming-call panel. The panel
// reports its closing through JXMeetingObject::setIsMeeting(false). The
// fallback shows nothing.
class FMCallPanels {
public:
    virtual ~FMCallPanels() = default;
    virtual void openIncomingCall(const FMIncomingCall& call);
    static FMCallPanels& fallback();
};
using FMCallPanelLink = FMWired<FMCallPanels>;

// Call and meeting signalling over chat messages of the call types (100..145):
// sends the control messages and meeting invitations, rings for an incoming
// ask (at most 30 s old, after half a second unless a cancel came first) or
// invitation (at most 60 s old), and carries out the accept action. While a
// panel is open (ringing or in a call) a further call does not ring.
// Main thread; one per process.
class JXMeetingObject : public QObject {
    Q_OBJECT
public:
    using Msg = std::shared_ptr<JXMessageObject>;

    // `clock` gives the time and the half-second ring delay (the system's when
    // null); `session` the IM session messages go out on, handed in by the
    // account session's owner while one lives (none: nothing is sent).
    explicit JXMeetingObject(std::shared_ptr<JXTimerSource> clock = nullptr, QObject* parent = nullptr);
    ~JXMeetingObject() override;
    void setSession(std::shared_ptr<JXXMPP> session) { m_session = std::move(session); }
    // The process's signalling object (the first one made and still alive);
    // screens reach it here.
    static JXMeetingObject* current();

    // --- sending: each message is stored first and sent only once kept;
    // null when the store did not keep it (the person is told, at once or
    // once at the end of `several`)
    Msg sendAsk(int type, const QString& toUserId, const QString& toUserName);
    Msg sendAccept(int type, const QString& toUserId, const QString& toUserName);
    Msg sendCancel(int type, const QString& toUserId, const QString& toUserName);
    Msg sendNoAnswer(int type, const QString& toUserId, const QString& toUserName);
    Msg doSendMsg(int type, const QString& content, const QString& toUserId, const QString& toUserName,
                  qint64 timeLen);
    Msg sendMeetingInvite(const QString& toUserId, const QString& toUserName, const QString& roomJid,
                          const QString& callId, int type, FMKeptMessage::Refusals* several = nullptr);

    // --- incoming
    void newMsgCome(const Msg& msg);
    // The accept action of the incoming-call panel, on the message that rang.
    void doAudioVideoMeeting();

    // Busy: a panel is open (set when one rings, cleared when it reports closed).
    bool isMeeting() const { return m_isMeeting; }
    void setIsMeeting(bool value);
    bool isInCall() const { return m_isInCall; }
    void setIsInCall(bool value) { m_isInCall = value; }
    QString messageId() const { return m_messageId; }
    void setMessageId(const QString& value) { m_messageId = value; }
    Msg triggeringMessage() const { return m_trigger; }

private:
    Msg makeMessage(int type, const QString& toUserId, const QString& toUserName) const;
    bool deliver(const Msg& msg, FMKeptMessage::Refusals* several = nullptr);
    void ringForAsk(const Msg& msg);
    void ringForInvitation(const Msg& msg);
    void openPanel(const Msg& msg, FMIncomingCall call);
    double now() const;

    std::shared_ptr<JXTimerSource> m_clock;
    std::shared_ptr<JXXMPP> m_session;
    FMSubscription m_newMsg;
    QString m_messageId;
    bool m_isInCall = false;
    bool m_isMeeting = false;
    Msg m_trigger;
    const JXMessageObject* m_delivering = nullptr; // the message deliver() announces
    QString m_pendingPeer; // the caller of the ask waiting to ring
    quint64 m_ringSerial = 0;
};
