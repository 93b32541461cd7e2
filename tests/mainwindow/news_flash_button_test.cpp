// The news flash's new-items button on the signed-in main screen: news that
// the IM server announces while the screen is open show on the button, a
// click on it brings them; the conversation row stays without a badge meanwhile.
#include "MainWindowFixture.h"

#include "foundation/FMCountText.h"
#include "api/TestNewsService.h"
#include "http/FMHTTPTransport.h"
#include "presentation/FMNewsFlash.h"
#include "storage/FDBModel.h"
#include "storage/FMUserModel.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/newsflash/FMQuickMsgViewController.h"

#include <QPushButton>

using namespace mainwindowtest;

TEST_F(MainWindowTest, NewsThatArriveWhileTheNewsFlashIsOpenShowOnItsButton) {
    quibtest::TestNewsService news(api);
    news.seed(5, QDateTime::currentSecsSinceEpoch() - 600);
    friends->listsServiceAccounts = true;
    const auto pair = aliceWithBobsMessage("news-button-0");
    ASSERT_TRUE(pair);
    const auto& alice = pair->alice;
    const auto& bob = pair->bob;
    news.announce(im, alice.userId, "news-button-1", QDateTime::currentMSecsSinceEpoch());
    ASSERT_TRUE(waitUntil([&] { return rowOf("1300") >= 0; }, 10000));

    const auto screen = [&]() -> FMQuickMsgViewController* {
        const auto stack = main()->detailsNavigationController()->childViewControllers();
        return stack.isEmpty() ? nullptr : qobject_cast<FMQuickMsgViewController*>(stack.first());
    };
    const auto pagesAsked = [&] { return api.requestsFor("news/express/list").size(); };
    const auto settled = [&] { return FMHTTPTransport::requestsInFlight() == 0; };
    const auto unreadOf = [&](const QString& id) {
        return model()->data(model()->index(rowOf(id)), FMConversationListModel::UnreadCountRole).toLongLong();
    };
    const auto buttonText = [](int n) { return FMCountText::localized("%@条新快讯", n); };
    // A newer item at the service and its announcement over IM, as the
    // demo's control request pushes one.
    const auto publish = [&] {
        return news.push(im, {alice.userId}, QDateTime::currentMSecsSinceEpoch()).value("id").toString();
    };

    clickRow("1300");
    ASSERT_TRUE(waitUntil([&] { return screen() && screen()->model()->rowCount() == 5 && settled(); }, 10000));
    QPushButton* button = screen()->newMsgButton();
    EXPECT_FALSE(button->isVisible());

    // Two announcements while it is open: the button counts them; the row
    // gets no badge, the open screen is where they are read.
    publish();
    ASSERT_TRUE(waitUntil([&] { return button->isVisible(); }, 10000));
    EXPECT_EQ(button->text(), buttonText(1));
    const QString newest = publish();
    ASSERT_TRUE(waitUntil([&] { return button->text() == buttonText(2); }, 10000));
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(screen()->model()->rowCount(), 5) << "nothing fetched yet";
    EXPECT_EQ(unreadOf("1300"), 0);

    // The click asks for the first page again: the news come in on top and
    // the button goes.
    const auto before = pagesAsked();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return pagesAsked() > before && settled(); }, 10000));
    EXPECT_EQ(api.requestsFor("news/express/list").last().param("pageIndex"), "0");
    ASSERT_TRUE(waitUntil([&] { return screen()->model()->rowCount() == 7; }));
    EXPECT_EQ(screen()->model()->valueAt(0).item.msgId, newest);
    EXPECT_FALSE(button->isVisible());
    FMListView* cards = screen()->tableView();
    EXPECT_TRUE(cards->viewport()->rect().intersects(cards->visualRect(screen()->model()->index(0))));
    // The next one counts from there.
    publish();
    ASSERT_TRUE(waitUntil([&] { return button->isVisible(); }, 10000));
    EXPECT_EQ(button->text(), buttonText(1));

    // Elsewhere, the news are the row's unread count again; the screen opened
    // anew starts with its button hidden.
    clickRow(bob.userId);
    ASSERT_TRUE(waitUntil([&] { return main()->openConversationId() == bob.userId; }));
    publish();
    ASSERT_TRUE(waitUntil([&] { return unreadOf("1300") == 1; }, 10000));
    EXPECT_EQ(app->session()->quickMsgCounter()->unreadQuickMsgCount(), 1) << "what came while open is not counted again";
    clickRow("1300");
    ASSERT_TRUE(waitUntil([&] { return screen() && settled() && screen()->model()->rowCount() == 9; }, 10000));
    EXPECT_FALSE(screen()->newMsgButton()->isVisible());
}

// Opening the news flash, or a chat, moves no row: the news flash's row
// already shows the item its message announced, even where the feed dates
// it later than the message, so the next click lands where the user saw the
// row. A newer item than the row shows does update it.
TEST_F(MainWindowTest, OpeningTheNewsFlashOrAChatMovesNoRowUnlessItsLastItemChanged) {
    quibtest::TestNewsService news(api);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The feed dates its newest item after Bob's message; its announcement came half an hour ago.
    news.seed(5, now + 120);
    friends->listsServiceAccounts = true;
    const auto pair = aliceWithBobsMessage("rows-0");
    ASSERT_TRUE(pair);
    const auto& alice = pair->alice;
    const auto& bob = pair->bob;
    // The announcement names the newest item by its title only, as a row
    // read back from the server's list of last chats does.
    Message::ChatMessage announced;
    announced.mutable_messagehead()->set_from("1300/server");
    announced.mutable_messagehead()->set_to(alice.userId.toStdString());
    announced.mutable_messagehead()->set_messageid("rows-news-1");
    announced.set_fromuserid("1300");
    announced.set_fromusername("quib Flash");
    announced.set_touserid(alice.userId.toStdString());
    announced.set_type(1);
    announced.set_content(news.items.first().value("title").toString().toStdString());
    announced.set_timesend((now - 1800) * 1000);
    im.postChatMessage(announced);
    ASSERT_TRUE(waitUntil([&] { return rowOf("1300") >= 0; }, 10000));
    ASSERT_LT(rowOf(bob.userId), rowOf("1300")) << "Bob's newer message lists him first";

    const auto order = [&] {
        QStringList ids;
        for (int r = 0; r < model()->rowCount(); ++r)
            ids << model()->data(model()->index(r), FMConversationListModel::ConversationIdRole).toString();
        return ids;
    };
    const auto settled = [&] { return FMHTTPTransport::requestsInFlight() == 0; };
    const auto shown = [&]() -> FMViewController* {
        const auto stack = main()->detailsNavigationController()->childViewControllers();
        return stack.isEmpty() ? nullptr : stack.first();
    };
    const QStringList before = order();
    const double newsTime = model()->data(model()->index(rowOf("1300")), FMConversationListModel::TimeSendRole).toDouble();
    const auto storedTime = [] {
        const auto row = FDBModel::FDB_read<FMUserModel>(QStringLiteral("1300"));
        return row ? row->timeSend() : 0.0;
    };
    ASSERT_DOUBLE_EQ(storedTime(), newsTime);

    for (const QString& id : {QStringLiteral("1300"), bob.userId, QStringLiteral("1300")}) {
        SCOPED_TRACE(id.toStdString());
        clickRow(id);
        ASSERT_TRUE(waitUntil([&] {
            auto* screen = shown();
            if (!screen) return false;
            if (id == "1300") {
                auto* flash = qobject_cast<FMQuickMsgViewController*>(screen);
                return flash && flash->model()->rowCount() == 5 && settled();
            }
            return main()->openConversationId() == id && settled();
        }, 10000));
        QCoreApplication::processEvents();
        // The reply is handled: the row it would have re-dated is as it was.
        EXPECT_DOUBLE_EQ(storedTime(), newsTime);
        EXPECT_EQ(order(), before) << order().join(",").toStdString();
        EXPECT_DOUBLE_EQ(
            model()->data(model()->index(rowOf("1300")), FMConversationListModel::TimeSendRole).toDouble(), newsTime);
    }

    // A newer item than the row shows (its announcement not yet in): the row
    // takes it when the screen shows it.
    clickRow(bob.userId);
    ASSERT_TRUE(waitUntil([&] { return main()->openConversationId() == bob.userId; }));
    news.items.prepend(quibtest::TestNewsService::item("later", "Later news", "body", 1.5, 1, now + 300));
    clickRow("1300");
    ASSERT_TRUE(waitUntil([&] {
        return model()->data(model()->index(rowOf("1300")), FMConversationListModel::LastMessageRole).toString() ==
               "Later news";
    }, 10000));
    EXPECT_DOUBLE_EQ(
        model()->data(model()->index(rowOf("1300")), FMConversationListModel::TimeSendRole).toDouble(), double(now + 300));
}
