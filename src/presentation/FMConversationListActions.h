#pragma once

#include "presentation/FMConversationRow.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class FMConversationListModel;
class FMUnReadManager;
class JXXMPP;

// What the user does with the conversation list, free of widgets: opening a
// row, its context menu, the unread total on the badges, and the last-chat
// synchronisation after each IM authentication. The rows change only through
// the store: a pin or mute is written by its endpoint once the server has
// accepted it, and the list model follows the store's changes.
class FMConversationListActions : public QObject {
    Q_OBJECT
public:
    // `im` and `unread` are the account session's; `openConversation`
    // answers the conversation shown in the detail pane.
    FMConversationListActions(FMConversationListModel* model, std::shared_ptr<JXXMPP> im,
                              std::shared_ptr<FMUnReadManager> unread, std::function<QString()> openConversation,
                              QObject* parent = nullptr);
    ~FMConversationListActions() override;

    // What selecting a row puts into the detail pane.
    enum class Screen { None, Chat, NewsFlash, OfficialAccounts };
    struct Opening {
        Screen screen = Screen::None;
        QString conversationId;
        QString name;
        bool isGroup = false;
    };
    // Opens a row: nothing when it is the conversation already open;
    // otherwise its stored unread count and mention mark are cleared and the
    // answer says which screen to show ("1300" the news flash,
    // "LOCAL_10005" the official accounts, any other a chat).
    Opening open(const QString& conversationId);
    static Screen screenFor(const QString& conversationId);

    // The row's context menu (empty for a conversation not listed).
    QList<FMConversationRows::MenuItem> menuFor(const QString& conversationId) const;
    // Runs a menu item: pin and mute ask the server (the row changes once
    // it accepts), mark read/unread writes the count, delete removes the row
    // and the conversation's messages (soft; announced Removed) and asks
    // to empty the detail pane when it showed that conversation.
    void perform(const QString& conversationId, FMConversationRows::MenuItem::Action action);

    // Recounts the unread total (leaving out muted rows, the open
    // conversation and "LOCAL_10001") and hands it to the badges.
    qint64 recountUnread();
    qint64 unreadTotal() const;

    // Asks for the last-chat list now (the IM session authenticated).
    void syncLastChats();
    // Seconds between the last-chat reply and its merge.
    static constexpr double kMergeDelay = 3.0;

Q_SIGNALS:
    // The detail pane must be emptied (its conversation was deleted).
    void closeDetail(const QString& conversationId);

private:
    FMConversationRows::Item itemOf(const QString& conversationId) const;

    QPointer<FMConversationListModel> m_model;
    std::shared_ptr<JXXMPP> m_im;
    std::shared_ptr<FMUnReadManager> m_unread;
    std::function<QString()> m_openConversation;
    qint64 m_total = -1;
    bool m_recountDue = false;
};
