#pragma once

#include "foundation/FMSubject.h"
#include "presentation/FMConversationRow.h"
#include "presentation/FMRowModel.h"

#include <functional>
#include <memory>

class FMSQL;

// One row of the conversation search's results.
struct FMConversationSearchRow {
    enum Type { HideChatSwitch = 0, Result = 1, Spacer = 2 };
    Type type = Result;
    bool isHideChat = false;       // HideChatSwitch: hiding is on (the switch shows on)
    FMConversationRowValue row;    // Result: the friend or group
    bool operator==(const FMConversationSearchRow&) const = default;
};
Q_DECLARE_METATYPE(FMConversationSearchRow)

// The search over the conversation list, free of widgets: friends whose
// nickname contains the typed text (bound, LIKE-escaped), and, when the text
// is exactly the hidden-chat password (compared as its digest), first the
// hidden-chat switch row, the hidden friends and groups while hiding is on,
// and a spacer. While hiding is on, hidden conversations are never listed
// among the nickname matches: only the password reveals them.
class FMConversationSearchModel : public FMRowModel {
    Q_OBJECT
public:
    // Answers the stored digest of the hidden-chat password (the signed-in
    // user's record).
    using PasswordDigest = std::function<QString()>;
    // `queries`: the account's store the friends are searched in (none: no
    // nickname matches).
    FMConversationSearchModel(PasswordDigest digest, std::shared_ptr<FMSQL> queries, QObject* parent = nullptr);

    // Kind names of the rows (FMRowModel::RowKindRole).
    static constexpr const char* kResultKind = "FMMsgListCell2";
    static constexpr const char* kSwitchKind = "FMMessageListHideChatSwitchCell";
    static constexpr const char* kSpacerKind = "FMSearchSpacerRowKind";

    // A non-empty text runs the search; an empty one leaves the rows as they are.
    void setSearchText(const QString& text);
    QString searchText() const { return m_text; }
    // Runs the search again with the current text (nothing for an empty one).
    void search();

    // The hidden-chat switch: on = hidden conversations stay out of the
    // lists. Writes the user default "kLOGIN_IS_NOT_HIDE_CHAT_KEY" (its
    // negation) and announces the friend list, which runs the search again.
    static bool isHidingOn();
    void setHidingOn(bool on);

    const QList<FMConversationSearchRow>& rows() const { return m_rows; }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    // The switch was turned: the conversation list must be read again.
    void hidingChanged(bool on);

private:
    PasswordDigest m_digest;
    std::shared_ptr<FMSQL> m_queries;
    QString m_text;
    QList<FMConversationSearchRow> m_rows;
    FMSubscription m_contacts;
};
