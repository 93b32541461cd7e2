#pragma once

#include "foundation/FMMessageKey.h"
#include "ui/kit/FMView.h"

#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>

class FMChatMediaState;
class FMChatViewModel;
class FMGroupInviteConfirmAlert;
class FMOfficialAccountsBrowser;
class FMGroupNoticeListWindow;
class FMGroupNoticeScrollLabel;
class FMUserInfoPanel;
class QMessageBox;
class FMChatWindowActions;
class FMListView;
struct JXChatCellContext;
class JXMessageObject;
class FMVoiceRecorder;
class JXVoiceRecordViewController;
struct JXChatCellLayout;
struct FMChatRowValue;
class FMUserModel;
class QMenu;
class QUrl;
class QVBoxLayout;

// The chat window: one conversation's messages, painted rows over the
// history model, the title, and an input area below that the input box
// fills (setInputWidget). The rows' interactive parts (the failed mark, a
// burn message's bubble, the menu) are hit-tested on the list; no widget
// lives in a row.
class JXChatViewController : public FMViewController {
    Q_OBJECT
public:
    // Height of the input area.
    static constexpr int kInputHeight = 150;
    // A width change of more than this lays the rows out again.
    static constexpr int kRelayoutWidth = 20;
    // Keeps following new rows this long after appearing, whatever the user does.
    static constexpr double kAppearDelay = 0.5;

    // On the open conversation's one record (its stored row, or a record
    // naming it): the view model, the input's sender and the window's
    // actions read this same object.
    explicit JXChatViewController(std::shared_ptr<FMUserModel> record, QObject* parent = nullptr);
    ~JXChatViewController() override;

    // For a conversation built on this window (an official account's): the
    // page size of the opening history request (0: the view model's own)
    // and whether that request is made at all, set before the view is made;
    // and a hook asked first when the list rests at its top, answering true
    // when it took the rest itself.
    int historyPageSize = 0;
    bool asksServerHistory = true;
    std::function<bool()> olderRequested;

    QString conversationId() const { return m_conversationId; }
    // The open conversation's record.
    std::shared_ptr<FMUserModel> record() const { return m_record; }
    // The stored row of a conversation, or a record naming it when none is
    // stored yet.
    static std::shared_ptr<FMUserModel> recordOf(const QString& conversationId, const QString& name);

    // The input box (owned by the input area from then on; a previous one is deleted).
    void setInputWidget(QWidget* input);
    QWidget* inputArea() const { return m_inputArea; }
    // The white cover over the whole chat, shown while the view model says
    // the chat is covered (its conversation deleted).
    QWidget* emptyView() const { return m_emptyView; }

    FMChatViewModel* viewModel() const { return m_viewModel.get(); }
    // The media rows' transfers and voice playback.
    FMChatMediaState* mediaState() const { return m_media; }
    // The toolbar, the settings button, the message actions and meetings
    // (made when the actions are bound).
    FMChatWindowActions* windowActions() const;
    FMListView* tableView() const { return m_table; }
    QString title() const;
    bool isKeepInBottom() const;

    // What a press at `pos` (in the list's viewport) does: resend, read a
    // burn message, choose a row in multi-select mode. Answers whether it
    // hit something.
    bool pressAt(const QPoint& pos, Qt::MouseButton button);
    // The menu of the row at `pos` (null when it offers none); not shown.
    // Over a part of a message's text selected, only "复制" (the part).
    QMenu* menuAt(const QPoint& pos);

    // The selected part of a message's text (a press and a drag over it);
    // empty when nothing is selected.
    QString selectedText() const;
    // The message whose text part is selected (empty: none).
    FMMessageKey selectedMessage() const;
    // Copies the selected part to the clipboard (nothing without one).
    void copySelection();

    // The voice command: opens the recording overlay over the main window
    // unless the conversation cannot send. A recording stopped there is
    // stored, shown and sent as a voice message.
    void selectVoice();
    JXVoiceRecordViewController* voiceRecordVC() const;

    // The conversation ended: the screen showing the chat is asked to close
    // it (closeRequested); without one it leaves its own stack.
    void requestClose();

    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewWillDisappear() override;

    // A click on the bubble of row `row` (outside multi-select): opens what
    // the row's message stands for (links, cards, invitations, key
    // requests, notices, articles) or asks for a call (callRequested).
    void cellClicked(int row);
    // The windows the clicks open, one each, made on first use.
    FMUserInfoPanel* infoPanel() const;
    FMGroupInviteConfirmAlert* groupInviteWindow() const;
    FMGroupNoticeListWindow* groupNoticeWindow() const;
    // Articles (article rows, links that name an article) open here.
    FMOfficialAccountsBrowser* articleBrowser() const;
    // The confirmation before the room key goes to a requester (while shown).
    QMessageBox* keyConfirmation() const;
    // The alert of a received file nothing could open (while shown).
    QMessageBox* fileAlert() const;
    // Opens the group's notices (the banner's click, a notice row's click).
    void openGroupNotices();
    // The notice banner under the header (groups; hidden without a notice).
    FMGroupNoticeScrollLabel* noticeBanner() const { return m_noticeBanner; }

Q_SIGNALS:
    // A menu action of a row, for the message actions, on the row's message.
    void menuActionChosen(int action, const FMMessageKey& message);
    // A click on a call record: call the peer again (video or voice only).
    void callRequested(bool video, const FMMessageKey& message);
    // The conversation ended here (blacklisted, deleted, left from the
    // settings panel): the screen showing the chat empties its pane.
    void closeRequested(const QString& conversationId);

protected:
    void viewInitSubViews() override;
    void bindActions() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Whether `watched` is the list's viewport (a comparison only).
    bool isTableViewport(const QObject* watched) const { return watched && watched == m_tableViewport.data(); }

private:
    void makeViewModel();
    void scrollToBottom();
    void fetchOlder();
    void noteShownRows();
    void widthChanged(int width);
    // Media rows (JXChatViewControllerMedia.cpp).
    void bindMedia();
    void mediaRowsShown(int first, int last);
    // A press on a media row, by its kind's press; false when the press is
    // none of a media row's.
    bool mediaPressed(const QModelIndex& index, const JXChatCellLayout& layout, const QPoint& pos);
    void previewImage(const std::shared_ptr<JXMessageObject>& m, const FMChatRowValue& v);
    void playVideo(const std::shared_ptr<JXMessageObject>& m, const FMChatRowValue& v);
    void openFile(int row, const std::shared_ptr<JXMessageObject>& m, const FMChatRowValue& v);
    void fileOpenFailed(const QString& path, const QString& shownName);
    // Text selection (press, drag, release) on the rows' own text layouts.
    struct TextHit;
    TextHit textAt(const QPoint& pos) const;
    TextHit textOf(const FMMessageKey& message) const;
    bool selectionPress(const QPoint& pos);
    void selectionMove(const QPoint& pos);
    bool selectionRelease(const QPoint& pos);
    void clearSelection();
    void repaintMessage(const FMMessageKey& message);

    std::shared_ptr<FMUserModel> m_record;
    QString m_conversationId;
    std::unique_ptr<FMChatViewModel> m_viewModel;
    std::shared_ptr<JXChatCellContext> m_context;
    FMListView* m_table = nullptr;
    QPointer<QWidget> m_tableViewport; // what the filter compares with
    QWidget* m_inputArea = nullptr;
    QPointer<QWidget> m_emptyView;
    QVBoxLayout* m_inputLayout = nullptr;
    QPointer<QWidget> m_input;
    QPointer<QMenu> m_menu;
    FMChatMediaState* m_media = nullptr;
    QPointer<JXVoiceRecordViewController> m_voiceRecordVC;
    std::shared_ptr<FMVoiceRecorder> m_recorder;
    QPointer<FMChatWindowActions> m_windowActions;
    bool m_keepInBottom = true;
    QSet<QString> m_shownIds; // the rows in view at the last look (their messages' tokens)
    bool m_selecting = false; // a left press on a row's text is held
    QPoint m_pressPos;
    int m_anchor = 0;
    bool m_didAppear = false;
    bool m_shownQueued = false;
    int m_oldWidth = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    void answerKeyRequest(const std::shared_ptr<JXMessageObject>& request);
    void showUserCard(const QString& userId);
    // The user card of the rows' avatars and of contact cards, made on first use.
    FMUserInfoPanel* cardPanel();
    void showAvatarCard(const QString& userId, const QRect& avatar);
    void openArticle(const QUrl& url, const QString& title);
    void refreshNoticeBanner();
    QPointer<FMUserInfoPanel> m_infoPanel;
    QPointer<FMGroupInviteConfirmAlert> m_groupInviteWindow;
    QPointer<FMGroupNoticeListWindow> m_groupNoticeWindow;
    QPointer<FMOfficialAccountsBrowser> m_articleBrowser;
    QPointer<QMessageBox> m_keyConfirmation;
    QPointer<QMessageBox> m_fileAlert;
    FMGroupNoticeScrollLabel* m_noticeBanner = nullptr;
};
