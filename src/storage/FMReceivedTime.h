#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

class FMIdentity;

// The send time a received record keeps. The sender's clock writes it, and
// the record's conversation, its row and the conversation list all sort by
// it: a clock far off would list the record far from where it was written,
// and every answer to it on the wrong side. So the time is bounded by the
// server's clock at the record's arrival, as this client reckons that clock
// (the offset and how sure the replies make it); what is stored, shown and
// sorted is the bounded time. A sender's clock then places only its own
// record, and only within the server's clock.
namespace FMReceivedTime {

// How a record came.
enum class Road {
    // Pushed as it was sent: written a moment before it arrived.
    Live,
    // An offline batch: written while this client was away, so after what
    // the conversation held when the batch began.
    Held,
    // Asked for afterwards (the gap repair's pulls, a group's pull, the
    // server's history, the recent-conversation list): written at any time
    // before it arrived.
    Fetched,
};

// The server's clock as this client reckons it at one moment (seconds
// since 1970), and how far either side of it the real clock may lie
// (seconds).
struct ServerClock {
    double server = 0;
    double uncertainty = 0;
};

// `account`'s reckoning of the server's clock at the local time `localSeconds`.
ServerClock clockAt(const FMIdentity& account, double localSeconds);
// The signed-in account's, now on the process clock.
ServerClock clockNow();

// How long before its arrival a live record's own time is believed: its way
// through the server on a slow network.
inline constexpr double kLiveTolerance = 5;
// How far past the server's clock (beyond its uncertainty) a conversation's
// newest time is still followed: messages written within one millisecond
// of each other each take the next one, so a quick exchange may run a
// little ahead of the clock.
inline constexpr double kFollowedAhead = 1;

// The time kept for a record stamped `sent` (seconds) that came by `road`
// when the server's clock read `arrival`:
// - never later than the server's clock beyond its uncertainty: a later
//   stamp gives way to the arrival;
// - live: never earlier than the arrival by more than kLiveTolerance and
//   the uncertainty: an earlier stamp gives way to the arrival;
// - a held record, and a live one whose stamp gave way, never before
//   `floor` (seconds, 0 for none): for a live one the time just after the
//   newest record its conversation holds; for a held one the time the
//   account went away, or just after what its conversation was known to
//   hold when its batch began, whichever is later; it then takes the floor,
//   though never more than kFollowedAhead past the server's clock.
// A live or held record without a usable time (usable) takes its
// arrival's. The arrival's time is the earliest the server's clock may
// have read then (its reckoning less the uncertainty), so that whatever is
// written after the arrival lists after the record; it is in whole
// milliseconds, as the wire has times.
double bounded(double sent, Road road, const ServerClock& arrival, double floor = 0);

// Whether a sender's clock can give `sent` (seconds): a time from 2001 to
// 2286, as a send time is taken; 0, a negative time, a millisecond after
// 1970 or either end of the wire's 64 bits is none.
bool usable(double sent);
// Its bounds: from kUsableFrom, before kUsableUntil.
inline constexpr double kUsableFrom = 1e9;
inline constexpr double kUsableUntil = 9999999999.0;

// The times (seconds, 0: none) a fetched record is placed between: those of
// the stored messages numbered next below and next above it in its
// conversation (the server's numbers, which every client of it shares), and
// the time on the server's clock after which the server took it (the time a
// pull asked from).
struct Neighbours {
    double below = 0;
    double above = 0;
};

// The time kept for a fetched record stamped `sent` (seconds) that came
// when the server's clock read `arrival`: its own where it is usable, lies
// between its neighbours and is not past the server's clock; else a time
// between them: a millisecond after the one below (never past the one
// above: an equal time lists by the numbers, nor more than kFollowedAhead
// past the server's clock), the one above when there is none below, and
// its arrival with neither.
double fetched(double sent, const ServerClock& arrival, const Neighbours& neighbours);

// The time a conversation lists at once the server's recent-conversation
// list, answered when the server's clock read `answered`, named its newest
// message stamped `sent` (seconds): `held` is the time the conversation
// holds (0: none) and `newer` whether the message is known to come after
// what it holds (numbered above the highest it has seen). A usable stamp
// is kept, never past the server's clock; one not usable is never kept: a
// newer message lists a millisecond after what the conversation holds (as
// fetched() places it), and where the conversation holds no usable time,
// at the answer. None where the conversation keeps what it holds: a stamp
// not usable for a message not known to be newer.
std::optional<double> listed(double sent, const ServerClock& answered, double held, bool newer);

// One fetched record of a conversation: its number (0 or less: none) and
// its own time (seconds).
struct Numbered {
    qint64 seqNo = 0;
    double sent = 0;
};

// The times kept for fetched records of the conversation `key`, in the
// order given: each placed by fetched() between the stored messages
// numbered next to it (read down the conversation's number index, no
// scan) and the records of the same call numbered below it, none before
// `since` (the time on the server's clock after which the server took them;
// 0: unknown). A record without a number has only `since` below it.
QList<double> placeFetched(const QString& key, const QList<Numbered>& records, const ServerClock& arrival,
                           double since = 0);

} // namespace FMReceivedTime
