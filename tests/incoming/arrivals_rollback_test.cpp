// The arrival times kept in memory follow the transaction levels they were
// moved in: a level rolled back puts back what it moved, inner levels
// included, and a kept inner level is undone with the level around it.
#include "im/JXArrivals.h"

#include "storage/FDBDatabase.h"
#include "storage/JXMessageObject.h"
#include "storage/StorageTestSupport.h"

#include <functional>

using Road = JXArrivals::Road;

namespace {

constexpr double kClock = 1700000000.0; // the server's clock at every arrival
constexpr double kMs = 0.001;
const QString kMe = QStringLiteral("300000001");
const QString kOne = QStringLiteral("300000002"), kTwo = QStringLiteral("300000003");

class ArrivalsRollback : public storage_test::StorageTest {
public:
    JXArrivals arrivals;

    // Places a one-to-one record of `from`, stamped `sent`; answers the time
    // it takes. An hour ahead of the clock is not believed: a live record
    // then takes its arrival, after what its conversation holds.
    double place(const QString& from, Road road = Road::Live, double sent = kClock + 3600, bool endOfDelay = false) {
        JXMessageObject m;
        m.chatType = 1;
        m.fromId = from;
        m.setToUserId(kMe);
        m.timeSend = sent;
        m.isEndDelayMsg = endOfDelay;
        arrivals.place(m, road, {kClock, 0}, kMe);
        return m.timeSend.toDouble();
    }
    // `block` as one transaction level, kept when `keep`.
    static void level(bool keep, const std::function<void()>& block) {
        FDBDatabase::shared()->FDB_inTransaction([&] {
            block();
            return keep;
        });
    }
};

} // namespace

TEST_F(ArrivalsRollback, ALevelRolledBackPutsBackWhatItMovedWhereverItNests) {
    struct Case {
        const char* what;
        std::function<void(ArrivalsRollback&)> run;
        double next; // where the conversation's next live record lists
    };
    const QList<Case> cases = {
        {"an inner level undone, the outer kept",
         [](ArrivalsRollback& t) {
             level(true, [&] {
                 EXPECT_DOUBLE_EQ(t.place(kOne), kClock);
                 level(false, [&] { EXPECT_DOUBLE_EQ(t.place(kOne), kClock + kMs); });
             });
         },
         kClock + kMs},
        {"an inner level kept, the outer undone",
         [](ArrivalsRollback& t) {
             level(false, [&] {
                 t.place(kOne);
                 level(true, [&] { t.place(kOne); });
             });
         },
         kClock},
        {"the outer level moves the conversation after a kept inner one did, and is undone",
         [](ArrivalsRollback& t) {
             level(false, [&] {
                 t.place(kTwo);
                 level(true, [&] { t.place(kOne); });
                 t.place(kOne);
             });
         },
         kClock},
        {"a kept inner level, then one undone at the same depth",
         [](ArrivalsRollback& t) {
             level(true, [&] {
                 level(true, [&] { t.place(kOne); });
                 level(false, [&] { t.place(kOne); });
             });
         },
         kClock + kMs},
        {"three levels deep, the middle undone",
         [](ArrivalsRollback& t) {
             level(true, [&] {
                 t.place(kOne);
                 level(false, [&] {
                     t.place(kOne);
                     level(true, [&] { t.place(kOne); });
                 });
             });
         },
         kClock + kMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        arrivals = JXArrivals();
        c.run(*this);
        EXPECT_DOUBLE_EQ(place(kOne), c.next);
    }
}

// An end-of-delay record clears every conversation's floor; undone, the
// floors are back, so a held record lists where it would have.
TEST_F(ArrivalsRollback, AnEndOfDelayRecordUndonePutsEveryFloorBack) {
    arrivals.restart(kClock - 10);
    place(kOne); // the conversation's newest: the clock
    const double old = kClock - 20;
    ASSERT_DOUBLE_EQ(place(kOne, Road::Held, old), kClock + kMs) << "just after what it held";
    level(false, [&] { place(kTwo, Road::Held, old, true); });
    EXPECT_DOUBLE_EQ(place(kOne, Road::Held, old), kClock + kMs) << "the batch's floor, not one after its own records";
}
