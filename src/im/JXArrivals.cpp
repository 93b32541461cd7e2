#include "im/JXArrivals.h"

#include "im/JXXMPPRecordCheck.h"
#include "storage/FDBServer.h"
#include "storage/JXMessageObject.h"

namespace {

// Just after the conversation's newest record, a millisecond on, so that a
// record placed there sorts after it whatever numbers the two carry; 0 when
// the conversation holds none (none followed from `latest`). Read down the
// conversation's page index where it has one (a conversation opened in the
// chat); none is made here, in the middle of a read's records.
double justAfterNewest(const QString& conversation, double latest) {
    if (!JXXMPPRecordCheck::isSoundId(conversation)) return 0;
    const double newest = FDBServer::newestSendTime(conversation, latest + FMReceivedTime::kFollowedAhead, {});
    return newest > 0 ? newest + 0.001 : 0;
}

// The service's own accounts (the team, payment notices, the news flash)
// write on the server's clock: their times are that clock's, not a peer's.
bool writtenByTheService(const JXMessageObject& record) {
    const QString sender = record.fromId.section(QLatin1Char('/'), 0, 0);
    return sender == QLatin1String("10000") || sender == QLatin1String("1100") || sender == QLatin1String("1300");
}

} // namespace

void JXArrivals::place(JXMessageObject& record, Road road, const FMReceivedTime::ServerClock& arrival, const QString& me) {
    // Only never later than the server's clock, as for what is fetched.
    if (road == Road::Live && writtenByTheService(record)) road = Road::Fetched;
    const double sent = record.timeSend.isValid() && !record.timeSend.isNull() ? record.timeSend.toDouble() : 0.0;
    const double latest = arrival.server + arrival.uncertainty;
    double floor = 0;
    if (road == Road::Held) {
        const QString conversation = JXXMPPRecordCheck::frameConversation(record, me);
        auto found = m_floors.constFind(conversation);
        if (found == m_floors.constEnd()) found = m_floors.insert(conversation, justAfterNewest(conversation, latest));
        floor = *found;
        if (record.isEndDelayMsg) m_floors.clear();
    } else if (road == Road::Live && FMReceivedTime::bounded(sent, road, arrival) != sent) {
        // Its own time is not believed: it takes its arrival, after what its
        // conversation holds (a new reckoning of the server's clock may have
        // moved back a little since the newest was placed).
        floor = justAfterNewest(JXXMPPRecordCheck::frameConversation(record, me), latest);
    }
    record.timeSend = FMReceivedTime::bounded(sent, road, arrival, floor);
}
