#pragma once

#include <QString>

// The service's order of the group events that set something of a group (a
// member's name in it, its owner, its messages' lifetime): each such setting
// keeps the time of the newest event whose value it took, and an event told
// before that takes nothing, whichever road brought it and whenever (its
// line stays). Kept in the account's store (table "GroupEventOrder", made on
// first use), in the caller's transaction: an effect rolled back leaves no
// time behind. Main thread.
namespace FMGroupEventOrder {

// Whether the event of group `jid` told at `time` (seconds on the service's
// clock) takes `setting`: none newer did. When it does its time is kept as
// the setting's; false also when that could not be written (the caller's
// transaction then keeps nothing of it).
bool takes(const QString& jid, const QString& setting, double time);

} // namespace FMGroupEventOrder
