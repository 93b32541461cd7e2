// The chat's row rules and its view model, without a window: which cell
// shows which type, time headers, menus, quotes and notice texts, the
// history rows' height keys, and the screen's state and commands.

#include "ModelTestSupport.h"

#include "contacts/FMNickManager.h"
#include "foundation/FMChanges.h"
#include "foundation/FMIOCounters.h"
#include "foundation/JXConstant.h"
#include "presentation/FMChatActions.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatRows.h"
#include "presentation/FMChatViewModel.h"
#include "presentation/FMEmojiManager.h"
#include "storage/FDBServer.h"
#include "storage/FMMessageManager.h"
#include "storage/FMUserModel.h"
#include "support/InterfaceLanguage.h"
#include "support/TestAccount.h"
#include "support/StoredMessage.h"
#include "support/HistoryRow.h"

#include <QDateTime>
#include <QSet>

using namespace model_test;

namespace {

// Checks the chat's rules at three levels. message() builds records in memory for the FMChatRows
// functions, which take a message and return a cell name, a menu, a text or a row value. The
// history tests store messages first and then build an FMChatHistoryModel, because it reads its
// rows from the store when it is made; later changes reach it through append, moveToEnd and change
// notices. The view model tests add a hand-driven clock and a recording send function, so
// countdowns and resends run without waiting or a network. kMe and kPeer are the two sides
// throughout.
JXMessageObject message(int type, const QString& content = QString(), bool mine = false) {
    JXMessageObject m;
    m.type = qint64(type);
    m.content = content;
    m.setFromUserId(mine ? kMe : kPeer);
    m.setToUserId(mine ? kPeer : kMe);
    m.setIsMySend(mine);
    return m;
}

} // namespace

// Type alone decides for nearly all rows. Type 80 is decided by its JSON content, and type 1
// becomes a wallet card only when both the conversation and the sender are the wallet account.
TEST(ChatRows, EachTypeIsShownByTheCellOfItsKind) {
    struct Case {
        int type;
        QString content;
        QString conversation;
        QString kind;
    };
    // The same JSON is used with several senders and conversations below, so a different cell can
    // only come from who sent it and where, not from the content.
    const QString wallet = R"({"messageDes":"d","title":"t","value1":"1","coin":"2"})";
    // For type 80, articleType 1 gives the video cell whether it is a number or the string "1".
    // Otherwise the shape of img decides: an array gives the multiple cell and a string the single
    // one. Content with no usable picture, or that is not JSON, falls back to JXBaseChatCell, as
    // unknown types such as 12345 do.
    const std::vector<Case> cases = {
        {1, {}, kPeer, "JXTextCell"},           {29, {}, kPeer, "JXTextCell"},
        {980, {}, kPeer, "JXTextCell"},         {94, {}, kPeer, "FMReplyCell"},
        {10, {}, kPeer, "JXRemindCell"},        {2, {}, kPeer, "FMImageCell"},
        {5, {}, kPeer, "FMStickerCell"},        {3, {}, kPeer, "FMVoiceCell"},
        {6, {}, kPeer, "JXVideoCell"},          {8, {}, kPeer, "JXCardCell"},
        {11, {}, kPeer, "JXCardCell"},          {9, {}, kPeer, "FMFileCell"},
        {401, {}, kPeer, "FMFileCell"},         {28, {}, kPeer, "FMRedPacketCell"},
        {83, {}, kPeer, "FMRedPacketCell"},     {45, {}, kPeer, "FMGroupInviteCell"},
        {82, {}, kPeer, "FMLinkCell"},          {103, {}, kPeer, "JXAVCallCell"},
        {145, {}, kPeer, "JXAVCallCell"},       {804, {}, kPeer, "FMGroupChatKeyCell"},
        // Login reminders from anyone but the service's account show nothing.
        {905, {}, kPeer, "FMNoticeCell"},       {981, {}, kPeer, "JXBaseChatCell"},
        {982, {}, kPeer, "JXBaseChatCell"},     {4, {}, kPeer, "JXBaseChatCell"},
        {7, {}, kPeer, "JXBaseChatCell"},       {12345, {}, kPeer, "JXBaseChatCell"},
        {80, R"({"articleType":1})", kPeer, "FMTextVideoCell"},
        {80, R"({"img":["a","b"]})", kPeer, "FMTextImageMultipleCell"},
        {80, R"({"articleType":0,"img":"a"})", kPeer, "FMTextImageSingleCell"},
        {80, R"({"title":"no picture"})", kPeer, "JXBaseChatCell"},
        {80, R"({"articleType":"1","img":"a"})", kPeer, "FMTextVideoCell"},
        {80, R"({"articleType":2})", kPeer, "JXBaseChatCell"},
        {80, "not json", kPeer, "JXBaseChatCell"},
        {80, R"({"img":3})", kPeer, "JXBaseChatCell"},
        {1, wallet, "1100", "FMWalletMsgCell"},
        {1, wallet, kPeer, "JXTextCell"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("type %1 %2").arg(c.type).arg(c.content).toStdString());
        // message() makes kPeer the sender of everything not marked as mine, so the wallet cases
        // have to replace the sender afterwards.
        JXMessageObject m = message(c.type, c.content);
        // The wallet's conversation holds the wallet account's own notices.
        if (c.conversation == "1100") m.setFromUserId("1100");
        EXPECT_EQ(FMChatRows::kindOf(m, c.conversation), c.kind);
    }
    // Anyone else's text in the wallet's conversation is no card.
    EXPECT_EQ(FMChatRows::kindOf(message(1, wallet), "1100"), "JXTextCell");
    // Here the conversation and the user id both say "1100", but fromId names kPeer with a
    // resource suffix. The card needs all of them to agree, so a sender id that contradicts the
    // frame leaves plain text.
    JXMessageObject relayed = message(1, wallet);
    relayed.setFromUserId("1100");
    relayed.fromId = kPeer + "/pc";
    EXPECT_EQ(FMChatRows::kindOf(relayed, "1100"), "JXTextCell") << "the frame named another sender";
    // Ties the fallback name used in the table to the rule for rows that show nothing: a rename in
    // kindOf without the same change in isEmptyKind fails here.
    EXPECT_TRUE(FMChatRows::isEmptyKind("JXBaseChatCell"));
}

TEST(ChatRows, AHeaderShowsAfterAGapOfMoreThan900Seconds) {
    JXMessageObject previous = message(1);
    previous.timeSend = 1700000000.0;
    struct Case {
        double gap;
        bool header;
    };
    // The limit is exclusive and fractions count: exactly 900 gives no header while 900.5 does, so
    // the gap must not be cut to whole seconds before it is compared. A message older than the one
    // before it, gap -5, gets no header either, so the difference is signed.
    for (const Case& c : std::vector<Case>{{0, false}, {900, false}, {900.5, true}, {901, true}, {-5, false}}) {
        JXMessageObject m = message(1);
        m.timeSend = 1700000000.0 + c.gap;
        EXPECT_EQ(FMChatRows::showsHeaderAfter(&previous, m), c.header) << c.gap;
    }
    // A null previous message stands for the top of the list, where a header shows whatever the
    // time is.
    EXPECT_TRUE(FMChatRows::showsHeaderAfter(nullptr, message(1))) << "the first row";
}

TEST(ChatRows, MenusFollowTheCellOrder) {
    // menuActions() is given only the message and no user id, so the test runs with kMe signed in.
    quibtest::SignedIn signedIn(kMe);
    using A = FMChatRows::MenuAction;
    struct Case {
        const char* name;
        int type;
        bool mine;
        bool burn;
        QList<int> actions;
    };
    // The lists are compared as QList, so the order of the entries counts as well as their
    // presence. Withdraw appears only for own messages, and type 94 lacks Collect. A burn message
    // keeps just Delete, even when it is mine. Types 29 and 980 get no menu although they share
    // the text cell with type 1.
    const std::vector<Case> cases = {
        {"own text", 1, true, false, {A::Copy, A::Forward, A::Collect, A::Reply, A::MultiSelect, A::Delete, A::Withdraw}},
        {"received text", 1, false, false, {A::Copy, A::Forward, A::Collect, A::Reply, A::MultiSelect, A::Delete}},
        {"own reply: not collected", 94, true, false, {A::Copy, A::Forward, A::Reply, A::MultiSelect, A::Delete, A::Withdraw}},
        {"received burn", 1, false, true, {A::Delete}},
        {"own burn", 1, true, true, {A::Delete}},
        {"burn reply", 94, false, true, {A::Delete}},
        {"type 29", 29, true, false, {}},
        {"type 980", 980, false, false, {}},
        {"notice line", 10, false, false, {}},
        {"red packet", 28, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JXMessageObject m = message(c.type, "x", c.mine);
        // isReadDel set to 1 is what makes a message a burn message in these rules; the type stays
        // the same.
        m.isReadDel = qint64(c.burn ? 1 : 0);
        EXPECT_EQ(FMChatRows::menuActions(m), c.actions);
    }
    // Titles are the keys' texts in the interface language.
    EXPECT_EQ(FMChatRows::menuTitle(A::Copy), JXConstant::sharedInstance()->LocalizedWithStr("复制"));
    EXPECT_EQ(FMChatRows::menuTitle(A::Withdraw), JXConstant::sharedInstance()->LocalizedWithStr("撤回"));
}

TEST(ChatRows, TheQuoteLineReadsTheQuotedRecordOrIsBlank) {
    struct Case {
        const char* name;
        QString objectId;
        QString quote;   // in Chinese
        QString english; // a space after the colon
    };
    // Quotes that cannot be used give a single space, not an empty string, and that holds for a
    // missing objectId, broken JSON, an array and an object without fields. A quote with a sender
    // id but no name puts the id where the name would stand.
    const std::vector<Case> cases = {
        {"a quoted text", R"({"fromUserId":"30003","fromUserName":"carol","type":1,"content":"see you"})",
         "carol:see you", "carol: see you"},
        {"a sender without a name", R"({"fromUserId":"30009","type":1,"content":"see you"})", "30009:see you",
         "30009: see you"},
        {"damaged JSON", R"({"fromUserId":"30003","content":)", " ", " "},
        {"not an object", R"(["a"])", " ", " "},
        {"empty object", "{}", " ", " "},
        {"missing", QString(), " ", " "},
    };
    for (const char* language : {"zh", "en"}) {
        // Made inside the outer loop, so the language is in place before any quote of that pass is
        // built. The colon differs by language: "carol:see you" in Chinese, "carol: see you" in
        // English.
        quibtest::InterfaceLanguage shownIn{QString::fromLatin1(language)};
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(language) + " " + c.name);
            JXMessageObject m = message(94, "the reply");
            m.objectId = c.objectId;
            EXPECT_EQ(FMChatRows::quoteOf(m), QString(language) == "en" ? c.english : c.quote);
        }
    }
}

TEST(ChatRows, NoticeAndRedPacketLines) {
    // The expected texts below are Chinese literals, so the interface language has to be fixed
    // first; under another language the comparisons would not hold.
    quibtest::InterfaceLanguage chinese("zh");
    JXMessageObject own = message(28, {}, true);
    EXPECT_EQ(FMChatRows::redPacketText(own, kMe), "发出红包请在手机端查看");
    own.setFromUserId(kMe + "/pc");
    EXPECT_EQ(FMChatRows::redPacketText(own, kMe), "发出红包请在手机端查看") << "a resource suffix is still own";
    // The same type reads differently by sender: message() makes kPeer the sender here, so
    // comparing with kMe gives the received wording.
    EXPECT_EQ(FMChatRows::redPacketText(message(28), kMe), "收到红包请在手机端查看");
    JXMessageObject taken = message(83);
    // Type 83 takes both names from the record itself, the taker from fromUserName and the owner
    // of the packet from toUserName.
    taken.fromUserName = "bob";
    taken.toUserName = "alice";
    EXPECT_EQ(FMChatRows::redPacketText(taken, kMe), "bob领取了alice的红包");
    // A type that is no red packet gives an empty text rather than a default wording.
    EXPECT_EQ(FMChatRows::redPacketText(message(1), kMe), "");

    JXMessageObject notice = message(10, "joined");
    notice.timeSend = 1700000000.0;
    EXPECT_EQ(FMChatRows::remindText(notice), "joined");
    // Only this flag changes between the two checks, so timeSend alone never adds the time to a
    // notice line.
    notice.isShowTime = true;
    // Formatted from the same instant in the machine's local time zone, as the row does, so the
    // check holds in whatever zone the tests run.
    const QString time = QDateTime::fromSecsSinceEpoch(1700000000).toString("MM-dd HH:mm");
    EXPECT_EQ(FMChatRows::remindText(notice), "joined (" + time + ")");
}

TEST(ChatRows, ABurnMessageShowsItsPlaceholderUntilRead) {
    struct Case {
        const char* name;
        QVariant isRead;
        bool burn;
        bool placeholder;
    };
    // Three read states matter: 0, 1 and a QVariant that was never set. For a burn message an
    // unset state counts as unread, so the placeholder still hides the words. For plain text it
    // means nothing, and the text shows.
    const std::vector<Case> cases = {
        {"unread burn", qint64(0), true, true},
        {"read burn", qint64(1), true, false},
        {"burn without a read state (from the history)", QVariant(), true, true},
        {"plain text without a read state", QVariant(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JXMessageObject m = message(1, "secret");
        m.isReadDel = qint64(c.burn ? 1 : 0);
        m.isRead = c.isRead;
        const FMChatRowValue v = FMChatRows::rowValue(m, kMe);
        // burningForMe follows the burn flag alone and stays true once the message is read, while
        // isPlaceholder also needs it to be unread. Code that wants to know whether the words are
        // hidden has to ask the second.
        EXPECT_EQ(v.burningForMe, c.burn);
        EXPECT_EQ(v.isPlaceholder, c.placeholder);
        EXPECT_EQ(v.text, c.placeholder ? JXConstant::sharedInstance()->LocalizedWithStr("点击查看") : QString("secret"));
    }
}

class ChatHistoryRowsTest : public ModelTest {};

// Keys must stay unique because heights are kept by them. If a key were only the id plus the
// header mark, "x" with a header and "x#t" without one would both become "x#t". With "#s" and the
// sender in between, the first is "x#s", the sender, "#t" and the second "x#t#s" and the sender.
TEST_F(ChatHistoryRowsTest, IdsHoldingTheHeaderMarkKeepKeysOfTheirOwn) {
    // "x" shows a header; "x#t" (a received id may hold "#") shows none.
    for (auto [id, t] : std::vector<std::pair<QString, double>>{
             {"x", 1700000000}, {"x#t", 1700000010}, {"y#", 1700000020}, {"y", 1700000030}})
        ASSERT_TRUE(text(id, kPeer, kMe, t)->insert());
    FMChatHistoryModel model(kPeer);
    ASSERT_EQ(model.rowCount(), 4);
    // Equal keys would fall together in the set, so four entries for four rows proves that no two
    // rows share one.
    QSet<QString> keys;
    for (int row = 0; row < model.rowCount(); ++row) keys.insert(model.rowKey(row));
    EXPECT_EQ(keys.size(), 4) << keys.values().join(" | ").toStdString();
}

TEST_F(ChatHistoryRowsTest, HeadersKeysAndAppends) {
    // Rows 0 and 1 are 900 s apart, row 2 901 s after row 1.
    for (auto [id, t] : std::vector<std::pair<QString, double>>{{"a", 1700000000}, {"b", 1700000900}, {"c", 1700001801}})
        ASSERT_TRUE(text(id, kPeer, kMe, t)->insert());
    FMChatHistoryModel model(kPeer);
    // Switched on before the deletion further down, which expects the row to leave the model.
    model.setRemovesDeletedRows(true);
    ASSERT_EQ(model.rowCount(), 3);
    // A key names the message (its id and sender) and the header mark.
    EXPECT_EQ(model.rowKey(0), "a#s" + kPeer + "#t") << "the first row shows a header";
    EXPECT_EQ(model.rowKey(1), "b#s" + kPeer);
    EXPECT_EQ(model.rowKey(2), "c#s" + kPeer + "#t");
    EXPECT_EQ(model.data(model.index(0), FMRowModel::RowKindRole).toString(), "JXTextCell");
    EXPECT_TRUE(model.data(model.index(2), FMRowModel::RowValueRole).value<FMChatRowValue>().showTime);

    // The log and the connection are set up before the first change, so they hold everything the
    // model reports from here on.
    SignalLog log(model);
    QStringList changedKeys;
    QObject::connect(&model, &FMRowModel::recordChanged, [&](const QString& key) { changedKeys << key; });
    // An id already shown is not appended again.
    model.append(text("b", kPeer, kMe, 1700009999));
    // The rejected record carries the id "b" with a much later time, so it is the id that decides,
    // not the time.
    EXPECT_EQ(model.rowCount(), 3);
    // A record without an id (the tip) is appended with its header rule.
    auto tip = std::make_shared<JXMessageObject>();
    tip->type = qint64(10);
    // One second after "c", so the 900-second rule gives this row no header.
    tip->timeSend = 1700001802.0;
    model.append(tip);
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_FALSE(tip->isShowTime);
    // A changed record drops what was measured for it.
    auto b = FDBServer::fetchMsgFromUserId({kPeer, kPeer, "b"});
    // The change is made on a record fetched from the store, not through the model, and has to
    // find its way to the row. Both calls together lead to exactly one report, under the key the
    // row had when it was read.
    b->updateIsSend(-2);
    b->notifyTimeout();
    EXPECT_EQ(changedKeys, QStringList{"b#s" + kPeer});
    // A deleted one leaves.
    FMMessageManager::destoryAfterReadWithMsg(FDBServer::fetchMsgFromUserId({kPeer, kPeer, "a"}));
    // "a" was the top row, so the removal covers rows 0 to 0. Of the four rows, "b", "c" and the
    // tip remain.
    EXPECT_EQ(log.events.last(), "remove 0 0");
    EXPECT_EQ(model.rowCount(), 3);
    // Moved to the end, with a new header decision.
    model.moveToEnd({kPeer, kPeer, "b"});
    // Before the move the order is "b", "c", tip. Afterwards "b" stands behind the tip, at index
    // 2, and the count stays three.
    EXPECT_EQ(quibtest::rowOfId(model, "b"), 2);
}

// Gives each test a view model with replaced services: time comes from the manual clock and
// sending only records ids, so a test decides when seconds pass and can see what would have gone
// out.
class ChatViewModelTest : public ModelTest {
protected:
    // Shared with each view model through services(), so moving it in the test moves the view
    // model's time too. It starts at the timestamp that the stored messages use as their base.
    std::shared_ptr<quibtest::ManualClock> clock = std::make_shared<quibtest::ManualClock>(1700000000.0);
    // Message ids in the order they were handed to the send function.
    QList<QString> sent;
    // The send function captures the fixture, so a view model made from these services must not
    // outlive the test. isOnline answers yes each time, which keeps the connection state out of
    // the results.
    FMChatViewModel::Services services() {
        FMChatViewModel::Services s;
        s.clock = clock;
        s.myUserId = kMe;
        s.send = [this](const FMChatViewModel::Message& m, const QString&) { sent << m->messageId; };
        s.isOnline = [] { return true; };
        return s;
    }
    // An empty roomId makes the record a person and a set one makes it a group. The ASSERT inside
    // returns only from this helper, so after a failed write the calling test still goes on.
    static void storeUser(const QString& id, const QString& name, const QString& roomId = QString(),
                          int groupStatus = 0, bool blacklisted = false) {
        auto u = std::make_shared<FMUserModel>();
        u->userId = id;
        u->setUserNickname(name);
        u->roomId = roomId;
        u->groupStatus = groupStatus;
        u->isBeenBlack = blacklisted;
        ASSERT_TRUE(u->FDB_write());
    }
};

// The quote bar over the input names the quoted sender: the name this
// account knows, else the name the message carries, else the sender's id.
TEST_F(ChatViewModelTest, TheQuoteBarNeverShowsAnEmptyName) {
    // Only these two ids are stored. "30003" and "30004" stay unknown on purpose, and "30005" is
    // known but has an empty name, which must not count as a name.
    storeUser(kPeer, "bob");
    storeUser("30005", "");
    // The nick manager is one instance shared by all tests. It is dropped after the users are
    // stored and again at the end, so names from one test do not show up in another.
    FMNickManager::sharedInstance()->destroyInstance();
    struct Case {
        const char* what;
        QString from, fromName, to, name;
    };
    // The order of choice can be read from the rows: "bob" wins over the carried "stale", "carol"
    // is used when no stored name exists, and the id comes last. A room as the receiver does not
    // change this.
    const Case cases[] = {
        {"a known friend", kPeer, "stale", kMe, "bob"},
        {"unknown, with the name it carries", "30003", "carol", kMe, "carol"},
        {"unknown, without a name", "30004", "", kMe, "30004"},
        {"unknown in a room, without a name", "30004", "", "room-jid-000001", "30004"},
        {"stored without a name", "30005", "", kMe, "30005"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JXMessageObject m = message(1, "what time?");
        m.setFromUserId(c.from);
        m.fromUserName = c.fromName;
        m.setToUserId(c.to);
        EXPECT_EQ(FMQuoteTitle(m), JXConstant::sharedInstance()->LocalizedWithStr("回复") + " " + c.name + ":what time?");
    }
    FMNickManager::sharedInstance()->destroyInstance();
}

TEST_F(ChatViewModelTest, TitleAndTheHistoryRule) {
    storeUser(kPeer, "bob");
    EXPECT_EQ(FMChatViewModel(kPeer, services()).title(), "bob");
    storeUser("room-jid-1", "team", "room-1");
    // The number in brackets is the count of stored members, so a group shows "(0)" until its
    // member list is written.
    EXPECT_EQ(FMChatViewModel("room-jid-1", services()).title(), "team(0)") << "a group with no stored members";
    // Members are filed under the room id "room-1", while the conversation is opened by the user
    // id "room-jid-1". The view model has to get from one to the other through the stored record.
    ASSERT_TRUE(FDBServer::writeGroupMemberList("room-1", QVariantList{QVariantMap{{"userId", kMe}, {"role", 3}},
                                                                      QVariantMap{{"userId", kPeer}, {"role", 3}}}));
    EXPECT_EQ(FMChatViewModel("room-jid-1", services()).title(), "team(2)");

    struct Case {
        const char* name;
        QString roomId;
        int groupStatus;
        bool blacklisted;
        bool asks;
    };
    // One expected value serves both asksHistory() and canSend(): being blacklisted, having left
    // (1) or the group being dissolved (2) turns both off together.
    const std::vector<Case> cases = {
        {"friend", {}, 0, false, true},       {"blacklisted by the peer", {}, 0, true, false},
        {"group member", "r", 0, false, true}, {"group left", "r", 1, false, false},
        {"group dissolved", "r", 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same id is written anew for each case, so the view model is made after the write in
        // order to see that case's state.
        storeUser("case", "x", c.roomId, c.groupStatus, c.blacklisted);
        FMChatViewModel vm("case", services());
        EXPECT_EQ(vm.asksHistory(), c.asks);
        EXPECT_EQ(vm.canSend(), c.asks);
    }
}

TEST_F(ChatViewModelTest, FollowingTheBottomSelectingAndMenus) {
    struct Case {
        double content, bottom;
        bool follows;
    };
    // The list follows while its bottom edge is at most 30 away from the end of the content: 1000
    // - 970 = 30 still follows, 1000 - 969 = 31 does not.
    for (const Case& c : std::vector<Case>{{1000, 1000, true}, {1000, 970, true}, {1000, 969, false}, {1000, 500, false}})
        EXPECT_EQ(FMChatViewModel::followsNewRows(c.content, c.bottom), c.follows) << c.bottom;

    storeUser(kPeer, "bob");
    ASSERT_TRUE(text("a", kPeer, kMe, 1700000000)->insert());
    ASSERT_TRUE(text("b", kPeer, kMe, 1700000001)->insert());
    FMChatViewModel vm(kPeer, services());
    vm.toggleSelected(0);
    EXPECT_TRUE(vm.selectedRows().isEmpty()) << "only in multi-select mode";
    vm.setIsEdit(true);
    vm.toggleSelected(0);
    vm.toggleSelected(1);
    // Toggling row 1 twice takes it out again, and row 7 is ignored because the model has only two
    // rows. That leaves row 0 alone in the set.
    vm.toggleSelected(1);
    vm.toggleSelected(7);
    EXPECT_EQ(vm.selectedRows(), QSet<int>{0});
    // Leaving multi-select mode also clears the selection, so the next time it starts from
    // nothing.
    vm.setIsEdit(false);
    EXPECT_TRUE(vm.selectedRows().isEmpty());
    // Row 0 is a received text, which has the six entries without Withdraw.
    EXPECT_EQ(vm.menuActions(0).size(), 6);
}

TEST_F(ChatViewModelTest, AReadBurnMessageCountsDownAndGoes) {
    storeUser(kPeer, "bob");
    auto burn = text("burn", kPeer, kMe, 1700000000, "secret");
    burn->isReadDel = qint64(1);
    ASSERT_TRUE(burn->insert());
    // A second message that must survive, so the row count at the end shows that only the burn
    // message went.
    ASSERT_TRUE(text("later", kPeer, kMe, 1700000001)->insert());
    FMChatViewModel vm(kPeer, services());
    ASSERT_EQ(vm.history()->rowCount(), 2);
    EXPECT_EQ(vm.burnSecondsLeft(burn->key()), -1) << "unread: no countdown";
    // A time with a fraction, so the full ten seconds are seen to count from the press and not
    // from a whole second.
    clock->setNow(1700000100.4);
    // Pressing the bubble is what starts the countdown and shows the words. Row 0 is the burn
    // message because it is the older of the two.
    vm.bubblePressed(0);
    EXPECT_EQ(vm.burnSecondsLeft(burn->key()), 10);
    EXPECT_EQ(vm.history()->data(vm.history()->index(0), FMRowModel::RowValueRole).value<FMChatRowValue>().text,
              "secret");
    clock->advance(1.0);
    EXPECT_EQ(vm.burnSecondsLeft(burn->key()), 9);
    // 1 + 9 seconds bring the clock to exactly ten seconds after the press, and the message is
    // gone at that moment, not one tick later.
    clock->advance(9.0);
    EXPECT_EQ(vm.history()->rowCount(), 1) << "destroyed after ten seconds";
    // The record has to leave the store as well as the list; otherwise it would come back when the
    // chat is opened again.
    EXPECT_FALSE(quibtest::fetchedMessage(kPeer, "burn"));
}

TEST_F(ChatViewModelTest, AResendMovesTheSameMessageToTheEnd) {
    storeUser(kPeer, "bob");
    auto mine = text("mine", kMe, kPeer, 1700000000);
    mine->setIsMySend(true);
    // Starts from a state other than 0, so the 0 read back from the store at the end shows that
    // resend() wrote it.
    mine->isSend = qint64(-2);
    ASSERT_TRUE(mine->insert());
    ASSERT_TRUE(text("later", kPeer, kMe, 1700000001)->insert());
    FMChatViewModel vm(kPeer, services());
    ASSERT_EQ(quibtest::rowOfId(*vm.history(), "mine"), 0);
    vm.resend(5); // outside the rows
    EXPECT_TRUE(sent.isEmpty());
    // The resent message takes this time. Against "later" at 1700000001 the gap is 4999 seconds,
    // hence the header mark in its new key; with its old time it would have none.
    clock->setNow(1700005000.0);
    vm.resend(0);
    // The id goes out unchanged, so a resend is the same message moved and not a copy beside the
    // old one.
    EXPECT_EQ(sent, QList<QString>{"mine"});
    EXPECT_EQ(quibtest::rowOfId(*vm.history(), "mine"), 1);
    EXPECT_EQ(vm.history()->rowKey(1), "mine#s" + kMe + "#t") << "more than 900 s after the row before";
    EXPECT_EQ(quibtest::fetchedMessage(kPeer, "mine")->isSend.toInt(), 0) << "stored as sending";
}

TEST(ChatRows, WebAddressesInATextBecomeLinksToHttpPagesOnly) {
    struct Case {
        QString text;
        QList<FMTextLink> links;
    };
    const std::vector<Case> cases = {
        {"no link here", {}},
        {"see https://example.org/a?b=1. ok", {{4, 25, "https://example.org/a?b=1"}}},
        {"(www.example.org)", {{1, 15, "http://www.example.org"}}},
        {"two: http://a.io, HTTPS://B.io/x!", {{5, 11, "http://a.io"}, {18, 14, "https://b.io/x"}}},
        // An emoji token right after an address is not part of it.
        {"http://a.io[smile]", {{0, 11, "http://a.io"}}},
        {"javascript:alert(1) ftp://x.org file:///etc/passwd www.", {}},
        {"中文http://例子.cn/路径。后", {{2, 15, "http://xn--fsqu00a.cn/%E8%B7%AF%E5%BE%84"}}},
    };
    for (const Case& c : cases) {
        const QList<FMTextLink> links = FMChatRows::linksOf(c.text);
        // Stops the test on a different count, because the loop below uses one index for both
        // lists.
        ASSERT_EQ(links.size(), c.links.size()) << c.text.toStdString();
        for (int i = 0; i < links.size(); ++i) {
            EXPECT_EQ(links.at(i).start, c.links.at(i).start) << c.text.toStdString();
            EXPECT_EQ(links.at(i).length, c.links.at(i).length) << c.text.toStdString();
            EXPECT_EQ(links.at(i).url, c.links.at(i).url) << c.text.toStdString();
        }
    }
}

// What a text row shows of its words: the emoji table's tokens as pictures
// (exact, case-sensitive; nothing else splits the text), and only its
// http(s) addresses as links, each where it stands.
TEST(ChatRows, ATextShowsItsKnownTokensAsPicturesAndOnlyItsWebAddressesAsLinks) {
    // A table with a single entry, so any other bracketed word counts as unknown and has to stay
    // text.
    const FMEmojiManager emoji({{"smile.png", "smile", QString::fromUtf8("微笑")}}, "/emoji");
    // Turns the rendered runs back into one string with each picture's token in angle brackets, so
    // the place of a picture and the text around it are checked in one comparison.
    const auto shown = [&](const QString& text) {
        QString out;
        const FMAttributedString rendered = emoji.getFaceStringWithString(text);
        for (const FMAttributedRun& run : rendered.runs())
            out += run.attachment ? "<" + run.attachment->token + ">" : run.text;
        return out;
    };
    const struct {
        QString text;
        QString pictures;
    } tokens[] = {
        {"a[smile]b[nope]", "a<[smile]>b[nope]"},
        {"[smile]", "<[smile]>"},
        {"[smile][smile]", "<[smile]><[smile]>"},
        {"[Smile]", "[Smile]"},
        {"hi @bob", "hi @bob"},
        {"a[b@c", "a[b@c"},
        {"x]y[z", "x]y[z"},
        {QString::fromUtf8("\xF0\x9F\x98\x80 [smile]"), QString::fromUtf8("\xF0\x9F\x98\x80 <[smile]>")},
    };
    for (const auto& c : tokens) EXPECT_EQ(shown(c.text), c.pictures) << c.text.toStdString();

    // Pairs of start and length in UTF-16 units. The emoji at the front takes two units and the
    // space one, so the address after it starts at 3 and not at 2.
    const struct {
        QString text;
        QList<QPair<int, int>> links;
    } addresses[] = {
        {"see www.example.com ok", {{4, 15}}},
        {"go to https://a.example.com/x?y=1 now", {{6, 27}}},
        {"www.test.org and www.test.org", {{0, 12}, {17, 12}}},
        {"http://a.com 13800001111 and 66778899", {{0, 12}}}, // numbers stay text
        {"call 13800001111 now", {}},
        {"FTP://files.example.net:21/pub", {}},
        {QString::fromUtf8("\xF0\x9F\x98\x80 http://a.com"), {{3, 12}}},
        {"nothing here", {}},
    };
    for (const auto& c : addresses) {
        // Text rows and replies mark them; a notice line shows its words only.
        for (const int type : {1, 29, 94, 980, 10}) {
            const FMChatRowValue v = FMChatRows::rowValue(message(type, c.text), kMe);
            QList<QPair<int, int>> marked;
            for (const FMTextLink& l : v.links) marked << qMakePair(l.start, l.length);
            const QList<QPair<int, int>> expected = type == 10 ? QList<QPair<int, int>>() : c.links;
            EXPECT_EQ(marked, expected) << type << " " << c.text.toStdString();
        }
    }
}

// The alternative layout paints text and voice rows with its own cells and
// every other row as the chat does.
TEST(ChatRows, TheAlternativeLayoutTakesItsOwnTextAndVoiceCells) {
    using FMChatKinds::Layout;
    const QString wallet = R"({"messageDes":"d","title":"t","value1":"1","coin":"2"})";
    // Text types change from JXTextCell to FMTextCell, and voice goes the other way round, from
    // FMVoiceCell to JXVoiceCell. Replies, type 94, keep their cell although they carry text.
    const struct {
        int type;
        QString chat;
        QString alternative;
    } cases[] = {
        {1, "JXTextCell", "FMTextCell"},     {29, "JXTextCell", "FMTextCell"}, {980, "JXTextCell", "FMTextCell"},
        {3, "FMVoiceCell", "JXVoiceCell"},   {94, "FMReplyCell", "FMReplyCell"},
        {2, "FMImageCell", "FMImageCell"},   {4, "JXBaseChatCell", "JXBaseChatCell"},
        {80, "JXBaseChatCell", "JXBaseChatCell"}, {12345, "JXBaseChatCell", "JXBaseChatCell"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FMChatRows::kindOf(message(c.type), kPeer, Layout::Chat), c.chat) << c.type;
        EXPECT_EQ(FMChatRows::kindOf(message(c.type), kPeer, Layout::Alternative), c.alternative) << c.type;
    }
    // A wallet notice is of type 1 as well, so the wallet rule has to win over the layout's swap
    // of text cells.
    JXMessageObject notice = message(1, wallet);
    notice.setFromUserId("1100");
    EXPECT_EQ(FMChatRows::kindOf(notice, "1100", Layout::Alternative), "FMWalletMsgCell");
}

TEST_F(ChatHistoryRowsTest, RowValuesAreKeptInTheModelAndReadingThemTouchesNeitherStoreNorDisk) {
    // A card naming a stored friend, a group notice, a picture with a local
    // path and a text: the values that read the store and the disk.
    auto friendRecord = std::make_shared<FMUserModel>();
    friendRecord->userId = "30001";
    friendRecord->setUserNickname("Carol");
    ASSERT_TRUE(friendRecord->FDB_write());
    auto card = text("card", kPeer, kMe, 1700000000);
    card->type = qint64(8);
    card->content = "Carol";
    card->objectId = "30001";
    auto notice = text("notice", kPeer, kMe, 1700000010);
    notice->type = qint64(905);
    notice->objectId = "group0000000001";
    auto picture = text("pic", kPeer, kMe, 1700000020);
    picture->type = qint64(2);
    picture->content = "http://127.0.0.1:9/p.jpg";
    picture->setFileName("/nonexistent/p.jpg");
    // Stored before the model is made, so all four values are computed while it reads its rows.
    for (const auto& m : {card, notice, picture, text("t", kPeer, kMe, 1700000030)}) ASSERT_TRUE(m->insert());

    FMChatHistoryModel model(kPeer);
    ASSERT_EQ(model.rowCount(), 4);
    const int computed = model.valuesComputed();
    EXPECT_EQ(computed, 4) << "one value per row, made when the rows were read";
    // The counters run for the whole process and already hold the work of the set-up, so only the
    // difference from these two snapshots counts.
    const auto reads = FMIOCounters::storeReads().load();
    const auto files = FMIOCounters::fileChecks().load();
    // Reads each row three times over, as repeated painting would. A value computed on demand
    // would raise at least one of the three counts.
    for (int pass = 0; pass < 3; ++pass)
        for (int row = 0; row < model.rowCount(); ++row) {
            model.data(model.index(row), FMRowModel::RowValueRole);
            model.data(model.index(row), FMRowModel::RowKindRole);
            model.data(model.index(row), FMRowModel::RowKeyRole);
        }
    EXPECT_EQ(FMIOCounters::storeReads().load(), reads);
    EXPECT_EQ(FMIOCounters::fileChecks().load(), files);
    EXPECT_EQ(model.valuesComputed(), computed);
    EXPECT_EQ(model.data(model.index(0), FMRowModel::RowValueRole).value<FMChatRowValue>().title, "Carol");

    // The header decision is the list's: the shared record is not marked.
    EXPECT_TRUE(model.showsTime(0));
    EXPECT_TRUE(model.data(model.index(0), FMRowModel::RowValueRole).value<FMChatRowValue>().showTime);
    EXPECT_FALSE(model.messageAt(0)->isShowTime);

    // A changed contact the card names: its row is computed again (at each
    // change) and says so only when what it shows changed; the rows that
    // name someone else stay as they were.
    QStringList changed;
    QObject::connect(&model, &FMRowModel::recordChanged, [&](const QString& key) { changed << key; });
    auto hiding = FDBModel::FDB_read<FMUserModel>("30001");
    ASSERT_TRUE(hiding);
    hiding->setUserNickname("Carol B");
    // Five updates for the id the card names compute its row five times, 4 + 5 = 9 in all. The
    // other three rows add nothing to the count.
    for (int i = 0; i < 5; ++i) FMChangeHub::shared().contacts().sendNext(FMContactUpdate{"30001", FMContactUpdate::Changed});
    // Lets waiting events be delivered before the counts are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(model.valuesComputed(), computed + 5) << "the card, once per change";
    EXPECT_TRUE(changed.isEmpty()) << "nothing they show changed: " << changed.join(",").toStdString();
}
