#pragma once

#include "foundation/FMSubject.h"
#include "presentation/FMConversationRow.h"
#include "presentation/FMRowModel.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class FMConversationListModel;
class FMSQL;
class FMUserModel;
class JXMsgAndUserObject;

// One row of the outline conversation list.
struct FMMsgListCellModel {
    enum CellType : quint64 {
        Conversation = 0,       // a listed conversation
        HideChatSwitch = 1,     // the hidden-chat switch (isHideChat: the switch is on)
        HiddenConversation = 2, // a hidden conversation, under the switch
        HideChatEnd = 3,        // the end of the hidden-chat block, no height
        SearchHit = 7,          // a friend whose nickname holds the search text
    };
    quint64 cellType = Conversation;
    bool isHideChat = false;
    FMConversationRowValue row; // what the row shows (all kinds but 1 and 3)

    bool opens() const { return cellType == Conversation || cellType == HiddenConversation; }
    bool operator==(const FMMsgListCellModel&) const = default;
};
Q_DECLARE_METATYPE(FMMsgListCellModel)

// The outline row's rules, which differ from the conversation row's in
// where the preview and the time come from.
namespace FMMsgListRows {
// The preview comes from the conversation's own last message only (no
// message: the preview of an empty one); the time is that message's, and
// only when the preview is neither empty nor one space and the message was
// sent after 1970.
FMConversationRowValue rowValue(const JXMsgAndUserObject& item);
FMConversationRowValue rowValue(const FMUserModel& user);
// The time text for a preview and a last message's send time (seconds).
QString timeText(const QString& previewText, double timeSend);
} // namespace FMMsgListRows

// The outline conversation list's view model, on Qt Core. Its rows are, by
// the search field: the listed conversations of the conversation list model
// (the main screen's list rules: pinned first, then newest; hidden ones out
// while hiding is on); the friends whose nickname holds the typed text (bound
// and LIKE-escaped by the store; hidden ones out while hiding is on), also
// while the field is being edited empty; or, for the hidden-chat password
// (compared as its digest), the switch row, the hidden conversations while
// the switch is on, and the end row, and nothing else.
//
// A load is one step on the next turn of the event loop; asking again while
// one is pending adds nothing (the pending one reads the latest state). The
// rows reload when the conversation list changes, when friends, groups or
// profiles change, when the search text or the editing state changes and
// when the switch is turned.
class FMMsgListReactor : public FMRowModel {
    Q_OBJECT
public:
    // Answers the stored digest of the signed-in user's hidden-chat password.
    using PasswordDigest = std::function<QString()>;

    static constexpr const char* kCellKind = "FMMsgListCell";
    static constexpr const char* kSwitchKind = "FMMessageListHideChatSwitchCell";
    static constexpr const char* kEndKind = "FMMsgListEndRowKind";
    static constexpr const char* kSearchHitKind = "FMMsgListSearchCell";
    static constexpr int kRowHeight = 70;

    // `queries`: the account's store the friends are searched in (none: no
    // search hits).
    FMMsgListReactor(FMConversationListModel* conversations, PasswordDigest digest, std::shared_ptr<FMSQL> queries,
                     QObject* parent = nullptr);
    ~FMMsgListReactor() override;

    FMConversationListModel* conversations() const;

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    bool isSearchEdit() const { return m_isSearchEdit; }
    void setIsSearchEdit(bool editing);

    // Asks for a load on the next turn (dropped while one is pending).
    void loadData();
    // Runs a load now (algorithm of the rows above) and announces it.
    void loadNow();
    bool isLoadPending() const { return m_pending; }
    int loadCount() const { return m_loads; }

    // The switch row was turned: on keeps hidden conversations out of the
    // lists (the user default "kLOGIN_IS_NOT_HIDE_CHAT_KEY" is its
    // negation); the rows load again.
    void setHideChat(bool on);

    const QList<FMMsgListCellModel>& dataSource() const { return m_rows; }
    int rowOfConversation(const QString& conversationId) const; // last row of kind 0 or 2

    // The unread total without muted conversations, the friend-request
    // entry, "1500" and the conversation on screen; kept in
    // unReadTotalCount.
    qint64 getTotalNewMsgCount(const QString& openConversationId);
    qint64 unReadTotalCount() const { return m_unread; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    // After every load, once the rows are in place.
    void reloadTable();

private:
    FMMsgListCellModel conversationRow(const JXMsgAndUserObject& item) const;

    QPointer<FMConversationListModel> m_conversations;
    PasswordDigest m_digest;
    std::shared_ptr<FMSQL> m_queries;
    QString m_searchText;
    bool m_isSearchEdit = false;
    bool m_pending = false;
    int m_loads = 0;
    qint64 m_unread = 0;
    QList<FMMsgListCellModel> m_rows;
    FMSubscription m_contacts;
};
