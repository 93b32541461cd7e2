/*
 * Carries call signalling as stored chat messages and decides which incoming ones ring. Outgoing
 * messages are built by makeMessage() and pass through deliver(), which stores, announces and then
 * sends them. Incoming ones arrive from the change hub in newMsgCome(); an ask waits half a second
 * for a cancel, an invitation rings at once, and both end in openPanel(). m_isInCall covers an ask
 * from its arrival on, m_isMeeting an open panel, and either one holds off further rings.
 * Accepting works on the message openPanel() kept in m_trigger, and setIsMeeting(false) frees the
 * object for the next call.
 */
#include "presentation/JXMeetingObject.h"

#include "foundation/FMIdentity.h"
#include "foundation/FMLog.h"
#include "foundation/FMChanges.h"
#include "foundation/JXConstant.h"
#include "foundation/JXTimerSource.h"
#include "im/JXXMPP.h"
#include "presentation/FMAudioVideoManager.h"
#include "storage/FMKeptMessage.h"
#include "storage/JXMessageObject.h"

#include <QPointer>

#include <cmath>

void FMCallPanels::openIncomingCall(const FMIncomingCall&) {}

FMCallPanels& FMCallPanels::fallback() {
    static FMCallPanels quiet;
    return quiet;
}

namespace {

QString localized(const char* key) {
    auto c = JXConstant::sharedInstance();
    return c ? c->LocalizedWithStr(QString::fromLatin1(key)) : QString::fromLatin1(key);
}

bool isAsk(qint32 t) { return t == 100 || t == 110 || t == 140; }
bool isInvitation(qint32 t) { return t == 120 || t == 115 || t == 145; }
bool isCancel(qint32 t) { return t == 103 || t == 113 || t == 143; }

JXMeetingObject* s_current = nullptr;

} // namespace

JXMeetingObject* JXMeetingObject::current() { return s_current; }

JXMeetingObject::JXMeetingObject(std::shared_ptr<JXTimerSource> clock, QObject* parent)
    : QObject(parent), m_clock(clock ? std::move(clock) : JXTimerSource::shared()) {
    // A later object does not take the place of a living first one, though it still subscribes to
    // messages.
    if (!s_current) s_current = this;
    m_newMsg = FMChangeHub::shared().messages().subscribe([this](const FMMessageUpdate& u) {
        if (u.has(FMMessageUpdate::New)) newMsgCome(u.record.value<std::shared_ptr<JXMessageObject>>());
    });
}

JXMeetingObject::~JXMeetingObject() {
    if (s_current == this) s_current = nullptr;
}

double JXMeetingObject::now() const { return m_clock->now(); }

// --- sending ----------------------------------------------------------------------

JXMeetingObject::Msg JXMeetingObject::makeMessage(int type, const QString& toUserId, const QString& toUserName) const {
    auto msg = std::make_shared<JXMessageObject>();
    msg->type = qint64(type);
    msg->timeSend = now();
    const FMIdentity& me = FMAccount::get();
    msg->setFromUserId(me.userId());
    msg->fromUserName = me.nickname();
    msg->setToUserId(toUserId);
    msg->toUserName = toUserName;
    msg->setIsGroup(false);
    msg->isSend = qint64(0);
    msg->isRead = qint64(0);
    msg->isReadDel = qint64(0);
    msg->sendCount = 1;
    msg->setMsgId();
    return msg;
}

bool JXMeetingObject::deliver(const Msg& msg, FMKeptMessage::Refusals* several) {
    // Announced as every stored message is, so the open chat shows it; this
    // object does not answer what it sent itself.
    m_delivering = msg.get();
    // Announcing leads back into newMsgCome(), which knows the message by its address; the mark is
    // set just while keep() runs.
    const bool kept = FMKeptMessage::keep(*msg, FMKeptMessage::Announce::Yes, several);
    m_delivering = nullptr;
    if (!kept) return false;
    // A missing session is logged and still counts as success: the result tells that the message
    // was stored, not that it went out.
    if (m_session)
        m_session->sendMessage(msg, QString());
    else
        qCWarning(lcPresentation) << "a call message was not sent: no IM session";
    return true;
}

JXMeetingObject::Msg JXMeetingObject::doSendMsg(int type, const QString& content, const QString& toUserId,
                                                const QString& toUserName, qint64 timeLen) {
    auto msg = makeMessage(type, toUserId, toUserName);
    msg->content = content;
    msg->timeLen = timeLen;
    return deliver(msg) ? msg : nullptr;
}

JXMeetingObject::Msg JXMeetingObject::sendAsk(int type, const QString& id, const QString& name) {
    return doSendMsg(type, QString(), id, name, 0);
}
JXMeetingObject::Msg JXMeetingObject::sendAccept(int type, const QString& id, const QString& name) {
    return doSendMsg(type, QString(), id, name, 0);
}
JXMeetingObject::Msg JXMeetingObject::sendCancel(int type, const QString& id, const QString& name) {
    return doSendMsg(type, QString(), id, name, 0);
}
JXMeetingObject::Msg JXMeetingObject::sendNoAnswer(int type, const QString& id, const QString& name) {
    // The 1 is what sets this apart from sendCancel(); the type is the caller's in both.
    return doSendMsg(type, QString(), id, name, 1);
}

JXMeetingObject::Msg JXMeetingObject::sendMeetingInvite(const QString& toUserId, const QString& toUserName,
                                                        const QString& roomJid, const QString& callId, int type,
                                                        FMKeptMessage::Refusals* several) {
    auto msg = makeMessage(type, toUserId, toUserName);
    msg->content = localized(type == 115 ? "JXMeeting_InviteVideoMeeting" : "JXMeeting_InviteAudioMeeting");
    msg->setFileName(callId);
    // ringForInvitation() on the receiving side takes the room from here.
    msg->objectId = roomJid;
    return deliver(msg, several) ? msg : nullptr;
}

// --- incoming ---------------------------------------------------------------------

void JXMeetingObject::setIsMeeting(bool value) {
    m_isMeeting = value;
    // A closed panel ends the call this side knew of.
    if (!value) {
        // Clearing the flag also stops an ask still waiting to ring, as ringForAsk() tests it.
        m_isInCall = false;
        m_pendingPeer.clear();
    }
}

void JXMeetingObject::newMsgCome(const Msg& msg) {
    if (!msg || msg.get() == m_delivering) return;
    // Compares with the last message alone, so the same message announced twice in a row is
    // handled once.
    if (msg->messageId == m_messageId) return;
    m_messageId = msg->messageId;
    const qint32 type = msg->typeValue();
    const QString me = FMAccount::get().userId();
    // Own cancels (103, 113, 143) are let through, as the cancel test at the end needs them.
    if (msg->fromUserId() == me &&
        (type == 100 || type == 110 || type == 115 || type == 120 || type == 102 || type == 112 || type == 140 ||
         type == 142))
        return;
    if (!me.isEmpty() && msg->toUserId() == me) {
        const double sent = msg->timeSend.toDouble();
        // Cut to whole seconds: an ask 30.9 s old counts as 30 and rings, one of 31 s does not. A
        // sender's clock ahead of ours gives a negative age, which passes.
        const qint64 age = static_cast<qint64>(std::trunc(now() - sent));
        if (isAsk(type)) {
            if (isMeeting() || m_isInCall) return;
            if (age > 30) return;
            m_isInCall = true;
            m_pendingPeer = msg->fromUserId();
            // Ask at 0.0 s with serial 1, cancel at 0.2 s, new ask at 0.3 s with serial 2: the
            // timer at 0.5 s finds 2 instead of 1 and stays quiet, the one at 0.8 s rings. Without
            // the serial the first timer would ring for the cancelled ask, m_isInCall being set
            // again.
            const quint64 serial = ++m_ringSerial;
            QPointer<JXMeetingObject> self(this);
            m_clock->schedule(0.5, false, [self, serial, msg] {
                if (self && self->m_ringSerial == serial) self->ringForAsk(msg);
            });
            return;
        }
        if (isInvitation(type)) {
            if (isMeeting() || m_isInCall) return;
            if (age <= 60) ringForInvitation(msg);
        }
    }
    // Only the pending call's own cancel stops its ring: the caller's, or
    // this account's own to that caller (another device declined).
    if (isCancel(type) && m_isInCall && !m_pendingPeer.isEmpty() &&
        (msg->fromUserId() == m_pendingPeer || (msg->fromUserId() == me && msg->toUserId() == m_pendingPeer)))
        m_isInCall = false;
}

void JXMeetingObject::ringForAsk(const Msg& msg) {
    // False when, for example, a cancel from the caller came within the half second.
    if (!m_isInCall) return;
    FMIncomingCall call;
    call.toUserName = msg->fromUserName;
    call.toUserId = msg->fromUserId();
    // A direct call has no room of its own: the caller's id names it, here and in
    // doAudioVideoMeeting().
    call.roomNum = msg->fromUserId();
    call.type = msg->typeValue();
    if (call.type == 100)
        call.title = localized("JXMeeting_AudioCall_title");
    else if (call.type == 110)
        call.title = localized("JXMeeting_VideoCall_title");
    else
        call.title = localized("JX_ScreenSharing") + QStringLiteral("...");
    openPanel(msg, call);
}

void JXMeetingObject::ringForInvitation(const Msg& msg) {
    FMIncomingCall call;
    call.isGroup = true;
    call.toUserName = msg->fromUserName;
    call.toUserId = msg->fromUserId();
    call.roomNum = msg->objectId;
    call.type = msg->typeValue();
    const char* key = call.type == 115 ? "JX_InviteVideoCall"
                      : call.type == 120 ? "JX_InviteVoiceCall"
                                         : "JX_InviteYouScreenSharing";
    call.title = localized(key) + QStringLiteral("...");
    openPanel(msg, call);
}

void JXMeetingObject::openPanel(const Msg& msg, FMIncomingCall call) {
    // Both are set before the panel opens, so a panel that accepts or closes from within the call
    // finds them in place.
    m_trigger = msg;
    m_isMeeting = true;
    FMCallPanelLink::get().openIncomingCall(call);
}

void JXMeetingObject::doAudioVideoMeeting() {
    if (!m_trigger) return;
    // This reference keeps the message alive should m_trigger change while the accept is
    // delivered.
    const Msg msg = m_trigger;
    const qint32 type = msg->typeValue();
    QString room;
    // An ask is answered with its type plus 2 (100 by 102, 110 by 112, 140 by 142); an invitation
    // opens its room without a reply.
    switch (type) {
    case 120: case 115: case 145:
        room = msg->objectId;
        break;
    case 100:
        sendAccept(102, msg->fromUserId(), msg->fromUserName);
        room = msg->fromUserId();
        break;
    case 110:
        sendAccept(112, msg->fromUserId(), msg->fromUserName);
        room = msg->fromUserId();
        break;
    case 140:
        sendAccept(142, msg->fromUserId(), msg->fromUserName);
        room = msg->fromUserId();
        break;
    default:
        return;
    }
    FMAudioVideoManager::openAudioVideoRoom(type, room);
}
