// The creator-account screens as a user sees them, drawn against the test
// servers: the article browser with its share sheet open (in Chinese and in
// English), article cards over the account's input bar, the profile and the
// article history. The pictures go to QUIB_SCREENSHOT_DIR when it is set.
#include "officialui/OfficialUiFixture.h"

#include "foundation/JXConstant.h"
#include "presentation/FMChatHistoryModel.h"
#include "storage/FMOfficialAccountsModel.h"
#include "presentation/FMOfficialUiProfile.h"
#include "presentation/FMRowModel.h"
#include "support/Painted.h"
#include "support/WebWindowCalls.h"
#include "ui/articles/FMArticleBrowser.h"
#include "ui/articles/FMArticleHistory.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMTextField.h"
#include "ui/official/FMOfficialArticleCells.h"
#include "ui/official/FMOfficialInputBar.h"
#include "ui/official/FMOfficialProfile.h"
#include "ui/web/FMWebCalls.h"

#include <QJsonDocument>
#include <QSettings>
#include <QVBoxLayout>

using namespace officialuitest;

namespace {

// Adds nothing to the shared fixture. It gives the screens a suite name of their own, by which
// they can be run alone.
class OfficialUiScreens : public OfficialUiTest {};

// Message content travels as a JSON string, so the objects are written here without line breaks or
// indentation.
QString json(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

} // namespace

TEST_F(OfficialUiScreens, TheBrowserWithItsShareSheet) {
    ASSERT_TRUE(signInWithArticles(addAccount()));
    quibtest::TestArticlePages::add(api, article("77", "Spring market notes", {}));
    // In Chinese and in English, whose titles are longer than the buttons.
    for (const QString language : {"zh", "en"}) {
        SCOPED_TRACE(language.toStdString());
        // The setting is written before the JXConstant instance is dropped, so whatever creates
        // the instance again finds the new language. In the other order an instance made in
        // between could keep the old one.
        QSettings().setValue("kLocalLanguage", language);
        JXConstant::destroyInstance();
        auto* b = FMWindow::make<FMOfficialAccountsBrowser>(app->session());
        b->setWindowTitle("Daily Notes");
        b->setUrl(quibtest::TestArticlePages::base(api) + "77?share=1");
        b->showWindow();
        // Nothing is clicked: the sheet has to come up from loading the address with share=1. The
        // wait is for the Shown state, so the picture does not catch the sheet while it is still
        // opening.
        ASSERT_TRUE(waitUntil([&] { return b->shareMenuView()->state() == FMShareMenuView::State::Shown; }, quibtest::kHangMs));
        ASSERT_FALSE(quibtest::pageTextWith(b, "Thanks for reading").isEmpty());
        // The page is painted a little after its text is there.
        ASSERT_TRUE(waitUntil([&] { return quibtest::showsMoreThanBackground(b->webView()->widget()); }, quibtest::kHangMs));
        const QImage picture = b->grab().toImage();
        // A grabbed picture is measured in device pixels. At a ratio of 2 it is 1600 by 1400, and
        // dividing by the ratio gives the window's 800 by 700 on every screen.
        EXPECT_EQ(picture.size() / picture.devicePixelRatio(), QSize(800, 700));
        savePicture(picture, "browser-share-" + language);
        b->closeWindow();
        delete b;
    }
    // Removes the language and drops the instance once more, so tests that run later in the same
    // program do not start in English.
    QSettings().remove("kLocalLanguage");
    JXConstant::destroyInstance();
}

TEST_F(OfficialUiScreens, ArticleCardsOverTheInputBar) {
    ASSERT_TRUE(signInWithArticles(addAccount()));
    // The cell kinds are registered before the list exists, so they are known when it first draws
    // the article rows.
    FMOfficialArticleCell::registerKinds();
    // The rows as an account's conversation lists them.
    struct Item { QString id; QJsonObject content; };
    // The three cards differ only in their JSON: articleType 1 with a single img, articleType 0
    // with an array of three, and one without an articleType.
    const QList<Item> items{
        {"s1", {{"id", "1"}, {"articleType", 1}, {"title", "Weekly video: what moved the markets"}, {"img", ""}}},
        {"s2", {{"id", "2"}, {"articleType", 0}, {"title", "Three charts on the week's trading"},
                {"img", QJsonArray{"", "", ""}}}},
        {"s3", {{"id", "3"}, {"title", "A short note on fees"}, {"img", ""}}},
    };
    const QString peer = "10500001";
    // The cards come in through the test message server like real messages, so receiving and
    // storing them is exercised before anything is drawn.
    for (const auto& it : items) {
        Message::ChatMessage m;
        m.mutable_messagehead()->set_from((peer + "/mac").toStdString());
        m.mutable_messagehead()->set_to(app->session()->userId().toStdString());
        m.mutable_messagehead()->set_messageid(it.id.toStdString());
        m.set_fromuserid(peer.toStdString());
        m.set_touserid(app->session()->userId().toStdString());
        m.set_type(80);
        m.set_content(json(it.content).toStdString());
        m.set_timesend(QDateTime::currentMSecsSinceEpoch());
        im.postChatMessage(m);
    }
    FMChatHistoryModel history(peer);
    ASSERT_TRUE(waitUntil([&] {
        // Messages are stored some time after they are posted, so each pass of the wait reads the
        // conversation again until all three rows are there.
        history.reload();
        return history.rowCount() == items.size();
    }, 10000));
    // The article rows are built over the history model and the list shows them. Both models are
    // declared before the window, so the window and its list are destroyed first and never outlive
    // the models they use.
    FMOfficialArticleRowsModel rows;
    rows.setSourceModel(&history);

    QWidget window;
    window.resize(630, 700);
    // The window paints its own grey behind the cards, so the picture does not take its background
    // from the system's theme.
    window.setAutoFillBackground(true);
    QPalette p = window.palette();
    p.setColor(QPalette::Window, QColor(242, 242, 242));
    window.setPalette(p);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* list = new FMListView;
    list->setModel(&rows);
    // Only the list stretches. When the bar grows from 44 to 180 points, the list gives up the
    // height and the window stays at 700.
    column->addWidget(list, 1);
    auto* bar = FMView::make<FMOfficialAccountsInputView>();
    column->addWidget(bar);
    FMOfficialMenuEntry a, b, c, sub;
    a.name = "最新文章";
    b.name = "栏目";
    sub.name = "行情";
    // Only the middle entry has a sub-entry, so the picture shows a button with the "more" image
    // between two without it.
    b.menuList = {sub};
    c.name = "关于我们";
    bar->menuListArrived({a, b, c});
    window.show();
    // The window must have finished its layout and painting before it is grabbed, here and again
    // after the switch to the keyboard.
    ASSERT_TRUE(quibtest::waitIdle());
    savePicture(window.grab().toImage(), "account-conversation");
    bar->setStyle(1);
    ASSERT_TRUE(quibtest::waitIdle());
    savePicture(window.grab().toImage(), "account-conversation-keyboard");
}

TEST_F(OfficialUiScreens, TheProfileAndTheHistory) {
    ASSERT_TRUE(signInWithArticles(addAccount()));
    // The replies are fixed before either window opens, since both ask the server as they are
    // shown.
    api.setReply("official/info",
                 quibtest::CannedReply::ok(QJsonObject{{"mpId", 7001},
                                                      {"name", "Daily Notes"},
                                                      {"intr", "Notes on the markets, every working day."},
                                                      {"owner", "Notes Studio"},
                                                      {"orgName", "Notes Studio Limited"},
                                                      {"companyBusinessLicense", "91110000ABCDEFGH1X"}}));
    QJsonArray list;
    for (int i = 0; i < 4; ++i)
        list.append(article(QString::number(i), QString("Market notes, part %1: what changed this week").arg(i + 1), {}));
    api.setReply("official/article/list", quibtest::CannedReply::ok(list));
    FMOfficialAccountsModel account;
    account.mpId = "7001";
    account.name = "Daily Notes";
    account.intr = "Notes on the markets, every working day.";
    account.serviceUserId = "10500001";

    auto* profile = FMWindow::make<FMOfficialAccountsInfoViewController>(app->session());
    profile->setOfficialModel(account);
    profile->presentAt(main()->view());
    // A title shows that the profile has been filled. The wait after it lets the remaining work
    // finish, so the picture is not taken halfway.
    ASSERT_TRUE(waitUntil([&] { return !profile->mainView()->titleField()->text().isEmpty(); }, 10000));
    ASSERT_TRUE(quibtest::waitSettled());
    savePicture(profile->grab().toImage(), "profile");
    // The profile is closed before the history opens, and deleted only at the end of the test.
    profile->closePanel();

    auto* history = FMWindow::make<FMOfficialAccountsHistoryWindow>(app->session());
    history->setOfficialModel(account);
    history->showWindow();
    // The header row and the four articles make five rows.
    ASSERT_TRUE(waitUntil([&] { return history->rows()->rowCount() == 5; }, 10000));
    ASSERT_TRUE(quibtest::waitSettled());
    savePicture(history->grab().toImage(), "history");
    history->closeWindow();
    delete history;
    delete profile;
}

// The service's payment notices and a creator account's messages reach the
// conversation list: the row "1100" (the payment account, listed among the
// user's friends by the service) and the aggregate row "LOCAL_10005" with
// the account's latest message.
TEST_F(OfficialUiScreens, PaymentNoticesAndCreatorMessagesHaveTheirRows) {
    // Has to be set before signing in, so that the friends the client receives already include the
    // payment account.
    friends->listsServiceAccounts = true;
    ASSERT_TRUE(signInOnline(addAccount()));
    const QString me = app->session()->userId();
    // Posts one message as the server would, from the given account to the signed-in user. The ids
    // passed in differ, so the two messages are not taken for one.
    const auto post = [&](const QString& from, const QString& name, int type, const QString& content, int subType,
                          const QString& id) {
        Message::ChatMessage m;
        m.mutable_messagehead()->set_from((from + "/server").toStdString());
        m.mutable_messagehead()->set_to(me.toStdString());
        m.mutable_messagehead()->set_messageid(id.toStdString());
        m.set_fromuserid(from.toStdString());
        m.set_fromusername(name.toStdString());
        m.set_touserid(me.toStdString());
        m.set_type(type);
        m.set_subtype(subType);
        m.set_content(content.toStdString());
        m.set_timesend(QDateTime::currentMSecsSinceEpoch());
        im.postChatMessage(m);
    };
    // The content carries two texts, and the preview must show messageDes, "refund", and not the
    // longer desc.
    post("1100", "资产助手", 29, json({{"messageDes", "refund"}, {"desc", "Red packet refund"}, {"amount", 1.5}}), 0,
         "pay-1");
    post("10500001", "Daily Notes", 1, "Welcome to Daily Notes", 3, "mp-1");
    // Both rows are awaited together because the messages may arrive in either order. rowOf() is
    // negative while a row is missing.
    ASSERT_TRUE(waitUntil([&] { return rowOf("1100") >= 0 && rowOf("LOCAL_10005") >= 0; }, 15000))
        << "1100 " << rowOf("1100") << " LOCAL_10005 " << rowOf("LOCAL_10005");
    // The row is looked up at every call, because the list may reorder when a message arrives and
    // a stored index could then point at another conversation.
    const auto preview = [&](const QString& id) {
        return model()->index(rowOf(id)).data(FMConversationListModel::LastMessageRole).toString();
    };
    EXPECT_EQ(preview("1100"), "refund");
    // The aggregate row stands for several accounts and may put more than the message into its
    // preview, so only containing the text is required.
    EXPECT_TRUE(preview("LOCAL_10005").contains("Welcome to Daily Notes")) << preview("LOCAL_10005").toStdString();
    // The account itself has no row of its own in the list.
    EXPECT_LT(rowOf("10500001"), 0);
}
