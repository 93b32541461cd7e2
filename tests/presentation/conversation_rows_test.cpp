// The conversation list's rules without a view: the row value, which rows are
// listed and in which order, the unread total and the row menu.

#include "ModelTestSupport.h"

#include "foundation/JXConstant.h"
#include "foundation/TimeUtil.h"
#include "presentation/FMConversationListModel.h"
#include "presentation/FMConversationRow.h"
#include "storage/JXMsgAndUserObject.h"
#include "storage/JXUserObject.h"

#include <QSignalSpy>
#include <QTimeZone>

using namespace model_test;
using FMConversationRows::MenuItem;

namespace {

// Expected texts go through the same kind of key lookup at run time, so the tables below compare
// localized text and not the raw key.
QString L(const char* key) {
    return JXConstant::sharedInstance()->LocalizedWithStr(QString::fromUtf8(key));
}

// The tables fill this by position, so the field order is part of every case: {"20002", 0, 0, 100,
// true} is time 0, not pinned, 100 unread, muted. A field added anywhere but at the end would
// silently shift those values.
struct RowSpec {
    QString id;
    double time = 0;        // the row's last message time; 0 for none
    qint64 pinnedAt = 0;
    int unread = 0;
    bool muted = false;
    qint64 userType = 0;
};

// Builds a list entry whose user and message carry the same preview text and time. A time of 0 is
// not written at all, so timeSend stays as constructed; a test that needs a real 0 has to assign
// it to the message afterwards.
std::shared_ptr<JXMsgAndUserObject> item(const RowSpec& s) {
    auto user = std::make_shared<FMUserModel>();
    user->userId = s.id;
    user->setUserNickname(QStringLiteral("nick ") + s.id);
    user->setOpenTopChatTime(s.pinnedAt);
    user->unReadMsgs = s.unread;
    user->offlineNoPushMsg = s.muted;
    user->setUserType(s.userType);
    if (s.time != 0) user->setTimeSend(s.time);
    user->content = QStringLiteral("preview of ") + s.id;
    auto message = std::make_shared<JXMessageObject>();
    message->type = qint64(1);
    message->content = user->content;
    if (s.time != 0) message->timeSend = s.time;
    return JXMsgAndUserObject::unionWithMessage(message, user);
}

FMConversationRows::Items items(const QList<RowSpec>& specs) {
    FMConversationRows::Items out;
    for (const RowSpec& s : specs) out << item(s);
    return out;
}

// Dereferences each entry and its user unchecked, so it may only be given a list from which
// arrange() has already dropped the empty entries.
QStringList idsOf(const FMConversationRows::Items& rows) {
    QStringList ids;
    for (const auto& r : rows) ids << r->user->userId;
    return ids;
}

} // namespace

// --- the row value ---------------------------------------------------------------------------

class ConversationRowValueTest : public ModelTest {
protected:
    // The time texts depend on both the zone and the current time, so both are pinned here;
    // otherwise the expected "09:05" would change with the machine and the hour of the run.
    void SetUp() override {
        ModelTest::SetUp();
        TimeUtil::setTimeZoneId("Asia/Shanghai");
        quibtest::setWallTime([] { return double(kNow); });
    }
    // Undoes SetUp in reverse order, before the base class tears down. Zone and clock are set
    // through static calls, not on the fixture, so they would otherwise outlast this test.
    void TearDown() override {
        quibtest::setWallTime({});
        TimeUtil::setTimeZoneId({});
        ModelTest::TearDown();
    }
    // 2024-03-07 15:00:00 in Shanghai.
    static inline const qint64 kNow =
        QDateTime(QDate(2024, 3, 7), QTime(15, 0), QTimeZone("Asia/Shanghai")).toSecsSinceEpoch();
};

// Each case builds a fresh row and checks every mark, so a flag that leaks into another one fails
// too. The badge is capped as text only: 99 gives "99", 100 gives "99+".
TEST_F(ConversationRowValueTest, BadgeMarksAndTagFollowTheRecord) {
    struct Case {
        const char* name;
        RowSpec spec;
        // Sets record fields that RowSpec has no place for; left empty when the spec says it all.
        std::function<void(FMUserModel&)> edit;
        QString badge;
        bool badgeMuted, muted, pinned, tag, recommended;
    };
    const std::vector<Case> cases = {
        {"no unread: no badge", {"20002"}, {}, "", false, false, false, false, false},
        {"five unread", {"20002", 0, 0, 5}, {}, "5", false, false, false, false, false},
        {"a hundred, muted: grey 99+", {"20002", 0, 0, 100, true}, {}, "99+", true, true, false, false, false},
        {"ninety-nine stays a number", {"20002", 0, 0, 99}, {}, "99", false, false, false, false, false},
        {"pinned", {"20002", 0, 7}, {}, "", false, false, true, false, false},
        {"news flash has the system tag", {"1300", 0, 0, 2}, {}, "2", false, false, false, true, false},
        {"local entry has the system tag", {"LOCAL_10005"}, {}, "", false, false, false, true, false},
        {"recommended group", {"1234567890123"}, [](FMUserModel& u) { u.recommendedGroup = true; }, "", false,
         false, false, false, true},
    };
    for (const Case& c : cases) {
        auto row = item(c.spec);
        // Calling an empty std::function throws, hence the check.
        if (c.edit) c.edit(*row->user);
        const FMConversationRowValue v = FMConversationRows::rowValue(*row);
        EXPECT_EQ(v.conversationId, c.spec.id) << c.name;
        // The count stays the raw number even where the badge text is capped: 100 here beside
        // "99+".
        EXPECT_EQ(v.unreadCount, c.spec.unread) << c.name;
        EXPECT_EQ(v.badgeText, c.badge) << c.name;
        EXPECT_EQ(v.badgeMuted, c.badgeMuted) << c.name;
        EXPECT_EQ(v.muted, c.muted) << c.name;
        EXPECT_EQ(v.pinned, c.pinned) << c.name;
        EXPECT_EQ(v.systemTag, c.tag) << c.name;
        EXPECT_EQ(v.recommended, c.recommended) << c.name;
    }
}

// The remark is set on the same row between two calls, so the name has to be worked out from the
// user's current fields each time.
TEST_F(ConversationRowValueTest, NameRemarkFirst) {
    auto row = item({"20002"});
    EXPECT_EQ(FMConversationRows::rowValue(*row).name, "nick 20002");
    row->user->remarkName = QStringLiteral("Bobby");
    EXPECT_EQ(FMConversationRows::rowValue(*row).name, "Bobby");
}

// The preview comes from the record's own last message when it keeps one;
// the time always from the list's message, whole seconds.
TEST_F(ConversationRowValueTest, PreviewAndTime) {
    // The 40 seconds are deliberate: with the extra 0.7 the time is 09:05:40.7, and the expected
    // "09:05" shows that minutes are cut off, not rounded up to 09:06.
    const qint64 nineOFive = QDateTime(QDate(2024, 3, 7), QTime(9, 5, 40), QTimeZone("Asia/Shanghai"))
                                 .toSecsSinceEpoch();
    struct Case {
        const char* name;
        // A QVariant, so that a missing time (invalid) and a time of 0.0 can be separate cases;
        // both end in an empty time text.
        QVariant listTime;           // the list message's timeSend
        // An empty map stands for a record that keeps no last message, and the preview then falls
        // back to the list message's content.
        QVariantMap recordLast;      // the record's lastMessage
        QString preview, time;
    };
    const std::vector<Case> cases = {
        {"no record message: the list's", double(nineOFive) + 0.7, {}, "preview of 20002", "09:05"},
        {"record message wins the preview, not the time", double(kNow - 30),
         {{"type", 1}, {"content", "from the record"}, {"timeSend", double(nineOFive)}}, "from the record",
         L("刚刚")},
        {"no send time", QVariant(), {}, "preview of 20002", ""},
        {"no list time, record has one", QVariant(),
         {{"type", 1}, {"content", "later"}, {"timeSend", double(kNow)}}, "later", ""},
        {"at 1970", 0.0, {}, "preview of 20002", ""},
        {"before 1970", -86400.0, {}, "preview of 20002", ""},
    };
    for (const Case& c : cases) {
        auto row = item({"20002"});
        // Assigned directly because item() skips a time of 0, so the 1970 case could not be
        // reached through RowSpec.
        row->message->timeSend = c.listTime;
        row->user->lastMessage = c.recordLast;
        const FMConversationRowValue v = FMConversationRows::rowValue(*row);
        EXPECT_EQ(v.previewText, c.preview) << c.name;
        EXPECT_EQ(v.timeText, c.time) << c.name;
    }
}

// --- listing, order and the unread total -----------------------------------------------------

TEST(ConversationRowsTest, ArrangeListsAndOrders) {
    struct Case {
        const char* name;
        QList<RowSpec> rows;
        QStringList expected;
    };
    // In the first case "a" and "c" are pinned. "c" leads because its message is newer, 200
    // against 100, although "a" has the higher pin time, 50 against 10. The rest follow as "d"
    // (400), then "b" (300).
    const std::vector<Case> cases = {
        {"pinned first, each part newest first, pin time ignored",
         {{"a", 100, 50}, {"b", 300}, {"c", 200, 10}, {"d", 400}},
         {"c", "a", "d", "b"}},
        {"equal times keep their order", {{"x", 100}, {"y", 100}, {"z", 100}}, {"x", "y", "z"}},
        {"never listed: 1500, friend requests, other creator accounts",
         {{"1500", 900}, {"LOCAL_10001", 800}, {"30001", 700, 0, 0, false, 2}, {"a", 100}},
         {"a"}},
        {"creator type on a fixed id stays",
         {{"1300", 100, 0, 0, false, 2}, {"LOCAL_10005", 200, 0, 0, false, 2}, {"10000", 300, 0, 0, false, 2}},
         {"10000", "LOCAL_10005", "1300"}},
        {"a row without time comes last", {{"a"}, {"b", 5}}, {"b", "a"}},
    };
    for (const Case& c : cases) {
        auto rows = items(c.rows);
        // Every case also gets a null entry and one with neither message nor user. No expected
        // list has room for them, so arrange() must drop them, and must do so without
        // dereferencing them.
        rows << nullptr << JXMsgAndUserObject::unionWithMessage(nullptr, nullptr);
        // Filters and sorts the list in place. The sort has to be stable, or the case with three
        // equal times could come back in another order.
        FMConversationRows::arrange(rows);
        EXPECT_EQ(idsOf(rows), c.expected) << c.name;
    }
}

TEST(ConversationRowsTest, UnreadTotal) {
    struct Case {
        const char* name;
        QList<RowSpec> rows;
        // Id of the conversation now open, whose unread messages are left out; empty when none is
        // open.
        QString open;
        qint64 expected;
    };
    // In the last case -5 and 1 add up to -4, which is raised to 0. The floor applies to the sum
    // and not to each row, since flooring "a" first would give 1.
    const std::vector<Case> cases = {
        {"plain sum", {{"a", 0, 0, 2}, {"b", 0, 0, 3}}, "", 5},
        {"muted rows never count", {{"a", 0, 0, 2}, {"b", 0, 0, 3, true}}, "", 2},
        {"the open conversation never counts", {{"a", 0, 0, 2}, {"b", 0, 0, 3}}, "b", 2},
        {"friend requests never count", {{"LOCAL_10001", 0, 0, 4}, {"a", 0, 0, 1}}, "", 1},
        {"a negative sum is 0", {{"a", 0, 0, -5}, {"b", 0, 0, 1}}, "", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(FMConversationRows::unreadTotal(items(c.rows), c.open), c.expected) << c.name;
}

// --- the row menu ------------------------------------------------------------------------------

TEST(ConversationRowsTest, MenuPerRowState) {
    using A = MenuItem::Action;
    struct Case {
        RowSpec row;
        QList<MenuItem> expected;
    };
    // The menu of an unpinned, read, unmuted row: each label names the change it would make, not
    // the present state.
    const QList<MenuItem> plain{{A::TogglePin, L("置顶")}, {A::ToggleRead, L("标为未读")},
                                {A::ToggleMute, L("消息免打扰")}, {A::Delete, L("删除")}};
    // The same actions in the same order as in the plain menu; only the labels of the three
    // toggles differ.
    const QList<MenuItem> flipped{{A::TogglePin, L("取消置顶")}, {A::ToggleRead, L("标为已读")},
                                  {A::ToggleMute, L("新消息提醒")}, {A::Delete, L("删除")}};
    // Relies on Delete being the last entry of the plain menu.
    const QList<MenuItem> noDelete = plain.mid(0, 3);
    std::vector<Case> cases = {
        {{"20002"}, plain},
        {{"20002", 0, 9, 1, true}, flipped},
        {{"1234567890123", 0, 0, 0}, plain},
    };
    for (const char* id : {"10000", "1100", "1300", "1400"}) cases.push_back({{id}, noDelete});
    // These rows are pinned and have 3 unread, yet get no menu at all: the id decides before the
    // state is looked at. An empty id is treated the same way.
    for (const char* id : {"LOCAL_10001", "LOCAL_10003", "LOCAL_10004", "LOCAL_10005", "LOCAL_10007", ""})
        cases.push_back({{id, 0, 9, 3}, {}});
    for (const Case& c : cases)
        EXPECT_EQ(FMConversationRows::menuItems(*item(c.row)->user), c.expected) << c.row.id.toStdString();
}

// --- the model ---------------------------------------------------------------------------------

// The model lists by the rules above, answers the row value by key, and a
// change of what a row shows (here: muting) is a changed record.
TEST(ConversationRowsTest, ModelAnswersRowValues) {
    // The loader below captures this list by reference, so it has to outlive the model, and edits
    // to it reach the model at the next refresh().
    FMConversationRows::Items source = items({{"a", 100, 50}, {"1500", 900}, {"b", 300}, {"c", 200, 10},
                                              {"LOCAL_10001", 800, 0, 3}});
    // Every load copies the users. If the model shared them with the source, an edit would change
    // its old record as well, and refresh() would have no difference to find.
    FMConversationListModel model([&source] {
        FMConversationRows::Items copy;
        for (const auto& i : source)
            copy << JXMsgAndUserObject::unionWithMessage(i->message, std::make_shared<FMUserModel>(*i->user));
        return copy;
    });
    QStringList keys;
    for (int row = 0; row < model.rowCount(); ++row)
        keys << model.data(model.index(row), FMRowModel::RowKeyRole).toString();
    EXPECT_EQ(keys, QStringList({"c", "a", "b"}));
    const auto value = model.data(model.index(2), FMRowModel::RowValueRole).value<FMConversationRowValue>();
    EXPECT_EQ(value.conversationId, "b");
    EXPECT_EQ(value.previewText, "preview of b");
    EXPECT_FALSE(value.muted);
    // Friend requests are not listed, so their 3 never count.
    source[0]->user->unReadMsgs = 2;
    // Indexes here are those of the source, not of the listed rows: source[0] is "a", shown at row
    // 1, while source[2] is "b", shown at row 2.
    source[2]->user->unReadMsgs = 4;
    model.refresh();
    // 2 from "a" and 4 from "b"; with "b" open only the 2 remain.
    EXPECT_EQ(model.unreadTotal(QString()), 6);
    EXPECT_EQ(model.unreadTotal("b"), 2);

    // Created after the unread counts were refreshed, so it records only what the muting causes.
    QSignalSpy changed(&model, &FMRowModel::recordChanged);
    source[2]->user->offlineNoPushMsg = true;
    model.refresh();
    // Stops the test here on a wrong count, because at(0) below needs an entry.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), "b");
    EXPECT_TRUE(model.data(model.index(2), FMRowModel::RowValueRole).value<FMConversationRowValue>().muted);
}
