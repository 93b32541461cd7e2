// A live record whose stamp gives way to its arrival lists after what its
// conversation took before it, the records placed but not stored yet
// included (a member's rename waits for the service's word before its line
// is stored): two records the service stamped one after the other list in
// that order, however close to the clock's edge they fall.
#include "im/JXArrivals.h"

#include "storage/FDBDatabase.h"
#include "storage/JXMessageObject.h"
#include "storage/StorageTestSupport.h"

#include <functional>

using Road = JXArrivals::Road;

namespace {

constexpr double kClock = 1700000000.0; // the server's clock at every arrival, as reckoned
constexpr double kUncertain = 0.005;     // how far either side of it the real clock may lie
constexpr double kMs = 0.001;
const QString kMe = QStringLiteral("300000001");
const QString kOne = QStringLiteral("300000002"), kTwo = QStringLiteral("300000003");

class ArrivalsOrder : public storage_test::StorageTest {
public:
    JXArrivals arrivals;

    // Places a live one-to-one record of `from` stamped `sent`; answers the
    // time it takes.
    double place(const QString& from, double sent) {
        JXMessageObject m;
        m.chatType = 1;
        m.fromId = from;
        m.setToUserId(kMe);
        m.timeSend = sent;
        arrivals.place(m, Road::Live, {kClock, kUncertain}, kMe);
        return m.timeSend.toDouble();
    }
};

} // namespace

TEST_F(ArrivalsOrder, ARecordPastTheClockListsAfterWhatItsConversationTookThoughNoneIsStored) {
    // The first is stamped within the clock and kept; the second, a
    // millisecond later, lies past it and gives way to its arrival.
    const double first = kClock + kUncertain - kMs, second = kClock + kUncertain + kMs;
    struct Case {
        const char* what;
        std::function<void(ArrivalsOrder&)> before; // what is placed before the second, not stored
        QString secondFrom;
        double expected; // where the second lists
    };
    const QList<Case> cases = {
        {"the first in its conversation", [&](ArrivalsOrder& t) { EXPECT_DOUBLE_EQ(t.place(kOne, first), first); },
         kOne, first + kMs},
        {"the first placed in a transaction kept",
         [&](ArrivalsOrder& t) {
             FDBDatabase::shared()->FDB_inTransaction([&] {
                 t.place(kOne, first);
                 return true;
             });
         },
         kOne, first + kMs},
        {"the first placed in a transaction rolled back: it never came",
         [&](ArrivalsOrder& t) {
             FDBDatabase::shared()->FDB_inTransaction([&] {
                 t.place(kOne, first);
                 return false;
             });
         },
         kOne, kClock - kUncertain},
        {"the first in another conversation", [&](ArrivalsOrder& t) { t.place(kTwo, first); }, kOne,
         kClock - kUncertain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        arrivals = JXArrivals();
        c.before(*this);
        EXPECT_DOUBLE_EQ(place(c.secondFrom, second), c.expected);
    }
}
