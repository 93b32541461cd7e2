#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class JXMsgAndUserObject;

// The conversation list's rows as the store holds them
// (JXMessageObject::fetchMessageListWithFriend): rows with a preview, each
// with a record of its last message, pinned first, then newest first.
namespace JXConversationRows {

// The rows of the named conversations only, in one query (none for an
// empty list).
QList<std::shared_ptr<JXMsgAndUserObject>> readNamed(const QStringList& userIds);
// One step of a scan of table "friend" for the listed rows (a whole list
// read a slice at a time names its slices from these): looks at no more
// than `tableRows` rows of the table after the row id `after` and answers
// the listed ones with what orders them, and where the next step starts
// (-1 once the table is done).
struct ListedId {
    QString userId;
    bool pinned = false;
    double timeSend = 0;
};
struct ListedIds {
    QList<ListedId> ids;
    qint64 next = -1;
};
ListedIds scanIds(qint64 after, int tableRows);
// All rows, or those of `onlyUserIds`.
QList<std::shared_ptr<JXMsgAndUserObject>> read(const QStringList* onlyUserIds);

} // namespace JXConversationRows
