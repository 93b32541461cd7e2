#pragma once

#include "foundation/FMMessageKey.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>

#include <memory>

class FMChatHistoryModel;
class FMUserModel;

// The chat room's state, on Qt Core: one conversation's stored messages,
// the newest page first and older pages at the top on request, over the
// chat's history model (the same rows and row kinds as the chat window,
// text rows painted by the newer text cell and voice rows by the older
// voice cell). The room has no input and sends nothing but the read
// receipts of the rows it shows. Its multi-select set is toggled by row
// while multi-select mode is on.
class FMChatRoomReactor : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 20;

    explicit FMChatRoomReactor(QObject* parent = nullptr);
    ~FMChatRoomReactor() override;

    // The first page of the conversation `conversationId` (a non-empty
    // string naming a stored conversation); anything else loads nothing and
    // keeps what is shown. Answers whether it loaded.
    bool loadData(const QVariant& conversationId);
    // The next older page, before the rows shown (nothing without a
    // conversation).
    void loadHistoryMessageList();

    std::shared_ptr<FMUserModel> user() const { return m_user; }
    // The rows (null before the first load); replaced by every first page.
    FMChatHistoryModel* history() const { return m_history.get(); }
    int messageCount() const;
    // Older pages loaded since the last first page.
    quint64 page() const { return m_page; }

    // Multi-select mode and its rows.
    bool isEdit() const { return m_isEdit; }
    void setIsEdit(bool edit);
    QSet<int> selectIndexSet() const { return m_selected; }
    bool isSelected(int row) const { return m_selected.contains(row); }
    // A row was chosen: while multi-select mode is on, a chosen row leaves
    // the set, another row within the messages joins it. Answers whether
    // the set changed.
    bool rowChosen(int row);

    // The rows shown: their read receipts go out when the conversation
    // sends them (its isSendMsgState), once per message.
    void rowsShown(int first, int last);

Q_SIGNALS:
    // After every load (the first page: history() may be a new model).
    void reloadSubject();

private:
    std::shared_ptr<FMUserModel> m_user;
    std::unique_ptr<FMChatHistoryModel> m_history;
    quint64 m_page = 0;
    bool m_isEdit = false;
    QSet<int> m_selected;
    QSet<FMMessageKey> m_receiptsSent;
};
