#pragma once

#include "storage/FMReceivedTime.h"

#include <QHash>
#include <QString>

class JXMessageObject;

// The IM session's received records placed in time as they are read: each
// record's send time bounded by the server's clock at its arrival, by the
// road it came (FMReceivedTime): a chat frame is live, an offline batch's
// frame held, a record the gap repair or a group's pull asked for fetched
// (and so is what the service's own accounts write: the server's clock
// stamps it).
// A record whose own time gives way to its arrival lists after what its
// conversation held then; an offline batch's records all list after what
// their conversation held when the batch began, a time read once per
// conversation and batch, so the batch's own records, stored meanwhile,
// never move it. One per IM session, on its thread.
class JXArrivals {
public:
    using Road = FMReceivedTime::Road;

    // Sets `record`'s send time; `me` is the account (the conversation of a
    // one-to-one frame is its other party).
    void place(JXMessageObject& record, Road road, const FMReceivedTime::ServerClock& arrival, const QString& me);
    // A new connection: its offline batch starts afresh.
    void restart() { m_floors.clear(); }

private:
    // Conversation -> the earliest time its held records may take (0: none).
    QHash<QString, double> m_floors;
};
