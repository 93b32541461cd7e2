/*
 * Holds the numeric message type sets to a second reading of their members. One test sweeps the
 * static predicates over -20 to 1300 against member lists written as text, a second puts types
 * stored as variants through the record's own predicates, and a third pins numbers where two sets
 * overlap or leave a gap. Some predicates take a 32-bit number and others a 64-bit one, so what
 * happens to a type beyond 32 bits is part of what is checked.
 */
#include "storage/JXMessageObject.h"
#include "storage/JXMessageType.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// The member lists written out as ranges and lists ("a, b, c to d"), parsed
// here so the table in the code is checked against an independent reading.
QSet<qint64> members(const QString& text) {
    QSet<qint64> out;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // A part without " to " splits into a single piece, which is then both first and last:
        // "28" gives lo = hi = 28 and one entry, "1 to 9" gives nine. Text that is no number reads
        // as 0, so a slip in a list would put 0 in the set.
        const QStringList ends = part.trimmed().split(QStringLiteral(" to "));
        const qint64 lo = ends.first().trimmed().toLongLong();
        const qint64 hi = ends.last().trimmed().toLongLong();
        for (qint64 t = lo; t <= hi; ++t) out.insert(t);
    }
    return out;
}

struct SetCase {
    // The name goes into the failure trace. The test takes 64 bits so that one pointer type fits
    // predicates of either width; the lambdas capture nothing, which is what lets them convert to
    // a plain function pointer.
    const char* name;
    const char* documented;
    bool (*test)(qint64);
};

// The casts to qint32 lose nothing here, since the sweep stays between -20 and 1300. When a set
// gains or loses a type, its text in this table has to change with it.
const SetCase kSets[] = {
    {"room control", "901, 902, 903, 904, 906, 910, 911, 912, 913, 914, 915, 932",
     [](qint64 t) { return JXMessageTypes::isRoomControl(qint32(t)); }},
    {"audio meeting", "120, 121, 122", [](qint64 t) { return JXMessageTypes::isAudioMeeting(qint32(t)); }},
    {"friend event", "500 to 599", [](qint64 t) { return JXMessageTypes::isAddFriend(qint32(t)); }},
    {"sequence-carrying", "1 to 9, 28, 29, 80, 81, 82", [](qint64 t) { return JXMessageTypes::isSeqNo(qint32(t)); }},
    {"burn after reading", "1, 2, 3, 6, 94", [](qint64 t) { return JXMessageTypes::isReadDel(t); }},
    {"never encrypted", "26, 100 to 104, 110 to 118, 120 to 124, 140, 142 to 145, 202, 804",
     [](qint64 t) { return JXMessageTypes::isNoEncrypt(t); }},
    {"unsupported",
     "46, 85, 99, 115 to 118, 120 to 122, 140, 142 to 145, 301 to 304, 915 to 924, 930, 931, 933, "
     "937 to 941, 943 to 945, 950 to 953, 955, 956, 960, 961, 970, 1100",
     [](qint64 t) { return JXMessageTypes::isNonsupport(t); }},
};

} // namespace

TEST(MessageTypes, EverySetMatchesItsDocumentedMembers) {
    for (const SetCase& s : kSets) {
        SCOPED_TRACE(s.name);
        const QSet<qint64> expected = members(QString::fromLatin1(s.documented));
        // Non-members are checked as strictly as members: the range starts below zero and ends
        // past 1100, the highest number listed. EXPECT lets the sweep run on, so one run names
        // every type that disagrees.
        for (qint64 t = -20; t <= 1300; ++t) EXPECT_EQ(s.test(t), expected.contains(t)) << "type " << t;
    }
    // The visible set: every type below 100 but 0 and 26, and a fixed list above.
    const QSet<qint64> visibleAbove =
        members("103, 104, 113, 114, 143, 144, 202, 804, 805, 905, 932, 980, 981, 982");
    for (qint64 t = -20; t <= 1300; ++t) {
        // Negative types count as visible, so -20 to -1 are expected true; from 100 upward the
        // list alone decides.
        const bool expected = t < 100 ? (t != 0 && t != 26) : visibleAbove.contains(t);
        EXPECT_EQ(JXMessageTypes::isVisible(qint32(t)), expected) << "type " << t;
    }
}

TEST(MessageTypes, RecordPredicatesReadTheTypeAsA32BitNumber) {
    struct Case {
        QVariant type;
        bool visible, roomControl, addFriend, seqNo;
    };
    const Case cases[] = {
        {QVariant(), false, false, false, false},              // absent reads as 0
        {QVariant::fromValue(nullptr), false, false, false, false},
        {26, false, false, false, false},
        {25, true, false, false, false},
        {27, true, false, false, false},
        {-1, true, false, false, false},
        {100, false, false, false, false},
        {103, true, false, false, false},
        {146, false, false, false, false},
        {201, false, false, false, false},
        {202, true, false, false, false},
        {806, false, false, false, false},
        {932, true, true, false, false},                       // both a room control and visible
        {907, false, false, false, false},                     // member joined: neither
        {933, false, false, false, false},
        {983, false, false, false, false},
        {500, false, false, true, false},
        {599, false, false, true, false},
        {600, false, false, false, false},
        {9, true, false, false, true},
        {10, true, false, false, false},
        {83, true, false, false, false},
        {qint64(4294967296LL + 3), true, false, false, true},  // wraps to 3
    };
    // The type passes through the record's variant here, not straight into the static tests.
    // 4294967299 keeps its low 32 bits, 3, and so is both visible and sequence-carrying, while an
    // absent or null type behaves like 0 and belongs to none of the sets.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.toString().toStdString());
        JXMessageObject m;
        m.type = c.type;
        EXPECT_EQ(m.isVisible(), c.visible);
        EXPECT_EQ(m.isRoomControlMsg(), c.roomControl);
        EXPECT_EQ(m.isAddFriendMsg(), c.addFriend);
        EXPECT_EQ(m.isSeqNoMsg(), c.seqNo);
        EXPECT_FALSE(m.isPinbaMsg());
    }
}

TEST(MessageTypes, SetsThatOverlapOrNot) {
    // 123 falls inside 120 to 124 of the never encrypted set but past 122, where that run of the
    // unsupported set ends. 119 and 141 sit in gaps both sets share, so a range widened by one
    // would show here.
    EXPECT_TRUE(JXMessageTypes::isNoEncrypt(123));
    EXPECT_FALSE(JXMessageTypes::isNonsupport(123));
    EXPECT_FALSE(JXMessageTypes::isNoEncrypt(119));
    EXPECT_FALSE(JXMessageTypes::isNonsupport(119));
    EXPECT_FALSE(JXMessageTypes::isNoEncrypt(141));
    EXPECT_FALSE(JXMessageTypes::isNonsupport(141));
    for (qint64 t : {115, 116, 117, 118, 120, 121, 122}) {
        EXPECT_TRUE(JXMessageTypes::isNoEncrypt(t)) << t;
        EXPECT_TRUE(JXMessageTypes::isNonsupport(t)) << t;
    }
    EXPECT_TRUE(JXMessageTypes::isReadDel(94));
    EXPECT_FALSE(JXMessageTypes::isReadDel(4));
    // The 64-bit tests do not wrap: 2^32 + 1 is no text message.
    EXPECT_FALSE(JXMessageTypes::isReadDel(4294967297LL));
}
