#pragma once

#include "storage/FMReceivedTime.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

class JXMessageObject;

// The IM session's received records placed in time as they are read: each
// record's send time bounded by the server's clock at its arrival, by the
// road it came (FMReceivedTime): a chat frame is live, an offline batch's
// frame held, a record the gap repair or a group's pull asked for fetched
// (what the service's own accounts write is only never later than the
// server's clock: that clock stamps it).
// A live record whose own time gives way to its arrival lists after what
// its conversation holds: its newest time is kept here, read once down the
// conversation's page index and moved on by every record placed and every
// own message written (those placed before it was read count too: the
// store does not hold every record placed yet, a member's rename waiting
// for the service's word for one), so the cost is the same whatever the
// record's stamp and however long the history. An offline batch's records never list
// before the account went away (the session's last offline time, on the
// server's clock), new conversations included, nor before what their
// conversation was known to hold when the batch began (the batch's own
// records never move that); one numbered below a message its conversation
// holds (a record sent again after it was not kept) lies where it was
// written, between the stored messages numbered next to it, as a fetched
// record does (FMReceivedTime::placeFetched).
// What is kept here follows the store: a record placed inside a
// transaction that is rolled back leaves no trace, so the record placed
// again lists where it would have the first time.
// One per IM session, on its thread.
class JXArrivals {
public:
    using Road = FMReceivedTime::Road;

    // Sets `record`'s send time; `me` is the account (the conversation of a
    // one-to-one frame is its other party). `since`, for a fetched record:
    // the time on the server's clock after which the server took it (0:
    // unknown).
    void place(JXMessageObject& record, Road road, const FMReceivedTime::ServerClock& arrival, const QString& me,
               double since = 0);
    // An own message of `conversation` goes out stamped `time` (seconds).
    void wrote(const QString& conversation, double time);
    // A new connection: its offline batch starts afresh, after `away` (the
    // account's last offline time on the server's clock, seconds; 0:
    // unknown).
    void restart(double away) {
        m_floors.clear();
        m_away = away;
    }

private:
    // The conversation's newest time no later than `notAfter` where it is
    // read, once (0: it holds none).
    double newest(const QString& conversation, double notAfter);
    void moveOn(const QString& conversation, double time);
    // The highest number its stored messages carry, read once (0: none).
    qint64 highest(const QString& conversation);
    // What a held record numbered `seqNo` lies between when its conversation
    // holds a message numbered above it; none otherwise.
    std::optional<FMReceivedTime::Neighbours> writtenBefore(const QString& conversation, qint64 seqNo);
    // Inside a transaction: what the conversation's entries (and, when
    // `allFloors`, every floor) are now, put back if it is rolled back.
    void keepForRollback(const QString& conversation, bool allFloors);

    // A conversation's entries as they were (none: it had none).
    struct Saved {
        std::optional<double> newest, floor, placed;
        std::optional<qint64> highest;
    };
    // What the entries were before a stretch of one transaction level's
    // work: each conversation as it was first moved, every floor once an
    // end-of-delay record came. One step of that level's whenSettled.
    struct Undo {
        quint64 level = 0;
        QHash<QString, Saved> conversations;
        std::optional<QHash<QString, double>> floors;
    };
    void putBack(const Undo& undo);

    // Conversation -> its newest time, where it was read.
    QHash<QString, double> m_newest;
    // Conversation -> the newest time placed while its newest was not read.
    QHash<QString, double> m_placed;
    // Conversation -> the earliest time the current batch's records may take.
    QHash<QString, double> m_floors;
    // Conversation -> the highest number stored or placed.
    QHash<QString, qint64> m_highest;
    double m_away = 0;
    // The newest Undo, while its level is open: it takes in what that level
    // moves next.
    std::shared_ptr<Undo> m_undo;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
