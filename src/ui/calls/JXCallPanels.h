#pragma once

#include "presentation/JXMeetingObject.h"
#include "ui/calls/FMCallPanelBase.h"

#include <QPointer>

#include <memory>

class QPushButton;
class JXMessageObject;

// The waiting panel of an outgoing one-to-one call. Setting the type sends
// the ask; the callee's accept opens the room of the own id, the callee's
// cancel or no-answer closes it, as do the hang-up, a failure to send this
// panel's own ask and 31 s without an answer (then a no-answer goes out).
// Only messages of the callee in this conversation count.
class JXAskCallViewController : public FMCallPanelBase {
    Q_OBJECT
public:
    explicit JXAskCallViewController(QWidget* parent = nullptr);
    ~JXAskCallViewController() override;

    int type() const { return m_type; }
    // Stores the type (100 audio, 110 video, 140 screen sharing) and sends the ask.
    void setType(int type);
    std::shared_ptr<JXMessageObject> ask() const { return m_ask; }
    QPushButton* hangupButton() const { return m_hangup; }

    void doCancel();
    void doNoAnswer();
    void newMsgCome(const std::shared_ptr<JXMessageObject>& msg);
    void onSendTimeout(const std::shared_ptr<JXMessageObject>& msg);

protected:
    void initSubViews() override;
    void ringTimedOut() override { doNoAnswer(); }

private:
    int replyType() const;
    void quit();

    int m_type = 0;
    bool m_started = false;
    std::shared_ptr<JXMessageObject> m_ask;
    QPushButton* m_hangup = nullptr;
};

// The ringing panel of an incoming call or meeting invitation: accept and
// reject, a reject by itself on the 31st second, and closing when the
// caller cancels or ends this call (only the caller, in this conversation).
// Opened by the call signalling; reports its closing to it, so the next
// call rings again.
class JXAcceptCallViewController : public FMCallPanelBase {
    Q_OBJECT
public:
    explicit JXAcceptCallViewController(const FMIncomingCall& call, QWidget* parent = nullptr);
    ~JXAcceptCallViewController() override;

    const FMIncomingCall& call() const { return m_call; }
    QPushButton* acceptButton() const { return m_accept; }
    QPushButton* rejectButton() const { return m_reject; }

    void acceptBtnAction();
    void cancelBtnAction();
    void newMsgCome(const std::shared_ptr<JXMessageObject>& msg);

protected:
    void initSubViews() override;
    void ringTimedOut() override { cancelBtnAction(); }

private:
    void quit();

    FMIncomingCall m_call;
    QPushButton* m_accept = nullptr;
    QPushButton* m_reject = nullptr;
};

// The screens' call panels, installed by the application: an incoming call
// opens a ringing panel over the main window.
class FMCallPanelsService : public FMCallPanels {
public:
    void openIncomingCall(const FMIncomingCall& call) override;
    static FMCallPanelsService& shared();
    // The panel opened last (tests).
    JXAcceptCallViewController* lastPanel() const { return m_last; }

private:
    QPointer<JXAcceptCallViewController> m_last;
};
