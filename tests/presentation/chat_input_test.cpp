// The chat input without widgets: the split into items, the conversions,
// the limits, the emoji table and grid, and the mention list and picker.
#include "presentation/FMChatInput.h"
#include "presentation/FMEmojiManager.h"
#include "presentation/FMMentionList.h"

#include "foundation/FMChanges.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Info = FMChatTextViewInputInfo;

// Leaves isAll and memberIds at their defaults. The room id is the one the list tests pass to
// setRoom, so a member built here belongs to that same room.
FMMentionUser member(const QString& id, const QString& name) {
    FMMentionUser u;
    u.userId = id;
    u.roomId = "room-0000000001";
    u.name = name;
    return u;
}

// userId holds the group's own id, not a person's. The split takes the ids of such a mention from
// memberIds, so the expected value below is "1 2 3" and "group-jid" does not appear in it.
FMMentionUser everyone(const QStringList& ids) {
    FMMentionUser u;
    u.isAll = true;
    u.userId = "group-jid";
    u.roomId = "room-0000000001";
    u.name = QString::fromUtf8("全体成员");
    u.memberIds = ids;
    return u;
}

// A content built piece by piece: strings are text, the rest objects.
struct Piece {
    QString text;
    std::optional<FMChatTextAttachment> object;
    // Both constructors are implicit on purpose: a braced list such as {"hello ", kFileA, "
    // world"} can then mix strings and attachments. The string is read as UTF-8.
    Piece(const char* t) : text(QString::fromUtf8(t)) {}
    Piece(const FMChatTextAttachment& a) : object(a) {}
};
FMChatInputContent content(std::initializer_list<Piece> pieces) {
    FMChatInputContent c;
    // A piece with an object is appended as that object and its text is ignored; only a piece
    // without one goes in as text.
    for (const Piece& p : pieces) p.object ? c.appendObject(*p.object) : c.appendText(p.text);
    return c;
}
// A completed mention as the input inserts it: "@", marker, name, space.
QList<Piece> mentionPieces(const FMMentionUser& u) {
    return {Piece("@"), Piece(FMChatTextAttachment::mention(u)), Piece((u.name + " ").toUtf8().constData())};
}
// Builds before, "@", marker, name and space, after. The marker takes one position of its own in
// the content but leaves no character in the split text, so "@张三 " is four characters in an item
// and five positions here.
FMChatInputContent withMention(const char* before, const FMMentionUser& u, const char* after) {
    FMChatInputContent c;
    c.appendText(QString::fromUtf8(before));
    c.appendText("@");
    c.appendObject(FMChatTextAttachment::mention(u));
    c.appendText(u.name + " ");
    c.appendText(QString::fromUtf8(after));
    return c;
}

const auto kFileA = FMChatTextAttachment::file("/tmp/a.png");
const auto kFileB = FMChatTextAttachment::file("/tmp/b.txt");
// Unlike the two files, an emoji does not break the text into items: "a", kSmile, "b" comes out as
// the single text item "a[smile]b".
const auto kSmile = FMChatTextAttachment::emoji("[smile]");

} // namespace

// Each case compares the whole item list, so order, kind, text and mention ids must all match.
// Files and stretches of text become separate items, and a mention's id travels with the text item
// that holds it.
TEST(ChatInputSplit, ItemsFollowTheContentInOrder) {
    const FMMentionUser zhang = member("301", QString::fromUtf8("张三"));
    // The id 3012 begins with 301, zhang's id. A duplicate check that searched the joined id
    // string for "301" would find it inside "3012" and lose a member.
    const FMMentionUser li = member("3012", "li");
    struct Case {
        const char* name;
        FMChatInputContent in;
        QList<Info> out;
    } cases[] = {
        {"empty", content({}), {}},
        {"text, file, text", content({"hello ", kFileA, " world"}),
         {Info::text("hello "), Info::file("/tmp/a.png"), Info::text(" world")}},
        {"two files side by side", content({kFileA, kFileB}), {Info::file("/tmp/a.png"), Info::file("/tmp/b.txt")}},
        {"white space is an item", content({"  \n", kFileA}), {Info::text("  \n"), Info::file("/tmp/a.png")}},
        {"emoji as its token", content({"a", kSmile, "b"}), {Info::text("a[smile]b")}},
        {"mention gives its id", withMention("hi ", zhang, "there"),
         {Info::text(QString::fromUtf8("hi @张三 there"), "301")}},
        {"same member twice, one id",
         [&] {
             // The second mention is appended by hand because withMention starts a new content
             // each time. Both markers carry 301, and the id is listed once while the name stays
             // in the text twice.
             auto c = withMention("", zhang, "and ");
             c.appendText("@");
             c.appendObject(FMChatTextAttachment::mention(zhang));
             c.appendText(zhang.name + " ");
             return c;
         }(),
         {Info::text(QString::fromUtf8("@张三 and @张三 "), "301")}},
        {"an id inside another is still added",
         [&] {
             // The longer id has to come first: only when "3012" is already collected can the
             // shorter "301" be mistaken for a repeat. The ids keep the order of the mentions,
             // joined by a space.
             auto c = withMention("", li, "");
             c.appendText("@");
             auto three = member("301", "san");
             c.appendObject(FMChatTextAttachment::mention(three));
             c.appendText("san ");
             return c;
         }(),
         {Info::text("@li @san ", "3012 301")}},
        {"whole group gives every member", withMention("", everyone({"1", "2", "3"}), "go"),
         {Info::text(QString::fromUtf8("@全体成员 go"), "1 2 3")}},
        {"mentions go to their own text item",
         [&] {
             auto c = withMention("", zhang, "");
             c.appendObject(kFileA);
             c.appendText("@");
             c.appendObject(FMChatTextAttachment::mention(li));
             // The name ends the content without its trailing space, yet the expected item is "@li
             // " with one, and the mention still counts as complete.
             c.appendText("li");
             return c;
         }(),
         {Info::text(QString::fromUtf8("@张三 "), "301"), Info::file("/tmp/a.png"), Info::text("@li ", "3012")}},
        {"edited name drops the marker and the id",
         [&] {
             FMChatInputContent c;
             c.appendText("@");
             c.appendObject(FMChatTextAttachment::mention(zhang));
             // The text after the marker no longer starts with the mention's name, so the mention
             // is void: the typed characters stay as plain text and the item carries no id.
             c.appendText(QString::fromUtf8("张x三"));
             return c;
         }(),
         {Info::text(QString::fromUtf8("@张x三"))}},
        {"deleted @ drops the marker",
         [&] {
             FMChatInputContent c;
             c.appendText("x");
             // The character before the marker is "x", not "@". An intact name after the marker is
             // not enough to keep the mention.
             c.appendObject(FMChatTextAttachment::mention(zhang));
             c.appendText(QString::fromUtf8("张三 "));
             return c;
         }(),
         {Info::text(QString::fromUtf8("x张三 "))}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FMChatInput::getChatInputInfos(c.in), c.out) << c.name;
}

// Where each item ends in the content: what a send that stopped part way
// takes out of the input up to.
TEST(ChatInputSplit, EachItemEndsWhereTheNextBegins) {
    const auto file = FMChatTextAttachment::file("/tmp/a.png");
    const FMMentionUser zhang = member("301", QString::fromUtf8("张三"));
    struct Case {
        const char* name;
        FMChatInputContent in;
        // Ends are exclusive positions in the content, where an object counts as one. For "a\nb",
        // file, "cd" they are 3, then 3 + 1 = 4, then 4 + 2 = 6. With a mention the marker counts
        // too: "@", marker and "张三 " make 1 + 1 + 3 = 5.
        QList<qsizetype> ends;
    } cases[] = {
        {"text, file, text", content({"a\nb", file, "cd"}), {3, 4, 6}},
        {"files side by side", content({file, file}), {1, 2}},
        {"a mention before a file", [&] {
             auto c = withMention("", zhang, "");
             c.appendObject(file);
             return c;
         }(), {5, 6}},
        {"nothing", FMChatInputContent(), {}},
    };
    for (const Case& c : cases) {
        // The list starts with a stale 99, so a split that appended without clearing would fail,
        // even in the case with no items at all.
        QList<qsizetype> ends{99};
        const auto items = FMChatInput::getChatInputInfos(c.in, &ends);
        // Compared as vectors: two empty lists' comparison hands a null
        // pointer to memcmp.
        EXPECT_EQ(std::vector<qsizetype>(ends.cbegin(), ends.cend()), std::vector<qsizetype>(c.ends.cbegin(), c.ends.cend()))
            << c.name;
        // Items and ends run in parallel: the end at index i belongs to the item at index i.
        EXPECT_EQ(items.size(), ends.size()) << c.name;
    }
}

// A mention keeps its id whatever is typed or deleted before or after it:
// the split looks where the marker stands now.
TEST(ChatInputSplit, AMentionKeepsItsIdWhileTheTextAroundItIsEdited) {
    const FMMentionUser zhang = member("301", QString::fromUtf8("张三"));
    for (const char* before : {"", "a", "a much longer text typed later "}) {
        for (const char* after : {"", "!", "and more"}) {
            const auto items = FMChatInput::getChatInputInfos(withMention(before, zhang, after));
            // Text on either side joins the mention in one item. The assertion stops the test here
            // if that fails, since items[0] is read next.
            ASSERT_EQ(items.size(), 1);
            EXPECT_EQ(items[0].mentionUserIds, "301") << before << "|" << after;
            EXPECT_EQ(items[0].msgString, QString::fromUtf8(before) + QString::fromUtf8("@张三 ") + after);
        }
    }
}

TEST(ChatInputConversions, PlainStringsAndTokens) {
    const auto c = content({"a", kSmile, "b", kFileA, "c"});
    // The same file becomes one object character in the plain string, but its path as a separate
    // entry in the string list. The emoji is written as its token in both.
    EXPECT_EQ(FMChatInput::getPlainString(c), QString("a[smile]b") + QChar(0xFFFC) + "c");
    EXPECT_EQ(FMChatInput::getChatPlainStrings(c), QStringList({"a[smile]b", "/tmp/a.png", "c"}));

    // The caller decides which tokens exist, and the match is exact. So "[x]" stays text although
    // "[X]" is known, in "[[smile]]" only the inner pair becomes an emoji, and an opening bracket
    // that is never closed stays as typed.
    const auto known = [](QStringView t) { return t == u"[X]" || t == u"[smile]"; };
    struct Case {
        const char* in;
        FMChatInputContent out;
    } cases[] = {
        {"a[X]b[X]", content({"a", FMChatTextAttachment::emoji("[X]"), "b", FMChatTextAttachment::emoji("[X]")})},
        {"[x]", content({"[x]"})},
        {"[[smile]]", content({"[", kSmile, "]"})},
        {"[no [smile", content({"[no [smile"})},
        {"", content({})},
    };
    for (const Case& c : cases) EXPECT_EQ(FMChatInput::contentWithTokens(c.in, known), c.out) << c.in;
    // A pasted object character is not taken for an object.
    EXPECT_EQ(FMChatInput::contentWithTokens(QString("a") + QChar(0xFFFC) + "b", known), content({"ab"}));
}

TEST(ChatInputLimits, TextCutThumbnailsSizesAndKinds) {
    // The limit is 500 UTF-16 units, and a text of exactly that length passes whole.
    const QString a500(500, 'a');
    EXPECT_EQ(FMChatInput::cutText(a500), a500);
    EXPECT_EQ(FMChatInput::cutText(a500 + "b"), a500);
    // A cut inside a surrogate pair keeps the whole character out.
    const QString face = QString::fromUtf8("😀");
    // The face takes two units, so this is 499 + 2 = 501 long. Cutting at 500 would leave half a
    // pair, so the result drops to 499. With 498 letters in front the face ends exactly at 500 and
    // stays.
    const QString split = QString(499, 'a') + face;
    EXPECT_EQ(FMChatInput::cutText(split), QString(499, 'a'));
    EXPECT_EQ(FMChatInput::cutText(QString(498, 'a') + face + "x"), QString(498, 'a') + face);
    EXPECT_EQ(FMChatInput::trimmedText(" \n hi \t\n"), "hi");

    struct Size {
        QSizeF in, out;
    } sizes[] = {{{1000, 500}, {100, 50}}, {{400, 800}, {50, 100}}, {{80, 60}, {80, 60}}, {{100, 100}, {100, 100}},
                 {{0, 0}, {0, 0}}};
    // The longer side is brought down to 100 and the other follows in proportion: 1000 x 500 is
    // scaled by 0.1 to 100 x 50. Smaller sizes are not enlarged, and an empty size stays empty.
    for (const Size& s : sizes) EXPECT_EQ(FMChatInput::thumbnailSize(s.in), s.out) << s.in.width();

    // 209715200 is 200 x 1024 x 1024. The limit itself is still accepted; one more is too large.
    EXPECT_FALSE(FMChatInput::isTooLarge(209715200));
    EXPECT_TRUE(FMChatInput::isTooLarge(209715201));

    struct Kind {
        const char* path;
        int type;
    } kinds[] = {{"/x/a.JPG", 2}, {"/x/a.gif", 2}, {"/x/b.MOV", 6}, {"/x/c.mp4", 6}, {"/x/d.txt", 9}, {"/x/e", 9}};
    // The extension is compared without regard to case. An extension outside the known ones, or
    // none at all, falls back to 9.
    for (const Kind& k : kinds) EXPECT_EQ(FMChatInput::messageTypeOfPath(k.path), k.type) << k.path;
}

TEST(Emoji, TokensRenderInOnePassAndTheGridPlacesPages) {
    // The second field is the name that goes between the brackets. The third entry has an empty
    // one, which must not turn a typed "[]" into an emoji; that is checked further down.
    FMEmojiManager emoji({{"x.png", "X", QString::fromUtf8("叉")}, {"s.png", "smile", QString::fromUtf8("笑")},
                          {"n.png", "", "none"}},
                         "/emoji");
    const FMAttributedString s = emoji.getFaceStringWithString("a[X]b[X]");
    // Text and attachments alternate: "a", [X], "b", [X]. The count is asserted first because the
    // runs are then read by index.
    ASSERT_EQ(s.runs().size(), 4);
    EXPECT_EQ(s.runs()[0].text, "a");
    ASSERT_TRUE(s.runs()[1].attachment);
    EXPECT_EQ(s.runs()[1].attachment->token, "[X]");
    EXPECT_EQ(s.runs()[1].attachment->imagePath, "/emoji/x.png");
    EXPECT_EQ(s.runs()[1].attachment->size, QSizeF(20, 20));
    EXPECT_EQ(s.runs()[1].attachment->baselineOffset, -5);
    EXPECT_EQ(s.runs()[2].text, "b");
    EXPECT_EQ(s.runs()[3].attachment->token, "[X]");
    EXPECT_EQ(emoji.getFaceStringWithString("[x]").string(), "[x]");
    EXPECT_EQ(emoji.getFaceStringWithString("[]").string(), "[]");
    EXPECT_TRUE(emoji.getFaceStringWithString(QString()).isEmpty());

    struct Grid {
        int n, pages;
    } grids[] = {{0, 0}, {24, 1}, {25, 2}, {48, 2}, {49, 3}};
    // A page holds 24 buttons and the count rounds up, so 24 fit on one page and the 25th opens a
    // second. No emoji means no page.
    for (const Grid& g : grids) EXPECT_EQ(FMEmojiGrid::pageCount(g.n), g.pages) << g.n;
    // Frames here measure y from the bottom, so the first row has the largest y. Columns are 47
    // apart, six to a row, rows 50 apart, pages 300 wide. Index 23 is column 5, row 3: x = 16 + 5
    // x 47 = 251, y = 180 - 3 x 50 = 30.
    EXPECT_EQ(FMEmojiGrid::buttonFrame(0), QRect(16, 180, 32, 32));
    EXPECT_EQ(FMEmojiGrid::buttonFrame(24), QRect(316, 180, 32, 32)); // n = 25: the second page's one button
    EXPECT_EQ(FMEmojiGrid::buttonFrame(29), QRect(551, 180, 32, 32)); // the sixth of the second page
    EXPECT_EQ(FMEmojiGrid::buttonFrame(23), QRect(251, 30, 32, 32));
    // The same button measured from the top: with a height of 220, 220 - 180 - 32 = 8.
    EXPECT_EQ(FMEmojiGrid::buttonFrameFromTop(0), QRect(16, 8, 32, 32));
    // The point lies 260 into the second page, inside the sixth button (251 to 283), hence 24 + 5
    // = 29. With 25 emoji that page has one button, so the same point hits nothing and gives -1.
    EXPECT_EQ(FMEmojiGrid::indexAt(QPoint(560, 20), 48), 29);
    EXPECT_EQ(FMEmojiGrid::indexAt(QPoint(560, 20), 25), -1);
    EXPECT_EQ(FMEmojiGrid::indexAt(QPoint(5, 5), 48), -1);
    // The offset snaps to the nearest page of 300, so the change from page 1 to page 2 lies around
    // 450.
    EXPECT_EQ(FMEmojiGrid::snapPage(449), 1);
    EXPECT_EQ(FMEmojiGrid::snapPage(451), 2);
}

namespace {

const QString kMe = "100";
// Two entries are there to be left out of the rows: 100 is the user's own id and 105 has no name.
QList<FMMentionListModel::Member> members() {
    return {{"100", "me"},
            {"101", QString::fromUtf8("张伟")},
            {"102", "Zhao"},
            {"103", "alice"},
            {"104", QString::fromUtf8("李四")},
            {"105", ""}};
}
QStringList names(const FMMentionListModel& m) {
    QStringList out;
    for (const auto& r : m.rows()) out << r.user.name;
    return out;
}

} // namespace

TEST(MentionList, CandidatesFilterSizeAndHighlight) {
    FMMentionListModel list(kMe, [](const QString&) { return members(); });
    list.setRoom("room-0000000001", "group-jid");
    // The whole-group row plus four members: the user and the nameless member are skipped.
    ASSERT_EQ(list.rowCount(), 5);
    const QString all = list.rows()[0].user.name; // "全体成员" in the user's language
    EXPECT_TRUE(list.rows()[0].user.isAll);
    EXPECT_EQ(names(list), QStringList({all, QString::fromUtf8("张伟"), "Zhao", "alice", QString::fromUtf8("李四")}));
    // Mentioning the whole group still covers all six stored members, including the two that get
    // no row of their own.
    EXPECT_EQ(list.rows()[0].user.memberIds, QStringList({"100", "101", "102", "103", "104", "105"}));
    EXPECT_EQ(list.rows()[0].user.userId, "group-jid");

    // The whole-group row survives every keyword. "li" finds "alice" as a substring and 李四 through
    // its pinyin.
    struct Case {
        const char* keyword;
        QStringList shown;
    } cases[] = {
        {"zh", {all, QString::fromUtf8("张伟")}}, // the pinyin of 张
        {"Zh", {all, "Zhao"}},                    // case-sensitive
        {"li", {all, "alice", QString::fromUtf8("李四")}},
        {"nobody", {all}},
    };
    for (const Case& c : cases) {
        list.updateMemberList(c.keyword);
        EXPECT_EQ(names(list), c.shown) << c.keyword;
        // The whole-group row alone is not worth showing: at least one member must match as well.
        EXPECT_EQ(list.isCanShow(), c.shown.size() >= 2) << c.keyword;
        EXPECT_EQ(list.contentHeight(), 35 * int(c.shown.size())) << c.keyword;
    }
    list.updateMemberList(QString());
    EXPECT_EQ(list.contentHeight(), 175);
    // Fifteen per character plus 50. The 5 is the length of "alice", the longest member name, and
    // the whole-group name counts as well because its length depends on the language.
    EXPECT_EQ(list.contentWidth(), 15 * int(qMax<qsizetype>(all.size(), 5)) + 50); // the longest name

    // Up on the first row and Down on the last stay.
    QSignalSpy picked(&list, &FMMentionListModel::didSelectRow);
    list.selectMoveUp();
    EXPECT_EQ(list.selectIndex(), 0);
    // Ten steps over five rows, so the highlight has to stop at index 4 and must not wrap round.
    for (int i = 0; i < 10; ++i) list.selectMoveDown();
    EXPECT_EQ(list.selectIndex(), 4);
    EXPECT_TRUE(list.rows()[4].selected);
    EXPECT_FALSE(list.rows()[0].selected);
    list.selectEnter();
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked[0][0].value<FMMentionUser>().userId, "104");
    list.selectRow(1); // a click on a row that is not highlighted
    EXPECT_EQ(picked[1][0].value<FMMentionUser>().userId, "101");
}

TEST(MentionList, TheWidthFollowsTheLongestNameWhateverTheKeyword) {
    FMMentionListModel list(kMe, [](const QString&) {
        return QList<FMMentionListModel::Member>{{"1", "abcdefghijkl"}, {"2", "bob"}};
    });
    list.setRoom("room-0000000001", "group-jid");
    list.updateMemberList("bob");
    // The 12 characters of the first name give 12 x 15 + 50 = 230, although the keyword has
    // filtered that row out. The list therefore keeps its width while the user types.
    EXPECT_EQ(list.contentWidth(), 230);
    EXPECT_EQ(names(list).size(), 2);
}

TEST(MentionList, MemberChangesOfItsGroupReloadIt) {
    QList<FMMentionListModel::Member> stored = members();
    // The loader captures by reference, so the member added below is visible to the next load but
    // not to rows already built.
    FMMentionListModel list(kMe, [&](const QString&) { return stored; });
    list.setRoom("room-0000000001", "group-jid");
    EXPECT_EQ(list.rowCount(), 5);
    stored << FMMentionListModel::Member{"106", "new"};
    FMChangeHub::postContact("other-group", FMContactUpdate::Members);
    // The stored list has grown already, so a reload caused by the wrong group would show up here
    // as 6.
    EXPECT_EQ(list.rowCount(), 5);
    FMChangeHub::postContact("group-jid", FMContactUpdate::Members);
    EXPECT_EQ(list.rowCount(), 6);
}

TEST(MentionPicker, OpensOnTheAtFiltersAndClosesWhenTheAtGoes) {
    FMMentionListModel list(kMe, [](const QString&) { return members(); });
    list.setRoom("room-0000000001", "group-jid");
    // The picker works on the list through a pointer. The list is declared first and so outlives
    // it.
    FMMentionPopover picker(&list);
    QSignalSpy shown(&picker, &FMMentionPopover::showRequested);
    QSignalSpy closed(&picker, &FMMentionPopover::closeRequested);
    QSignalSpy insert(&picker, &FMMentionPopover::insertMention);

    picker.textDidChange("@", 1);
    EXPECT_TRUE(picker.isShow());
    ASSERT_EQ(shown.size(), 1);
    // The signal carries 0, where the "@" stands, and not the caret position 1.
    EXPECT_EQ(shown[0][0].toLongLong(), 0);
    EXPECT_EQ(list.rowCount(), 5);

    picker.textDidChange("@zh", 3);
    EXPECT_TRUE(picker.isShow());
    EXPECT_EQ(list.rowCount(), 2);
    picker.textDidChange("@zh", 1); // only the caret moved
    EXPECT_TRUE(picker.isShow());
    EXPECT_EQ(list.rowCount(), 2);

    // Only the whole-group row is left, so the picker closes, but the "@" remains in use: going
    // back to "@zh" opens it again.
    picker.textDidChange("@zhq", 4); // nothing but the whole group matches
    EXPECT_FALSE(picker.isShow());
    picker.textDidChange("@zh", 3);
    EXPECT_TRUE(picker.isShow());

    // A pick records the mention and asks for its insertion.
    list.selectMoveDown();
    list.selectEnter();
    ASSERT_EQ(insert.size(), 1);
    EXPECT_EQ(insert[0][0].value<FMMentionUser>().userId, "101");
    EXPECT_FALSE(picker.isShow());
    ASSERT_EQ(picker.mentionArr().size(), 1);
    EXPECT_EQ(picker.mentionArr()[0].startIndex, 1);
    EXPECT_EQ(picker.mentionArr()[0].endIndex, 3);

    // Deleting the "@" closes the list.
    picker.textDidChange("x @", 3);
    EXPECT_TRUE(picker.isShow());
    picker.textDidChange("x ", 2);
    EXPECT_FALSE(picker.isShow());
    // The mention picked earlier is forgotten too, as the text no longer contains it.
    EXPECT_TRUE(picker.mentionArr().isEmpty());
}

TEST(MentionPicker, AOneToOneChatNeverOpensIt) {
    FMMentionListModel list(kMe, [](const QString&) { return members(); });
    // A null room id marks the chat as one-to-one. The members are the same as in the test above,
    // so the room alone keeps the picker shut on an "@" that would otherwise open it.
    list.setRoom(QString(), "peer");
    FMMentionPopover picker(&list);
    QSignalSpy shown(&picker, &FMMentionPopover::showRequested);
    picker.textDidChange("@", 1);
    EXPECT_FALSE(picker.isShow());
    EXPECT_EQ(shown.size(), 0);
}
