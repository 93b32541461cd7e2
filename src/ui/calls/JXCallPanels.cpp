/*
 * Puts call signalling on screen: one panel waits for the answer to an outgoing call, another
 * rings for an incoming one, and a service opens the latter over the main window. Both panels
 * raise the meeting flag when they start and listen to the message hub, whose new messages reach
 * newMsgCome() and are filtered by sender, receiver and type. Buttons, the end of the ring and the
 * peer's messages lead to quit(), which lowers the flag and removes the panel. An outgoing panel
 * needs its peer's id and name before setType(), as the ask is sent from there.
 */
#include "ui/calls/JXCallPanels.h"

#include "foundation/FMIdentity.h"
#include "foundation/FMChanges.h"
#include "presentation/FMAudioVideoManager.h"
#include "storage/JXMessageObject.h"
#include "ui/kit/FMButton.h"

#include <QPushButton>
#include "ui/kit/FMKit.h"

#include <QPointer>

namespace {

QString L(const char* key) { return FMKit::localized(QString::fromUtf8(key)); }

// The record a message change carries (a new message, a send that timed out).
std::shared_ptr<JXMessageObject> messageOf(const FMMessageUpdate& u) {
    // A variant that holds something else, or nothing, yields a null pointer, which the handlers
    // check for.
    return u.record.value<std::shared_ptr<JXMessageObject>>();
}

// Can be null, so the callers test it before use.
JXMeetingObject* signalling() { return JXMeetingObject::current(); }

// The 3 and 4 endings of the three call kinds 100, 110 and 140. Those ending in 3 are also what
// the panels send as their own replies.
bool isEndOrCancel(qint32 t) { return t == 103 || t == 104 || t == 113 || t == 114 || t == 143 || t == 144; }

} // namespace

// --- outgoing ------------------------------------------------------------------------

JXAskCallViewController::JXAskCallViewController(QWidget* parent) : FMCallPanelBase(parent) {
    setObjectName(QStringLiteral("askCallPanel"));
}

JXAskCallViewController::~JXAskCallViewController() = default;

void JXAskCallViewController::initSubViews() {
    FMCallPanelBase::initSubViews();
    m_hangup = addButton(L("挂断"), QColor(226, 72, 72));
    connect(m_hangup, &QAbstractButton::clicked, this, &JXAskCallViewController::doCancel);
    setTip(L("正在等待对方接受邀请..."));
}

// The reply is the call type plus 3: 110 gives 113, 140 gives 143. Any other type, 0 included, is
// answered as audio with 103.
int JXAskCallViewController::replyType() const {
    switch (m_type) {
    case 110: return 113;
    case 140: return 143;
    default: return 103;
    }
}

// A repeated call sends another ask and replaces m_ask, but m_started keeps the flag, the
// subscription and the ring from being set up twice.
void JXAskCallViewController::setType(int type) {
    m_type = type;
    if (JXMeetingObject* meeting = signalling()) m_ask = meeting->sendAsk(type, toUserId(), toUserName());
    if (m_started) return;
    m_started = true;
    setUp();
    if (JXMeetingObject* meeting = signalling()) meeting->setIsMeeting(true);
    QPointer<JXAskCallViewController> self(this);
    // Arrivals and our own sends that timed out, one subscription.
    m_newMsg = FMChangeHub::shared().messages().subscribe([self](const FMMessageUpdate& u) {
        if (!self) return;
        // One update may carry both flags. If the new message closes the panel, deletion is still
        // pending, so self stays valid and onSendTimeout() returns at isClosed().
        if (u.has(FMMessageUpdate::New)) self->newMsgCome(messageOf(u));
        if (u.has(FMMessageUpdate::Failed) && u.record.isValid()) self->onSendTimeout(messageOf(u));
    });
    // Bounded like the incoming side's ring.
    startRing();
}

void JXAskCallViewController::newMsgCome(const std::shared_ptr<JXMessageObject>& msg) {
    if (!msg || isClosed()) return;
    // Only the callee's answer to this account counts.
    if (msg->fromUserId() != toUserId() || msg->toUserId() != FMAccount::get().userId()) return;
    const qint32 t = msg->typeValue();
    if (t == 102 || t == 112 || t == 142) {
        // The room goes by this account's own id, and the type handed on is that of the accept
        // message, not m_type.
        FMAudioVideoManager::openAudioVideoRoom(t, FMAccount::get().userId());
        quit();
    } else if (t == 103 || t == 113 || t == 143) {
        quit();
    }
}

void JXAskCallViewController::onSendTimeout(const std::shared_ptr<JXMessageObject>& msg) {
    if (!msg || isClosed()) return;
    // Only this panel's own ask.
    if (!m_ask || msg->messageId != m_ask->messageId) return;
    const qint32 t = msg->typeValue();
    if (t == 100 || t == 110 || t == 140) doNoAnswer();
}

void JXAskCallViewController::doCancel() {
    // Without this check a late click could still send a cancel after the callee has answered.
    if (isClosed()) return;
    if (JXMeetingObject* meeting = signalling()) meeting->sendCancel(replyType(), toUserId(), toUserName());
    quit();
}

void JXAskCallViewController::doNoAnswer() {
    if (isClosed()) return;
    // Uses the same reply type as a cancel. Both the end of the ring and a failed ask come here.
    if (JXMeetingObject* meeting = signalling()) meeting->sendNoAnswer(replyType(), toUserId(), toUserName());
    quit();
}

void JXAskCallViewController::quit() {
    if (JXMeetingObject* meeting = signalling()) meeting->setIsMeeting(false);
    actionQuit();
}

// --- incoming ------------------------------------------------------------------------

JXAcceptCallViewController::JXAcceptCallViewController(const FMIncomingCall& call, QWidget* parent)
    : FMCallPanelBase(parent), m_call(call) {
    setObjectName(QStringLiteral("acceptCallPanel"));
    // In an incoming call the "to" user is the caller: newMsgCome() compares it with the sender,
    // and a reject is addressed to it.
    setToUserId(call.toUserId);
    setToUserName(call.toUserName);
}

JXAcceptCallViewController::~JXAcceptCallViewController() = default;

// Building the views also starts the call's side effects: the flag, the subscription and the ring.
// The panel should therefore be built only when it is to be shown.
void JXAcceptCallViewController::initSubViews() {
    FMCallPanelBase::initSubViews();
    m_reject = addButton(L("拒绝"), QColor(226, 72, 72));
    m_accept = addButton(L("接听"), QColor(60, 179, 113));
    connect(m_accept, &QAbstractButton::clicked, this, &JXAcceptCallViewController::acceptBtnAction);
    connect(m_reject, &QAbstractButton::clicked, this, &JXAcceptCallViewController::cancelBtnAction);
    setTip(m_call.title);
    if (JXMeetingObject* meeting = signalling()) meeting->setIsMeeting(true);
    QPointer<JXAcceptCallViewController> self(this);
    m_newMsg = FMChangeHub::shared().messages().subscribe([self](const FMMessageUpdate& u) {
        if (self && u.has(FMMessageUpdate::New)) self->newMsgCome(messageOf(u));
    });
    startRing();
}

void JXAcceptCallViewController::acceptBtnAction() {
    if (isClosed()) return;
    // Guarded because the queued call runs later and the object may be gone by then. By that time
    // quit() below has lowered the meeting flag and hidden the panel.
    QPointer<JXMeetingObject> meeting = signalling();
    // The accept action runs on a later turn, after the panel has gone.
    if (meeting) QMetaObject::invokeMethod(meeting.data(), [meeting] {
        if (meeting) meeting->doAudioVideoMeeting();
    }, Qt::QueuedConnection);
    quit();
}

void JXAcceptCallViewController::cancelBtnAction() {
    if (isClosed()) return;
    if (JXMeetingObject* meeting = signalling()) {
        // A group invitation is turned down silently; only a one-to-one caller is sent an answer.
        // The end of the ring takes this path as well.
        if (!m_call.isGroup) {
            const int t = int(m_call.type);
            const int reply = t == 110 ? 113 : t == 140 ? 143 : 103;
            meeting->sendNoAnswer(reply, m_call.toUserId, m_call.toUserName);
        }
    }
    quit();
}

void JXAcceptCallViewController::newMsgCome(const std::shared_ptr<JXMessageObject>& msg) {
    if (!msg || isClosed() || !isEndOrCancel(msg->typeValue())) return;
    // Only the caller ending this call, to this account.
    if (msg->fromUserId() != m_call.toUserId || msg->toUserId() != FMAccount::get().userId()) return;
    quit();
}

void JXAcceptCallViewController::quit() {
    if (JXMeetingObject* meeting = signalling()) meeting->setIsMeeting(false);
    actionQuit();
}

// --- the screens' side of signalling -------------------------------------------------

FMCallPanelsService& FMCallPanelsService::shared() {
    static FMCallPanelsService instance;
    return instance;
}

void FMCallPanelsService::openIncomingCall(const FMIncomingCall& call) {
    QWidget* host = FMKit::mainWindow();
    auto* panel = new JXAcceptCallViewController(call);
    // Nobody here owns the panel: it deletes itself when it closes, and m_last, a QPointer, then
    // turns null. Without a main window it opens as a window of its own.
    panel->showOver(host);
    m_last = panel;
    if (host) {
        host->window()->raise();
        host->window()->activateWindow();
    }
}
