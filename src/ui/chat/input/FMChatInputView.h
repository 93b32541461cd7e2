#pragma once

#include "session/FMSessionGuard.h"
#include "ui/kit/FMView.h"

#include <QPointer>

#include <memory>

class FMAccountSession;
class FMButton;
class FMChatSender;
class FMChatTextView;
class FMEmojiPickerView;
class FMMentionListModel;
class FMMentionPopover;
class FMMentionListViewController;
class FMUserModel;
class JXMessageObject;

// The chat's input area: a row of tools (emoji, file), the text view, the
// emoji picker and, in a group, the mention picker; Return sends through
// the conversation's send side. The chat window takes it whole
// (setInputWidget); it works as well in any window.
class FMChatInputView : public FMView {
    Q_OBJECT
public:
    // `session` is the signed-in account's; `user` the conversation's row.
    FMChatInputView(FMAccountSession* session, std::shared_ptr<FMUserModel> user, QWidget* parent = nullptr);
    ~FMChatInputView() override;

    FMChatTextView* textView() const { return m_textView; }
    FMChatSender* sender() const { return m_sender.get(); }
    FMMentionListModel* mentionList() const { return m_mentionList; }
    FMMentionPopover* mentionPopover() const { return m_mentionPopover; }
    // Made on first use, over this widget's window.
    FMEmojiPickerView* emojiPicker();
    FMMentionListViewController* mentionListVC() const { return m_mentionView; }
    FMButton* emojiButton() const { return m_emojiButton; }
    FMButton* fileButton() const { return m_fileButton; }

    // The message a reply quotes (null: none); sent as type 94 with the text.
    void setQuotedMessage(std::shared_ptr<JXMessageObject> msg) { m_quoted = std::move(msg); }
    std::shared_ptr<JXMessageObject> quotedMessage() const { return m_quoted; }

    // What Return does: sends the input's items; the input keeps what did
    // not go (all of it when the conversation refuses).
    void sendIt();
    // What the emoji button does: opens the picker above `button` (the
    // input's own emoji button when null), or closes it when open.
    void toggleEmojiPicker(QWidget* button = nullptr);
    // The file tool: a picked file is sent at once.
    void selectFile();

Q_SIGNALS:
    void messageStored(const std::shared_ptr<JXMessageObject>& msg);
    // A quoted reply went out: the quote bar closes.
    void quoteSent();

protected:
    void initSubViews() override;
    void bindActions() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void textDidChange();
    void showMentionList(qint64 atIndex);
    // The typed text kept per account and conversation until it is sent.
    QString draftKey() const;
    void saveDraft();
    void restoreDraft();

    FMSessionGuard m_session;
    std::shared_ptr<FMUserModel> m_user;
    std::unique_ptr<FMChatSender> m_sender;
    std::shared_ptr<JXMessageObject> m_quoted;
    FMChatTextView* m_textView = nullptr;
    FMButton* m_emojiButton = nullptr;
    FMButton* m_fileButton = nullptr;
    QPointer<FMEmojiPickerView> m_emojiPicker;
    FMMentionListModel* m_mentionList = nullptr;
    FMMentionPopover* m_mentionPopover = nullptr;
    QPointer<FMMentionListViewController> m_mentionView;
};
