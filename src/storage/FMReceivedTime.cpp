/*
 * Settles which send time a received record keeps, weighing its stamp against the server's clock
 * and the messages around it. clockAt() reckons that clock, whose uncertainty gives the earliest
 * and latest readings the other functions compare with. bounded() judges one record by the road it
 * came, while fetched() fits one between two neighbouring times; listed() and placeFetched() build
 * on fetched() for the conversation list and for whole batches. No state is kept here: stored
 * times are read from FDBServer.
 */
#include "storage/FMReceivedTime.h"

#include "foundation/FMDate.h"
#include "foundation/FMIdentity.h"
#include "foundation/TimeUtil.h"
#include "storage/FDBServer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace FMReceivedTime {

ServerClock clockAt(const FMIdentity& account, double localSeconds) {
    // Milliseconds become seconds here. A negative or non-finite uncertainty counts as 0, so it
    // cannot turn the earliest and latest readings round or spoil the comparisons.
    const double uncertainty = account.timeUncertainty() / 1000.0;
    return {account.serverTime(localSeconds), std::isfinite(uncertainty) ? std::max(uncertainty, 0.0) : 0.0};
}

ServerClock clockNow() { return clockAt(FMAccount::get(), TimeUtil::now()); }

double bounded(double sent, Road road, const ServerClock& arrival, double floor) {
    if (!std::isfinite(arrival.server) || arrival.server <= 0) return sent;
    // A time the sender's clock cannot give is the earliest the server's
    // clock may have read at the arrival: what anyone writes afterwards
    // lists after it.
    const double earliest = arrival.server - arrival.uncertainty;
    const double arrived = double(FMDate::fm_millisecondsFromSeconds(earliest)) / 1000.0;
    const double latest = arrival.server + arrival.uncertainty;
    const bool timed = usable(sent);
    // With the server at 1700000000, an uncertainty of 2 and a floor of 1700000010, a time below
    // the floor becomes 1700000003, not the floor itself.
    const auto atLeastFloor = [&](double t) { return t < floor ? std::min(floor, latest + kFollowedAhead) : t; };
    switch (road) {
    case Road::Live:
        // With the same clock a live stamp is kept from 1699999993 to 1700000002. A stamp kept
        // here is not raised to the floor.
        if (!timed || sent > latest || sent < earliest - kLiveTolerance)
            return atLeastFloor(arrived);
        return sent;
    case Road::Held:
        // Unlike a live record, a held one is raised to the floor even when its own stamp is
        // believed.
        return atLeastFloor(!timed || sent > latest ? arrived : sent);
    case Road::Fetched:
        return timed && sent > latest ? arrived : sent;
    }
    return sent;
}

bool usable(double sent) { return std::isfinite(sent) && sent >= kUsableFrom && sent < kUsableUntil; }

double fetched(double sent, const ServerClock& arrival, const Neighbours& neighbours) {
    const bool clock = std::isfinite(arrival.server) && arrival.server > 0;
    // Without a server clock the upper limit is infinite, so only usability and the neighbours
    // decide.
    const double latest = clock ? arrival.server + arrival.uncertainty : std::numeric_limits<double>::infinity();
    const double below = neighbours.below > 0 ? neighbours.below : 0;
    const double above = neighbours.above > 0 ? neighbours.above : 0;
    if (usable(sent) && sent <= latest && sent >= below && (above == 0 || sent <= above)) return sent;
    qint64 ms = 0;
    if (below > 0) ms = FMDate::fm_millisecondsFromSeconds(below) + 1;
    else if (above > 0) ms = FMDate::fm_millisecondsFromSeconds(above);
    else if (clock) ms = FMDate::fm_millisecondsFromSeconds(arrival.server - arrival.uncertainty);
    else return sent; // no clock to go by: the stamp is all there is
    // The caps come after the added millisecond: with equal times below and above, the result
    // falls back to that shared time.
    if (above > 0) ms = std::min(ms, FMDate::fm_millisecondsFromSeconds(above));
    if (clock) ms = std::min(ms, FMDate::fm_millisecondsFromSeconds(latest + kFollowedAhead));
    return double(ms) / 1000.0;
}

std::optional<double> listed(double sent, const ServerClock& answered, double held, bool newer) {
    if (usable(sent) || !usable(held)) return fetched(sent, answered, {});
    if (newer) return fetched(sent, answered, {held, 0});
    return std::nullopt;
}

QList<double> placeFetched(const QString& key, const QList<Numbered>& records, const ServerClock& arrival,
                           double since) {
    QList<double> out(records.size(), 0.0);
    QList<qsizetype> numbered;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records[i].seqNo > 0) numbered << i;
        else out[i] = fetched(records[i].sent, arrival, {since, 0});
    }
    if (numbered.isEmpty()) return out;
    std::stable_sort(numbered.begin(), numbered.end(),
                     [&records](qsizetype a, qsizetype b) { return records[a].seqNo < records[b].seqNo; });
    const QList<FDBServer::NumberedTime> stored =
        FDBServer::numberedTimes(key, records[numbered.first()].seqNo, records[numbered.last()].seqNo);
    // Walked together in ascending numbers: below each record lies the
    // nearest of what is stored and what this call placed before it.
    qsizetype next = 0;
    double below = 0;
    for (const qsizetype i : numbered) {
        const qint64 n = records[i].seqNo;
        for (; next < stored.size() && stored[next].seqNo < n; ++next) below = stored[next].timeSend;
        // Stored rows with the record's own number are stepped over, so a copy already stored is
        // not taken for its upper neighbour.
        qsizetype above = next;
        while (above < stored.size() && stored[above].seqNo == n) ++above;
        out[i] = fetched(records[i].sent, arrival,
                         {std::max(below, since), above < stored.size() ? stored[above].timeSend : 0});
        // With 5 and 9 stored and 7 and 8 fetched, 7 is placed after 5, then 8 after the time just
        // given to 7.
        below = out[i];
    }
    return out;
}

} // namespace FMReceivedTime
