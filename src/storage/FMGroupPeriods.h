#pragma once

#include "foundation/FMWiring.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class JXMessageObject;

// Who this account was in a group over time, on the service's word alone:
// the one record of its membership. Each edge is a departure or a return,
// in the service's order (by time on its clock; a return also by the number
// the service gave it, "joinSeqNo"). An edge is the service's word when it
// is confirmed: a 904 or 907 naming the account that "room/get" bore out,
// or an answer of the service itself (a membership since a time, or none).
// An event naming the account that the service has not answered yet is a
// claim: kept beside the confirmed edges, it decides nothing on its own.
// A group no departure was ever kept for is the account's from its
// beginning.
//
// The group row's status (member, left) is written only from here
// (`status`); a dissolution is a fact of its own and stays.
//
// Every road a group's record comes by asks one judgement (`judge`): the
// live and offline records the service relays now (the relay is its word
// that the account is in the room, so only confirmed departures count
// against them), and everything fetched afterwards (the group pull, the
// sequence repair, history pages) by the confirmed edges; a fetched record
// whose verdict a claim would turn waits (`hold`) and is judged again once
// the service answered. Kept in the account's store (tables "GroupPeriods"
// and "GroupHeldRecords", made on first use), in the caller's transaction;
// main thread.
namespace FMGroupPeriods {

// Where an edge lies: the room's number at it (-1 when not known), and its
// time in seconds on the service's clock. A return's number is the
// service's ("joinSeqNo"); a departure's the highest the room had given
// this account when it came, at most the room's own: what is numbered up
// to it was written before, what lies above it is placed by its time.
struct Edge {
    qint64 seqNo = -1;
    double time = 0;
};

enum class Verdict {
    In,    // written while the account was in
    Out,   // written while it was out: never stored nor shown
    Waits, // a claim the service has not answered decides it
};

// The one judgement of a record of group `jid` a road brought. `relayed`:
// the service relays it now (live or offline), else it was fetched. The
// account's own departures and returns (`me`) make the periods: In.
Verdict judge(const QString& jid, const JXMessageObject& record, const QString& me, bool relayed);
// Whether a record numbered `seqNo` (0 or less: a type without numbers)
// written at `time` lies inside a confirmed period.
bool holds(const QString& jid, qint64 seqNo, double time);
// Whether a missing number of the room may lie inside a confirmed period:
// false only where numbered edges around it say it lies outside (the
// service decides the rest when it is asked for).
bool holdsNumber(const QString& jid, qint64 seqNo);
// The account's latest confirmed period is over.
bool isOut(const QString& jid);
// The group row's status from the periods: `stored` when it is dissolved
// or when nothing was ever kept of the group's membership (a row from
// before the periods were kept), else member or left.
int status(const QString& jid, int stored);

// A 904 or 907 naming the account, as it came (its key: sender and id): a
// claim of a departure or a return at `time`. false when not stored.
bool claimLeft(const QString& jid, const QString& key, double time);
bool claimJoined(const QString& jid, const QString& key, double time);
// When the claim or edge of `key` lies, if one is kept.
std::optional<Edge> edgeOf(const QString& jid, const QString& key);
// The service's answer about the account's membership of `jid`, asked at
// `askedAt` (seconds on its clock): a member since `since` (its time, 0
// when it gave none, and its "joinSeqNo", -1 when none), or no member.
struct Answer {
    bool isMember = false;
    Edge since;
    double askedAt = 0;
    // false: the service said nothing of this group (nothing left to ask
    // it of): a claim goes, and nothing else is written.
    bool given = true;
};
// A claimed departure weighed against the answer: it stands when the
// service's word bears it out (no member now, and a member when it was
// dated; or a member again since a return later than it and later than
// the return this account knew of); it is confirmed, else it goes. true
// when it stands, false when it went, nothing when the store failed.
std::optional<bool> settleDeparture(const QString& jid, const QString& key, const Answer& answer);
// A claimed return weighed against the answer: it stands when the service
// lists the account and its membership began with it (out before it, or a
// membership newer than the one known, and dated where the service dates
// it). Confirmed with the service's number, else it goes; as above.
std::optional<bool> settleReturn(const QString& jid, const QString& key, const Answer& answer);
// The answer's own word, whatever events it settled: a departure the
// periods did not have (no member now), or a return (a member since a
// time the periods had her out, or a newer membership than known). false
// when it was not stored.
bool recordAnswer(const QString& jid, const Answer& answer);

// A fetched record whose verdict waits: kept (its key, and what the road
// needs to take it up again) until the service answered; `payload` is the
// road's. Replaces one kept under the same key.
bool hold(const QString& jid, const QString& key, const QByteArray& payload);
struct Held {
    QString key;
    QByteArray payload;
};
// What waits about `jid`, in the order it came.
QList<Held> held(const QString& jid);
// The groups something waits about.
QStringList heldGroups();
// Taken up again (in the transaction that judges it anew): false when it
// was taken up already (or the store refused), and this copy goes.
bool release(const QString& jid, const QString& key);

// The key of an event's edge: its sender and id.
QString keyOf(const JXMessageObject& event);

// Moves on whenever an edge of `jid` is written or goes: an answer asked
// before it may not know of it.
quint64 mark(const QString& jid);

// What follows a change of the periods, once it is committed: the layer
// that carries the records installs it (FMGroupPeriodsLink).
class Follower {
public:
    virtual ~Follower() = default;
    // An edge of `jid` was confirmed, dropped or written by an answer: the
    // records held about it are judged anew; `askFrom`, when a period
    // opened (seconds on the service's clock): what the room took since
    // then (no earlier than the departure the period ends, and a little
    // before the service dates the return) is asked for again.
    virtual void periodsChanged(const QString& jid, std::optional<double> askFrom);
    static Follower& fallback();
};

} // namespace FMGroupPeriods

using FMGroupPeriodsLink = FMWired<FMGroupPeriods::Follower>;
