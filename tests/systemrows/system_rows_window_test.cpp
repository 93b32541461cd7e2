// Article, login-reminder and payment-notice rows in the chat window, on the
// application's composition: the messages come in over the test IM server
// as the service sends them.
#include "chatrows/ChatRowsFixture.h"

#include "files/TestFileServer.h"
#include "ui/kit/ProfilePhotoView.h"

#include "foundation/JXConstant.h"
#include "foundation/versionManage.h"
#include "ui/articles/FMArticleBrowser.h"
#include "ui/chat/FMArticleCell.h"
#include "ui/chat/FMLoginReminderCell.h"
#include "ui/chat/FMWalletNoticeCell.h"
#include "support/HistoryRow.h"

#include <QBuffer>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using namespace chatrows;

namespace {

// Runs the chat window against messages delivered as from the server and checks the rows that
// result. A test stores the friend first, opens its chat, then receives records one by one; each
// wait ends when the history model holds the message, and only then are kind, height, geometry and
// clicks looked at. The fixture's clock moves on with each record, so the newest message is also
// the last row. Since the last row can be taller than the others, several tests send one more
// plain message before measuring.
QString json(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// The account the login-reminder check accepts as sender; a reminder from another account becomes
// an empty row.
const QString kService = QStringLiteral("10000");
const QString kPayments = QStringLiteral("1100");

// A PNG of one colour with a lighter band, so a cover shows as a picture.
QByteArray png(int w, int h, const QColor& color) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    // The band covers the rows from a third to half of the height: 20 to 29 in a picture 60 high.
    for (int y = h / 3; y < h / 2; ++y)
        for (int x = 0; x < w; ++x) image.setPixelColor(x, y, color.lighter(140));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The encoder writes into memory through this device, which has to be open for writing before
    // the save.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Adds a file server and a running message clock to the chat fixture, along with helpers that find
// a row by its message id. Positions are looked up afresh on each call, because a row number or
// model index may no longer fit once another message has come in.
class SystemRows : public ChatRowsFixture {
protected:
    // Milliseconds, unlike the seconds that stored messages and login times use here. It is
    // advanced before use, so the first record carries 1700000002000.
    qint64 at = 1700000001000LL;
    quibtest::TestFileServer files;

    void SetUp() override {
        ChatRowsFixture::SetUp();
        // A fatal check: without the server the cover tests would only run into their timeouts.
        ASSERT_TRUE(files.start());
    }

    // Delivers a record of `from` with the id `id` and waits for its row.
    QString receive(JXChatViewController* chat, const QString& from, int type, const QString& content,
                    const QString& id = {}) {
        Message::ChatMessage m = record(from, me, type, content, at += 1000);
        // The given id has to be in the record before the next line reads it back, or the wait
        // below would look for the generated one.
        if (!id.isEmpty()) m.mutable_messagehead()->set_messageid(id.toStdString());
        const QString messageId = idOf(m);
        deliver(m);
        FMChatHistoryModel* history = chat->viewModel()->history();
        // A non-fatal check, because a fatal one cannot be used in a function that returns a
        // value. After a timeout the id is still returned and the caller's own checks fail too.
        EXPECT_TRUE(waitUntil([&] { return quibtest::rowOfId(*history, messageId) >= 0; }, 10000)) << type;
        spin();
        return messageId;
    }

    QModelIndex indexOf(JXChatViewController* chat, const QString& id) {
        FMChatHistoryModel* history = chat->viewModel()->history();
        return history->index(quibtest::rowOfId(*history, id));
    }
    QString kindOf(JXChatViewController* chat, const QString& id) {
        return indexOf(chat, id).data(FMRowModel::RowKindRole).toString();
    }
    // The row's height as the list lays it out.
    int heightOf(JXChatViewController* chat, const QString& id) {
        // Item views may put their layout off until later. Forcing it here makes the rectangle
        // reflect the message that has just arrived.
        chat->tableView()->doItemsLayout();
        return chat->tableView()->visualRect(indexOf(chat, id)).height();
    }
    QRect contentOf(JXChatViewController* chat, const QString& id) {
        // In viewport coordinates, so the result changes with scrolling, and it relies on the
        // layout as it stands. It is taken right before a click or a measurement and not kept.
        return chat->tableView()->visualRect(indexOf(chat, id));
    }
    void save(const QString& name) {
        const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
        const QImage picture = window->grab().toImage();
        // The window is drawn and checked on every run; a file is written only when the
        // environment names a folder.
        EXPECT_FALSE(picture.isNull());
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            EXPECT_TRUE(picture.save(QDir(dir).filePath(name)));
        }
    }
};

TEST_F(SystemRows, ArticlesTakeTheirFormsHeightsAndOpenOnlyOverHttpWithTheIdEncoded) {
    auto daily = storeFriend(peer, "Daily News");
    versionManage::sharedInstance()->setMpArticleUrl("https://mp.example/article?id=");
    // An id the wire would not carry, stored as it is: its page address is encoded.
    const QString odd = QStringLiteral("art 1/?#&x=y");
    // Stored before the chat opens, so it comes from the history and not over the wire. Its time
    // lies before those of the received records, which keeps it above them.
    store({.id = odd, .type = 80, .content = json({{"title", "Odd id"}, {"img", "http://127.0.0.1:1/a.png"}}),
           .time = 1699999000.0});
    JXChatViewController* chat = open(daily);
    // The clicks further down need this row, so the test stops here if it is missing.
    ASSERT_GE(quibtest::rowOfId(*chat->viewModel()->history(), odd), 0);
    const QJsonArray three{"http://127.0.0.1:1/a.png", "http://127.0.0.1:1/b.png", "http://127.0.0.1:1/c.png"};
    struct Case {
        const char* name;
        QJsonObject content;
        const char* kind;
        int height; // 0: the empty row
    };
    // The card's 410 less 15 on each side leaves 380, and the strip is that divided by 4.5. Rows
    // have whole heights, so the sum is rounded up: a title of 21 gives 160.44 and a row of 161.
    const int multiple = int(std::ceil(FMArticleCell::titleHeight() + 20 + 15 + 380 / 4.5 + 15 + 5));
    const int video = int(std::ceil(FMArticleCell::titleHeight() + 245));
    const Case cases[] = {
        {"single", {{"title", "One cover"}, {"img", "http://127.0.0.1:1/a b.png"}}, "FMTextImageSingleCell", 100},
        {"multiple", {{"articleType", 0}, {"title", "Three"}, {"img", three}}, "FMTextImageMultipleCell", multiple},
        {"video", {{"articleType", 1}, {"title", "Watch"}, {"img", three}}, "FMTextVideoCell", video},
        {"another article type", {{"articleType", 2}, {"img", "http://127.0.0.1:1/a.png"}}, "JXBaseChatCell", 1},
        {"no picture", {{"title", "T"}}, "JXBaseChatCell", 1},
    };
    QStringList ids;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = receive(chat, peer, 80, json(c.content));
        ids << id;
        EXPECT_EQ(kindOf(chat, id), c.kind);
        // The newest row is the last: 20 more, except an empty one.
        EXPECT_EQ(heightOf(chat, id), c.height > 1 ? c.height + 20 : c.height);
    }
    // Once no longer last, their own heights.
    receive(chat, peer, 1, "after the articles");
    // Only the first three cases are measured again; the empty rows had no extra space to lose.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(heightOf(chat, ids[i]), cases[i].height) << cases[i].name;

    // A 410-wide card centred in the row; a single cover is 90 x 60 at its right.
    const QRect row = contentOf(chat, ids[0]);
    // The card is 10 lower than its row of 100.
    const QRect card = FMArticleCell::cardRect(row, FMSystemRows::ArticleForm::Single);
    EXPECT_EQ(card.size(), QSize(410, 90));
    EXPECT_NEAR(card.center().x(), row.center().x(), 1);
    const QRectF cover = FMArticleCell::coverRect(card, FMSystemRows::ArticleForm::Single);
    EXPECT_EQ(cover.size(), QSizeF(90, 60));
    // A QRectF's right edge is left plus width, while a QRect's is one less. The expectation
    // therefore starts from the card's left edge and does not use its right().
    EXPECT_EQ(cover.right(), card.left() + 410 - 15);
    // Index 2 is the third thumbnail. Three of 120 take 360 of the 380 inside the margins, which
    // leaves 20 for the gaps.
    EXPECT_EQ(FMArticleCell::thumbnailRect(card, 2).width(), 120);
    EXPECT_NEAR(FMArticleCell::stripRect(card).height(), 84.44, 0.01);
    EXPECT_EQ(FMArticleCell::coverRect(card, FMSystemRows::ArticleForm::Video).height(), 190);
    EXPECT_FALSE(chat->tableView()->viewport()->grab().isNull());

    // A click on the card opens the page of the message's id, encoded, over
    // http(s) only, in the chat's article browser titled with the chat's name.
    ASSERT_TRUE(click(chat, odd));
    FMOfficialAccountsBrowser* browser = chat->articleBrowser();
    ASSERT_TRUE(browser);
    // Left as they are, "#" would cut the id off as a fragment and "&" would start another
    // parameter. Encoded, the space becomes %20, "/" %2F, "?" %3F, "#" %23, "&" %26 and "=" %3D,
    // so the whole id stays one value.
    EXPECT_EQ(browser->url(), "https://mp.example/article?id=art%201%2F%3F%23%26x%3Dy");
    EXPECT_EQ(browser->windowTitle(), "Daily News");
    ASSERT_TRUE(click(chat, ids[1]));
    // A second article reuses the open browser and only changes its page.
    EXPECT_EQ(chat->articleBrowser(), browser);
    const QString last = "https://mp.example/article?id=" + ids[1];
    EXPECT_EQ(browser->url(), last);
    EXPECT_TRUE(desktop.opened.isEmpty()) << "articles never go to the desktop";
    // Beside the card nothing is clicked.
    const QRect beside = contentOf(chat, odd);
    // Five pixels in from the row's left edge lies outside the centred card, so the press is not
    // taken.
    EXPECT_FALSE(chat->pressAt(QPoint(beside.left() + 5, beside.center().y()), Qt::LeftButton));
    // A configured prefix that is not a web address opens nothing.
    for (const char* base : {"javascript:open('", "file:///tmp/", ""}) {
        versionManage::sharedInstance()->setMpArticleUrl(QString::fromUtf8(base));
        // The click is still accepted by the card; what shows the refusal is that the browser
        // keeps the page it had and the desktop is asked for nothing.
        ASSERT_TRUE(click(chat, odd));
        EXPECT_EQ(browser->url(), last) << base;
        EXPECT_TRUE(desktop.opened.isEmpty()) << base;
    }
    browser->closeWindow();
    // Articles offer no menu.
    EXPECT_EQ(chat->menuAt(FMArticleCell::cardRect(contentOf(chat, odd), FMSystemRows::ArticleForm::Single).center()),
              nullptr);
}

// An article's id is its message id, and the service's ids may hold what a
// web address holds: received over the wire, each shows its card and opens
// the page of the whole id, encoded once.
TEST_F(SystemRows, ArticlesWhoseIdsHoldAddressCharactersArriveShowAndOpenTheirOwnPage) {
    auto daily = storeFriend(peer, "Daily News");
    versionManage::sharedInstance()->setMpArticleUrl("https://mp.example/article?id=");
    JXChatViewController* chat = open(daily);
    struct Case {
        QString id;
        const char* page; // after the base address
    };
    // Each id is encoded exactly once, even one that already looks encoded: in "50%-%2F" both
    // percent signs become %25, giving "50%25-%252F". Letters outside ASCII are written as their
    // UTF-8 bytes.
    const Case cases[] = {
        {"art-1001", "art-1001"},
        {"2026/12/a", "2026%2F12%2Fa"},
        {"a?b=c&d", "a%3Fb%3Dc%26d"},
        {"x#y", "x%23y"},
        {"50%-%2F", "50%25-%252F"},
        {QStringLiteral("文章-ü"), "%E6%96%87%E7%AB%A0-%C3%BC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        const QString id =
            receive(chat, peer, 80, json({{"title", "Article " + c.id}, {"img", "http://127.0.0.1:1/a.png"}}), c.id);
        // The id has to survive the wire unchanged, since the page address below is built from it.
        ASSERT_EQ(id, c.id);
        EXPECT_EQ(kindOf(chat, id), "FMTextImageSingleCell");
        ASSERT_TRUE(click(chat, id));
        ASSERT_TRUE(chat->articleBrowser());
        EXPECT_EQ(chat->articleBrowser()->url(), QString("https://mp.example/article?id=") + c.page);
    }
    EXPECT_TRUE(desktop.opened.isEmpty());
    chat->articleBrowser()->closeWindow();
}

TEST_F(SystemRows, CoversLoadByTheirPercentEncodedAddresses) {
    auto daily = storeFriend(peer, "Daily News");
    // Served under the paths the encoded addresses ask for.
    files.setFile("a%20b.png", png(90, 60, QColor(70, 130, 180)), "image/png");
    // The file names are the encoded paths themselves, so a cover asked for by any other spelling
    // finds no picture. "x%41.png" in the message must be requested as "x%2541.png"; taken as
    // already encoded, it would name another file.
    files.setFile("%E5%9B%BE.png", png(120, 84, QColor(200, 120, 60)), "image/png");
    files.setFile("x%2541.png", png(120, 84, QColor(90, 160, 90)), "image/png");
    files.setFile("v.png", png(380, 190, QColor(120, 90, 160)), "image/png");
    const QString base = files.baseUrl();
    JXChatViewController* chat = open(daily);
    receive(chat, peer, 80, json({{"title", "Spaces"}, {"img", base + "a b.png"}}));
    receive(chat, peer, 80, json({{"title", "Thumbnails"}, {"img", QJsonArray{base + "图.png", base + "x%41.png"}}}));
    receive(chat, peer, 80, json({{"articleType", 1}, {"title", "Video"}, {"img", QJsonArray{base + "v.png"}}}));
    // Covers matter for rows in view, so the newest ones are brought there before the wait.
    chat->tableView()->scrollToBottom();
    for (const char* path : {"a%20b.png", "%E5%9B%BE.png", "x%2541.png", "v.png"}) {
        SCOPED_TRACE(path);
        const QString url = base + QString::fromLatin1(path);
        EXPECT_TRUE(waitUntil([&] {
            chat->tableView()->viewport()->repaint();
            // The cache is asked by the encoded address, the same one that went to the server.
            return !FMWebImage::cachedPixmap(url).isNull();
        }, 10000));
        // A request seen by the server shows that the picture was fetched under this path.
        EXPECT_FALSE(files.requestsFor(QString::fromLatin1(path)).isEmpty());
    }
}

TEST_F(SystemRows, LoginRemindersShowOnlyFromTheServicesAccountWithThePlatformLineByKind) {
    auto service = storeFriend(kService, "Team");
    JXChatViewController* chat = open(service);
    // Both reminders carry the same content, device type included, so what differs between the
    // rows comes from the message type.
    const QJsonObject content{{"nickName", "Ann"}, {"officialName", "Daily"}, {"account", "ann01"},
                              {"deviceType", "Linux desktop"}, {"loginType", 1}, {"loginTime", 1700000000}};
    const QString device = receive(chat, kService, 982, json(content));
    const QString creator = receive(chat, kService, 981, json(content));
    // Keeps either reminder from being the last row, whose extra space would spoil the exact
    // heights below.
    receive(chat, kService, 1, "after the reminders");
    EXPECT_EQ(kindOf(chat, device), "FMLoginMsgCell");
    EXPECT_EQ(kindOf(chat, creator), "FMLoginMsgCell");

    // Heights: title and sentence lines + 231, or + 206 with the platform line closed.
    const auto reminder = [&](const QString& id) {
        // The reminder is rebuilt from what the model holds, not from the content above, so the
        // measurements use the same data as the row.
        const QModelIndex index = indexOf(chat, id);
        return FMSystemRows::loginReminderOf(index.data(FMChatHistoryModel::TypeRole).toInt(),
                                             index.data(FMChatHistoryModel::ContentRole).toString(),
                                             index.data(FMChatHistoryModel::TimeSendRole));
    };
    const auto measured = [](const QString& text, const QFont& font, int lines) {
        // 380 is the card's 410 less 15 on each side. Titles count at most two lines and sentences
        // at most three.
        return std::ceil(FMLoginMsgCell::textHeight(text, font, 380, lines));
    };
    for (const auto& [id, extra] : {std::pair{device, 231}, std::pair{creator, 206}}) {
        const FMSystemRows::LoginReminder r = reminder(id);
        const double t = measured(r.title, FMLoginMsgCell::titleFont(), 2);
        const double d = measured(r.description, FMLoginMsgCell::descriptionFont(), 3);
        EXPECT_EQ(heightOf(chat, id), int(std::ceil(t + d + extra))) << extra;
        // The card fits its row.
        const FMLoginMsgCell::Parts parts = FMLoginMsgCell::partsOf(r, contentOf(chat, id));
        EXPECT_EQ(parts.card.width(), 410);
        // The card is a QRectF, whose bottom is top plus height, while the row's QRect ends one
        // less. The added 1 lets a card that fills its row exactly still pass.
        EXPECT_LE(parts.card.bottom(), contentOf(chat, id).bottom() + 1);
    }
    const FMLoginMsgCell::Parts open = FMLoginMsgCell::partsOf(reminder(device), contentOf(chat, device));
    const FMLoginMsgCell::Parts closed = FMLoginMsgCell::partsOf(reminder(creator), contentOf(chat, creator));
    EXPECT_EQ(open.platform.height(), 15);
    // A gap, the platform line and another gap: 35 in all. With the line closed only one gap of 10
    // remains, and the 25 saved are the difference between 231 and 206.
    EXPECT_EQ(open.method.top() - open.account.bottom(), 10 + 15 + 10);
    EXPECT_EQ(closed.platform.height(), 0);
    EXPECT_EQ(closed.method.top() - closed.account.bottom(), 10);
    // The values start at one x, and every tips text fits before them.
    EXPECT_EQ(open.account.left(), open.platform.left());
    EXPECT_EQ(open.account.left(), open.time.left());
    for (int i = 0; i < 4; ++i)
        EXPECT_GE(open.accountTips.width(),
                  QFontMetricsF(FMLoginMsgCell::lineFont()).horizontalAdvance(FMLoginMsgCell::tipsText(i))) << i;
    EXPECT_EQ(reminder(device).platform, "Linux desktop");
    EXPECT_EQ(reminder(creator).platform, "") << "a creator login names no platform";
    EXPECT_EQ(reminder(device).method, JXConstant::sharedInstance()->LocalizedWithStr("密码登录"));
    // Nothing in a reminder is clicked or offers a menu.
    EXPECT_FALSE(chat->pressAt(open.card.center().toPoint(), Qt::LeftButton));
    EXPECT_EQ(chat->menuAt(open.card.center().toPoint()), nullptr);
    EXPECT_FALSE(chat->tableView()->viewport()->grab().isNull());
}

TEST_F(SystemRows, ALoginReminderFromAnyoneElseShowsNothing) {
    auto bob = storeFriend(peer, "bob");
    JXChatViewController* chat = open(bob);
    // A well-formed reminder from an ordinary friend: only the sender is out of place, so the
    // empty row must come from the sender check and not from unreadable content.
    const QString forged = receive(chat, peer, 982,
                                   json({{"nickName", "you"}, {"account", "you"}, {"loginType", 1}}));
    receive(chat, peer, 1, "after it");
    EXPECT_EQ(kindOf(chat, forged), "JXBaseChatCell");
    EXPECT_EQ(heightOf(chat, forged), 1);
}

TEST_F(SystemRows, PaymentNoticesAre300HighEvenLastAndSendNoReceipt) {
    // Read receipts are switched on for this friend. Without them, the missing receipts for the
    // notices would prove nothing.
    auto payments = storeFriend(kPayments, "Payments", /*readReceipts=*/true);
    JXChatViewController* chat = open(payments);
    QJsonObject notice{{"messageDes", "d"}, {"desc", "Red packet refund"}, {"title", "Amount"},
                       {"amount", 1234.5}, {"coin", "CODE"},           {"key1", "Address"},
                       {"value1", ""},     {"key2", "Date"},            {"value2", "2026-12-01"},
                       {"key3", "Status"}, {"value3", "Done"}};
    const QString first = receive(chat, kPayments, 86, json(notice));
    QJsonObject partial = notice;
    // With one key gone the message no longer counts as a notice, though its type is the same as
    // that of the last one. The content decides here, not the type alone.
    partial.remove("coin");
    const QString ordinary = receive(chat, kPayments, 28, json(partial));
    const QString last = receive(chat, kPayments, 28, json(notice));
    EXPECT_EQ(kindOf(chat, first), "FMWalletMsgCell");
    EXPECT_EQ(kindOf(chat, ordinary), "FMRedPacketCell") << "without all four keys: its type's row";
    EXPECT_EQ(kindOf(chat, last), "FMWalletMsgCell");
    EXPECT_EQ(heightOf(chat, first), 300);
    EXPECT_EQ(heightOf(chat, last), 300) << "no extra space as the last row";

    const QModelIndex index = indexOf(chat, last);
    // The locale is fixed so that the amount reads "1,234.5" on any machine.
    const FMSystemRows::WalletNotice n =
        FMSystemRows::walletNoticeOf(28, index.data(FMChatHistoryModel::ContentRole).toString(), QVariant(),
                                     QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(n.amountLine(), "1,234.5 CODE");
    EXPECT_EQ(n.value1, "--");
    const FMWalletMsgCell::Parts parts = FMWalletMsgCell::partsOf(n, contentOf(chat, last));
    EXPECT_EQ(parts.card.width(), 360);
    EXPECT_LE(parts.card.bottom(), contentOf(chat, last).bottom() + 1);
    EXPECT_EQ(parts.values[0].left(), parts.values[2].left()) << "the values line up";
    EXPECT_FALSE(chat->pressAt(parts.card.center().toPoint(), Qt::LeftButton));

    // Shown rows acknowledge the ordinary message, never a notice.
    chat->viewModel()->rowsShown(0, chat->viewModel()->history()->rowCount() - 1);
    spin();
    QStringList acknowledged;
    // Receipts are the sent messages of type 26, and each one's content is the id of the message
    // it acknowledges.
    for (const auto& receipt : sentByMe(26)) acknowledged << QString::fromStdString(receipt.content());
    // The ordinary message is the control: its receipt shows that acknowledging ran at all, which
    // gives the two absences below their meaning.
    EXPECT_TRUE(acknowledged.contains(ordinary)) << acknowledged.join(',').toStdString();
    EXPECT_FALSE(acknowledged.contains(first));
    EXPECT_FALSE(acknowledged.contains(last));
}

TEST_F(SystemRows, TheRowsAsTheUserSeesThem) {
    // High enough for several cards at once, so that two pictures, one from the top and one from
    // the bottom, can show the whole chat.
    window->resize(700, 900);
    auto service = storeFriend(kService, "Team");
    versionManage::sharedInstance()->setMpArticleUrl("https://mp.example/article?id=");
    JXChatViewController* chat = open(service, QSize(700, 900));
    files.setFile("s1.png", png(240, 160, QColor(70, 130, 180)), "image/png");
    files.setFile("s2.png", png(240, 160, QColor(200, 120, 60)), "image/png");
    files.setFile("s3.png", png(240, 160, QColor(90, 160, 90)), "image/png");
    const QJsonArray three{files.fileUrl("s1.png"), files.fileUrl("s2.png"), files.fileUrl("s3.png")};
    // No official name is given, since the sentence for a new device uses only the nickname.
    receive(chat, kService, 982,
            json({{"nickName", "Ann"}, {"account", "ann01"}, {"deviceType", "Linux desktop"}, {"loginType", 2},
                  {"loginTime", 1700000000}}));
    receive(chat, kService, 981,
            json({{"nickName", "Ann"}, {"officialName", "Daily"}, {"account", "ann01"}, {"loginType", 1},
                  {"loginTime", 1700000000}}));
    receive(chat, kService, 80, json({{"title", "A single cover beside its title"}, {"img", three[0]}}));
    receive(chat, kService, 80, json({{"title", "Three thumbnails"}, {"img", three}}));
    receive(chat, kService, 80, json({{"articleType", 1}, {"title", "A video article"}, {"img", three[0]}}));
    // The first picture is taken at the top, before the covers are waited for; it is there for the
    // reminders.
    chat->tableView()->scrollToTop();
    spin();
    save("system-rows.png");
    chat->tableView()->scrollToBottom();
    // The covers come from the file server.
    EXPECT_TRUE(waitUntil([&] {
        chat->tableView()->viewport()->repaint();
        // All three covers must be cached before the second picture is taken, or it could show
        // empty places. The single cover and the video reuse the first address, so these three
        // cover every card.
        for (const auto& url : three)
            if (FMWebImage::cachedPixmap(url.toString()).isNull()) return false;
        return true;
    }, 10000));
    spin();
    save("system-rows-articles.png");

    // The first chat is torn down before the next one opens, and the pointer is cleared so that it
    // does not dangle. The first chat's controller is not used below this point.
    delete nav;
    nav = nullptr;
    auto payments = storeFriend(kPayments, "Payments");
    JXChatViewController* wallet = open(payments, QSize(700, 900));
    QJsonObject notice{{"messageDes", "d"}, {"desc", "Red packet refund"}, {"title", "Amount"},
                       {"amount", 1234.5}, {"coin", "CODE"},           {"key1", "Address"},
                       {"value1", ""},     {"key2", "Date"},            {"value2", "2026-12-01 10:00"},
                       {"key3", "Status"}, {"value3", "Done"}};
    receive(wallet, kPayments, 86, json(notice));
    // More than eight decimals, so the second card shows a rounded amount. Its first value is
    // filled as well, while the first card has the dash in that place.
    notice["amount"] = 0.123456789;
    notice["desc"] = "Withdrawal";
    notice["value1"] = "0x5f3a…e21b";
    receive(wallet, kPayments, 29, json(notice));
    save("system-rows-wallet.png");
}

} // namespace
