#include "im/JXArrivals.h"

#include "foundation/FMDate.h"
#include "im/JXXMPPRecordCheck.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBModel.h"
#include "storage/FDBServer.h"
#include "storage/FDBTableName.h"
#include "storage/JXMessageObject.h"

#include <algorithm>
#include <limits>

namespace {

// The service's own accounts (the team, payment notices, the news flash)
// write on the server's clock: their times are that clock's, not a peer's.
bool writtenByTheService(const JXMessageObject& record) {
    // The address before its "/resource", read in place.
    const QStringView sender = QStringView(record.fromId).left(record.fromId.indexOf(QLatin1Char('/')));
    return sender == QLatin1String("10000") || sender == QLatin1String("1100") || sender == QLatin1String("1300");
}

// A millisecond after `time`, so that a record placed there sorts after it
// whatever numbers the two carry; 0 after none.
double justAfter(double time) {
    return time > 0 ? double(FMDate::fm_millisecondsFromSeconds(time) + 1) / 1000.0 : 0;
}

template <class Value>
std::optional<Value> entryOf(const QHash<QString, Value>& hash, const QString& key) {
    const auto it = hash.constFind(key);
    return it == hash.constEnd() ? std::nullopt : std::optional<Value>(*it);
}

template <class Value>
void putEntry(QHash<QString, Value>& hash, const QString& key, const std::optional<Value>& value) {
    if (value) hash.insert(key, *value);
    else hash.remove(key);
}

} // namespace

double JXArrivals::newest(const QString& conversation, double notAfter) {
    if (const auto known = m_newest.constFind(conversation); known != m_newest.constEnd()) return *known;
    double time = 0;
    if (JXXMPPRecordCheck::isSoundId(conversation)) {
        // One step down the page index, made here once if the conversation
        // was never opened: no scan, whatever it holds.
        if (const QString table = FDBTableName::messageTable(conversation); FDBModel::tableExists(table))
            FDBServer::ensurePageIndex(table);
        time = FDBServer::newestSendTime(conversation, notAfter, {});
    }
    // What was placed before may not be stored yet.
    if (const auto placed = m_placed.constFind(conversation); placed != m_placed.constEnd()) {
        time = std::max(time, *placed);
        m_placed.erase(placed);
    }
    m_newest.insert(conversation, time);
    return time;
}

void JXArrivals::moveOn(const QString& conversation, double time) {
    QHash<QString, double>& entries = m_newest.contains(conversation) ? m_newest : m_placed;
    if (const auto known = entries.find(conversation); known == entries.end()) entries.insert(conversation, time);
    else if (time > *known) *known = time;
}

qint64 JXArrivals::highest(const QString& conversation) {
    if (const auto known = m_highest.constFind(conversation); known != m_highest.constEnd()) return *known;
    constexpr qint64 kAll = std::numeric_limits<qint64>::max();
    const auto stored = FDBServer::numberedTimes(conversation, kAll, kAll);
    const qint64 n = stored.isEmpty() ? 0 : stored.constFirst().seqNo;
    m_highest.insert(conversation, n);
    return n;
}

std::optional<FMReceivedTime::Neighbours> JXArrivals::writtenBefore(const QString& conversation, qint64 seqNo) {
    // Most held records are newer than all their conversation holds: one
    // look at the number kept here, no query.
    if (seqNo <= 0 || !JXXMPPRecordCheck::isSoundId(conversation) || seqNo >= highest(conversation))
        return std::nullopt;
    FMReceivedTime::Neighbours around;
    bool above = false;
    for (const auto& stored : FDBServer::numberedTimes(conversation, seqNo, seqNo)) {
        if (stored.seqNo < seqNo) around.below = stored.timeSend;
        else if (stored.seqNo > seqNo && !above) {
            around.above = stored.timeSend;
            above = true;
        }
    }
    if (!above) return std::nullopt;
    return around;
}

void JXArrivals::keepForRollback(const QString& conversation, bool allFloors) {
    if (!FDBDatabase::inTransactionHere()) return;
    const auto db = FDBDatabase::shared();
    const quint64 level = db->levelHere();
    // One step per level, not one per record. A level that another step was
    // added to since (an inner level's, kept) starts a new one: the steps
    // run newest first on a rollback, so each entry ends as it was first.
    if (!m_undo || m_undo->level != level) {
        m_undo = std::make_shared<Undo>();
        m_undo->level = level;
        db->whenSettled([this, alive = std::weak_ptr<bool>(m_alive), undo = m_undo](bool kept) {
            if (!alive.lock()) return;
            if (m_undo == undo) m_undo.reset();
            if (!kept) putBack(*undo);
        });
    }
    Undo& undo = *m_undo;
    if (!undo.conversations.contains(conversation))
        undo.conversations.insert(conversation, {entryOf(m_newest, conversation), entryOf(m_floors, conversation),
                                                 entryOf(m_placed, conversation), entryOf(m_highest, conversation)});
    if (allFloors && !undo.floors) {
        // Every floor as the step began: those moved since are as saved.
        QHash<QString, double> floors = m_floors;
        for (auto it = undo.conversations.cbegin(); it != undo.conversations.cend(); ++it)
            if (entryOf(floors, it.key()) != it->floor) putEntry(floors, it.key(), it->floor);
        undo.floors = std::move(floors);
    }
}

void JXArrivals::putBack(const Undo& undo) {
    for (auto it = undo.conversations.cbegin(); it != undo.conversations.cend(); ++it) {
        putEntry(m_newest, it.key(), it->newest);
        putEntry(m_placed, it.key(), it->placed);
        putEntry(m_highest, it.key(), it->highest);
        if (!undo.floors) putEntry(m_floors, it.key(), it->floor);
    }
    if (undo.floors) m_floors = *undo.floors;
}

void JXArrivals::wrote(const QString& conversation, double time) {
    keepForRollback(conversation, false);
    moveOn(conversation, time);
}

void JXArrivals::place(JXMessageObject& record, Road road, const FMReceivedTime::ServerClock& arrival,
                       const QString& me, double since) {
    const double sent = record.timeSend.isValid() && !record.timeSend.isNull() ? record.timeSend.toDouble() : 0.0;
    const QString conversation = JXXMPPRecordCheck::frameConversation(record, me);
    keepForRollback(conversation, road == Road::Held && record.isEndDelayMsg);
    const qint64 seqNo = record.seqNo.isValid() ? record.seqNo.toLongLong() : 0;
    double placed = sent;
    if (road != Road::Held && writtenByTheService(record)) {
        // Only never later than the server's clock.
        placed = FMReceivedTime::fetched(sent, arrival, {since, 0});
    } else if (road == Road::Fetched) {
        const QString key = JXXMPPRecordCheck::isSoundId(conversation) ? conversation : QString();
        placed = FMReceivedTime::placeFetched(key, {{seqNo, sent}}, arrival, since).constFirst();
    } else if (const auto around = road == Road::Held ? writtenBefore(conversation, seqNo) : std::nullopt) {
        // Sent again: written before what its conversation holds above it.
        placed = FMReceivedTime::fetched(sent, arrival, *around);
        if (record.isEndDelayMsg) m_floors.clear();
    } else if (road == Road::Held) {
        auto floor = m_floors.constFind(conversation);
        if (floor == m_floors.constEnd()) {
            const auto known = m_newest.contains(conversation) ? entryOf(m_newest, conversation)
                                                               : entryOf(m_placed, conversation);
            floor = m_floors.insert(conversation, std::max(m_away, known ? justAfter(*known) : 0.0));
        }
        placed = FMReceivedTime::bounded(sent, road, arrival, *floor);
        if (record.isEndDelayMsg) m_floors.clear();
    } else if (FMReceivedTime::bounded(sent, road, arrival) != sent) {
        // Its own time is not believed: it takes its arrival, after what its
        // conversation holds (a new reckoning of the server's clock may have
        // moved back a little since the newest was placed).
        const double latest = arrival.server + arrival.uncertainty + FMReceivedTime::kFollowedAhead;
        placed = FMReceivedTime::bounded(sent, road, arrival, justAfter(newest(conversation, latest)));
    }
    record.timeSend = placed;
    moveOn(conversation, placed);
    if (const auto known = m_highest.find(conversation); known != m_highest.end() && seqNo > *known) *known = seqNo;
}
