// The send time a received record keeps: the sender's stamp where the
// server's clock at its arrival allows it, the arrival (or just after what
// its conversation held) where it does not.
#include "storage/FMReceivedTime.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using Road = FMReceivedTime::Road;

constexpr double kNow = 1700000000.25;   // the server's clock at the arrival
constexpr double kSure = 0.2;            // ... sure to 200 ms either side
constexpr double kDay = 86400;
constexpr double kArrived = 1700000000.05; // the arrival: the earliest the clock may read
constexpr double kAway = kNow - 3600;      // the account went away an hour before

TEST(ReceivedTime, AStampIsKeptWhereTheServersClockAllowsItAndGivesWayElsewhere) {
    const FMReceivedTime::ServerClock at{kNow, kSure};
    const struct {
        const char* name;
        Road road;
        double sent;
        double floor;
        double kept;
    } cases[] = {
        // Live: written a moment before it came.
        {"live, a right clock", Road::Live, kNow - 0.4, 0, kNow - 0.4},
        {"live, ahead within the uncertainty", Road::Live, kNow + 0.15, 0, kNow + 0.15},
        {"live, 50 s fast", Road::Live, kNow + 50, 0, kArrived},
        {"live, 59 s fast", Road::Live, kNow + 59, 0, kArrived},
        {"live, a day fast", Road::Live, kNow + kDay, 0, kArrived},
        {"live, a slow way through the server", Road::Live, kNow - 5.15, 0, kNow - 5.15},
        {"live, further behind than any way takes", Road::Live, kNow - 5.25, 0, kArrived},
        {"live, a year slow", Road::Live, kNow - 365 * kDay, 0, kArrived},
        {"live, no time", Road::Live, 0, 0, kArrived},
        {"live, given way: after what the conversation holds", Road::Live, kNow - 365 * kDay, kNow + 0.1, kNow + 0.1},
        {"live, given way: a quick exchange runs a little ahead", Road::Live, kNow + kDay, kNow + 0.9, kNow + 0.9},
        {"live, given way: never further past the server's clock", Road::Live, kNow + kDay, kNow + 9,
         kNow + kSure + FMReceivedTime::kFollowedAhead},
        {"live, believed: the floor does not move it", Road::Live, kNow - 1, kNow + 0.1, kNow - 1},
        // Held: written while this client was away.
        {"held, from yesterday", Road::Held, kNow - kDay, 0, kNow - kDay},
        {"held, from yesterday after what was held before", Road::Held, kNow - kDay, kNow - 2 * kDay, kNow - kDay},
        {"held, a day fast", Road::Held, kNow + kDay, 0, kArrived},
        {"held, a year slow: after what the conversation held", Road::Held, kNow - 365 * kDay, kNow - 60, kNow - 60},
        {"held, a year slow in a new conversation: after the account went away", Road::Held, kNow - 365 * kDay,
         kAway, kAway},
        {"held, the floor never far past the server's clock", Road::Held, kNow - kDay, kNow + 9,
         kNow + kSure + FMReceivedTime::kFollowedAhead},
        {"held, no time", Road::Held, 0, 0, kArrived},
        {"held, a millisecond after 1970", Road::Held, 0.001, 0, kArrived},
        {"held, the 64-bit end", Road::Held, 9.2e15, 0, kArrived},
        // Fetched: written at any time before it came.
        {"fetched, last year", Road::Fetched, kNow - 365 * kDay, kNow, kNow - 365 * kDay},
        {"fetched, a day fast", Road::Fetched, kNow + kDay, 0, kArrived},
        {"fetched, no time", Road::Fetched, 0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(FMReceivedTime::bounded(c.sent, c.road, at, c.floor), c.kept) << c.name;
}

// A fetched record written any time before it came: its own time where
// that lies between the stored messages numbered next to it, else a time
// between them, never past the server's clock.
TEST(ReceivedTime, AFetchedRecordListsBetweenItsNumberedNeighbours) {
    const FMReceivedTime::ServerClock at{kNow, kSure};
    constexpr double kBelow = kNow - 600, kAbove = kNow - 60;
    const struct {
        const char* name;
        double sent;
        FMReceivedTime::Neighbours neighbours;
        double kept;
    } cases[] = {
        {"between its neighbours", kNow - 300, {kBelow, kAbove}, kNow - 300},
        {"on the one below", kBelow, {kBelow, kAbove}, kBelow},
        {"an hour slow", kNow - 3600, {kBelow, kAbove}, kBelow + 0.001},
        {"a year slow", kNow - 365 * kDay, {kBelow, kAbove}, kBelow + 0.001},
        {"a minute fast: past the one above", kNow - 30, {kBelow, kAbove}, kBelow + 0.001},
        {"a day fast, the newest", kNow + kDay, {kBelow, 0}, kBelow + 0.001},
        {"a day fast, nothing stored", kNow + kDay, {}, kArrived},
        {"last year, nothing stored", kNow - 365 * kDay, {}, kNow - 365 * kDay},
        {"no time", 0, {kBelow, kAbove}, kBelow + 0.001},
        {"minus a second", -1, {kBelow, kAbove}, kBelow + 0.001},
        {"a millisecond after 1970", 0.001, {kBelow, kAbove}, kBelow + 0.001},
        {"the 64-bit ends", 9.2e15, {kBelow, kAbove}, kBelow + 0.001},
        {"the other 64-bit end", -9.2e15, {kBelow, kAbove}, kBelow + 0.001},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), {kBelow, kAbove}, kBelow + 0.001},
        {"no time, only one above", 0, {0, kAbove}, kAbove},
        {"no time, nothing stored", 0, {}, kArrived},
        {"neighbours a millisecond apart: an equal time lists by the numbers", 0, {kBelow, kBelow + 0.001},
         kBelow + 0.001},
        {"the one below ahead of the clock: followed a little", 0, {kNow + 0.5, 0}, kNow + 0.501},
        {"the one below far ahead: never further past the clock", 0, {kNow + 9, 0},
         kNow + kSure + FMReceivedTime::kFollowedAhead},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(FMReceivedTime::fetched(c.sent, at, c.neighbours), c.kept) << c.name;
    // Without a reckoning of the server's clock, the stamp is all there is.
    EXPECT_DOUBLE_EQ(FMReceivedTime::fetched(kNow + kDay, {0, 0}, {}), kNow + kDay);
}

// The time a conversation lists at once the recent-conversation list,
// answered at kNow, named its newest message: a usable stamp within the
// server's clock; one not usable never, but a millisecond after what the
// conversation holds for a message known to be newer, the answer where it
// holds no usable time, and nothing changed otherwise.
TEST(ReceivedTime, ARecentListEntryListsItsConversationAtAUsableTime) {
    const FMReceivedTime::ServerClock at{kNow, kSure};
    constexpr double kHeld = kNow - 600;
    constexpr double kNone = -1; // the conversation keeps what it holds
    const double unusable[] = {0, -1, 0.001, 9.2e15, -9.2e15, 9.2e18, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity()};
    const struct {
        const char* name;
        double sent;
        double held;
        bool newer;
        double kept;
    } cases[] = {
        {"a right clock", kNow - 60, kHeld, true, kNow - 60},
        {"a right clock, older than what is held", kNow - 900, kHeld, false, kNow - 900},
        {"last year, nothing held", kNow - 365 * kDay, 0, true, kNow - 365 * kDay},
        {"a day fast", kNow + kDay, kHeld, true, kArrived},
        {"ahead within the uncertainty", kNow + 0.15, kHeld, true, kNow + 0.15},
        {"held far ahead of the clock: followed no further than a little", 0, kNow + 9, true,
         kNow + kSure + FMReceivedTime::kFollowedAhead},
    };
    for (const auto& c : cases) {
        const auto kept = FMReceivedTime::listed(c.sent, at, c.held, c.newer);
        ASSERT_TRUE(kept) << c.name;
        EXPECT_DOUBLE_EQ(*kept, c.kept) << c.name;
    }
    for (const double sent : unusable) {
        const struct {
            const char* name;
            double held;
            bool newer;
            double kept;
        } held[] = {
            {"newer than what is held", kHeld, true, kHeld + 0.001},
            {"not known to be newer", kHeld, false, kNone},
            {"nothing held", 0, true, kArrived},
            {"nothing held, not known to be newer", 0, false, kArrived},
            {"held at 1970", 0.001, true, kArrived},
            {"held before 1970", -1, false, kArrived},
            {"held at the 64-bit end", 9.2e18, true, kArrived},
        };
        for (const auto& h : held) {
            const auto kept = FMReceivedTime::listed(sent, at, h.held, h.newer);
            if (h.kept == kNone) {
                EXPECT_FALSE(kept) << h.name << ", stamped " << sent;
            } else {
                ASSERT_TRUE(kept) << h.name << ", stamped " << sent;
                EXPECT_DOUBLE_EQ(*kept, h.kept) << h.name << ", stamped " << sent;
            }
        }
    }
}

TEST(ReceivedTime, AnArrivalIsTakenInWholeMillisecondsAndNothingWithoutAClock) {
    EXPECT_DOUBLE_EQ(FMReceivedTime::bounded(0, Road::Live, {1700000000.12345, 0}), 1700000000.123);
    EXPECT_DOUBLE_EQ(FMReceivedTime::bounded(0, Road::Live, {1700000000.12345, 0.1}), 1700000000.023);
    // Without a reckoning of the server's clock, the stamp is all there is.
    for (Road road : {Road::Live, Road::Held, Road::Fetched})
        EXPECT_DOUBLE_EQ(FMReceivedTime::bounded(kNow + kDay, road, {0, 0}), kNow + kDay);
}

} // namespace
