#pragma once

#include <QList>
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
// The ids of all rows, in the order read() gives them (a whole list read a
// slice at a time names its slices from these).
QStringList readIds();
// All rows, or those of `onlyUserIds`.
QList<std::shared_ptr<JXMsgAndUserObject>> read(const QStringList* onlyUserIds);

} // namespace JXConversationRows
