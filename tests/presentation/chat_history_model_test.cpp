// The chat screen's history model: paging a long conversation through the
// store without reading it whole, and following the change hub row by row.

#include "ModelTestSupport.h"

#include "presentation/FMChatHistoryModel.h"
#include "storage/FDBServer.h"
#include "storage/FMMessageManager.h"
#include "support/StoredMessage.h"
#include "support/HistoryRow.h"

#include <QAbstractItemModelTester>

#include <memory>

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

    // The tester checks the first pages (it walks every row after each
    // change, too slow to keep for the whole history; it comes back at the end).
    auto tester = std::make_unique<QAbstractItemModelTester>(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    SignalLog log(model);
    const int start = model.rowCount(); // the tester may have read pages itself
    qint64 firstPageSteps = -1, worstPageSteps = 0, worstPageRows = 0;
    int pages = 0;
    while (model.canFetchMore()) {
        if (pages == 10) tester.reset();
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
    // Full pages, then one short (or empty) page that finds the top.
    EXPECT_EQ(pages, (int(shown.size()) - start) / FMChatHistoryModel::kPageSize + 1);
    EXPECT_EQ(idsOf(model), shown);
    tester = std::make_unique<QAbstractItemModelTester>(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    // An incoming message of the conversation is one row at the bottom.
    log.events.clear();
    auto m = text(QStringLiteral("incoming1"), kPeer, kMe, 1700000000.0, QStringLiteral("new one"));
    ASSERT_TRUE(m->insert());
    m->notifyNewMsg();
    EXPECT_EQ(log.events, QStringList{QStringLiteral("insert %1 %1").arg(shown.size())});
    EXPECT_EQ(model.data(model.index(int(shown.size())), Qt::DisplayRole).toString(), "new one");
}

// Each change posted by the store against a chat opened on a 200-message
// conversation (seed, then m000001.. one per 10 s, sent by me and not yet
// acknowledged), as the model's signals; "{id}" stands for the row of that
// message before the change, "{end}" for the row count.
TEST_F(ChatHistoryModelTest, FollowsTheChangeHubRowByRow) {
    struct Case {
        const char* name;
        std::function<void()> change;
        QStringList expected;
        std::function<void(const FMChatHistoryModel&)> check;
    };
    auto stored = [](const QString& id) { return quibtest::fetchedMessage(kPeer, id); };
    auto role = [](const FMChatHistoryModel& model, const QString& id, int role) {
        return model.data(model.index(quibtest::rowOfId(model, id)), role);
    };
    const std::vector<Case> cases = {
        {"incoming", [] {
             auto m = text("in1", kPeer, kMe, 1700000000.0, "new one");
             m->insert();
             m->notifyNewMsg();
         }, {"insert {end} {end}"}, [&](const FMChatHistoryModel& model) {
             EXPECT_EQ(quibtest::rowOfId(model, "in1"), model.rowCount() - 1);
             EXPECT_EQ(role(model, "in1", Qt::DisplayRole).toString(), "new one");
         }},
        {"incoming, older than every row shown (a later page brings it)", [] {
             auto m = text("late", kPeer, kMe, 1500000001.0);
             m->insert();
             m->notifyNewMsg();
         }, {}, {}},
        {"announced again", [&] { stored("m000200")->notifyNewMsg(); }, {"change {m000200}"}, {}},
        {"acknowledged", [&] {
             auto m = stored("m000195");
             m->updateIsSend(1);
             m->notifyReceipt();
         }, {"change {m000195}"}, [&](const FMChatHistoryModel& model) {
             EXPECT_EQ(role(model, "m000195", FMChatHistoryModel::SendStateRole).toInt(), 1);
         }},
        {"timed out", [&] {
             auto m = stored("m000194");
             m->updateIsSend(-1);
             m->notifyTimeout();
         }, {"change {m000194}"}, [&](const FMChatHistoryModel& model) {
             EXPECT_EQ(role(model, "m000194", FMChatHistoryModel::SendStateRole).toInt(), -1);
         }},
        {"deleted", [&] { FMMessageManager::destoryAfterReadWithMsg(stored("m000190")); }, {"change {m000190}"},
         [&](const FMChatHistoryModel& model) {
             EXPECT_TRUE(role(model, "m000190", FMChatHistoryModel::IsDeletedRole).toBool());
             EXPECT_EQ(role(model, "m000190", Qt::DisplayRole).toString(), "");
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
        ASSERT_TRUE(FDBDatabase::shared()->FDB_inTransaction([] {
            for (int i = 0; i <= 200; ++i) {
                auto m = i == 0 ? text("seed", kMe, kPeer, 1500000000.0)
                                : text(QStringLiteral("m%1").arg(i, 6, 10, QLatin1Char('0')), kMe, kPeer,
                                       1600000000.0 + i * 10);
                m->isSend = qint64(0);
                if (!m->insert()) return false;
            }
            return true;
        }));
        FMChatHistoryModel model(kPeer);
        ASSERT_EQ(model.rowCount(), 20);
        ASSERT_EQ(quibtest::rowOfId(model, "m000181"), 0);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.fetchMore();
        ASSERT_TRUE(model.canFetchMore()) << "the top is not reached yet";
        QStringList expected;
        for (QString e : c.expected) {
            e.replace("{end}", QString::number(model.rowCount()));
            for (const char* id : {"m000200", "m000195", "m000194", "m000190"})
                e.replace(QStringLiteral("{%1}").arg(id), QString::number(quibtest::rowOfId(model, id)));
            expected << e;
        }
        SignalLog log(model);
        c.change();
        EXPECT_EQ(log.events, expected);
        if (c.check) c.check(model);
    }
}
