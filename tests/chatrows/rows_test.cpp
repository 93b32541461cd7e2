// The card, link, invitation, key-request, notice and call rows: what they
// show, their menus and heights, on the application's composition.
#include "ChatRowsFixture.h"

#include "storage/FMStoreWrites.h"

#include "contacts/FMNickManager.h"
#include "foundation/JXConstant.h"
#include "presentation/FMChatKinds.h"
#include "ui/altlayout/FMChatBaseCell.h"
#include "ui/chat/FMLinkCell.h"
#include "ui/chat/FMNoticeCell.h"
#include "ui/chat/JXAVCallCell.h"
#include "ui/chat/JXCardCell.h"
#include "ui/kit/FMRowKind.h"
#include "support/HistoryRow.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>

using namespace chatrows;

namespace {

// Expected texts go through the same lookup by key as the interface instead of being written out,
// so a comparison holds in whichever language is set. Some keys are Chinese text, hence the
// conversion from UTF-8.
QString L(const char* key) { return JXConstant::sharedInstance()->LocalizedWithStr(QString::fromUtf8(key)); }

// Compact form puts the object on one line without padding, ready to be stored as a message's
// content.
QString json(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// Measures stored messages through the open chat's own model and row delegate, so the tests below
// compare what a row holds and how large it is without reading pixels.
class ChatRows : public ChatRowsFixture {
protected:
    // Row value, kind and height of a stored message as the open chat shows it.
    struct Shown {
        FMChatRowValue value;
        QString kind;
        // Full row height at a width of 600: the space above the bubble, the bubble itself and the
        // space below it.
        int height = 0;
        int bubbleTop = 0; // from the row's top
        QSize bubble;
    };
    // Finds the row by message id, reads its value and kind name from the history model, then asks
    // the delegate's kind of that name to measure it at a fixed width of 600. The real window size
    // therefore has no influence on the numbers. A missing row or kind records a failure and
    // returns early with what was filled so far, so the calling test goes on with a height of 0
    // and an empty bubble instead of crashing.
    Shown shown(JXChatViewController* chat, const QString& id) {
        FMChatHistoryModel* history = chat->viewModel()->history();
        // Looked up again on each call, because a row number belongs to the model's present
        // contents while the id stays with the message. A negative row means the id is not in the
        // history.
        const int row = quibtest::rowOfId(*history, id);
        EXPECT_GE(row, 0) << id;
        Shown s;
        if (row < 0) return s;
        const QModelIndex index = history->index(row);
        s.value = valueAt(history, row);
        s.kind = history->data(index, FMRowModel::RowKindRole).toString();
        // The cast gives null both for a name the delegate does not know and for a kind that is
        // not a chat cell; either way there is nothing to measure.
        auto* kind = dynamic_cast<JXBaseChatCell*>(chat->tableView()->rowDelegate()->kindNamed(s.kind));
        EXPECT_TRUE(kind) << s.kind;
        if (!kind) return s;
        // The height has to come first: the layout below is given a rectangle of exactly this
        // height, and the bubble's position is read from that layout.
        s.height = kind->heightForWidth(index, 600);
        const QRect content(0, 0, 600, s.height);
        const QRect bubble = kind->layout(s.value, content).bubble;
        s.bubbleTop = bubble.top();
        s.bubble = bubble.size();
        return s;
    }
};

// Six cards are stored before the chat opens, then checked for text, picture id, caption, size and
// menu. Both hiding records must also be written first, since the titles expected for those two
// cards depend on them.
TEST_F(ChatRows, CardsShowNameAvatarAndCaptionAndAStarForSomeoneWhoHides) {
    auto bob = storeFriend(peer, "bob");
    // A friend who hides from others, and the own account's record hiding too.
    const QString hidden = uniqueUserId();
    auto h = std::make_shared<FMUserModel>();
    h->userId = hidden;
    h->setUserNickname("hidden one");
    h->setHiding(1);
    ASSERT_TRUE(h->FDB_write());
    auto self = std::make_shared<FMUserModel>();
    self->userId = me;
    self->setUserNickname("me myself");
    self->setHiding(1);
    ASSERT_TRUE(self->FDB_write());

    // The messages lie one second apart, close enough that the later ones get no time header of
    // their own.
    const double t = 1699999000.0;
    // The first two cards differ in nothing but their time. Whatever differs between their
    // measured rows is therefore the time header of the first.
    const auto first = store({.type = 8, .content = "Ann", .mine = true, .objectId = "u-ann", .time = t});
    const auto mine = store({.type = 8, .content = "Ann", .mine = true, .objectId = "u-ann", .time = t + 1});
    // The content carries the readable name, yet the row must show "*" and an empty picture id:
    // the stored hiding flag of the user named by objectId outweighs what the message says.
    const auto star = store({.type = 8, .content = "hidden one", .objectId = hidden, .time = t + 2});
    // The own record hides as well, but the own account is exempt: name and picture id stay
    // visible to their owner.
    const auto own = store({.type = 8, .content = "me myself", .objectId = me, .time = t + 3});
    // Type 11 takes its title from "name" and its picture id from "serviceUserId" inside the JSON
    // content, not from objectId.
    const auto account = store({.type = 11, .content = json({{"name", "A"}, {"serviceUserId", "u1"}}), .time = t + 4});
    // Content that does not parse leaves title and picture id empty. The row still exists as a
    // card with its caption and normal size.
    const auto broken = store({.type = 11, .content = "not json", .time = t + 5});
    JXChatViewController* chat = open(bob);

    struct Case {
        QString id;
        QString title, imageId, caption;
    } cases[] = {
        {mine->messageId, "Ann", "u-ann", L("JX_BusinessCard")},
        {star->messageId, "*", "", L("JX_BusinessCard")},
        {own->messageId, "me myself", me, L("JX_BusinessCard")},
        {account->messageId, "A", "u1", L("创作号名片")},
        {broken->messageId, "", "", L("创作号名片")},
    };
    // The bubble is 250 by 100 for each of these cards, the starred and the unreadable one
    // included: its size does not follow the content.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const Shown s = shown(chat, c.id);
        EXPECT_EQ(s.kind, "JXCardCell");
        EXPECT_EQ(s.value.title, c.title);
        EXPECT_EQ(s.value.imageId, c.imageId);
        EXPECT_EQ(s.value.caption, c.caption);
        EXPECT_EQ(s.bubble, QSize(250, 100));
    }
    // Own card without a header: bubble top 10, row 140; the first row has its header.
    const Shown plain = shown(chat, mine->messageId);
    // Without a header the row is 10 above the bubble, 100 of bubble and 30 below it, which makes
    // 140.
    EXPECT_FALSE(plain.value.showTime);
    EXPECT_EQ(plain.bubbleTop, 10);
    EXPECT_EQ(plain.height, 140);
    const Shown headed = shown(chat, first->messageId);
    // The header adds 40 above the bubble and changes nothing else: the top goes from 10 to 50 and
    // the row from 140 to 180.
    EXPECT_TRUE(headed.value.showTime);
    EXPECT_EQ(headed.bubbleTop, 50);
    EXPECT_EQ(headed.height, 180);
    // Forward, reply, multi-select, delete; withdraw on own cards only; never copy or collect.
    FMChatHistoryModel* history = chat->viewModel()->history();
    using namespace FMChatRows;
    // List equality compares the order too, so these expectations also fix the sequence of the
    // menu entries.
    EXPECT_EQ(chat->viewModel()->menuActions(quibtest::rowOfId(*history, mine->messageId)),
              (QList<int>{Forward, Reply, MultiSelect, Delete, Withdraw}));
    EXPECT_EQ(chat->viewModel()->menuActions(quibtest::rowOfId(*history, star->messageId)),
              (QList<int>{Forward, Reply, MultiSelect, Delete}));
    // Painting every row works offscreen.
    EXPECT_FALSE(chat->tableView()->viewport()->grab().isNull());
}

// The same measurements in a group, where rows of others start 15 lower than the own one-to-one
// card: 25 instead of 10 without a header, 65 instead of 50 with one.
TEST_F(ChatRows, GroupRowsSitLowerAndCountTheirHeightsByKind) {
    // A group has two ids: messages and the chat refer to it by jid, while its room is kept under
    // roomId.
    const QString jid = newId(), roomId = newId();
    auto group = storeRoom(jid, roomId, "team", {me, peer});
    const double t = 1699999000.0;
    // Leaves the sender's side at its default, so these rows count as received, and files the
    // message under the group instead of a one-to-one chat.
    auto base = [&](int type, const QString& content, double at, const QString& objectId = {},
                    const QString& fileName = {}) {
        return store({.type = type, .content = content, .conversation = jid, .group = true, .objectId = objectId,
                      .fileName = fileName, .time = at});
    };
    const auto card = base(8, "Ann", t, "u-ann");   // first: with a header
    const auto link = base(82, R"({"title":"T"})", t + 1);
    // One second after the link, so this call record shows no time header.
    const auto call = base(104, "语音通话 00:12", t + 2);
    // Almost 2000 seconds after the previous message, a gap long enough for a second time header.
    // The content is empty on purpose: the text checked further down must come from storing the
    // message.
    const auto callHeaded = base(144, "", t + 2000);
    JXChatViewController* chat = open(group);

    // For the card, 65 above, 100 of bubble and 30 below make 195. The two call records differ by
    // exactly the header's 40, in height (55 and 95) as well as in bubble top (25 and 65).
    struct Case {
        QString id;
        const char* kind;
        int height;
        int bubbleTop;
    } cases[] = {
        {card->messageId, "JXCardCell", 195, 65},
        {link->messageId, "FMLinkCell", 155, 25},
        {call->messageId, "JXAVCallCell", 55, 25},
        {callHeaded->messageId, "JXAVCallCell", 95, 65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const Shown s = shown(chat, c.id);
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(s.height, c.height);
        EXPECT_EQ(s.bubbleTop, c.bubbleTop);
    }
    // The call bubble is its (stored) text's width + 45 by its height + 20.
    for (const auto& m : {call, callHeaded}) {
        // The size is computed from the text found in the row, not from the content passed to
        // store, because the second record was stored with none.
        const Shown s = shown(chat, m->messageId);
        EXPECT_FALSE(s.value.text.isEmpty()) << "the store keeps a display line";
        EXPECT_EQ(s.bubble, QSize(JXAVCallCell::textSize(s.value.text).width() + 45,
                                  JXAVCallCell::textSize(s.value.text).height() + 20));
    }
    // A default value has no text, which leaves just the fixed parts: 0 + 45 wide and 0 + 20 high.
    EXPECT_EQ(JXAVCallCell::bubbleSize(FMChatRowValue{}), QSize(45, 20)) << "no text measures 0 x 0";
}

// Stores 13 rows in one chat: five links, one link that is not JSON and seven call records. That
// stays under the 20 rows a chat opens with, so each of them can be found without loading an older
// page.
TEST_F(ChatRows, LinksTakeTheirTitleAndFirstCoverAndCallsTheirIconBySide) {
    auto bob = storeFriend(peer, "bob");
    const double t = 1699999000.0;
    // The cases walk down the choice of cover: the first entry of coverUrlList wins over img; an
    // empty list falls back to img; neither gives an empty cover. A title that is a number, 5,
    // counts as no title, and a space in the address becomes %20.
    struct LinkCase {
        QJsonObject content;
        QString title, cover;
    } links[] = {
        {{{"title", "T"}, {"coverUrlList", QJsonArray{"https://a.example/1.png", "https://b.example/2.png"}},
          {"img", "https://c.example/3.png"}},
         "T", "https://a.example/1.png"},
        {{{"title", 5}, {"coverUrlList", QJsonArray{}}, {"img", "https://c.example/3.png"}}, "", "https://c.example/3.png"},
        {{{"title", "spaces"}, {"img", "https://c.example/a b.png"}}, "spaces", "https://c.example/a%20b.png"},
        {{{"title", "none"}}, "none", ""},
        {{}, "", ""},
    };
    // Filled in the order of the links array, so that an index into one is valid for the other in
    // the loop below.
    QStringList ids;
    // Raised by one with each stored message, which gives all of them distinct times in the order
    // they are stored.
    double at = t;
    for (const LinkCase& c : links) ids << store({.type = 82, .content = json(c.content), .time = at++})->messageId;
    // Text that is no JSON object still makes a link row, with an empty title.
    const auto notJson = store({.type = 82, .content = "plain", .time = at++});
    // The type picks the picture (103 and 104 voice, 113 and 114 video, 143 and 144 screen
    // sharing) and the side picks the variant: own records take the name ending in "_highlight".
    struct CallCase {
        int type;
        bool mine;
        const char* icon;
    } calls[] = {
        {104, true, "end_of_voice_call_icon_highlight"}, {104, false, "end_of_voice_call_icon"},
        {103, false, "end_of_voice_call_icon"},          {113, false, "video_call_closed_icon"},
        {114, true, "video_call_closed_icon_highlight"}, {143, false, "screenshare_call_closed_icon"},
        {144, true, "screenshare_call_closed_icon_highlight"},
    };
    // The meeting invitations are not stored as rows; their icons follow the same rule.
    EXPECT_EQ(FMChatRows::callIcon(120, true), "end_of_voice_call_icon_highlight");
    EXPECT_EQ(FMChatRows::callIcon(115, false), "video_call_closed_icon");
    EXPECT_EQ(FMChatRows::callIcon(145, true), "screenshare_call_closed_icon_highlight");
    QStringList callIds;
    // The content is the same throughout, so differences between these rows come from type and
    // side alone. The ids again run parallel to the calls array.
    for (const CallCase& c : calls) callIds << store({.type = c.type, .content = "通话", .mine = c.mine, .time = at++})->messageId;
    JXChatViewController* chat = open(bob);

    // The array's size is cast to int to match the loop counter, which also serves as the trace
    // number in a failure message.
    for (int i = 0; i < int(std::size(links)); ++i) {
        SCOPED_TRACE(i);
        const Shown s = shown(chat, ids[i]);
        EXPECT_EQ(s.kind, "FMLinkCell");
        EXPECT_EQ(s.value.title, links[i].title);
        EXPECT_EQ(s.value.imageUrl, links[i].cover);
        EXPECT_EQ(s.value.caption, L("链接"));
    }
    EXPECT_EQ(shown(chat, notJson->messageId).value.title, "");
    for (int i = 0; i < int(std::size(calls)); ++i) {
        SCOPED_TRACE(calls[i].type);
        const Shown s = shown(chat, callIds[i]);
        EXPECT_EQ(s.value.icon, calls[i].icon);
        EXPECT_FALSE(s.value.text.isEmpty());
        // No menu on call records; links offer collect but never copy.
        EXPECT_TRUE(chat->viewModel()->menuActions(quibtest::rowOfId(*chat->viewModel()->history(), callIds[i])).isEmpty());
    }
    using namespace FMChatRows;
    // Compared with a received card, a received link gains Collect between Forward and Reply.
    // Withdraw is missing because the message is not the user's own.
    EXPECT_EQ(chat->viewModel()->menuActions(quibtest::rowOfId(*chat->viewModel()->history(), ids[0])),
              (QList<int>{Forward, Collect, Reply, MultiSelect, Delete}));
    // Own call records put the text first, others' the icon.
    const Shown own = shown(chat, callIds[0]);
    // One rectangle, taken from the own record and placed at the origin, serves for both sides.
    // What is compared is the order of text and icon inside it, not their place in the window.
    const QRect bubble(0, 0, own.bubble.width(), own.bubble.height());
    EXPECT_LT(JXAVCallCell::textRect(own.value, bubble).left(), JXAVCallCell::iconRect(own.value, bubble).left());
    const Shown theirs = shown(chat, callIds[1]);
    EXPECT_GT(JXAVCallCell::textRect(theirs.value, bubble).left(), JXAVCallCell::iconRect(theirs.value, bubble).left());
    EXPECT_FALSE(chat->tableView()->viewport()->grab().isNull());
}

// Works in two steps: rows are first read against the group as stored, then the group's record is
// rewritten under the open chat and the same notice row is read again. The order matters, because
// later checks build on the notice list left by earlier ones.
TEST_F(ChatRows, InvitationsNameTheInviterInTheGroupAndNoticesFollowTheStoredList) {
    auto bob = storeFriend(peer, "bob");
    const QString jid = newId(), roomId = newId();
    // The inviter's name in that group ("bob in team") wins over the sent name.
    auto group = storeRoom(jid, roomId, "team", {me, peer});
    // Gives the inviter a name that exists just in this room. Member names are written under
    // roomId, while the group's own record is read by jid below.
    ASSERT_TRUE(FDBServer::writeGroupMemberList(
        roomId, QVariantList{QVariantMap{{"userId", peer}, {"nickname", "bob in team"}, {"role", 3}}}));
    // This object is kept to the end of the test: its notices and status are changed and written
    // back several times.
    auto stored = FDBModel::FDB_read<FMUserModel>(jid);
    ASSERT_TRUE(stored);
    // The list names n-kept and nothing else, so a notice message that points to n-gone counts as
    // deleted.
    stored->notices = QVariantList{QVariantMap{{"id", "n-kept"}, {"text", "kept"}, {"roomId", roomId}}};
    ASSERT_TRUE(stored->FDB_write());

    const double t = 1699999000.0;
    const auto inGroup = store({.type = 45, .content = "team", .objectId = jid, .fromName = "sent name", .time = t});
    // "short" has 5 characters, under the 13 needed to pass for a group id, so the inviter's name
    // is looked up without a group.
    const auto noGroup = store({.type = 45, .content = "x", .objectId = "short", .fromName = "sent name", .time = t + 1});
    const auto key = store({.type = 804, .content = "sig", .objectId = jid, .time = t + 2});
    // In a notice message objectId names the group and fileName holds the notice's id. That id
    // decides whether it is still listed; the content is just the text shown.
    const auto kept = store({.type = 905, .content = "kept", .objectId = jid, .fileName = "n-kept", .time = t + 3});
    const auto gone = store({.type = 905, .content = "gone", .objectId = jid, .fileName = "n-gone", .time = t + 4});
    // No record exists for this new group id, so there is no list to compare with. Its notice must
    // not be reported as deleted.
    const auto unknown = store({.type = 905, .content = "elsewhere", .objectId = newId(), .fileName = "n", .time = t + 5});
    JXChatViewController* chat = open(bob);

    // The inviter as named in the group (objectId of 13 or more characters), or
    // without a group; the sent name when nobody has one.
    const QString invites = L("JX_InviteYouToJoinGroupChat");
    // Builds the expected name from the same nickname lookup. Both no result and an empty name
    // fall back to the name sent with the message.
    const auto name = [&](const std::optional<QString>& room) {
        const std::optional<QString> n = FMNickManager::getShowNickName(peer, room);
        return n && !n->isEmpty() ? *n : QString("sent name");
    };
    // The title is put together from three parts: inviter, the localized phrase and the group name
    // that the message carries as content.
    EXPECT_EQ(shown(chat, inGroup->messageId).value.title, name(jid) + invites + "team");
    EXPECT_EQ(shown(chat, inGroup->messageId).value.caption, L("群聊邀请"));
    EXPECT_EQ(shown(chat, noGroup->messageId).value.title, name(std::nullopt) + invites + "x");
    // Built in memory and never stored, with a sender nobody has a name for and no sent name
    // either. The title then begins directly with the phrase.
    JXMessageObject nameless;
    nameless.type = qint64(45);
    nameless.setFromUserId(uniqueUserId());
    nameless.setToUserId(me);
    nameless.content = "y";
    nameless.objectId = "short";
    EXPECT_EQ(FMChatRows::rowValue(nameless, me).title, invites + "y");
    const Shown k = shown(chat, key->messageId);
    EXPECT_EQ(k.kind, "FMGroupChatKeyCell");
    EXPECT_EQ(k.value.title, L("我目前无法正常群聊，向您请求密钥，开启群聊"));
    EXPECT_EQ(k.value.caption, L("发送秘钥"));
    // A key request has no menu entries at all; what it offers is the caption checked above.
    EXPECT_TRUE(chat->viewModel()->menuActions(quibtest::rowOfId(*chat->viewModel()->history(), key->messageId)).isEmpty());

    // An inactive row is one whose notice is known to be gone. The caption and this flag have to
    // change together.
    struct NoticeCase {
        QString id;
        QString link;
        bool inactive;
    } notices[] = {
        {kept->messageId, L("查看"), false},
        {gone->messageId, L("公告已删除"), true},
        {unknown->messageId, L("查看"), false}, // a group not stored
    };
    for (const NoticeCase& c : notices) {
        const Shown s = shown(chat, c.id);
        EXPECT_EQ(s.kind, "FMNoticeCell");
        EXPECT_EQ(s.value.caption, c.link);
        EXPECT_EQ(s.value.inactive, c.inactive);
    }
    // A one-line notice: bubble 270 by its line + 73; row that + 10 + 20 (received one-to-one, no header).
    const Shown s = shown(chat, kept->messageId);
    EXPECT_EQ(s.bubble, QSize(270, FMNoticeCell::textHeight("kept") + 73));
    // Adds up as 10 above the bubble, the text's height plus 73 for the bubble, and 20 below.
    EXPECT_EQ(s.height, FMNoticeCell::textHeight("kept") + 73 + 10 + 20);
    // 300 wide characters cannot fit on one line of the bubble, so the measured height has to grow
    // with the wrapped lines.
    EXPECT_GT(FMNoticeCell::textHeight(QString(300, QChar(u'字'))), 2 * FMNoticeCell::textHeight("kept"));

    // The group drops the notice: the same row now shows it deleted and ignores clicks.
    stored->notices = QVariantList{QVariantMap{{"id", "n-other"}, {"text", "other"}, {"roomId", roomId}}};
    // The new list is not empty but lacks n-kept. The next check follows without running the event
    // loop, so the row's value has to reflect the stored record as soon as it is written.
    ASSERT_TRUE(FMStoreWrites::writeContact(stored));
    EXPECT_EQ(shown(chat, kept->messageId).value.caption, L("公告已删除"));
    // The click itself must land on the row. Events are then processed before the check, so a
    // window that opened late would be noticed too.
    EXPECT_TRUE(click(chat, kept->messageId));
    spin();
    EXPECT_FALSE(chat->groupNoticeWindow());

    // Out of the group (left, removed, dissolved), its stored list is not the
    // service's: the same row claims no deletion, and does again once she is
    // a member.
    const struct {
        // The notice list still lacks n-kept through all three turns; the status alone changes.
        // Member comes last to show that "deleted" returns once the list counts again.
        int status;
        bool listed;
    } statuses[] = {{FMGroupStatusNotMember, true}, {FMGroupStatusDissolved, true}, {FMGroupStatusMember, false}};
    for (const auto& c : statuses) {
        stored->groupStatus = c.status;
        ASSERT_TRUE(FMStoreWrites::writeContact(stored));
        const Shown s = shown(chat, kept->messageId);
        const QString link = c.listed ? L("查看") : L("公告已删除");
        // Compared as standard strings so that a failure prints readable text.
        EXPECT_EQ(s.value.caption.toStdString(), link.toStdString()) << c.status;
        EXPECT_EQ(s.value.inactive, !c.listed) << c.status;
    }
    EXPECT_FALSE(chat->tableView()->viewport()->grab().isNull());
}

} // namespace

namespace {

// A card, a link, an invitation and call records as the user sees them
// (saved as pictures when QUIB_SCREENSHOT_DIR is set).
TEST_F(ChatRows, ACardALinkAnInvitationAndCallRecordsAsTheUserSeesThem) {
    // Mixes received and own messages of four kinds ten seconds apart, so that one window shows
    // both sides.
    auto bob = storeFriend(peer, "bob");
    const double t = 1699990000.0;
    store({.type = 8, .content = "Ann Example", .objectId = "10000123", .time = t});
    store({.type = 82,
           .content = R"({"title":"Weekend hiking routes around the lake, with maps and tips","url":"https://example.org/hike"})",
           .mine = true, .time = t + 10});
    store({.type = 45, .content = "weekend hikers", .objectId = newId(), .fromName = "bob", .time = t + 20});
    store({.type = 104, .content = "语音通话 01:32", .time = t + 30});
    store({.type = 114, .content = "视频通话 00:45", .mine = true, .time = t + 40});
    window->resize(700, 760);
    JXChatViewController* chat = open(bob, QSize(700, 760));
    clock->advance(0.6);
    spin();
    // Checked whether or not a picture is wanted; without the directory variable the test ends
    // right after this.
    ASSERT_EQ(chat->viewModel()->history()->rowCount(), 5);
    const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    spin();
    // The result of saving is checked as well, so a directory that cannot be written to fails the
    // test instead of silently leaving no picture.
    EXPECT_TRUE(window->grab().save(QDir(dir).filePath("chat-rows.png")));
}

} // namespace

// Every cell the kind table names, in either layout, is a registered kind:
// a row never falls back to nothing because a name was mistyped.
TEST(ChatKinds, EveryCellTheTableNamesIsRegisteredUnderThatName) {
    // This test has no fixture and opens no chat, so it registers both families of cells itself.
    // Without these two calls the lookups below would depend on what ran earlier in the process.
    JXBaseChatCell::registerKinds();
    FMChatBaseCells::registerKinds();
    for (const FMChatKinds::Layout layout : {FMChatKinds::Layout::Chat, FMChatKinds::Layout::Alternative}) {
        const QStringList& cells = FMChatKinds::cells(layout);
        // Guards the loop below: an empty or badly shortened table would otherwise pass without
        // checking anything.
        EXPECT_GT(cells.size(), 15);
        for (const QString& cell : cells) {
            EXPECT_TRUE(FMRowKinds::contains(cell)) << cell.toStdString();
            // Being registered is not enough; the name must also produce a cell when one is asked
            // for.
            EXPECT_NE(FMRowKinds::make(cell), nullptr) << cell.toStdString();
        }
    }
    // The cells chosen from the message: the three article forms and the
    // login reminder.
    for (const QString& cell : {"FMTextImageSingleCell", "FMTextImageMultipleCell", "FMTextVideoCell",
                                "FMLoginMsgCell", "FMWalletMsgCell"})
        EXPECT_TRUE(FMRowKinds::contains(cell)) << cell.toStdString();
}
