#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class FMAccountSession;
class FMButton;
class FMChatActions;
class FMChatButtonView;
class FMChatInputView;
class FMChatQuoteView;
class FMChatSender;
class FMChatSettingViewController;
class FMMutableSelectConfirmView;
class FMUserInfoPanel;
class FMUserModel;
class JXChatViewController;
class JXMessageObject;

// The chat window's tools and message actions: the toolbar over the input
// (emoji, file, voice message, card), the call and settings buttons of the
// title bar, the rows' context-menu actions, the
// quote and multi-select bars, and meetings started from the chat. One per
// chat window, made when its actions are bound; it ends with the window.
class FMChatWindowActions : public QObject {
    Q_OBJECT
public:
    explicit FMChatWindowActions(JXChatViewController* chat);
    ~FMChatWindowActions() override;

    // Fixed system conversations: their settings button shows the user card.
    static bool isSystemConversation(const QString& id);

    FMChatButtonView* buttonView() const;
    // The title bar's audio and video call buttons (meetings).
    FMButton* audioCallButton() const;
    FMButton* videoCallButton() const;
    FMChatQuoteView* quoteInputView() const;
    FMMutableSelectConfirmView* mutableSelectConfirmView() const;
    FMChatActions* actions() const { return m_actions; }
    FMUserInfoPanel* infoPanel() const;
    // The card of a member head of the settings panel (its own, 3 points off).
    FMUserInfoPanel* memberCard() const;

    // The chat got its input box: the toolbar takes over its tools.
    void inputChanged();
    // The title bar's settings button.
    void settingsPressed();
    // The settings panel changed the conversation's record: the title follows.
    void settingsChanged(const QString& conversationId);
    // The settings panel closed the conversation (blacklisted, deleted,
    // left): the chat leaves its pane.
    void closeChat(const QString& conversationId);
    // A row of the chat settings panel the chat answers: 4 a member's card
    // (`id`: the member), 9 the notices, 13 the QR code.
    void settingsAction(int eventType, const QString& id);
    // The card tool: the friend picker, then one card per chosen friend.
    void cardPressed();
    // A context-menu action (codes 0..7) on a message; others do nothing.
    void menuAction(int action, const std::shared_ptr<JXMessageObject>& msg);
    void showQuoteInputView();
    void hideQuoteInputView();
    // Closes the quote bar when the message it holds has been recalled.
    void dropRecalledQuote();
    // The multi-select bar's buttons.
    void collectSelected();
    void cancelSelecting();
    // Calls from the chat: a meeting (invitations to picked friends, then
    // the room); `msg` is a clicked call or invitation message, or null.
    void onChatAudio(const std::shared_ptr<JXMessageObject>& msg = nullptr);
    void onChatVideo(const std::shared_ptr<JXMessageObject>& msg = nullptr);

private:
    FMAccountSession* session() const;
    FMChatInputView* input() const;
    bool sendMsgCheck();
    void startMeeting(bool audio, const std::shared_ptr<JXMessageObject>& msg);
    void copy(const JXMessageObject& msg);
    void setEditing(bool editing);
    void placeBars();
    void showMemberCard(FMChatSettingViewController* panel, const FMUserModel& record, const QString& memberId);

    QPointer<JXChatViewController> m_chat;
    FMChatActions* m_actions = nullptr;
    std::unique_ptr<FMChatSender> m_checker;
    QPointer<FMChatButtonView> m_buttons;
    QPointer<FMButton> m_audioCall;
    QPointer<FMButton> m_videoCall;
    QPointer<FMChatQuoteView> m_quote;
    QPointer<FMMutableSelectConfirmView> m_select;
    QPointer<FMUserInfoPanel> m_infoPanel;
    QPointer<FMUserInfoPanel> m_memberCard;
};
