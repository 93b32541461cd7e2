#pragma once

#include "presentation/FMAttributedString.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <memory>

class FMUserModel;
class JXMsgAndUserObject;

// What one row of the conversation list shows, copied out of its stored
// records: the painted row reads only this.
struct FMConversationRowValue {
    QString conversationId;
    bool isGroup = false;           // avatar of a group
    QString name;                   // the row's showNickName
    FMAttributedString preview;     // styled preview (emoji, mention marker)
    QString previewText;            // the same as plain text
    QString timeText;               // empty without a send time after 1970
    qint64 unreadCount = 0;
    QString badgeText;              // empty at 0, "99+" above 99
    bool badgeMuted = false;        // grey badge instead of red
    bool muted = false;             // shows the muted icon
    bool pinned = false;            // pinned background
    bool systemTag = false;         // tag beside the name of the fixed system rows
    bool recommended = false;       // recommended-group mark

    bool operator==(const FMConversationRowValue&) const = default;
};
Q_DECLARE_METATYPE(FMConversationRowValue)

// The conversation list's rules, free of any view: which rows are listed, in
// which order, what the unread total counts and what a row's menu offers.
namespace FMConversationRows {

using Item = std::shared_ptr<JXMsgAndUserObject>;
using Items = QList<Item>;

// The row value of one conversation.
FMConversationRowValue rowValue(const JXMsgAndUserObject& item);
// The row value of a search result: the stored row's own last message and
// its time (TimeUtil's style 1).
FMConversationRowValue rowValue(const FMUserModel& user);

// The fixed system conversations ("10000", "1100", "1300", "1400" and the
// local entries) that show the system tag.
bool isSystemConversation(const QString& conversationId);

// A row is listed unless it is "1500", the friend-request row "LOCAL_10001",
// or a creator account (userType 2) that is not a fixed conversation.
bool isListed(const FMUserModel& user);

// Pinned rows first; within each part the later last message first.
bool listsBefore(const FMUserModel& a, const FMUserModel& b);

// Drops the rows that are not listed (and rows without a record) and puts
// the rest in list order; rows that compare equal keep their order.
void arrange(Items& items);

// Unread messages of the listed rows, without muted rows, the open
// conversation and "LOCAL_10001"; never below 0.
qint64 unreadTotal(const Items& items, const QString& openConversationId);

// The context menu of a row, in menu order; empty for the local entries.
struct MenuItem {
    enum Action { TogglePin, ToggleRead, ToggleMute, Delete };
    Action action;
    QString title; // localised
    bool operator==(const MenuItem&) const = default;
};
QList<MenuItem> menuItems(const FMUserModel& user);

} // namespace FMConversationRows
