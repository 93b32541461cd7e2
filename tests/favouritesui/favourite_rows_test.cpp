// The favourites rows' texts and the item actions' rules, without windows:
// what each kind of row shows, the menu, what a click opens and what a
// forwarded favourite becomes.
#include "presentation/FMFavouriteActions.h"
#include "presentation/FMFavouriteRows.h"
#include "storage/FMCollectModel.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "support/InterfaceLanguage.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "foundation/JXConstant.h"

namespace {

// Checks the pure functions behind the favourites list on records built in memory, with no store,
// server or window. The helpers item and merged build a record as a reply would fill it; the row
// tests pass it to FMFavouriteRows and compare texts, icons and flags, and the action tests pass
// it to FMFavouriteActions for the menu, the opening and the forwarded message. Most tests walk a
// table of cases and print the type or name on a mismatch. Translated words are compared through
// the lookup here, so those checks do not depend on the interface language.
QString L(const QString& key) { return JXConstant::sharedInstance()->LocalizedWithStr(key); }

// The type is set before the dictionary is read and normalise runs last, so the fields derived
// from msg see a complete record. Tests that need other fields, such as a size or a url, set them
// on the returned copy afterwards.
FMCollectModel item(quint64 type, const QString& msg = {}, const QString& fileName = {}) {
    FMCollectModel c;
    c.recordId = "r1";
    c.type = type;
    c.fileName = fileName;
    // As a reply sets it: a plain text is the title too.
    c.updateFromDictionary({{"msg", msg}});
    c.normalise();
    return c;
}

// Wraps the given records as the items of one type 100 record. Each is copied into its own shared
// object, so the caller's records stay as they were.
FMCollectModel merged(const QList<FMCollectModel>& subs) {
    FMCollectModel c = item(100);
    QList<FMCollectModelPtr> list;
    for (const auto& s : subs) {
        auto p = std::make_shared<FMCollectModel>(s);
        // An item inside a merged record carries an emojiId in place of a recordId. The id uses
        // the list's size before the append, so the items become e0, e1 and so on.
        p->recordId.clear();
        p->emojiId = "e" + QString::number(list.size());
        list << p;
    }
    c.setItems(list);
    // item has already normalised the record, but while it had no items; it runs again now that
    // they are in.
    c.normalise();
    return c;
}

} // namespace

TEST(FavouriteRows, EachTypeHasItsRowKind) {
    struct Case { quint64 type; const char* kind; };
    for (const Case& c : {Case{1, "FMCollectImageCell"}, Case{8, "FMCollectImageCell"}, Case{2, "FMCollectVideoCell"},
                          Case{3, "FMCollectFileCell"}, Case{4, "FMCollectVoiceCell"}, Case{5, "FMCollectTextCell"},
                          Case{6, "FMCollectTextCell"}, Case{7, "FMCollectLinkCell"}, Case{100, "FMCollectMutableCell"},
                          Case{0, ""}, Case{9, ""}, Case{42, ""}})
        EXPECT_EQ(FMFavouriteRows::kindOf(c.type), c.kind) << c.type;
}

// These file items have no fileName, so the name is the last part of msg, percent-decoded for a
// web address: report%20final.pdf becomes "report final.pdf". A link shows its raw msg after the
// marker, and an unknown type such as 42 gives an empty text.
TEST(FavouriteRows, SubItemPreviewsUseTheMarkers) {
    struct Case { FMCollectModel sub; QString preview; bool rich; };
    const QList<Case> cases{
        {item(1, "http://h/a.png"), "[图片]", false},
        {item(8, "http://h/a.png"), "[图片]", false},
        {item(2, "http://h/v.mp4"), "[视频]", false},
        {item(3, "http://h/files/2024/report%20final.pdf"), "[文件]report final.pdf", false},
        {item(3, "/home/x/docs/plan.pdf"), "[文件]plan.pdf", false},
        {item(7, "{\"url\":\"http://a\"}"), "[链接]{\"url\":\"http://a\"}", false},
        {item(4, "http://h/v.amr"), "[语音]", false},
        {item(5, "hi [smile]"), "hi [smile]", true},
        {item(6, "plain"), "plain", true},
        {item(42, "x"), "", false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so a previewOf that leaves the flag
        // untouched fails the case.
        bool rich = !c.rich;
        EXPECT_EQ(FMFavouriteRows::previewOf(c.sub, &rich), c.preview) << c.sub.type;
        EXPECT_EQ(rich, c.rich) << c.sub.type;
    }
}

TEST(FavouriteRows, AMergedRecordPreviewsItsFirstTwoItemsOnly) {
    const auto one = FMFavouriteRows::valueOf(merged({item(1, "http://h/a.png")}));
    EXPECT_EQ(one.type, 100u);
    EXPECT_EQ(one.kind, "FMCollectMutableCell");
    // The list stays three long whatever the number of items; unused places hold empty strings.
    EXPECT_EQ(one.previews, (QStringList{"[图片]", "", ""}));
    const auto four = FMFavouriteRows::valueOf(
        merged({item(5, "a"), item(2, "http://h/v.mp4"), item(4, "http://h/x.amr"), item(1, "http://h/p.png")}));
    // The voice and the picture are third and fourth, so neither reaches the previews and the last
    // place stays empty.
    EXPECT_EQ(four.previews, (QStringList{"a", "[视频]", ""}));
    EXPECT_EQ(four.previewIsRich, (QList<bool>{true, false, false}));
}

TEST(FavouriteRows, FileRowsShowNameIconAndSize) {
    struct Case { QString fileName; QString msg; double size; QString title; QString icon; QString second; };
    const QList<Case> cases{
        {"REPORT.PDF", "http://h/x", 2048, "REPORT.PDF", "icon_file_pdf", "2.00KB"},
        {"", "http://h/dl/archive.zip", 512, "archive.zip", "icon_file_zip", "512.00B"},
        {"/cache/collect_ab_song.MP3", "http://h/s", 0, "collect_ab_song.MP3", "icon_file_mp3", "0.00B"},
        // Our cache copy's prefix is not part of the name the user sees.
        {"/cache/collect_0123456789ab_plan.pdf", "http://h/s", 10, "plan.pdf", "icon_file_pdf", "10.00B"},
        {"/cache/collect_0123456789ab__0123456789abcdef01234567.x", "http://h/s", 10, "0123456789abcdef01234567.x",
         "icon_file_other", "10.00B"},
        {"", "", 5.0 * 1024 * 1024, "", "icon_file_other", "5.00MB"},
        {"noext", "http://h/a.doc", 1024.0 * 1024 * 1024 * 1024 * 1024, "noext", "icon_file_word", ""},
    };
    for (const Case& c : cases) {
        FMCollectModel f = item(3, c.msg, c.fileName);
        f.fileSize = c.size;
        const auto v = FMFavouriteRows::valueOf(f);
        EXPECT_EQ(v.kind, "FMCollectFileCell");
        EXPECT_EQ(v.title, c.title) << c.fileName.toStdString();
        EXPECT_EQ(v.icon, c.icon) << c.fileName.toStdString();
        EXPECT_EQ(v.second, c.second) << c.fileName.toStdString();
        // Holds even for the case with neither a name nor an address.
        EXPECT_TRUE(v.hasTransfer);
    }
}

TEST(FavouriteRows, VoiceAndVideoRows) {
    struct Case { double length; QString text; };
    // Fractions are dropped (59.9 gives 59), minutes appear from 60 seconds without zero padding
    // (61 gives 1'1"), and a negative length counts as 0.
    for (const Case& c : {Case{59.9, "59\""}, Case{61, "1'1\""}, Case{0, "0\""}, Case{-3, "0\""}, Case{600, "10'0\""}}) {
        FMCollectModel voice = item(4, "http://h/v.amr");
        voice.fileLength = c.length;
        // A voice row shows the translated word for voice, whatever title the record has.
        voice.title = "ignored";
        const auto v = FMFavouriteRows::valueOf(voice);
        EXPECT_EQ(v.second, c.text) << c.length;
        EXPECT_EQ(v.title, L("语音"));
        EXPECT_EQ(v.icon, "icon_file_voice");
    }
    FMCollectModel video = item(2, "http://h/v.mp4");
    video.collectContent = "holiday clip";
    const auto v = FMFavouriteRows::valueOf(video);
    EXPECT_EQ(v.title, "holiday clip");
    EXPECT_EQ(v.picture, "http://h/v.mp4");
    EXPECT_TRUE(v.hasTransfer);
}

TEST(FavouriteRows, DateSourceLinkAndImageLines) {
    // Noon in local time, about 1.74e9 seconds; the second record holds the same moment as about
    // 1.74e12, and both must give the same day.
    const double seconds = QDateTime(QDate(2025, 3, 7), QTime(12, 0)).toSecsSinceEpoch();
    FMCollectModel a = item(5, "hello");
    a.createTime = seconds;
    FMCollectModel b = item(5, "hello");
    b.createTime = seconds * 1000; // milliseconds read as the same time
    {
        // The expected dates are written in Chinese, so the language is fixed for these two
        // checks.
        quibtest::InterfaceLanguage chinese("zh");
        EXPECT_EQ(FMFavouriteRows::valueOf(a).date, "2025年03月07日");
        EXPECT_EQ(FMFavouriteRows::valueOf(b).date, "2025年03月07日");
    }
    // Without a toUserName the source line is empty, not a label with a gap in it.
    EXPECT_EQ(FMFavouriteRows::valueOf(a).from, "");
    a.toUserName = "Ann";
    EXPECT_EQ(FMFavouriteRows::valueOf(a).from, L("来自:%@").replace("%@", "Ann"));
    EXPECT_EQ(FMFavouriteRows::valueOf(a).title, "hello");

    // A link keeps its fields as JSON text in msg; title and url are read out of it.
    FMCollectModel link = item(7, "{\"img\":\"http://h/i.png\",\"url\":\"http://site/a\",\"title\":\"Read me\"}");
    link.updateFromDictionary({{"msg", link.msg}});
    const auto l = FMFavouriteRows::valueOf(link);
    EXPECT_EQ(l.title, "Read me");
    EXPECT_EQ(l.link, "http://site/a");
    EXPECT_EQ(l.icon, "icon_file_link"); // never the link's own picture

    // The address decides whether a picture animates: .GIF counts in either case, and a query
    // after the extension, as in p.gif?s=1, does not hide it.
    struct Case { quint64 type; QString msg; QString title; bool animates; };
    for (const Case& c : {Case{1, "http://h/x/anim.GIF", "", true}, Case{1, "http://h/x/p.png", "", false},
                          Case{8, "http://h/x/p.gif?s=1", "caption", true}}) {
        FMCollectModel img = item(c.type, c.msg);
        img.title = "caption";
        const auto v = FMFavouriteRows::valueOf(img);
        EXPECT_EQ(v.title, c.title) << c.msg.toStdString(); // type 1 keeps its title line empty
        EXPECT_EQ(v.picture, c.msg);
        EXPECT_EQ(v.animates, c.animates) << c.msg.toStdString();
    }
}

TEST(FavouriteActions, MenusByTypeAndPlace) {
    // In a merged record's window the delete entry drops out, which leaves a merged record with no
    // menu there. Type 8 has none in either place, while an unknown type still gets both entries
    // in the list.
    struct Case { quint64 type; bool inWindow; QStringList entries; };
    for (const Case& c : {Case{8, false, {}}, Case{8, true, {}}, Case{100, false, {"删除"}}, Case{100, true, {}},
                          Case{5, false, {"转发", "删除"}}, Case{3, true, {"转发"}}, Case{42, false, {"转发", "删除"}}}) {
        // A merged record needs at least one item to be realistic, so type 100 is built by merged
        // and not by item.
        const FMCollectModel c0 = c.type == 100 ? merged({item(5, "a")}) : item(c.type, "x");
        EXPECT_EQ(FMFavouriteActions::menuOf(c0, c.inWindow), c.entries) << c.type << c.inWindow;
    }
}

TEST(FavouriteActions, AClickOpensByType) {
    using FMFavouriteActions::Open;
    // The path is empty in each case because no record here has a cached copy. Without one a video
    // opens nothing, whereas a file still opens by its address.
    struct Case { FMCollectModel item; Open what; QString address; QString path; };
    // Both links have type 7 and an address in url; targetType alone separates them, 5 for an
    // article and 4 for a plain link.
    FMCollectModel article = item(7);
    article.targetType = 5;
    article.url = "http://mp/a/1";
    FMCollectModel link = item(7);
    link.targetType = 4;
    link.url = "http://site";
    // A server's file name is no local path: only a copy in the cache counts.
    FMCollectModel file = item(3, "http://h/a.pdf", "/etc/passwd");
    FMCollectModel video = item(2, "http://h/v.mp4", "/etc/passwd");
    const QList<Case> cases{
        {item(1, "http://h/a.png"), Open::ImagePreview, "http://h/a.png", ""},
        {item(8, "http://h/b.png"), Open::ImagePreview, "http://h/b.png", ""},
        {video, Open::Nothing, "", ""},
        {file, Open::File, "http://h/a.pdf", ""},
        {item(4, "http://h/a.amr"), Open::Voice, "http://h/a.amr", ""},
        {item(5, "t"), Open::Nothing, "", ""},
        {item(6, "t"), Open::Nothing, "", ""},
        {article, Open::Article, "http://mp/a/1", ""},
        {link, Open::Link, "http://site", ""},
        {merged({item(5, "a")}), Open::Merged, "", ""},
        {item(42, "x"), Open::Nothing, "", ""},
    };
    for (const Case& c : cases) {
        const auto o = FMFavouriteActions::openingOf(c.item);
        EXPECT_EQ(o.what, c.what) << c.item.type;
        EXPECT_EQ(o.address, c.address) << c.item.type;
        EXPECT_EQ(o.path, c.path) << c.item.type;
    }
}

// Favourite types and message types are numbered differently: picture 1 becomes 2, video 2 becomes
// 6, file 3 becomes 9, voice 4 becomes 3, texts 5 and 6 become 1, and link 7 becomes 82.
TEST(FavouriteActions, ForwardedMessagesByType) {
    FMUserModel friendRow;
    friendRow.userId = "20001";
    friendRow.chatRecordTimeOut = "7";
    friendRow.isOpenSnapchat = true;
    FMUserModel group;
    group.userId = "5f1c0a9e8b7d6c5b4a39"; // a room's id
    group.roomId = "r1";
    group.setUserType(FMUserTypeGroup);
    group.chatRecordTimeOut = "-1";
    const double now = 1700000000;

    // burnable is the isReadDel expected for the friend, who has isOpenSnapchat set: files and
    // links stay at 0 even so.
    struct Case { FMCollectModel item; qint64 type; QString content; bool burnable; };
    FMCollectModel text = item(5, "hello");
    FMCollectModel file = item(3, "http://h/a.pdf", "/cache/dir/collect_0123456789ab_a.pdf");
    file.fileSize = 2048;
    FMCollectModel voice = item(4, "http://h/v.amr");
    voice.collectContent = "v.amr";
    voice.fileLength = 12;
    FMCollectModel link = item(7);
    link.targetId = "art9";
    link.img = "http://h/i.png";
    link.title = "T";
    link.url = "http://site/a";
    const QList<Case> cases{
        {item(1, "http://h/a.png"), 2, "http://h/a.png", true}, {item(2, "http://h/v.mp4"), 6, "http://h/v.mp4", true},
        {file, 9, "http://h/a.pdf", false},                      {voice, 3, "http://h/v.amr", true},
        {text, 1, "hello", true},                                {item(6, "again"), 1, "again", true},
        {link, 82, "", false},
    };
    for (const Case& c : cases) {
        const auto m = FMFavouriteActions::forwardMessage(c.item, friendRow, now);
        // Some types give no message at all, so the pointer is checked before it is read.
        ASSERT_TRUE(m) << c.item.type;
        EXPECT_EQ(m->type.toLongLong(), c.type) << c.item.type;
        // A link's content is JSON, so it is parsed and compared field by field further down.
        if (c.type != 82) {
            EXPECT_EQ(m->content, c.content) << c.item.type;
        }
        EXPECT_EQ(m->isReadDel.toLongLong(), c.burnable ? 1 : 0) << c.item.type;
        // The timeout "7" counts days: 1700000000 + 7 * 86400 = 1700604800.
        EXPECT_DOUBLE_EQ(m->deleteTime(), now + 7 * 86400) << c.item.type;
        EXPECT_EQ(m->toUserId(), "20001");
        EXPECT_FALSE(m->getIsGroup());
        EXPECT_EQ(m->isSend.toLongLong(), 0);
        const auto g = FMFavouriteActions::forwardMessage(c.item, group, now);
        EXPECT_DOUBLE_EQ(g->deleteTime(), 0) << c.item.type; // "-1": never expires
        EXPECT_TRUE(g->getIsGroup());
        EXPECT_EQ(g->isReadDel.toLongLong(), 0);
        // The same favourite at the same time still gets a new id per call, which keeps the
        // messages of two chats apart.
        EXPECT_NE(g->messageId, m->messageId);
    }
    const auto f = FMFavouriteActions::forwardMessage(file, friendRow, now);
    EXPECT_EQ(f->fileName(), "a.pdf"); // the name, not our copy's path
    EXPECT_EQ(f->fileSize.toDouble(), 2048);
    const auto v = FMFavouriteActions::forwardMessage(voice, friendRow, now);
    // A voice message takes its file name from collectContent, since this record has no fileName.
    EXPECT_EQ(v->fileName(), "v.amr");
    EXPECT_EQ(v->timeLen.toDouble(), 12);
    const auto video = FMFavouriteActions::forwardMessage(item(2, "http://h/v.mp4"), friendRow, now);
    // With no size passed in, a video message falls back to 160 by 220; the picture below carries
    // the size it was given.
    EXPECT_EQ(video->location_x.toLongLong(), 160);
    EXPECT_EQ(video->location_y.toLongLong(), 220);
    const auto image = FMFavouriteActions::forwardMessage(item(1, "http://h/a.png"), friendRow, now, QSize(30, 40));
    EXPECT_EQ(image->location_x.toLongLong(), 30);
    EXPECT_EQ(image->location_y.toLongLong(), 40);
    const auto l = FMFavouriteActions::forwardMessage(link, friendRow, now);
    const QJsonObject o = QJsonDocument::fromJson(l->content.toUtf8()).object();
    EXPECT_EQ(o.value("id").toString(), "art9");
    EXPECT_EQ(o.value("img").toString(), "http://h/i.png");
    EXPECT_EQ(o.value("title").toString(), "T");
    EXPECT_EQ(o.value("url").toString(), "http://site/a");
    // The one picture address goes out twice, as img and as the first entry of coverUrlList.
    EXPECT_EQ(o.value("coverUrlList").toArray().first().toString(), "http://h/i.png");
    // Merged records and type 8 cannot be forwarded: the result is null, which a caller must
    // expect.
    EXPECT_FALSE(FMFavouriteActions::forwardMessage(merged({item(5, "a")}), friendRow, now));
    EXPECT_FALSE(FMFavouriteActions::forwardMessage(item(8, "http://h/a.png"), friendRow, now));
}
