#pragma once

#include "foundation/FMChanges.h"

#include <QString>
#include <QVariant>

// What a store write announces, one function per kind of write: each posts the
// typed change (FMChangeHub, which the screens follow) and the older named
// notification or FMNotification subject its observers read, so the two can
// never part. Called inside a transaction, all of it goes once that has
// committed and none of it when it is rolled back. The store's write
// functions call these; callers above the store do not post by hand.
namespace FMStoreChanges {

// A stored message's row changed (content, state): messageChangeNotify with
// the message id, and the message's typed change with `flags`.
void messageChanged(const FMMessageKey& message, int flags);
// A message was deleted (its row stays as a tombstone): messageDidDeleteNotify.
void messageDeleted(const FMMessageKey& message);
// A conversation's messages changed in bulk: msgHistoryChangeNotify, the row Reloaded.
void historyChanged(const QString& conversationId);
// A conversation's messages were cleared: clearAllMsgHistoryNotify, then historyChanged.
void historyCleared(const QString& conversationId);

// A person's or group's row changed: userInfoDidChangeSubject with `value`
// (its record, id or null), the contact's `flags` (Reloaded without an id),
// carrying the record when `value` is one, and, when given, its conversation
// row's `conversationFlags`.
void contactChanged(const QString& userId, const QVariant& value, int flags = FMContactUpdate::Changed,
                    int conversationFlags = 0);
// The friend list: friendListDidChangeSubject, one friend's `flags` (the
// whole list Reloaded without an id), marked FriendList.
void friendListChanged(const QString& userId = QString(), int flags = FMContactUpdate::Reloaded);
// The stored friend and conversation lists were replaced from the server:
// kMessageListRefresh, the conversation list Reloaded.
void listsRefreshed();
// The group list as a whole: groupListChangeNotify, the contacts Reloaded.
void groupListChanged();
// A group's member table: groupMemberListChangeNotify with the room id, the
// group's Members change (under `groupId` when given, else the room id).
void groupMembersChanged(const QString& roomId, const QString& groupId = QString());
// A cached avatar image was replaced: userProfilePhotoChangeNotify, an avatar change.
void avatarChanged(const QString& userId);
// The friend tags were stored: friendTagListChangeNotify with `tags`, the tags Reloaded.
void tagsChanged(const QVariant& tags);
// A group's shared files: sharedFileListDidChangeNotify with the room id.
void sharedFilesChanged(const QString& roomId, const QString& shareId, int flags);
// The favourites: collectInfoChangeNotify with the id (null for the list).
void favouritesChanged(const QString& collectId, int flags);
// A sync task was stored for `conversationId`: kUpdateMsgSynTask with the id.
void syncTaskStored(const QString& conversationId);
// A friend request or answer arrived for `userId`: xmppNewRequestNotifaction
// with `request` (the request's record).
void friendRequestReceived(const QString& userId, const QVariant& request);

} // namespace FMStoreChanges
