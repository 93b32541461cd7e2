#include "storage/FMGroupPeriods.h"

#include "storage/FDBDatabase.h"
#include "storage/FDBModel.h"
#include "storage/FDBTableName.h"
#include "storage/JXMessageObject.h"
#include "storage/JXMessageType.h"
#include "storage/FMUserModel.h"

#include <QHash>
#include <QList>

#include <algorithm>
#include <cmath>
#include <sqlite3.h>

namespace {

const QString kTable = QStringLiteral("GroupPeriods");
const QString kHeld = QStringLiteral("GroupHeldRecords");

// How far apart the service's own times of one membership may lie: the
// event that announced a return and the member's "createTime" the service
// gives it; a departure and the answer that found it.
constexpr double kDatedWithin = 120.0;

// A departure, a return, or the service's date of a membership the periods
// already had (what an answer said while the account was in: it opens no
// period, and tells how recent the membership known here is).
enum Kind { Left = 0, Joined = 1, Since = 2 };

struct Stored {
    int kind = Left;
    QString key;
    FMGroupPeriods::Edge at;
    bool confirmed = false;
};

// A period: from its start (none: the group's beginning) to its end (none: still on).
struct Period {
    std::optional<FMGroupPeriods::Edge> start;
    std::optional<FMGroupPeriods::Edge> end;
};

// Which edges make the periods.
enum class Word {
    Confirmed, // the service's word alone
    Relayed,   // a record the service relays now: its claimed returns count, its claimed departures do not
    Claimed,   // every edge kept, claims as if confirmed
};

struct Known {
    QList<Stored> edges; // in the service's order
    QList<Period> confirmed, relayed, claimed;
    bool hasConfirmed = false;
};

// What was read of the table, for the connection it was read on; any write
// (and a transaction that was not kept) reads it again.
struct Cache {
    quint64 epoch = 0;
    bool tableKnown = false;
    bool tableExists = false;
    QHash<QString, Known> groups;
};

Cache& cache() {
    static Cache c;
    if (c.epoch != FDBDatabase::knownTablesEpoch()) c = Cache{FDBDatabase::knownTablesEpoch()};
    return c;
}

void forget() { cache() = Cache{FDBDatabase::knownTablesEpoch()}; }

QHash<QString, quint64>& marks() {
    static QHash<QString, quint64> m;
    return m;
}

bool tableExists() {
    Cache& c = cache();
    if (!c.tableKnown) {
        c.tableExists = FDBModel::tableExists(kTable);
        c.tableKnown = true;
    }
    return c.tableExists;
}

bool ensureTable() {
    if (tableExists()) return true;
    const bool made = FDBDatabase::shared()->FDB_executeUpdate(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS GroupPeriods (jid TEXT NOT NULL, eventKey TEXT NOT NULL, kind INTEGER NOT NULL, "
        "seqNo INTEGER NOT NULL, time REAL NOT NULL, confirmed INTEGER NOT NULL DEFAULT 0, "
        "PRIMARY KEY (jid, eventKey))"));
    forget();
    return made;
}

bool isAnswer(const Stored& e) { return e.key.startsWith(QLatin1String("room/get/")); }

QList<Period> periodsOf(const QList<Stored>& edges, Word word) {
    QList<Period> out{Period{}};
    bool in = true;
    for (const Stored& e : edges) {
        if (!e.confirmed && (word == Word::Confirmed || (word == Word::Relayed && e.kind == Left))) continue;
        // An answer that found the account out holds for what is fetched of
        // that time; a record relayed after it is the service's later word.
        if (word == Word::Relayed && e.kind == Left && isAnswer(e)) continue;
        if (e.kind == Since) continue;
        if (e.kind == Left && in) {
            out.last().end = e.at;
            in = false;
        } else if (e.kind == Joined && !in) {
            Period p{e.at, std::nullopt};
            // A return numbered below the departure before it is no number
            // of the return: its time decides.
            if (p.start->seqNo >= 0 && out.last().end->seqNo >= 0 && p.start->seqNo < out.last().end->seqNo)
                p.start->seqNo = -1;
            out << p;
            in = true;
        }
    }
    return out;
}

const Known& known(const QString& jid) {
    static const Known none;
    if (jid.isEmpty() || !tableExists()) return none;
    Cache& c = cache();
    const auto it = c.groups.constFind(jid);
    if (it != c.groups.cend()) return *it;
    Known k;
    FDBDatabase::shared()->FDB_enumerateQuery(
        QStringLiteral("SELECT kind, eventKey, seqNo, time, confirmed FROM GroupPeriods WHERE jid = ? ORDER BY time, rowid"),
        {jid}, [&k](const QVariantMap& row) {
            k.edges << Stored{row.value(QStringLiteral("kind")).toInt(), row.value(QStringLiteral("eventKey")).toString(),
                              {row.value(QStringLiteral("seqNo")).toLongLong(), row.value(QStringLiteral("time")).toDouble()},
                              row.value(QStringLiteral("confirmed")).toBool()};
        });
    k.confirmed = periodsOf(k.edges, Word::Confirmed);
    k.relayed = periodsOf(k.edges, Word::Relayed);
    k.claimed = periodsOf(k.edges, Word::Claimed);
    k.hasConfirmed = std::any_of(k.edges.cbegin(), k.edges.cend(), [](const Stored& e) { return e.confirmed; });
    return *c.groups.insert(jid, k);
}

const QList<Period>& periods(const Known& k, Word word) {
    switch (word) {
    case Word::Confirmed: return k.confirmed;
    case Word::Relayed: return k.relayed;
    case Word::Claimed: return k.claimed;
    }
    return k.confirmed;
}

bool afterStart(const Period& p, qint64 seqNo, double time) {
    if (!p.start) return true;
    if (seqNo > 0 && p.start->seqNo >= 0) return seqNo > p.start->seqNo;
    return time >= p.start->time;
}

// A departure's number is the highest the room had given this account
// when it came (the room's own number at it is at least that): a record
// numbered up to it was written before; one numbered above it, or with no
// number, is placed by its time.
bool beforeEnd(const Period& p, qint64 seqNo, double time) {
    if (!p.end) return true;
    if (seqNo > 0) return (p.end->seqNo >= 0 && seqNo <= p.end->seqNo) || time < p.end->time;
    return time <= p.end->time;
}

bool inside(const Known& k, Word word, qint64 seqNo, double time) {
    if (k.edges.isEmpty()) return true;
    const QList<Period>& list = periods(k, word);
    return std::any_of(list.cbegin(), list.cend(),
                       [&](const Period& p) { return afterStart(p, seqNo, time) && beforeEnd(p, seqNo, time); });
}

// Whether the account was in at `time` by the service's word.
bool inAt(const Known& k, double time) { return inside(k, Word::Confirmed, 0, time); }

// The return that opened the account's current period (its "back
// since"), if it left and came back; and the latest return the service's
// word dated (one that opened a period, or the membership an answer gave
// while the periods had her in).
struct Returns {
    std::optional<Stored> opened;
    std::optional<Stored> known;
};
Returns returnsOf(const Known& k) {
    Returns r;
    bool in = true;
    for (const Stored& e : k.edges) {
        if (!e.confirmed) continue;
        if (e.kind == Left) {
            if (in) r.opened.reset();
            in = false;
        } else if (e.kind == Joined) {
            if (!in) r.opened = e;
            in = true;
            r.known = e;
        } else if (in) {
            r.known = e;
        }
    }
    if (!in) r.opened.reset();
    return r;
}

// Whether the membership the service gave (`since`) began after the one
// `known` dates: by the service's numbers where both have one, else by its
// times.
bool newerThan(const FMGroupPeriods::Edge& since, const Stored& known) {
    if (since.seqNo >= 0 && known.at.seqNo >= 0) return since.seqNo > known.at.seqNo;
    return since.time > known.at.time + kDatedWithin;
}
bool sameAs(const FMGroupPeriods::Edge& since, const Stored& known) {
    if (since.seqNo >= 0 && known.at.seqNo >= 0) return since.seqNo == known.at.seqNo;
    return std::abs(since.time - known.at.time) <= kDatedWithin;
}


// The highest number the room's stored records carry (-1 when none): what
// the service had given this account of it by now.
qint64 highestNumber(const QString& jid) {
    const QString table = FDBTableName::messageTable(jid);
    if (table.isEmpty() || !FDBModel::tableExists(table)) return -1;
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT max(seqNo) AS n FROM %1 WHERE seqNo>0").arg(FDBTableName::quoted(table)));
    if (!rows || rows->isEmpty()) return -1;
    const QVariant n = rows->first().value(QStringLiteral("n"));
    return n.isNull() ? -1 : n.toLongLong();
}

// The latest confirmed departure's time, if any.
std::optional<double> lastDeparture(const Known& k) {
    std::optional<double> at;
    for (const Stored& e : k.edges)
        if (e.confirmed && e.kind == Left) at = e.at.time;
    return at;
}

std::optional<Stored> claimOf(const Known& k, const QString& key) {
    for (const Stored& e : k.edges)
        if (e.key == key) return e;
    return std::nullopt;
}

// What a change tells once it is committed: the records held about the
// group are judged anew, and a period that opened has its records asked
// for again.
void changed(const QString& jid, std::optional<double> openedAt = std::nullopt) {
    const auto tell = [jid, openedAt] { FMGroupPeriodsLink::get().periodsChanged(jid, openedAt); };
    if (FDBDatabase::inTransactionHere()) FDBDatabase::shared()->whenKept(tell);
    else tell();
}

// A write of `jid`'s edges: read anew after it, and after a transaction
// around it that is not kept.
bool wrote(const QString& jid, bool ok) {
    forget();
    ++marks()[jid];
    if (FDBDatabase::inTransactionHere())
        FDBDatabase::shared()->whenSettled([](bool kept) {
            if (!kept) forget();
        });
    return ok;
}

bool write(const QString& jid, const QString& key, int kind, const FMGroupPeriods::Edge& at, bool confirmed) {
    if (jid.isEmpty() || key.isEmpty() || !ensureTable()) return false;
    return wrote(jid, FDBDatabase::shared()->FDB_executeUpdate(
                          QStringLiteral("INSERT OR REPLACE INTO GroupPeriods (jid, eventKey, kind, seqNo, time, confirmed) "
                                         "VALUES (?, ?, ?, ?, ?, ?)"),
                          {jid, key, kind, at.seqNo, at.time, confirmed ? 1 : 0}));
}

bool confirmClaim(const QString& jid, const QString& key, const FMGroupPeriods::Edge& at) {
    return wrote(jid, FDBDatabase::shared()->FDB_executeUpdate(
                          QStringLiteral("UPDATE GroupPeriods SET confirmed = 1, seqNo = ?, time = ? "
                                         "WHERE jid = ? AND eventKey = ?"),
                          {at.seqNo, at.time, jid, key}));
}

bool dropClaim(const QString& jid, const QString& key) {
    if (!tableExists()) return true;
    return wrote(jid, FDBDatabase::shared()->FDB_executeUpdate(
                          QStringLiteral("DELETE FROM GroupPeriods WHERE jid = ? AND eventKey = ?"), {jid, key}));
}

QString answerKey(double time) { return QStringLiteral("room/get/%1").arg(qint64(std::llround(time * 1000.0))); }

bool heldTableExists() { return FDBDatabase::shared()->isKnownTable(kHeld) || FDBModel::tableExists(kHeld); }

bool ensureHeldTable() {
    const auto db = FDBDatabase::shared();
    if (db->isKnownTable(kHeld)) return true;
    const bool ok = db->FDB_executeUpdate(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS GroupHeldRecords (jid TEXT NOT NULL, recordKey TEXT NOT NULL, payload BLOB NOT NULL, "
        "PRIMARY KEY (jid, recordKey))"));
    if (ok) db->rememberTable(kHeld);
    return ok;
}

} // namespace

namespace FMGroupPeriods {

Verdict judge(const QString& jid, const JXMessageObject& record, const QString& me, bool relayed) {
    const qint32 type = record.typeValue();
    if ((type == 904 || type == 907) && !me.isEmpty() && record.toUserId() == me) return Verdict::In;
    const Known& k = known(jid);
    if (k.edges.isEmpty()) return Verdict::In;
    const qint64 n = record.isSeqNoMsg() && record.seqNo.isValid() ? record.seqNo.toLongLong() : 0;
    const double t = record.timeSend.toDouble();
    if (relayed) return inside(k, Word::Relayed, n, t) ? Verdict::In : Verdict::Out;
    const bool confirmed = inside(k, Word::Confirmed, n, t);
    if (confirmed != inside(k, Word::Claimed, n, t)) return Verdict::Waits;
    return confirmed ? Verdict::In : Verdict::Out;
}

bool holds(const QString& jid, qint64 seqNo, double time) { return inside(known(jid), Word::Confirmed, seqNo, time); }

bool holdsNumber(const QString& jid, qint64 seqNo) {
    const Known& k = known(jid);
    if (k.edges.isEmpty()) return true;
    // Above a departure's number the room may still have written it
    // before: the service, asked for it, answers with what was hers.
    return std::any_of(k.confirmed.cbegin(), k.confirmed.cend(), [&](const Period& p) {
        return !p.start || p.start->seqNo < 0 || seqNo > p.start->seqNo;
    });
}

bool isOut(const QString& jid) {
    const Known& k = known(jid);
    return !k.edges.isEmpty() && k.confirmed.last().end.has_value();
}

int status(const QString& jid, int stored) {
    if (stored == FMGroupStatusDissolved) return stored;
    const Known& k = known(jid);
    if (!k.hasConfirmed) return stored;
    return k.confirmed.last().end ? FMGroupStatusNotMember : FMGroupStatusMember;
}

bool claimLeft(const QString& jid, const QString& key, double time) {
    return write(jid, key, Left, {highestNumber(jid), time}, false);
}

bool claimJoined(const QString& jid, const QString& key, double time) {
    return write(jid, key, Joined, {-1, time}, false);
}

std::optional<Edge> edgeOf(const QString& jid, const QString& key) {
    if (const auto e = claimOf(known(jid), key)) return e->at;
    return std::nullopt;
}

std::optional<bool> settleDeparture(const QString& jid, const QString& key, const Answer& answer) {
    const Known& k = known(jid);
    const auto claim = claimOf(k, key);
    if (!claim || claim->kind != Left) return false;
    const double t = claim->at.time;
    const Returns returns = returnsOf(k);
    // Dated before the return that began the account's current period:
    // that return came after it, whatever it claims.
    const bool afterReturn = !returns.opened || t >= returns.opened->at.time;
    bool stands = false;
    if (!answer.given) {
        stands = false;
    } else if (!answer.isMember) {
        stands = afterReturn && inAt(k, t) && t <= answer.askedAt + kDatedWithin;
    } else {
        // A member again: the departure happened only when the service's
        // membership began after it (by its time, else by the room's
        // numbers: after the highest the account had when the claim came)
        // and after the membership known here.
        const double began = answer.since.time;
        const bool after = began > 0 ? t < began
                                     : answer.since.seqNo >= 0 && claim->at.seqNo >= 0 &&
                                           answer.since.seqNo > claim->at.seqNo;
        stands = after && afterReturn && inAt(k, t) && (!returns.known || newerThan(answer.since, *returns.known));
    }
    if (!stands) {
        if (!dropClaim(jid, key)) return std::nullopt;
        changed(jid);
        return false;
    }
    if (!confirmClaim(jid, key, claim->at)) return std::nullopt;
    changed(jid);
    return true;
}

std::optional<bool> settleReturn(const QString& jid, const QString& key, const Answer& answer) {
    const Known& k = known(jid);
    const auto claim = claimOf(k, key);
    if (!claim || claim->kind != Joined) return false;
    const double t = claim->at.time;
    const double began = answer.since.time;
    const Returns returns = returnsOf(k);
    bool stands = false;
    if (answer.given && answer.isMember) {
        // Borne out unless it is dated before the return that began the
        // account's current period: an older return told again.
        const bool out = !inAt(k, t);
        stands = out || !returns.opened || t >= returns.opened->at.time - kDatedWithin;
    }
    if (!stands) {
        if (!dropClaim(jid, key)) return std::nullopt;
        changed(jid);
        return false;
    }
    // Where the service put the return: its number and, when it gave one,
    // its time; never before the departure it ends.
    const auto gone = lastDeparture(k);
    double at = began > 0 ? began : t;
    if (gone && at <= *gone) at = *gone + 0.001;
    const bool opened = !inAt(k, at);
    const double askFrom = gone ? std::max(*gone, at - kDatedWithin) : at - kDatedWithin;
    if (!confirmClaim(jid, key, {answer.since.seqNo, at})) return std::nullopt;
    changed(jid, opened ? std::optional<double>(askFrom) : std::nullopt);
    return true;
}

bool recordAnswer(const QString& jid, const Answer& answer) {
    if (jid.isEmpty()) return false;
    if (!answer.given) return true;
    const Known& k = known(jid);
    if (!answer.isMember) {
        // No member now: out since it was asked, unless the periods have her out.
        if (!inAt(k, answer.askedAt)) return true;
        if (!write(jid, answerKey(answer.askedAt), Left, {highestNumber(jid), answer.askedAt}, true)) return false;
        changed(jid);
        return true;
    }
    const double began = answer.since.time;
    if (!inAt(k, answer.askedAt)) {
        // A member again, though no return was kept: back where the service
        // dates the membership (when it gives a time), never before the
        // departure that ended the last period.
        const auto gone = lastDeparture(k);
        double at = began > 0 ? std::min(began, answer.askedAt) : answer.askedAt;
        if (gone && at <= *gone) at = *gone + 0.001;
        if (!write(jid, answerKey(at), Joined, {answer.since.seqNo, at}, true)) return false;
        changed(jid, gone ? std::max(*gone, at - kDatedWithin) : at - kDatedWithin);
        return true;
    }
    // In, as the periods have her: the membership the service dates is
    // kept when it is newer than the one known (and as the first word of a
    // group none was kept of).
    const Returns returns = returnsOf(k);
    if (k.hasConfirmed && (began <= 0 || (returns.known && !newerThan(answer.since, *returns.known)))) return true;
    const double at = began > 0 ? began : answer.askedAt;
    return write(jid, answerKey(at), Since, {answer.since.seqNo, at}, true);
}

bool hold(const QString& jid, const QString& key, const QByteArray& payload) {
    if (jid.isEmpty() || key.isEmpty() || !ensureHeldTable()) return false;
    return FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("INSERT OR REPLACE INTO GroupHeldRecords (jid, recordKey, payload) VALUES (?, ?, ?)"),
        {jid, key, payload});
}

QList<Held> held(const QString& jid) {
    QList<Held> out;
    if (jid.isEmpty() || !heldTableExists()) return out;
    FDBDatabase::shared()->FDB_enumerateQuery(
        QStringLiteral("SELECT recordKey, payload FROM GroupHeldRecords WHERE jid = ? ORDER BY rowid"), {jid},
        [&out](const QVariantMap& row) {
            out << Held{row.value(QStringLiteral("recordKey")).toString(), row.value(QStringLiteral("payload")).toByteArray()};
        });
    return out;
}

QStringList heldGroups() {
    QStringList out;
    if (!heldTableExists()) return out;
    FDBDatabase::shared()->FDB_enumerateQuery(QStringLiteral("SELECT DISTINCT jid FROM GroupHeldRecords ORDER BY jid"), {},
                                              [&out](const QVariantMap& row) {
                                                  out << row.value(QStringLiteral("jid")).toString();
                                              });
    return out;
}

bool release(const QString& jid, const QString& key) {
    if (jid.isEmpty() || key.isEmpty() || !heldTableExists()) return false;
    const auto db = FDBDatabase::shared();
    // Taken up once: one answer can queue a record again (a claim each)
    // before the first copy is judged, and the copies find its row gone.
    return db->FDB_executeUpdate(QStringLiteral("DELETE FROM GroupHeldRecords WHERE jid = ? AND recordKey = ?"),
                                 {jid, key}) &&
           sqlite3_changes(db->db()) > 0;
}

QString keyOf(const JXMessageObject& event) { return event.fromUserId() + QLatin1Char('/') + event.messageId; }

quint64 mark(const QString& jid) { return marks().value(jid); }

void Follower::periodsChanged(const QString&, std::optional<double>) {}

Follower& Follower::fallback() {
    static Follower none;
    return none;
}

} // namespace FMGroupPeriods
