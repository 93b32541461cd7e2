// The alternative layout's row rules without a window: the newer bubble
// row's layout, the outline row's time rule and the left menu's items.
#include "presentation/FMConversationListModel.h"
#include "presentation/FMLeftMenu.h"
#include "presentation/FMMsgListReactor.h"
#include "storage/FMSQL.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "storage/JXMsgAndUserObject.h"
#include "storage/JXUserObject.h"
#include "ui/altlayout/FMChatBaseCell.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// Builds a text row's value by hand, with no stored message behind it. The time text is filled in
// even when the band is off, so a test that finds no band knows that showTime alone decided it.
FMChatRowValue textRow(bool mine, bool time, const QString& text = QStringLiteral("hello")) {
    FMChatRowValue v;
    v.type = 1;
    v.isMySend = mine;
    v.showTime = time;
    v.timeText = QStringLiteral("12-01 10:00");
    v.text = text;
    v.fromUserId = mine ? QStringLiteral("me") : QStringLiteral("peer");
    return v;
}

} // namespace

TEST(NewerCell, OwnRowsMirrorOthersAndTheTimeBandMovesTheBubble) {
    // Much taller than a one-line row needs, so a bubble that simply filled the rectangle it was
    // given would fail the check on its bottom edge.
    const QRect content(0, 0, 600, 200);
    FMTextCell cell;
    struct Case {
        bool mine;
        bool time;
        int avatarTop;
        int bubbleTop;
    };
    // The time band is 35 high. With it the avatar starts at 35 + 10 = 45 but the bubble right at
    // 35; without it both start at 10. Whose message it is changes the side, not the heights.
    const Case cases[] = {{true, true, 45, 35}, {false, true, 45, 35}, {true, false, 10, 10}, {false, false, 10, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mine " << c.mine << " time " << c.time);
        const FMChatRowValue v = textRow(c.mine, c.time);
        const FMChatBaseCellLayout l = cell.layout(v, content);
        EXPECT_EQ(l.avatar.size(), QSize(37, 37));
        EXPECT_EQ(l.avatar.top(), c.avatarTop);
        EXPECT_EQ(l.bubble.top(), c.bubbleTop);
        EXPECT_TRUE(l.nickname.isNull()) << "every message turns the name band off";
        if (c.mine) {
            EXPECT_EQ(content.right() - l.avatar.right(), 10);
            // The same 57 as on the left side: margin 10, avatar 37, gap 10.
            EXPECT_EQ(content.right() - l.bubble.right(), 57);
        } else {
            EXPECT_EQ(l.avatar.left(), 10);
            EXPECT_EQ(l.bubble.left(), 57);
        }
        const int textHeight = FMTextCell::textSize(v).height();
        // With text 17 high, a row without the band is 37 and its bubble covers 10 to 36; with the
        // band the row is 72 and the bubble covers 35 to 71.
        EXPECT_EQ(FMTextCell::rowHeight(v), (c.time ? 35 : 0) + textHeight + 20);
        // QRect::bottom() is the last pixel inside, so one is added to compare it with a height.
        // The row height and the layout are worked out by separate functions, and this keeps them
        // in step.
        EXPECT_EQ(l.bubble.bottom() + 1, FMTextCell::rowHeight(v)) << "the bubble ends with the row";
        EXPECT_EQ(l.text.left() - l.bubble.left(), 5);
        EXPECT_GE(l.text.top(), l.bubble.top());
        EXPECT_LE(l.text.bottom(), l.bubble.bottom()) << "the text keeps inside the bubble and the row";
    }
    // Long text wraps within 200 points.
    const FMChatRowValue longRow = textRow(false, false, QString(200, QLatin1Char('w')));
    // The text is one unbroken run of letters, so staying within the width means breaking inside a
    // word; the extra lines must then make the row higher than the one for "hello".
    EXPECT_LE(FMTextCell::textSize(longRow).width(), FMTextCell::kTextWidth);
    EXPECT_GT(FMTextCell::rowHeight(longRow), FMTextCell::rowHeight(textRow(false, false)));
    // The switches say which parts a row has: an own message with a time shows the band and the
    // avatar, stands on the right and has no name.
    const FMChatBaseCell::Switches s = FMChatBaseCell::switchesFor(textRow(true, true));
    EXPECT_TRUE(s.isShowTime);
    EXPECT_FALSE(s.isLeft);
    EXPECT_FALSE(s.isShowNick);
    EXPECT_TRUE(s.isShowHead);
}

TEST(OutlineRow, TheTimeShowsOnlyWithAPreviewAndASendTimeAfter1970) {
    struct Case {
        const char* preview;
        double timeSend;
        bool shows;
    };
    // An empty preview and a single space both count as none, while two spaces count as a preview,
    // so the rule compares against those values and does not trim. Send times of 0 and below give
    // no time even with a preview.
    const Case cases[] = {{"hello", 1700000000.5, true}, {" ", 1700000000, false}, {"", 1700000000, false},
                          {"hello", 0, false},           {"hello", -5, false},      {"  ", 1700000000, true}};
    for (const Case& c : cases) {
        const QString text = FMMsgListRows::timeText(QString::fromUtf8(c.preview), c.timeSend);
        EXPECT_EQ(!text.isEmpty(), c.shows) << "'" << c.preview << "' " << c.timeSend;
    }
    // No last message of its own: the preview of none and no time, whatever
    // the conversation's own send time.
    FMUserModel user;
    user.userId = QStringLiteral("42");
    user.setUserNickname(QStringLiteral("Nobody"));
    // A valid time is set on purpose: it must not reach the row while the user has no last
    // message.
    user.setTimeSend(1700000000);
    const FMConversationRowValue v = FMMsgListRows::rowValue(user);
    EXPECT_EQ(v.name, "Nobody");
    EXPECT_TRUE(v.timeText.isEmpty());
    // A last message of its own gives preview and time.
    user.lastMessage = QVariantMap{{"type", 1}, {"content", "hi there"}, {"timeSend", 1700000000.0},
                                   {"fromUserId", "42"}, {"messageId", "m1"}};
    // The user is the same as before and only lastMessage has been added, so the preview and the
    // time now shown can come from nowhere else.
    const FMConversationRowValue w = FMMsgListRows::rowValue(user);
    EXPECT_EQ(w.previewText, "hi there");
    EXPECT_FALSE(w.timeText.isEmpty());
}

TEST(LeftMenu, FiveItemsInOrderAndUnknownTypesKeepTheirTypeOnly) {
    const QList<FMLeftMenuItemModel> items = FMLeftMenu::items();
    ASSERT_EQ(items.size(), 5);
    // The order matters: an item's position is also its type, and each word here is the middle
    // part of that item's two image names.
    const char* stems[] = {"message", "friend", "group", "official", "collect"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(items.at(i).itemType, quint64(i));
        // For i = 0 the names are icon_mian_menu_message_normal and icon_mian_menu_message_select,
        // spelt exactly so.
        EXPECT_EQ(items.at(i).imageName, QStringLiteral("icon_mian_menu_%1_normal").arg(stems[i]));
        EXPECT_EQ(items.at(i).highLightImageName, QStringLiteral("icon_mian_menu_%1_select").arg(stems[i]));
        EXPECT_FALSE(items.at(i).title.isEmpty());
        // Types 0 to 2 show a list; 3 and 4 do not.
        EXPECT_EQ(FMLeftMenu::showsList(i), i < 3);
    }
    EXPECT_EQ(FMLeftMenuItemModel().itemType, 0u);
    // 5 is the first type past the known 0 to 4. It is kept as given, with title and images left
    // empty.
    const FMLeftMenuItemModel odd(5);
    EXPECT_EQ(odd.itemType, 5u);
    EXPECT_TRUE(odd.title.isEmpty());
    EXPECT_TRUE(odd.imageName.isEmpty());
    EXPECT_TRUE(odd.highLightImageName.isEmpty());
}

namespace {
// Pairs a user with a message as the list model holds them. The message says "from the list" while
// the user's own last message says "own" and the name, so a row's preview tells which of the two
// it was taken from. With lastSent at 0 the user gets no last message at all.
std::shared_ptr<JXMsgAndUserObject> conversation(const QString& id, const QString& name, int unread, bool muted,
                                                 double lastSent) {
    auto user = std::make_shared<FMUserModel>();
    user->userId = id;
    user->setUserNickname(name);
    user->unReadMsgs = unread;
    user->offlineNoPushMsg = muted;
    auto message = std::make_shared<JXMessageObject>();
    message->type = qint64(1);
    message->content = "from the list";
    message->timeSend = lastSent;
    if (lastSent > 0)  // the conversation's own last message
        user->lastMessage = QVariantMap{{"type", 1}, {"content", "own " + name}, {"timeSend", lastSent},
                                        {"fromUserId", id}, {"messageId", id + "-m"}};
    return JXMsgAndUserObject::unionWithMessage(message, user);
}
} // namespace

TEST(OutlineReactor, RowsComeFromTheListModelAndTheUnreadTotalLeavesOutMutedAndOpenRows) {
    // The cases needed for the total: Ann, Cat and Dan count, Ben is muted, and Dan has unread
    // messages but no last message of his own.
    const FMConversationListModel::Items items{
        conversation("a", "Ann", 3, false, 1700000300), conversation("b", "Ben", 5, true, 1700000200),
        conversation("c", "Cat", 7, false, 1700000100), conversation("d", "Dan", 2, false, 0)};
    FMConversationListModel list([items] { return items; });
    FMMsgListReactor reactor(&list, [] { return QString(); }, FMSQL::sharedInstance());
    // Loads at once, so the rows can be read on the next line without running the event loop.
    reactor.loadNow();
    ASSERT_EQ(reactor.rowCount(), 4);
    QStringList names;
    for (const FMMsgListCellModel& r : reactor.dataSource()) {
        EXPECT_EQ(r.cellType, FMMsgListCellModel::Conversation);
        names << r.row.name;
    }
    EXPECT_EQ(names.size(), 4);
    const int ann = reactor.rowOfConversation("a");
    // Asserted because the row is used as an index straight after, and a conversation that is not
    // found would give an invalid one.
    ASSERT_GE(ann, 0);
    EXPECT_EQ(reactor.dataSource().at(ann).row.previewText, "own Ann") << "the conversation's own last message";
    EXPECT_FALSE(reactor.dataSource().at(ann).row.timeText.isEmpty());
    const int dan = reactor.rowOfConversation("d");
    ASSERT_GE(dan, 0);
    EXPECT_NE(reactor.dataSource().at(dan).row.previewText, "from the list") << "never the list's message";
    EXPECT_TRUE(reactor.dataSource().at(dan).row.timeText.isEmpty());
    EXPECT_EQ(reactor.data(reactor.index(ann), FMRowModel::RowKindRole).toString(), "FMMsgListCell");
    EXPECT_EQ(reactor.data(reactor.index(ann), FMRowModel::RowKeyRole).toString(), "0:a");

    struct Case {
        const char* open;
        qint64 total;
    };
    // Ben's 5 are muted and never count, so with nothing open the total is 3 + 7 + 2 = 12. Opening
    // "c" takes off 7 and leaves 5, opening "a" takes off 3 and leaves 9, and opening "b" changes
    // nothing.
    for (const Case& c : {Case{"", 12}, Case{"c", 5}, Case{"b", 12}, Case{"a", 9}}) {
        EXPECT_EQ(reactor.getTotalNewMsgCount(QString::fromLatin1(c.open)), c.total) << c.open;
        // The call above also stores its result, so the stored count has to follow each newly
        // opened conversation.
        EXPECT_EQ(reactor.unReadTotalCount(), c.total);
    }

    // Loads asked for while one is pending are one load.
    const int before = reactor.loadCount();
    reactor.loadData();
    reactor.loadData();
    // Setting the search text asks for a load as well, even with an empty text, and joins the one
    // already pending.
    reactor.setSearchText(QString());
    EXPECT_TRUE(reactor.isLoadPending());
    // The pending load runs from the event loop, so the count can rise only after this: three
    // requests, one load.
    QCoreApplication::processEvents();
    EXPECT_EQ(reactor.loadCount(), before + 1);
}
