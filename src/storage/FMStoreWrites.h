#pragma once

#include "foundation/FMChanges.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class FDBModel;
class FMUserModel;

// Writes of table "friend" that announce themselves: each writes the row and
// then posts what it changed (FMStoreChanges); a write the store refused
// (a statement of it failed) announces nothing, and one inside a
// transaction is announced once that is kept. The layers above the store
// never post a change by hand (tools/layers/check_layers.py refuses it), so
// a writer above the store writes through these.
namespace FMStoreWrites {

// What a row's write announces besides the row itself.
enum Also {
    RowOnly = 0,
    FriendList = 1, // the friend list as a whole
    Members = 2,    // the group's member list
    GroupList = 4,  // the group list as a whole
};

// Writes `keys` of the person's or group's row (every column when empty) over
// the stored row and announces the record: the contact's `flags`, its
// conversation row's `conversationFlags` and `also`. A null row writes
// nothing and announces the whole list.
bool updateContact(const std::shared_ptr<FMUserModel>& row, const QStringList& keys = {},
                   int flags = FMContactUpdate::Changed, int conversationFlags = 0, int also = RowOnly);
// The same, inserting the row when it is not stored yet.
bool writeContact(const std::shared_ptr<FMUserModel>& row, const QStringList& keys = {},
                  int flags = FMContactUpdate::Changed, int conversationFlags = 0, int also = RowOnly);
// A group renamed (by an event of its room, or by this account): the row
// takes the name, "userNickname" is written and announced, and the group's
// name serial moves. An event's rename names the time it was told at (the
// event's, seconds), so a later one told earlier takes no name from it; one
// without it is this account's own, asked of the service.
bool renameGroup(const std::shared_ptr<FMUserModel>& row, const QString& name,
                 std::optional<double> toldAt = std::nullopt);
// Moves with every renameGroup of the group of this room id. A "room/get"
// reply asked before it moved holds a name older than the stored one.
quint64 groupNameSerial(const QString& roomId);
// A member's name in the group of this room id was taken from an event of
// its room: the member's name serial moves once the store keeps it.
void memberNamed(const QString& roomId, const QString& userId);
// Moves with every memberNamed of that member. The reply to a request asked
// before it moved names a name an event told since may have replaced.
quint64 memberNameSerial(const QString& roomId, const QString& userId);
// What the renames of the group of this room id left, kept with their
// commit (the time told as soon as it is written, so the records after it
// in its transaction read it, and taken back with a rollback); this
// account's.
struct GroupRenames {
    quint64 own = 0;              // moves with every rename this account asked for
    QString name;                 // the name the last rename gave
    std::optional<double> toldAt; // the time of the newest event whose name the group took
    // The name that event gave; before any, the name a reply or this
    // account's rename replaced (empty: none known). A reply may name the
    // group ahead of an event still coming: that event renames from this.
    QString toldName;
};
GroupRenames groupRenames(const QString& roomId);
// A reply of the service named the group of this room id otherwise than
// `stored`, its stored name: while no event told its name, the renames still
// coming rename from `stored`.
void groupNameReplaced(const QString& roomId, const QString& stored);
// Writes `keys` of a friend's row (nothing when null) and announces the
// friend list's change of that friend (`flags`).
bool updateFriend(const std::shared_ptr<FMUserModel>& row, const QString& userId, const QStringList& keys,
                  int flags = FMContactUpdate::Changed, bool inserts = false);
// Writes a conversation row's preview and time; with `clearsOneUnread` its
// unread count goes down by one, never below 0. Announces the row Changed.
bool updatePreview(const QString& userId, const QString& lastContent, qint64 lastTime, bool clearsOneUnread);
// A friend request or answer for `userId` (`request`, its record) was stored
// by `write`: announced to the requests list and to the peer's contact.
void storeFriendRequest(const QString& userId, const QVariant& request, const std::function<void()>& write = {});
// Writes each member's `keys` (each member's own set fields when empty) into
// the member table of `roomId` and announces that room's member list
// (not when the store refused every one); false when one was not written.
bool updateMembers(const QString& roomId, const QList<std::shared_ptr<FMUserModel>>& members,
                   const QStringList& keys = {});
// The server took members into the room (an invitation accepted there): the
// stored member list is behind it, announced like a change of that list.
void membersInvited(const QString& roomId);
// Writes `keys` of a member of `group` (its room's member table) and
// announces the group's row and member list.
bool updateMember(const FMUserModel& member, const QStringList& keys, const std::shared_ptr<FMUserModel>& group);
// Writes `keys` of a conversation row (every column when empty; inserted when
// missing with `inserts`) and announces that row's `flags` only.
bool updateConversation(FDBModel& row, const QString& userId, const QStringList& keys, int flags,
                        bool inserts = false);

// Writes `keys` of a group's shared file row and announces it Changed.
bool updateSharedFile(FDBModel& row, const QString& roomId, const QString& shareId, const QStringList& keys);
// The mark of a request asked now whose answer writes people's rows (a
// profile, storeFetchedProfile; the friend list). Marks order the asking of
// such requests and the writes of people's rows (updateContact,
// writeContact, updateFriend, noteRemoved): an answer never undoes what
// happened after it was asked.
quint64 askMark();
// Of `userIds`, those whose rows were written after `mark` (by an accepted
// change, a removal or the answer to a later request), with the columns
// written; "" among them stands for the whole row.
QHash<QString, QStringList> writtenSince(const QStringList& userIds, quint64 mark);
// The rows of `written`'s ids were written by the answer to a request asked
// at mark `askedAt`, each with the columns listed (none: written or removed
// whole): answers asked before keep those columns.
void noteAnswered(const QHash<QString, QStringList>& written, quint64 askedAt);
// The person's row was removed by an accepted change (a friend deleted):
// answers asked before do not bring it back.
void noteRemoved(const QString& userId);
// Another user's profile as the server answered a request asked at mark
// `askedAt`: the columns of the row written since, by an accepted change or
// by the answer to a later request, keep their stored values in `record` (a
// reply never undoes what happened after it was asked); then stored when it
// names its own existing row (`stores`), announced with the record either
// way.
void storeFetchedProfile(const std::shared_ptr<FMUserModel>& record, bool stores, quint64 askedAt);
// The account's own profile was stored by `write` (the account's record):
// announced as the change of the person `userId`.
void storeOwnProfile(const QString& userId, const std::function<void()>& write = {});
// A group's shared file row replaced by `write` (its placeholder taken
// away, the server's record stored): the room's list is read again.
void replaceSharedFile(const QString& roomId, const std::function<void()>& write);

// Runs `write` (rows of the friend or group list as the server sent them)
// and announces the lists read again: the conversation list, and with
// `friends` the friend list too.
void storeLists(const std::function<void()>& write, bool friends = true);

// A person's or group's avatar fetched anew: `store` puts the image into the
// image cache, then the avatar change is announced.
void replaceAvatar(const QString& userId, const std::function<void()>& store);

} // namespace FMStoreWrites
