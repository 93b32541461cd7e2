// The chat screen's history model: paging a long conversation through the
// store without reading it whole, and following the change hub row by row.

#include "ModelTestSupport.h"

#include "presentation/FMChatHistoryModel.h"
#include "storage/FDBServer.h"
#include "storage/FMMessageManager.h"

#include <QAbstractItemModelTester>

using namespace model_test;

namespace {

QStringList idsOf(const FMChatHistoryModel& model) {
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.data(model.index(row), FMChatHistoryModel::MessageIdRole).toString();
    return ids;
}

} // namespace

class ChatHistoryModelTest : public ModelTest {};

TEST_F(ChatHistoryModelTest, PagesAHundredThousandMessagesTwentyAtATime) {
    const QStringList shown = fillConversation(kPeer, 100000);
    ReadCounter reads(FDBDatabase::shared()->db());

    FMChatHistoryModel model(kPeer);
    EXPECT_EQ(idsOf(model), shown.mid(shown.size() - 20));
    EXPECT_LE(reads.rows, 40) << "opening reads one page";
    EXPECT_TRUE(model.canFetchMore());

    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    SignalLog log(model);
    qint64 firstPageSteps = -1, worstPageSteps = 0, worstPageRows = 0;
    int pages = 0;
    while (model.canFetchMore()) {
        const int before = model.rowCount();
        log.events.clear();
        reads.clear();
        model.fetchMore();
        const int added = model.rowCount() - before;
        ASSERT_TRUE(added == FMChatHistoryModel::kPageSize || (!model.canFetchMore() && added < FMChatHistoryModel::kPageSize))
            << "page " << pages << " added " << added;
        if (added > 0) {
            ASSERT_EQ(log.events, QStringList{QStringLiteral("insert 0 %1").arg(added - 1)});
        }
        if (firstPageSteps < 0) firstPageSteps = reads.steps;
        worstPageSteps = std::max(worstPageSteps, reads.steps);
        worstPageRows = std::max(worstPageRows, reads.rows);
        ++pages;
    }
    // Every page costs about what the first one did, at any depth: an offset
    // scan would cost thousands of times more near the top.
    EXPECT_LE(worstPageSteps, firstPageSteps * 3) << "first " << firstPageSteps;
    EXPECT_LE(worstPageRows, 2 * FMChatHistoryModel::kPageSize);
    EXPECT_GT(pages, 100000 / FMChatHistoryModel::kPageSize - 100);
    EXPECT_EQ(idsOf(model), shown);

    // An incoming message of the conversation is one row at the bottom.
    log.events.clear();
    auto m = text(QStringLiteral("incoming1"), kPeer, kMe, 1700000000.0, QStringLiteral("new one"));
    ASSERT_TRUE(m->insert());
    m->notifyNewMsg();
    EXPECT_EQ(log.events, QStringList{QStringLiteral("insert %1 %1").arg(shown.size())});
    EXPECT_EQ(model.data(model.index(int(shown.size())), Qt::DisplayRole).toString(), "new one");
}

// Each change posted by the store against a chat showing the newest 40 of 61
// messages (seed, then m000001.. one per 10 s: m0000NN is row NN-21), as the
// model's signals.
TEST_F(ChatHistoryModelTest, FollowsTheChangeHubRowByRow) {
    struct Case {
        const char* name;
        std::function<void()> change;
        QStringList expected;
        std::function<void(const FMChatHistoryModel&)> check;
    };
    auto stored = [](const QString& id) { return FDBServer::fetchMsgFromUserId(kPeer, id); };
    const std::vector<Case> cases = {
        {"incoming", [] {
             auto m = text("in1", kPeer, kMe, 1700000000.0);
             m->insert();
             m->notifyNewMsg();
         }, {"insert 40 40"}, [](const FMChatHistoryModel& model) { EXPECT_EQ(model.rowOfMessage("in1"), 40); }},
        {"incoming, older than every row shown (a later page brings it)", [] {
             auto m = text("late", kPeer, kMe, 1500000001.0);
             m->insert();
             m->notifyNewMsg();
         }, {}, {}},
        {"announced again", [&] { stored("m000060")->notifyNewMsg(); }, {"change 39"}, {}},
        {"acknowledged", [&] {
             auto m = stored("m000055");
             m->updateIsSend(1);
             m->notifyReceipt();
         }, {"change 34"}, [](const FMChatHistoryModel& model) {
             EXPECT_EQ(model.data(model.index(34), FMChatHistoryModel::SendStateRole).toInt(), 1);
         }},
        {"timed out", [&] {
             auto m = stored("m000054");
             m->updateIsSend(-1);
             m->notifyTimeout();
         }, {"change 33"}, [](const FMChatHistoryModel& model) {
             EXPECT_EQ(model.data(model.index(33), FMChatHistoryModel::SendStateRole).toInt(), -1);
         }},
        {"deleted", [&] { FMMessageManager::destoryAfterReadWithMsg(stored("m000050")); }, {"change 29"},
         [](const FMChatHistoryModel& model) {
             EXPECT_TRUE(model.data(model.index(29), FMChatHistoryModel::IsDeletedRole).toBool());
             EXPECT_EQ(model.data(model.index(29), Qt::DisplayRole).toString(), "");
         }},
        {"another conversation", [] {
             auto m = text("other1", "30003", kMe, 1700000000.0);
             m->insert();
             m->notifyNewMsg();
         }, {}, {}},
        {"history wiped", [] { FDBServer::deleteAllMsg(kPeer, 1900000000.0); }, {"reset"},
         [](const FMChatHistoryModel& model) { EXPECT_EQ(model.rowCount(), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelTest::SetUp(); // the same account, its file emptied
        // Sent by me and not yet acknowledged, so that a receipt or a
        // time-out can concern them.
        for (int i = 0; i <= 60; ++i) {
            auto m = i == 0 ? text("seed", kMe, kPeer, 1500000000.0)
                            : text(QStringLiteral("m%1").arg(i, 6, 10, QLatin1Char('0')), kMe, kPeer, 1600000000.0 + i * 10);
            m->isSend = qint64(0);
            ASSERT_TRUE(m->insert());
        }
        FMChatHistoryModel model(kPeer);
        ASSERT_EQ(model.rowCount(), 20);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        while (model.rowCount() < 40 && model.canFetchMore()) model.fetchMore(); // the tester may read one itself
        ASSERT_EQ(model.rowOfMessage("m000021"), 0);
        ASSERT_TRUE(model.canFetchMore());
        SignalLog log(model);
        c.change();
        EXPECT_EQ(log.events, c.expected);
        if (c.check) c.check(model);
    }
}
