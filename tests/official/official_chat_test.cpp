// An official account's conversation on the application's composition: the
// opening sync and the first stretch, pages by sequence number below the
// oldest row (once per 2 s), sync tasks, the account's own highest number,
// articles, duplicates and read receipts.
#include "OfficialFixture.h"

#include "ui/official/FMOfficialAccountsListViewController.h"
#include "ui/official/FMOfficialAccountsViewController.h"

#include "api/FMOfficialAPIs.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatViewModel.h"
#include "presentation/FMOfficialChat.h"
#include "storage/FDBServer.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "storage/JXSeqNoModel.h"
#include "storage/JXSynTask.h"
#include "support/ManualClock.h"
#include "support/ViewTeardown.h"
#include "ui/kit/FMListView.h"
#include "support/HistoryRow.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using officialtest::waitUntil;

namespace {

class OfficialChat : public officialtest::OfficialFixture {
protected:
    qint64 nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }

    // The account's conversation row, as the conversation list keeps it.
    void accountRow(const QString& userId, const QString& name, qint64 maxSeqNo, double lastSync,
                    bool readReceipts = false) {
        auto row = std::make_shared<FMUserModel>();
        row->userId = userId;
        row->setUserNickname(name);
        row->maxSeqNo = maxSeqNo;
        row->isSendMsgState = readReceipts;
        row->setLastSysncTime(lastSync);
        ASSERT_TRUE(row->FDB_write());
    }

    // A message of the account stored here (as if received earlier).
    std::shared_ptr<JXMessageObject> storeFromAccount(const QString& account, const QString& id, qint64 seq,
                                                      double timeSeconds, int type = 1,
                                                      const QString& content = QString()) {
        auto m = std::make_shared<JXMessageObject>();
        m->messageId = id;
        m->setFromUserId(account);
        m->setToUserId(me);
        m->type = qint64(type);
        m->content = content.isEmpty() ? id : content;
        m->timeSend = timeSeconds;
        m->seqNo = seq;
        m->isRead = qint64(1);
        m->isSend = qint64(1);
        EXPECT_TRUE(m->insert());
        return m;
    }

    FMOfficialAccountsViewController* openChat(const QString& mpId) {
        return show(new FMOfficialAccountsViewController(accountRecord(mpId), session));
    }

    static QStringList contents(const FMChatHistoryModel* rows) {
        QStringList out;
        for (int i = 0; i < rows->rowCount(); ++i) out << rows->messageAt(i)->content;
        return out;
    }
};

TEST_F(OfficialChat, FirstOpeningStoresTheFeedAndShowsItsNewest20AtTheEnd) {
    // 30 messages only the server has; the account's row knows no number.
    const qint64 base = nowMs() - 3600 * 1000;
    qint64 last = 0;
    for (int i = 1; i <= 30; ++i) last = postFromAccount(newsUserId, 1, QString("m%1").arg(i), base + i * 1000, true);
    accountRow(newsUserId, "链上观察", 0, 0);
    accountRow(videoUserId, "区块课堂", 3, 0);
    const QString ownBefore = JXSeqNoModel::read(me) ? JXSeqNoModel::read(me)->maxSeqNo : QString();

    FMOfficialAccountsViewController* chat = openChat("30001");
    FMChatHistoryModel* rows = chat->viewModel()->history();
    ASSERT_TRUE(waitUntil([&] { return rows->rowCount() == 20 && !api.requestsFor("tigase/chat_msgs").isEmpty(); }));
    ASSERT_TRUE(idle());
    // Nothing known: the first stretch is "0".."100000", asked in the room
    // form by the account's chat id.
    const auto stretch = api.requestsFor("tigase/queryGroupMessageBySeqNo");
    ASSERT_FALSE(stretch.isEmpty());
    EXPECT_EQ(stretch.first().param("roomJid"), newsUserId);
    EXPECT_EQ(stretch.first().param("startSeqNo"), "0");
    EXPECT_EQ(stretch.first().param("endSeqNo"), "100000");
    EXPECT_EQ(stretch.first().param("pageSize"), "20");
    EXPECT_TRUE(api.requestsFor("tigase/queryChatMessageBySeqNo").isEmpty());
    // The opening sync: one page of 50 from the beginning up to now, all kinds.
    const auto syncs = api.requestsFor("tigase/chat_msgs");
    ASSERT_EQ(syncs.size(), 1) << "one page, not followed by the next";
    const auto& sync = syncs.first();
    EXPECT_EQ(sync.param("receiver"), newsUserId);
    EXPECT_EQ(sync.param("startTime"), "0");
    EXPECT_NEAR(sync.param("endTime").toDouble(), double(nowMs()), 60000.0);
    EXPECT_EQ(sync.param("maxType"), "500");
    EXPECT_EQ(sync.param("pageIndex"), "0");
    EXPECT_EQ(sync.param("pageSize"), "50");
    // The newest 20, oldest first, ending with the newest.
    EXPECT_EQ(rows->rowCount(), 20);
    EXPECT_EQ(rows->messageAt(0)->content, "m11");
    EXPECT_EQ(rows->messageAt(19)->content, "m30");
    // The highest number is the account's own; the user's and another account's stay.
    ASSERT_TRUE(waitUntil([&] { return chat->model()->storedMaxSeqNo() == QString::number(last); }));
    EXPECT_EQ(JXSeqNoModel::read(videoUserId)->maxSeqNo, "3");
    EXPECT_EQ(JXSeqNoModel::read(me) ? JXSeqNoModel::read(me)->maxSeqNo : QString(), ownBefore);
    // The menu was asked for with the account's id and reached the screen.
    EXPECT_EQ(api.lastRequest("official/menu/list")->param("userId"), "30001");
    ASSERT_TRUE(waitUntil([&] { return chat->model()->menu().size() == 3; }));
}

// The first stretch and the opening sync bring the same newest messages;
// whichever answers last, the chat shows those 20 and never more on the way.
class OfficialChatOrder : public OfficialChat, public ::testing::WithParamInterface<const char*> {};

TEST_P(OfficialChatOrder, TheFirstStretchAndTheOpeningSyncShowTheNewest20) {
    const QString later = QString::fromLatin1(GetParam());
    const qint64 base = nowMs() - 3600 * 1000;
    for (int i = 1; i <= 30; ++i) postFromAccount(newsUserId, 1, QString("m%1").arg(i), base + i * 1000, true);
    accountRow(newsUserId, "链上观察", 0, 0);
    const auto inner = api.handler(later);
    ASSERT_TRUE(inner);
    api.setHandler(later, [inner](const quibtest::RecordedRequest& r) { return inner(r).after(400); });

    FMOfficialAccountsViewController* chat = openChat("30001");
    FMChatHistoryModel* rows = chat->viewModel()->history();
    int most = 0;
    const auto count = [&] { most = std::max(most, rows->rowCount()); };
    QObject::connect(rows, &QAbstractItemModel::rowsInserted, chat->view(), count);
    QObject::connect(rows, &QAbstractItemModel::modelReset, chat->view(), count);
    ASSERT_TRUE(waitUntil([&] {
        return !api.requestsFor("tigase/chat_msgs").isEmpty() &&
               !api.requestsFor("tigase/queryGroupMessageBySeqNo").isEmpty() && rows->rowCount() == 20;
    }));
    ASSERT_TRUE(quibtest::waitSettled()) << "the later reply is in";
    EXPECT_EQ(rows->rowCount(), 20);
    EXPECT_EQ(most, 20);
    EXPECT_EQ(rows->messageAt(0)->content, "m11");
    EXPECT_EQ(rows->messageAt(rows->rowCount() - 1)->content, "m30");
}

INSTANTIATE_TEST_SUITE_P(OfficialChat, OfficialChatOrder,
                         ::testing::Values("tigase/queryGroupMessageBySeqNo", "tigase/chat_msgs"));

TEST_F(OfficialChat, TheTopOfTheListAsksTheServerBelowTheOldestRowOncePerTwoSeconds) {
    auto clock = std::make_shared<quibtest::ManualClock>(QDateTime::currentMSecsSinceEpoch() / 1000.0,
                                                         quibtest::ManualClock::Loop::Process);
    JXTimerSource::Installed installed(clock);
    const qint64 base = nowMs() - 7200 * 1000;
    QList<qint64> seq{0};
    for (int i = 1; i <= 30; ++i) seq << postFromAccount(newsUserId, 1, QString("m%1").arg(i), base + i * 1000, true);
    // The newest five are here already; the row knows the highest number and
    // has synced up to now, so only pages by number bring older ones.
    for (int i = 26; i <= 30; ++i)
        storeFromAccount(newsUserId, QString("here-%1").arg(i), seq[i], (base + i * 1000) / 1000.0);
    accountRow(newsUserId, "链上观察", seq[30], clock->now());
    // The opening sync brings nothing (a feed whose newest page is here).
    api.setHandler("tigase/chat_msgs", [](const quibtest::RecordedRequest&) {
        return quibtest::CannedReply::ok(QJsonArray{});
    });

    FMOfficialAccountsViewController* chat = openChat("30001");
    FMChatHistoryModel* rows = chat->viewModel()->history();
    clock->advance(0.6);
    ASSERT_TRUE(idle());
    EXPECT_EQ(rows->rowCount(), 5);
    EXPECT_TRUE(api.requestsFor("tigase/queryGroupMessageBySeqNo").isEmpty()) << "a number is known and rows exist";

    ASSERT_TRUE(chat->olderRequested());
    ASSERT_TRUE(waitUntil([&] { return rows->rowCount() == 25; }));
    auto asked = api.requestsFor("tigase/queryGroupMessageBySeqNo");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].param("startSeqNo"), "0");
    EXPECT_EQ(asked[0].param("endSeqNo"), QString::number(seq[26]));
    EXPECT_EQ(asked[0].param("pageSize"), "20");
    EXPECT_EQ(rows->messageAt(0)->content, "m6");
    EXPECT_TRUE(chat->model()->isShowHeaderPull());

    // Within 2 s the top asks nothing more.
    ASSERT_TRUE(chat->olderRequested());
    ASSERT_TRUE(idle());
    EXPECT_EQ(api.requestsFor("tigase/queryGroupMessageBySeqNo").size(), 1);
    clock->advance(2.1);
    ASSERT_TRUE(chat->olderRequested());
    ASSERT_TRUE(waitUntil([&] { return rows->rowCount() == 30; }));
    EXPECT_EQ(api.requestsFor("tigase/queryGroupMessageBySeqNo").last().param("endSeqNo"), QString::number(seq[6]));
    EXPECT_FALSE(chat->model()->isShowHeaderPull());
    EXPECT_EQ(rows->messageAt(0)->content, "m1");
}

TEST_F(OfficialChat, FinishedSyncTasksGoAndAnOpenTasksStretchIsFetched) {
    auto clock = std::make_shared<quibtest::ManualClock>(QDateTime::currentMSecsSinceEpoch() / 1000.0,
                                                         quibtest::ManualClock::Loop::Process);
    JXTimerSource::Installed installed(clock);
    const qint64 base = nowMs() - 7200 * 1000;
    QList<qint64> seq{0};
    for (int i = 1; i <= 10; ++i) seq << postFromAccount(newsUserId, 1, QString("m%1").arg(i), base + i * 1000, true);
    storeFromAccount(newsUserId, "here-1", seq[1], (base + 1000) / 1000.0, 1, "m1");
    storeFromAccount(newsUserId, "here-10", seq[10], (base + 10000) / 1000.0, 1, "m10");
    accountRow(newsUserId, "链上观察", seq[10], clock->now());
    // An open gap between the two, and one whose stretch holds stored messages.
    JXSynTask open;
    open.userId = newsUserId;
    open.startSeqNo = QString::number(seq[1]);
    open.endSeqNo = QString::number(seq[10]);
    ASSERT_TRUE(open.insert());
    JXSynTask filled;
    filled.userId = newsUserId;
    filled.startSeqNo = "0";
    filled.endSeqNo = QString::number(seq[10] + 1);
    ASSERT_TRUE(filled.insert());
    // The opening sync brings nothing: only the tasks fill the gap.
    api.setHandler("tigase/chat_msgs", [](const quibtest::RecordedRequest&) {
        return quibtest::CannedReply::ok(QJsonArray{});
    });

    FMOfficialAccountsViewController* chat = openChat("30001");
    FMChatHistoryModel* rows = chat->viewModel()->history();
    ASSERT_TRUE(waitUntil([&] { return rows->rowCount() == 10; }));
    EXPECT_EQ(contents(rows), (QStringList{"m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9", "m10"}));
    const auto asked = api.requestsFor("tigase/queryGroupMessageBySeqNo");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].param("startSeqNo"), QString::number(seq[1]));
    EXPECT_EQ(asked[0].param("endSeqNo"), QString::number(seq[10]));
    // The filled one is gone; the open one narrowed to what is still missing.
    auto tasks = JXSynTask::getTaskWithUserId(newsUserId);
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks[0]->startSeqNo, QString::number(seq[1]));
    EXPECT_EQ(tasks[0]->endSeqNo, QString::number(seq[2]));
    // The next rest at the top finds the gap empty: the task ends.
    ASSERT_TRUE(chat->olderRequested());
    ASSERT_TRUE(waitUntil([&] { return JXSynTask::getTaskWithUserId(newsUserId).isEmpty(); }));
    EXPECT_EQ(chat->model()->openTaskCount(), 0);
    EXPECT_EQ(rows->rowCount(), 10);
}

TEST_F(OfficialChat, NewMessagesAreAddedOnceAndArticlesOpenTheirPage) {
    accountRow(newsUserId, "链上观察", 0, 0);
    FMOfficialAccountsViewController* chat = openChat("30001");
    FMChatHistoryModel* rows = chat->viewModel()->history();
    ASSERT_TRUE(idle());
    const int before = rows->rowCount();
    // A live article from the account, delivered twice.
    const QString article = R"({"id": "a-102", "title": "一图看懂新协议", "img": "http://127.0.0.1:9/c/4.png", "articleType": 0})";
    Message::ChatMessage m = quibtest::chatRecord(newsUserId, me, 80, article, nowMs(), 1);
    const QByteArray body = QByteArray::fromStdString(m.SerializeAsString());
    im.sendFrame(me, 10, body);
    im.sendFrame(me, 10, body);
    ASSERT_TRUE(waitUntil([&] { return rows->rowCount() == before + 1; }));
    spin();
    ASSERT_TRUE(idle());
    EXPECT_EQ(rows->rowCount(), before + 1);

    const struct {
        QString content;
        bool opens;
        QString url;
    } cases[] = {
        {article, true, QString(kArticleBase) + "a-102"},
        {R"({"id": 42, "articleType": 1})", true, QString(kArticleBase) + "42"},
        {R"({"id": "a-1"})", false, {}},            // no "articleType": nothing opens
        {R"({"articleType": 0})", false, {}},
        {"not json", false, {}},
    };
    for (const auto& c : cases) {
        JXMessageObject row;
        row.type = qint64(80);
        row.content = c.content;
        const auto opened = FMOfficialChatModel::articleOf(row, kArticleBase, "链上观察");
        EXPECT_EQ(opened.has_value(), c.opens) << c.content.toStdString();
        if (opened) {
            EXPECT_EQ(opened->url, c.url);
            EXPECT_EQ(opened->title, "链上观察");
        }
    }
    // The row's article, as a click on it opens it.
    const int row = quibtest::rowOfId(*rows, QString::fromStdString(m.messagehead().messageid()));
    ASSERT_GE(row, 0);
    const auto opened = chat->model()->articleAt(row, kArticleBase);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->url, QString(kArticleBase) + "a-102");
    EXPECT_EQ(opened->title, official->accounts[0].json.value("name").toString()) << "the account's name, as served";
    EXPECT_FALSE(chat->model()->articleAt(row + 1, kArticleBase).has_value());
}

// The account's articles come with their id as message id and in the
// content; ids holding what a web address holds arrive whole, take their row
// and open the page of the whole id.
TEST_F(OfficialChat, ArticlesWhoseIdsHoldAddressCharactersArriveAndOpenWhole) {
    accountRow(newsUserId, "链上观察", 0, 0);
    FMOfficialAccountsViewController* chat = openChat("30001");
    FMChatHistoryModel* rows = chat->viewModel()->history();
    ASSERT_TRUE(idle());
    const struct {
        QString id;
        const char* page; // after the base address
    } cases[] = {
        {"a-2001", "a-2001"},
        {"2026/12/a", "2026%2F12%2Fa"},
        {"a?b=c", "a%3Fb%3Dc"},
        {"x#y", "x%23y"},
        {"50%", "50%25"},
        {QStringLiteral("文章"), "%E6%96%87%E7%AB%A0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        const QJsonObject content{{"id", c.id}, {"title", "T"}, {"img", "http://127.0.0.1:9/c/4.png"}, {"articleType", 0}};
        Message::ChatMessage m = quibtest::chatRecord(
            newsUserId, me, 80, QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)), nowMs(), 1);
        m.mutable_messagehead()->set_messageid(c.id.toStdString());
        im.sendFrame(me, 10, QByteArray::fromStdString(m.SerializeAsString()));
        ASSERT_TRUE(waitUntil([&] { return quibtest::rowOfId(*rows, c.id) >= 0; }));
        const auto opened = chat->model()->articleAt(quibtest::rowOfId(*rows, c.id), kArticleBase);
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(opened->url, QString(kArticleBase) + c.page);
    }
}

} // namespace

// The stack deletes its views before the screen it holds: the official chat's
// filters hear the list and its viewport go and leave them be.
TEST_F(OfficialChat, ClosingTheStackWithTheListFocusedTakesTheScreenAndItsViews) {
    accountRow(newsUserId, "链上观察", 0, 0);
    QPointer<FMOfficialAccountsViewController> chat = openChat("30001");
    QPointer<QWidget> viewport = chat->tableView()->viewport();
    ASSERT_TRUE(quibtest::deleteFocusedOn(nav, chat->tableView()));
    nav = nullptr;
    EXPECT_TRUE(viewport.isNull());
    EXPECT_TRUE(chat.isNull());
}
