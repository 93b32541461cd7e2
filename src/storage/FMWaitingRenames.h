#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class JXMessageObject;

// A plain member's rename of a group waits in the account's store until the
// service confirms or refuses it, so a sign-out, a quit or a crash before its
// answer loses nothing (table "GroupRenameWaiting", made on first use: a
// database from before it gains it). One per group: only the newest rename
// of a group can be the name the service holds, so a newer one replaces the
// older. Each keeps the name its group had, by the renames taken here, when
// it came: a confirmed rename to that name changes nothing and shows no line,
// whatever a group list or refresh wrote into the row meanwhile.
// Called on the main thread, inside the caller's transaction when it holds
// one (the intake's, for a rename as it arrives).
namespace FMWaitingRenames {

struct Waiting {
    std::shared_ptr<JXMessageObject> rename; // the group event as it arrived
    QString nameBefore;
};

// Keeps `rename` as the waiting rename of the group `jid` (its room id),
// replacing the one kept before; false when it was not stored.
bool keep(const QString& jid, const JXMessageObject& rename, const QString& nameBefore);
// The group's waiting rename, if any.
std::optional<Waiting> waiting(const QString& jid);
// The groups with a waiting rename.
QStringList groups();
// The group was renamed here to `name`: the name its waiting rename came to.
bool renamed(const QString& jid, const QString& name);
// Forgets the group's waiting rename when it is still `rename` (a newer one
// stays).
bool forget(const QString& jid, const JXMessageObject& rename);

} // namespace FMWaitingRenames
