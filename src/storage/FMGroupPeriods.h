#pragma once

#include <QString>

#include <optional>

class JXMessageObject;

// The times this account was a member of a group, as the service's events
// made them: each departure ends a period, each return starts one, taken in
// the service's order (by the events' times, on its clock) whatever order
// they arrived in. A group no departure was ever kept for is the account's
// from its beginning: what the group held before the account first joined
// stays as the history roads bring it, the group pull's join number aside.
//
// An edge is written when its event comes (kept with the event that waits
// for the service's word), so what a history brings after it is judged by
// it at once; the service's answer confirms it (with the number the service
// gives the return) or takes it away. A record the service relays live is
// judged without the departures it has not confirmed yet: relaying it is
// the service's word that the account is in the room now. Kept in the account's
// store (table "GroupPeriods", made on first use), in the caller's
// transaction; main thread.
//
// Every road that brings a group's records asks `holds` (the live records,
// the offline batch, the group pull, the sequence repair, history pages and
// sync tasks, the recent list): what was written while the account was out
// is never stored nor shown, whichever road brought it.
namespace FMGroupPeriods {

// Where an edge lies: the room's highest number up to it (-1 when not
// known), and its time in seconds on the service's clock.
struct Edge {
    qint64 seqNo = -1;
    double time = 0;
};

// The one judgement: whether a record of group `jid`, numbered `seqNo`
// (0 or less: a type without numbers) and written at `time` (seconds, as the
// record holds it), lies inside a period of this account's membership. A
// number decides where the edge's number is known, the time elsewhere.
bool holds(const QString& jid, qint64 seqNo, double time, bool countsUnconfirmedDepartures = true);
bool holds(const QString& jid, const JXMessageObject& record);
// The same for a record a road brought, save the departures and returns of
// the account itself (`me`): those make the periods, the service's word
// decides them.
// `live`: the service relays it now (its unconfirmed departures aside).
bool admits(const QString& jid, const JXMessageObject& record, const QString& me, bool live = false);
// Whether a missing number `seqNo` of the room (no record yet) lies inside:
// only where every edge around it has a known number.
bool holdsNumber(const QString& jid, qint64 seqNo);
// The account's latest period of `jid` is over (a departure is its last edge).
bool isOut(const QString& jid);

// The account left `jid` (an edge of the event `key`: its sender and id),
// or came back; false when it was not stored.
bool left(const QString& jid, const QString& key, const Edge& at);
bool joined(const QString& jid, const QString& key, const Edge& at);
// The service confirmed the event `key` (a return with the number the
// service gave it, when it gave one).
bool confirm(const QString& jid, const QString& key, std::optional<qint64> seqNo = std::nullopt);
// The service did not: the edge goes.
bool drop(const QString& jid, const QString& key);
// When the edge of event `key` lies, if one is kept.
std::optional<Edge> edgeOf(const QString& jid, const QString& key);
// Whether an edge of `jid` other than `key` lies after `time` (a later
// departure or return the service's answer may not know of yet).
bool changedAfter(const QString& jid, const QString& key, double time);

// The room's highest number this client stores (0 when none); with
// `upTo`, of the records written by then.
qint64 highestNumber(const QString& jid, std::optional<double> upTo = std::nullopt);
// Where an event of `jid` that came now lies: its time, and the highest
// number stored before it in the service's order (up to its time when a
// later edge came first).
Edge edgeAt(const QString& jid, const JXMessageObject& event);
// The key of an event's edge.
QString keyOf(const JXMessageObject& event);

// Moves on whenever an edge of `jid` is written or goes: an answer asked
// before it may not know of it.
quint64 mark(const QString& jid);

} // namespace FMGroupPeriods
