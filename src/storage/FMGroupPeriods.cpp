#include "storage/FMGroupPeriods.h"

#include "storage/FDBDatabase.h"
#include "storage/FDBModel.h"
#include "storage/FDBTableName.h"
#include "storage/JXMessageObject.h"

#include <QHash>
#include <QList>

#include <algorithm>

namespace {

const QString kTable = QStringLiteral("GroupPeriods");

enum Kind { Left = 0, Joined = 1 };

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

struct Known {
    QList<Stored> edges;      // in the service's order
    QList<Period> periods;    // by every edge kept
    QList<Period> relayed;    // without the departures the service has not confirmed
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

QList<Period> periodsOf(const QList<Stored>& edges, bool confirmedDeparturesOnly) {
    QList<Period> out{Period{}};
    bool in = true;
    for (const Stored& e : edges) {
        if (confirmedDeparturesOnly && e.kind == Left && !e.confirmed) continue;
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
    k.periods = periodsOf(k.edges, false);
    k.relayed = periodsOf(k.edges, true);
    return *c.groups.insert(jid, k);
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

bool write(const QString& jid, const QString& key, int kind, const FMGroupPeriods::Edge& at) {
    if (jid.isEmpty() || key.isEmpty() || !ensureTable()) return false;
    return wrote(jid, FDBDatabase::shared()->FDB_executeUpdate(
                          QStringLiteral("INSERT OR REPLACE INTO GroupPeriods (jid, eventKey, kind, seqNo, time, confirmed) "
                                         "VALUES (?, ?, ?, ?, ?, 0)"),
                          {jid, key, kind, at.seqNo, at.time}));
}

bool afterStart(const Period& p, qint64 seqNo, double time) {
    if (!p.start) return true;
    if (seqNo > 0 && p.start->seqNo >= 0) return seqNo > p.start->seqNo;
    return time >= p.start->time;
}

bool beforeEnd(const Period& p, qint64 seqNo, double time) {
    if (!p.end) return true;
    if (seqNo > 0 && p.end->seqNo >= 0) return seqNo <= p.end->seqNo;
    return time <= p.end->time;
}

} // namespace

namespace FMGroupPeriods {

bool holds(const QString& jid, qint64 seqNo, double time, bool countsUnconfirmedDepartures) {
    const Known& k = known(jid);
    if (k.edges.isEmpty()) return true;
    const QList<Period>& periods = countsUnconfirmedDepartures ? k.periods : k.relayed;
    return std::any_of(periods.cbegin(), periods.cend(),
                       [&](const Period& p) { return afterStart(p, seqNo, time) && beforeEnd(p, seqNo, time); });
}

bool holds(const QString& jid, const JXMessageObject& record) {
    const qint64 n = record.isSeqNoMsg() && record.seqNo.isValid() ? record.seqNo.toLongLong() : 0;
    return holds(jid, n, record.timeSend.toDouble());
}

bool admits(const QString& jid, const JXMessageObject& record, const QString& me, bool live) {
    const qint32 type = record.typeValue();
    if ((type == 904 || type == 907) && !me.isEmpty() && record.toUserId() == me) return true;
    const qint64 n = record.isSeqNoMsg() && record.seqNo.isValid() ? record.seqNo.toLongLong() : 0;
    return holds(jid, n, record.timeSend.toDouble(), !live);
}

bool isOut(const QString& jid) {
    const Known& k = known(jid);
    return !k.edges.isEmpty() && k.periods.last().end.has_value();
}

bool holdsNumber(const QString& jid, qint64 seqNo) {
    const Known& k = known(jid);
    if (k.edges.isEmpty()) return true;
    return std::any_of(k.periods.cbegin(), k.periods.cend(), [&](const Period& p) {
        const bool started = !p.start || (p.start->seqNo >= 0 && seqNo > p.start->seqNo);
        const bool ended = p.end && (p.end->seqNo < 0 || seqNo > p.end->seqNo);
        return started && !ended;
    });
}

bool left(const QString& jid, const QString& key, const Edge& at) { return write(jid, key, Left, at); }

bool joined(const QString& jid, const QString& key, const Edge& at) { return write(jid, key, Joined, at); }

bool confirm(const QString& jid, const QString& key, std::optional<qint64> seqNo) {
    if (jid.isEmpty() || key.isEmpty() || !tableExists()) return true;
    const auto db = FDBDatabase::shared();
    const bool ok = seqNo ? db->FDB_executeUpdate(QStringLiteral("UPDATE GroupPeriods SET confirmed = 1, seqNo = ? "
                                                                 "WHERE jid = ? AND eventKey = ?"),
                                                  {*seqNo, jid, key})
                          : db->FDB_executeUpdate(
                                QStringLiteral("UPDATE GroupPeriods SET confirmed = 1 WHERE jid = ? AND eventKey = ?"),
                                {jid, key});
    return wrote(jid, ok);
}

bool drop(const QString& jid, const QString& key) {
    if (jid.isEmpty() || key.isEmpty() || !tableExists()) return true;
    return wrote(jid, FDBDatabase::shared()->FDB_executeUpdate(
                          QStringLiteral("DELETE FROM GroupPeriods WHERE jid = ? AND eventKey = ?"), {jid, key}));
}

std::optional<Edge> edgeOf(const QString& jid, const QString& key) {
    for (const Stored& e : known(jid).edges)
        if (e.key == key) return e.at;
    return std::nullopt;
}

bool changedAfter(const QString& jid, const QString& key, double time) {
    const auto edges = known(jid).edges;
    return std::any_of(edges.cbegin(), edges.cend(), [&](const Stored& e) { return e.key != key && e.at.time > time; });
}

qint64 highestNumber(const QString& jid, std::optional<double> upTo) {
    const QString table = FDBTableName::messageTable(jid);
    if (table.isEmpty() || !FDBModel::tableExists(table)) return 0;
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT max(seqNo) AS n FROM %1 WHERE seqNo>0%2")
            .arg(FDBTableName::quoted(table), upTo ? QStringLiteral(" AND timeSend<=?") : QString()),
        upTo ? QVariantList{*upTo} : QVariantList{});
    return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("n")).toLongLong() : 0;
}

Edge edgeAt(const QString& jid, const JXMessageObject& event) {
    const double time = event.timeSend.toDouble();
    const bool late = changedAfter(jid, keyOf(event), time);
    return {highestNumber(jid, late ? std::optional<double>(time) : std::nullopt), time};
}

QString keyOf(const JXMessageObject& event) { return event.fromUserId() + QLatin1Char('/') + event.messageId; }

quint64 mark(const QString& jid) { return marks().value(jid); }

} // namespace FMGroupPeriods
