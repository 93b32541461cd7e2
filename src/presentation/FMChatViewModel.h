#pragma once

#include "foundation/FMSubject.h"
#include "foundation/JXTimerSource.h"
#include "presentation/FMChatHistoryModel.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class FMSynTaskReader;
class FMUserModel;
class JXMessageObject;

// The chat screen's state and commands for one conversation, on Qt Core:
// the title, the history (FMChatHistoryModel) with its server refresh, the
// follow-the-bottom rule, delivery and read state, burn after reading, the
// multi-select set and each row's menu. The screen shows it and forwards
// the user's acts; nothing here reads a widget.
class FMChatViewModel : public QObject {
    Q_OBJECT
public:
    using Message = std::shared_ptr<JXMessageObject>;

    // What the view model reaches outside the store; the account session's
    // by default (made by the screen).
    struct Services {
        // Hands a message to the IM session (room name for a group).
        std::function<void(const Message&, const QString& roomName)> send;
        // Whether the IM session is authenticated.
        std::function<bool()> isOnline;
        // The own account id.
        QString myUserId;
        // The clock every delay runs on (the process clock when null).
        std::shared_ptr<JXTimerSource> clock;
        // History page size of the server refresh.
        int historyPageSize = 10000;
        // Whether opening asks the server for the conversation's history (an
        // account's feed syncs its own way).
        bool asksServerHistory = true;
    };

    // Delay of the server requests after opening, and of the encryption tip.
    static constexpr double kRequestDelay = 0.5;
    // The view follows new rows while its bottom is this close to the end.
    static constexpr double kFollowDistance = 30.0;

    FMChatViewModel(const QString& conversationId, Services services, QObject* parent = nullptr);
    // On the open conversation's one record: the screen and its sender hold
    // the same object, and every refresh (the stored row, a dissolution, a
    // blacklist) is written into it, never into a copy of its own. Null:
    // a record of its own, read from the store.
    FMChatViewModel(std::shared_ptr<FMUserModel> record, Services services, QObject* parent = nullptr);
    ~FMChatViewModel() override;

    FMChatHistoryModel* history() const { return m_history.get(); }
    QString conversationId() const { return m_conversationId; }
    // The open conversation's record (the same object for the whole life
    // of the view model).
    std::shared_ptr<FMUserModel> user() const { return m_user; }
    bool isGroup() const;

    // "name", or "name(n)" with the stored members of a group.
    QString title() const;

    // Opening: the first page now, the profile and the history request
    // after kRequestDelay; read burn messages whose time ran out go; a
    // cover goes.
    void open();
    // Leaving: the pending requests are cancelled.
    void close();
    // The conversation's stored sync tasks: those whose gap holds a stored
    // message (or that end nowhere) are deleted, and the first gap still
    // empty is asked for, one page, shown once stored. A conversation that
    // reads its tasks itself (an official account's) does not call this.
    void readSyncTasks();
    int openSyncTasks() const;

    // Whether the server history is asked for (not for a group left or
    // dissolved, nor for a peer who blacklisted the user).
    bool asksHistory() const;
    // Whether the conversation can send (online, still a group member, the
    // group not dissolved, not blacklisted by the peer).
    bool canSend() const;

    // Where a view with its bottom at `visibleBottom` of a content
    // `contentHeight` high follows new rows.
    static bool followsNewRows(double contentHeight, double visibleBottom);

    // The rows the view shows: their read receipts go out.
    void rowsShown(int first, int last);

    // Pressing a row's failed mark: the same message, moved to the end,
    // sending again; a file that never reached the server is uploaded again
    // first.
    void resend(int row);
    // A press on a row's bubble: a received burn message is read (receipt,
    // read time) and its countdown starts.
    void bubblePressed(int row);
    // Destroys a burn message (receipt, delete); the store's delete takes
    // every file this client made of it along.
    static void destroyBurnt(const Message& m);
    // Seconds left of a read burn message (-1: no countdown).
    int burnSecondsLeft(const FMMessageKey& message) const;

    // Multi-select mode and its rows. The chosen rows are kept by their
    // messages (a page read above moves rows, not choices); only rows of the
    // kinds that show a tick (FMChatRows::showsTick) can be chosen.
    bool isEdit() const { return m_isEdit; }
    void setIsEdit(bool edit);
    void toggleSelected(int row);
    bool isSelected(int row) const;
    // The chosen rows now shown, in any order.
    QSet<int> selectedRows() const;
    QSet<FMMessageKey> selectedIds() const { return m_selected; }

    // The row's context menu (FMChatRows::MenuAction codes, in order); no
    // withdrawal of a line this client made (JXMessageObject::isLocalLine).
    QList<int> menuActions(int row) const;

    // Whether the chat is covered: its conversation was deleted from the
    // list while shown (its conversation Removed); another one deleted uncovers it.
    bool isCovered() const { return m_covered; }

Q_SIGNALS:
    void titleChanged(const QString& title);
    // A burn countdown moved (its row shows another number).
    void countdownChanged(const FMMessageKey& message);
    void coveredChanged(bool covered);
    // Multi-select mode was entered or left (the multi-select bar follows).
    void isEditChanged(bool edit);

private:
    void refreshUser();
    void requestUserInfo();
    void requestHistory();
    void showEncryptionTip();
    void countdownTick();
    void destroyExpiredBurns();
    void onNewMessage(const QVariant& value);
    void onConversationDeleted(const QString& conversationId);
    std::shared_ptr<JXTimerSource> clock() const;

    QString m_conversationId;
    Services m_services;
    std::shared_ptr<FMUserModel> m_user;
    std::unique_ptr<FMChatHistoryModel> m_history;
    std::shared_ptr<JXTimerSource::Timer> m_userTimer;
    std::shared_ptr<JXTimerSource::Timer> m_historyTimer;
    std::shared_ptr<JXTimerSource::Timer> m_tipTimer;
    std::shared_ptr<JXTimerSource::Timer> m_countdownTimer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::shared_ptr<FMSynTaskReader> m_tasks;
    bool m_isEdit = false;
    bool m_covered = false;
    QSet<FMMessageKey> m_selected;
    QSet<FMMessageKey> m_receiptsSent;
    FMSubscription m_messages;
    FMSubscription m_contacts;
    FMSubscription m_deletions;
};
