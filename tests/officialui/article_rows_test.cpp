// The article cards of a creator account's conversation: which card a
// summary gets, the cards' heights and parts, and clicks in the margins
// around a card, on rows of messages the account sent through the IM server.
#include "officialui/OfficialUiFixture.h"

#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMOfficialUiArticles.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMListView.h"
#include "ui/official/FMOfficialArticleCells.h"
#include "support/HistoryRow.h"

#include <QJsonDocument>
#include <QTest>

using namespace officialuitest;
using FMOfficialUiArticles::Layout;

namespace {

// Three tests follow an article summary from its JSON to the screen. The first checks how cardOf
// turns a summary into a layout and its covers, the second how each cell class measures and places
// its parts, and the third sends real messages and finds both results in a list view. Title
// heights depend on the font, so expected sizes are built from titleHeight plus fixed distances.
// The cell kinds are registered before cells or rows are used.
QString json(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// Long enough to wrap in the card's title width, which the height test checks before relying on
// it.
const QString kLongTitle =
    "A long title that runs over more than one line of the card, so its measured height grows with it and the row with it";

} // namespace

// No application or server is needed: both functions are called directly on text.
TEST(ArticleCards, TheSummaryDecidesTheCard) {
    struct Case { QString content; Layout layout; QStringList covers; };
    const QJsonArray three{"http://h/1.png", "http://h/2.png", "http://h/3.png"};
    // Type 1 is a video whether its picture is a list or a single string, and "1" as text counts
    // as 1. With type 0 or none, a list gives Multi even with one entry, and a string or no
    // picture at all gives Single. A picture that is null or a number, another type, or content
    // that is no JSON object gives None.
    const QList<Case> cases{
        {json({{"articleType", 1}, {"img", three}, {"title", "v"}}), Layout::Video, {"http://h/1.png", "http://h/2.png", "http://h/3.png"}},
        {json({{"articleType", 1}, {"img", "http://h/v.png"}}), Layout::Video, {"http://h/v.png"}},
        {json({{"articleType", 0}, {"img", three}}), Layout::Multi, {"http://h/1.png", "http://h/2.png", "http://h/3.png"}},
        {json({{"img", QJsonArray{"http://h/only.png"}}}), Layout::Multi, {"http://h/only.png"}},
        {json({{"articleType", 0}, {"img", "http://h/s.png"}}), Layout::Single, {"http://h/s.png"}},
        {json({{"title", "no type, no picture"}}), Layout::Single, {}},
        {json({{"articleType", "1"}, {"img", "http://h/v.png"}}), Layout::Video, {"http://h/v.png"}},
        {json({{"articleType", 0}, {"img", QJsonValue::Null}}), Layout::None, {}},
        {json({{"articleType", 0}, {"img", 5}}), Layout::None, {}},
        {json({{"articleType", 2}, {"img", "http://h/x.png"}}), Layout::None, {"http://h/x.png"}},
        {"not json", Layout::None, {}},
        {"[1,2]", Layout::None, {}},
    };
    // Covers are compared apart from the layout, because type 2 has no card and still reports its
    // cover.
    for (const auto& c : cases) {
        const auto card = FMOfficialUiArticles::cardOf(c.content);
        EXPECT_EQ(card.layout, c.layout) << c.content.toStdString();
        EXPECT_EQ(card.covers, c.covers) << c.content.toStdString();
    }
    EXPECT_EQ(FMOfficialUiArticles::cardOf(json({{"id", 42}})).articleId, "42") << "a numeric id becomes text";
    // Parsed once: spaces and other characters escaped, escapes present kept
    // (not "%25"), a "#" starting the fragment (not "%23").
    const struct {
        // Escapes already present must survive: in "a%2Bb%3D", turning %2B into a plus sign would
        // change the query's value. An address of spaces alone becomes empty.
        QString given, loaded;
    } addresses[] = {
        {"http://h/a b.png?x=1&y=é#f", "http://h/a%20b.png?x=1&y=%C3%A9#f"},
        {"http://h/a%20b.png", "http://h/a%20b.png"},
        {"https://h/c/%E5%9B%BE.png?sig=a%2Bb%3D", "https://h/c/%E5%9B%BE.png?sig=a%2Bb%3D"},
        {"http://h/p.png#top", "http://h/p.png#top"},
        {"  ", ""},
    };
    for (const auto& a : addresses)
        EXPECT_EQ(FMOfficialUiArticles::loadableAddress(a.given), a.loaded) << a.given.toStdString();
}

// Measures the cells without a view; the numbers are the card's fixed margins and gaps around the
// measured title.
TEST(ArticleCards, HeightsAndPartsFollowTheLayout) {
    FMOfficialArticleCell::registerKinds();
    const FMOfficialAccountsVideoCell video;
    const FMOfficialAccountsSingleImageCell single;
    const FMOfficialAccountsMutableImageCell multi;
    // By its content this is a Single card, yet all three cells measure it: the height follows the
    // cell class asked, not the layout in the summary.
    const QString titled = json({{"title", kLongTitle}, {"img", "http://h/1.png"}});
    const qreal oneLine = FMOfficialArticleCell::titleHeight("Short");
    const qreal longTitle = FMOfficialArticleCell::titleHeight(kLongTitle);
    EXPECT_GT(longTitle, oneLine * 1.5) << "the long title wraps";
    EXPECT_DOUBLE_EQ(FMOfficialArticleCell::titleHeight(""), oneLine) << "an empty title is one line";

    // 245 is 5 + 15 above the title, 15 between title and cover, the cover's 190, and 15 + 5
    // below.
    EXPECT_DOUBLE_EQ(video.heightOfContent(titled), longTitle + 245);
    // The same distances with a row of covers 380 x 2/9, about 84.44, in place of the 190, so
    // 139.44 beside the title.
    EXPECT_DOUBLE_EQ(multi.heightOfContent(titled), longTitle + 5 + 15 + 15 + 380.0 * 2 / 9 + 15 + 5);
    EXPECT_NEAR(FMOfficialAccountsMutableImageCell::kCoverRowHeight, 84.444, 0.001);
    EXPECT_DOUBLE_EQ(single.heightOfContent(titled), 100) << "whatever the title";
    // Unreadable content leaves the single cell at its fixed 100, while the other two fall to 0
    // and their rows take no space.
    EXPECT_DOUBLE_EQ(single.heightOfContent("not json"), 100);
    EXPECT_DOUBLE_EQ(video.heightOfContent("not json"), 0);
    EXPECT_DOUBLE_EQ(multi.heightOfContent("[]"), 0);

    // In a 630-wide row the card is 410 wide, centred, 5 from top and bottom.
    const QRect row(0, 0, 630, 400);
    // (630 - 410) / 2 gives the left edge 110, and 400 less 5 at both ends gives the height 390.
    const QRect card = FMOfficialArticleCell::cardRect(row);
    EXPECT_EQ(card, QRect(110, 5, 410, 390));
    // One card with five pictures serves all three cells, to show how many each of them takes.
    const auto c = FMOfficialUiArticles::cardOf(json({{"title", "Short"}, {"img", QJsonArray{"a", "b", "c", "d", "e"}}}));
    const QRectF title = video.titleRect(card, c);
    // The video shows only the first. The cover starts at 110 + 15 = 125, is 410 - 30 = 380 wide
    // and half as high.
    EXPECT_EQ(video.coverRects(card, c), (QList<QRectF>{QRectF(125, title.bottom() + 15, 380, 190)}));
    const QList<QRectF> covers = multi.coverRects(card, c);
    ASSERT_EQ(covers.size(), 3) << "five addresses show three";
    for (int i = 0; i < 3; ++i) {
        // Covers 120 wide with gaps of 10 start at 125, 255 and 385, and end at 505, which is 15
        // short of the card's right edge at 520.
        EXPECT_DOUBLE_EQ(covers[i].left(), 125 + i * 130.0);
        EXPECT_DOUBLE_EQ(covers[i].width(), 120);
        EXPECT_DOUBLE_EQ(covers[i].height(), 380.0 * 2 / 9);
    }
    // Missing covers leave no empty places: one address gives one rectangle.
    EXPECT_EQ(multi.coverRects(card, FMOfficialUiArticles::cardOf(json({{"img", QJsonArray{"a"}}}))).size(), 1);
    const QRect singleCard = FMOfficialArticleCell::cardRect(QRect(0, 0, 630, 100));
    const QRectF cover = single.coverRects(singleCard, c).first();
    // QRect::right() is left + width - 1, here 519, so 1 is added to get the true edge 520. Less
    // 15 and 90, the cover starts at 415; its height 60 is the card's 90 less 15 at both ends.
    EXPECT_EQ(cover, QRectF(singleCard.right() + 1 - 15 - 90, 20, 90, 60));
    const QRectF singleTitle = single.titleRect(singleCard, c);
    EXPECT_DOUBLE_EQ(singleTitle.right(), cover.left() - 15) << "the title stays left of the cover";
    EXPECT_DOUBLE_EQ(singleTitle.height(), 60);
}

namespace {

// Adds one helper to the fixture, which puts an account's article on the IM server so that it
// reaches the user like any other message.
class ArticleRowsTest : public OfficialUiTest {
protected:
    // An article message from the account `from` to `to` through the IM server.
    void postArticle(const QString& from, const QString& to, const QString& id, const QString& content) {
        Message::ChatMessage m;
        // The head names the sender with a "/mac" suffix, while the sender's user id below is
        // given without it.
        m.mutable_messagehead()->set_from((from + "/mac").toStdString());
        m.mutable_messagehead()->set_to(to.toStdString());
        m.mutable_messagehead()->set_messageid(id.toStdString());
        m.set_fromuserid(from.toStdString());
        m.set_fromusername("Daily Notes");
        m.set_touserid(to.toStdString());
        // Type 80 marks the message as an article; its content is the JSON summary that picks the
        // card.
        m.set_type(80);
        m.set_content(content.toStdString());
        m.set_timesend(QDateTime::currentMSecsSinceEpoch());
        im.postChatMessage(m);
    }
};

} // namespace

// Checks the whole path: message received and stored, history row, cell kind, row height, and
// finally selection by clicks.
TEST_F(ArticleRowsTest, ArticleRowsArePaintedByTheirCardsAndMarginClicksSelectNothing) {
    const auto& alice = addAccount();
    ASSERT_TRUE(signInWithArticles(alice));
    const QString account = "10500001";
    struct Row { QString id; QString content; QString kind; };
    // One message per layout, the last with a type that has no card. The ids lead back to the rows
    // later, whatever order they are listed in.
    const QList<Row> rows{
        {"art-video", json({{"id", "1"}, {"articleType", 1}, {"title", "A video"}, {"img", "http://127.0.0.1:9/v.png"}}),
         "FMOfficialAccountsVideoCell"},
        {"art-single", json({{"id", "2"}, {"articleType", 0}, {"title", kLongTitle}, {"img", "http://127.0.0.1:9/s.png"}}),
         "FMOfficialAccountsSingleImageCell"},
        {"art-multi", json({{"id", "3"}, {"articleType", 0}, {"title", "Three"}, {"img", QJsonArray{"http://127.0.0.1:9/1.png", "http://127.0.0.1:9/2.png"}}}),
         "FMOfficialAccountsMutableImageCell"},
        {"art-none", json({{"id", "4"}, {"articleType", 3}}), "FMOfficialAccountsEmptyCell"},
    };
    for (const auto& r : rows) postArticle(account, alice.userId, r.id, r.content);

    FMOfficialArticleCell::registerKinds();
    // Declared before the article model and the view, so it is destroyed after both that depend on
    // it.
    FMChatHistoryModel history(account);
    ASSERT_TRUE(waitUntil([&] {
        // Messages arrive one after another, so the history is read again on every pass until all
        // four are there.
        history.reload();
        return history.rowCount() == rows.size();
    }, 10000));
    FMOfficialArticleRowsModel model;
    model.setSourceModel(&history);
    FMListView view;
    // 630 wide, as in the geometry test, so the card is 410 wide with 110 free on either side.
    view.resize(630, 900);
    view.setModel(&model);
    FMOfficialArticleCell::ignoreMarginClicks(&view);
    view.show();
    QApplication::processEvents();

    // Row heights are whole pixels, so the measured heights are rounded up. Taking off 0.001 keeps
    // the rounded 139.444 from tipping the sum over to the next pixel.
    const QMap<QString, int> heights{
        {"art-video", int(std::ceil(FMOfficialArticleCell::titleHeight("A video") + 245))},
        {"art-single", 100},
        {"art-multi", int(std::ceil(FMOfficialArticleCell::titleHeight("Three") + 139.444 - 0.001))},
        {"art-none", 0}};
    for (const auto& r : rows) {
        // The row number comes from the history and is used in the article model, which relies on
        // both keeping the same rows in the same order.
        const QModelIndex index = model.index(quibtest::rowOfId(history, r.id), 0);
        ASSERT_TRUE(index.isValid()) << r.id.toStdString();
        EXPECT_EQ(index.data(FMRowModel::RowKindRole).toString(), r.kind);
        // One pixel of tolerance covers the rounding. The row without a card is still in the
        // model, with height 0.
        EXPECT_NEAR(view.visualRect(index).height(), heights.value(r.id), 1) << r.id.toStdString();
    }

    // As the user sees the rows (QUIB_SCREENSHOT_DIR).
    view.setStyleSheet("background: rgb(242,242,242)");
    ASSERT_TRUE(quibtest::waitIdle());
    savePicture(view.grab().toImage(), "article-cards");

    // Margins: above and below the card, beside it; none selects the row.
    const int singleRow = quibtest::rowOfId(history, "art-single");
    // The single card's row is exactly 100 high with a free strip of 5 above and below, so a point
    // 2 below the top misses the card, as do points 20 beside it.
    const QRect r = view.visualRect(model.index(singleRow, 0));
    const QRect card = FMOfficialArticleCell::cardRect(r);
    for (const QPoint at : {QPoint(card.center().x(), r.top() + 2), QPoint(card.center().x(), r.bottom() - 1),
                            QPoint(card.left() - 20, r.center().y()), QPoint(card.right() + 20, r.center().y())}) {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
        // -1 means no row is selected; it is checked after each click, so a failure names the
        // point that caused it.
        EXPECT_EQ(view.selectedRow(), -1) << at.x() << "," << at.y();
    }
    // This click also proves the ones before it: the view does take clicks, so the margins were
    // really ignored.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, card.center());
    EXPECT_EQ(view.selectedRow(), singleRow) << "a click on the card selects its row";
}
