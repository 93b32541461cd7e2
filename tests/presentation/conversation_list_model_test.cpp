// The main screen's conversation list: changes from the hub become row
// inserts, moves, data changes and removals against a fresh list read.

#include "ModelTestSupport.h"

#include "presentation/FMConversationListModel.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBServer.h"
#include "storage/FMUserModel.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>

using namespace model_test;

namespace {

// A friend's conversation row; with a last message when `content` is set.
void addFriend(const QString& userId, const QString& nickname, double time, const QString& content) {
    FMUserModel row;
    row.userId = userId;
    row.setUserNickname(nickname);
    row.status = 2;
    row.content = content;
    if (time > 0) row.setTimeSend(time);
    ASSERT_TRUE(row.FDB_insert()) << userId.toStdString();
}

// A message from `peer` stored, written into its row and announced, as the
// incoming processing does.
void receive(const QString& peer, const QString& id, double time, const QString& content) {
    auto m = text(id, peer, kMe, time, content);
    ASSERT_TRUE(m->insert());
    m->updateUserLastMessage(1);
    m->notifyNewMsg();
}

QStringList namesOf(const FMConversationListModel& model) {
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row) names << model.data(model.index(row)).toString();
    return names;
}

} // namespace

class ConversationListModelTest : public ModelTest {};

// Rows Ann, Bob, Cat (newest first); Dan is a friend without messages.
TEST_F(ConversationListModelTest, AppliesChangesRowByRow) {
    struct Case {
        const char* name;
        std::function<void()> change;
        QStringList expected;
        QStringList order;
    };
    const std::vector<Case> cases = {
        {"new message in the second row", [] { receive("20002", "b1", 1700000000.0, "from bob"); },
         {"move 1 0", "change 0"}, {"Bob", "Ann", "Cat"}},
        {"new message in the top row", [] { receive("20001", "a1", 1700000000.0, "from ann"); }, {"change 0"},
         {"Ann", "Bob", "Cat"}},
        {"first message with a friend", [] { receive("20004", "d1", 1700000000.0, "from dan"); }, {"insert 0 0"},
         {"Dan", "Ann", "Bob", "Cat"}},
        {"a burst ends, nothing changed", [] { FMChangeHub::postConversation(QString(), FMConversationUpdate::Reloaded); },
         {}, {"Ann", "Bob", "Cat"}},
        {"conversation deleted", [] { FDBServer::deleteGroupAndMsgs("20002", "5f2b9c0e8a1d4e7f9b3c2a10"); },
         {"remove 1 1"}, {"Ann", "Cat"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelTest::SetUp(); // the same account, its file emptied
        addFriend("20001", "Ann", 1600000300.0, "hello");
        addFriend("20002", "Bob", 1600000200.0, "hey");
        addFriend("20003", "Cat", 1600000100.0, "yo");
        addFriend("20004", "Dan", 0, QString());

        FMConversationListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        ASSERT_EQ(namesOf(model), (QStringList{"Ann", "Bob", "Cat"}));
        SignalLog log(model);
        c.change();
        EXPECT_EQ(log.events, QStringList()) << "changes wait for the next turn";
        QCoreApplication::processEvents();
        EXPECT_EQ(log.events, c.expected);
        EXPECT_EQ(namesOf(model), c.order);
    }
}

// Rows the list does not hold yet go in as one insert per run of them (a
// sign-in's thousands of conversations are one change, not thousands), in
// the list's order, around the rows it keeps.
TEST_F(ConversationListModelTest, NewRowsGoInARunAtATime) {
    struct Case {
        const char* name;
        QStringList before; // rows stored before the model reads
        QStringList expected;
    };
    // Ann is the newest, Eve the oldest.
    const QList<QPair<QString, double>> people{{"Ann", 1600000500.0}, {"Bob", 1600000400.0}, {"Cat", 1600000300.0},
                                               {"Dan", 1600000200.0}, {"Eve", 1600000100.0}};
    const std::vector<Case> cases = {
        {"an empty list", {}, {"insert 0 4"}},
        {"kept rows between the new ones", {"Bob", "Dan"}, {"insert 0 0", "insert 2 2", "insert 4 4"}},
        {"kept rows at the top", {"Ann", "Bob"}, {"insert 2 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelTest::SetUp();
        int n = 0;
        for (const auto& [name, time] : people) {
            ++n;
            addFriend(QString::number(20000 + n), name, time, c.before.contains(name) ? QStringLiteral("hi") : QString());
        }
        FMConversationListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        ASSERT_EQ(namesOf(model), c.before);
        FDBDatabase::shared()->FDB_executeUpdate(QStringLiteral("UPDATE friend SET content='hi'"));
        SignalLog log(model);
        FMChangeHub::postConversation(QString(), FMConversationUpdate::Reloaded);
        QCoreApplication::processEvents();
        EXPECT_EQ(log.events, c.expected);
        EXPECT_EQ(namesOf(model), (QStringList{"Ann", "Bob", "Cat", "Dan", "Eve"}));
    }
}

// A burst of announcements is one read of the list.
TEST_F(ConversationListModelTest, ABurstIsOneRead) {
    addFriend("20001", "Ann", 1600000300.0, "hello");
    addFriend("20002", "Bob", 1600000200.0, "hey");
    int reads = 0;
    const auto store = FMConversationListModel::storeReader();
    FMConversationListModel model([&] { ++reads; return store(); });
    ASSERT_EQ(reads, 1);
    SignalLog log(model);
    for (int i = 0; i < 50; ++i) receive("20002", QStringLiteral("b%1").arg(i), 1700000000.0 + i, QStringLiteral("n%1").arg(i));
    QCoreApplication::processEvents();
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(log.events, (QStringList{"move 1 0", "change 0"}));
    EXPECT_EQ(model.data(model.index(0), FMConversationListModel::LastMessageRole).toString(), "n49");
}

// A message names its conversation: only that row is read again, never the
// whole list; a change without a conversation reads the list once.
TEST_F(ConversationListModelTest, NamedChangesReadOnlyTheirRows) {
    addFriend("20001", "Ann", 1600000300.0, "hello");
    addFriend("20002", "Bob", 1600000200.0, "hey");
    addFriend("20003", "Cat", 1600000100.0, "yo");
    QStringList rowReads;
    const auto rows = FMConversationListModel::storeRowReader();
    FMConversationListModel model(FMConversationListModel::storeReader(), [&](const QString& id) {
        rowReads << id;
        return rows(id);
    });
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    SignalLog log(model);
    receive("20003", "c1", 1700000000.0, "from cat");
    receive("20002", "b1", 1700000001.0, "from bob");
    QCoreApplication::processEvents();
    EXPECT_EQ(model.fullReads(), 0);
    EXPECT_EQ(QSet<QString>(rowReads.begin(), rowReads.end()), (QSet<QString>{"20002", "20003"}));
    EXPECT_EQ(namesOf(model), (QStringList{"Bob", "Cat", "Ann"}));
    EXPECT_FALSE(log.events.contains("reset"));

    FMChangeHub::postConversation(QString(), FMConversationUpdate::Reloaded);
    QCoreApplication::processEvents();
    EXPECT_EQ(model.fullReads(), 1);
    EXPECT_EQ(namesOf(model), (QStringList{"Bob", "Cat", "Ann"}));
}
