// The main screen's conversation list: changes from the hub become row
// inserts, moves, data changes and removals against a fresh list read.

#include "ModelTestSupport.h"

#include "foundation/JXTimerSource.h"
#include "presentation/FMConversationListModel.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBServer.h"
#include "storage/JXConversationRows.h"
#include "storage/FMUserModel.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>

#include <algorithm>
#include <atomic>

using namespace model_test;

namespace {

// The process clock with a monotonic time that moves only when the test
// moves it (the work it measures); its wall time and timers are the system's.
class SteppedClock final : public JXTimerSource {
public:
    double now() const override { return systemSource()->now(); }
    double monotonic() const override { return m_monotonic.load(); }
    std::shared_ptr<Timer> schedule(double seconds, bool repeats, std::function<void()> action) override {
        return systemSource()->schedule(seconds, repeats, std::move(action));
    }
    void step(double seconds) { m_monotonic.store(m_monotonic.load() + seconds); }

private:
    std::atomic<double> m_monotonic{1000.0};
};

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
    FMConversationListModel model(FMConversationListModel::storeReader(), [&](const QStringList& ids) {
        rowReads << ids;
        return rows(ids);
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

// Many named changes at once (a slice of a merge names hundreds) are one
// read of just their rows, never of the whole list, and leave the list as a
// read of the whole list would.
TEST_F(ConversationListModelTest, ManyNamedChangesAreOneReadOfTheirRows) {
    constexpr int kRows = 60;
    for (int i = 1; i <= kRows; ++i)
        addFriend(QString::number(20000 + i), QStringLiteral("P%1").arg(i), 1600000000.0 + i, QStringLiteral("hi"));
    QList<QStringList> rowReads;
    const auto rows = FMConversationListModel::storeRowReader();
    FMConversationListModel model(FMConversationListModel::storeReader(), [&](const QStringList& ids) {
        rowReads << ids;
        return rows(ids);
    });
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Every third row moves to the top, every fifth leaves the list, and
    // three new conversations appear among the rest.
    QSet<QString> named;
    for (int i = 1; i <= kRows; ++i) {
        const QString id = QString::number(20000 + i);
        if (i % 5 == 0) {
            FDBDatabase::shared()->FDB_executeUpdate(QStringLiteral("UPDATE friend SET content='' WHERE userId=?"), {id});
            named.insert(id);
        } else if (i % 3 == 0) {
            FDBDatabase::shared()->FDB_executeUpdate(QStringLiteral("UPDATE friend SET timeSend=? WHERE userId=?"),
                                                     {1700000000.0 + i, id});
            named.insert(id);
        }
    }
    for (int i = 1; i <= 3; ++i) {
        const QString id = QString::number(30000 + i);
        addFriend(id, QStringLiteral("N%1").arg(i), 1600000000.0 + 20 * i + 0.5, QStringLiteral("new"));
        named.insert(id);
    }
    ASSERT_GT(named.size(), 16);
    for (const QString& id : std::as_const(named)) FMChangeHub::postConversation(id, FMConversationUpdate::Changed);
    QCoreApplication::processEvents();

    EXPECT_EQ(model.fullReads(), 0);
    ASSERT_EQ(rowReads.size(), 1);
    EXPECT_EQ(QSet<QString>(rowReads.first().begin(), rowReads.first().end()), named);
    FMConversationListModel whole;
    EXPECT_EQ(namesOf(model), namesOf(whole));
    EXPECT_EQ(model.rowCount(), kRows - kRows / 5 + 3);
}

// The reload that ends a burst of new messages re-reads the rows of the
// conversations the burst announced, never the whole list, and leaves the
// list as a read of the whole list would: here each row is written only
// after its announcement was applied, so the reload alone brings it in.
TEST_F(ConversationListModelTest, ABurstReloadReadsTheConversationsItAnnounced) {
    const auto p = [](int i) { return QString::number(20000 + i); }; // P1 (oldest) .. P30
    const auto q = [](int i) { return QString::number(30000 + i); }; // friends without messages
    const QString creator = QStringLiteral("10500001"), aggregate = QStringLiteral("LOCAL_10005");
    struct Case {
        const char* name;
        QList<QString> announced; // in order; an empty id names no conversation
        QStringList emptied;      // rows that leave the list
        int fullReads;
        QStringList creators = {}; // announced conversations that are creator accounts
    };
    const std::vector<Case> cases = {
        {"a few conversations", {p(5), p(20), p(5), p(12)}, {}, 0},
        {"many conversations", [&] { QList<QString> l; for (int i = 1; i <= 30; i += 1) l << p(i); return l; }(), {}, 0},
        {"51 messages in 17 conversations",
         [&] { QList<QString> l; for (int i = 0; i < 51; ++i) l << p(1 + (i * 7) % 17); return l; }(), {}, 0},
        {"first messages with friends, the pinned row among them", {q(1), p(3), q(2), p(25)}, {}, 0},
        {"a conversation emptied, another moved", {p(7), p(2)}, {p(7)}, 0},
        {"one message names no conversation", {p(4), QString(), p(9)}, {}, 1},
        // The creator aggregate row shows the account's message, its first.
        {"a creator account's message", {p(6), creator, p(8)}, {}, 0, {creator}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelTest::SetUp();
        auto clock = std::make_shared<quibtest::ManualClock>();
        FMNewMsgBurst::shared().setClock(clock);
        for (int i = 1; i <= 30; ++i)
            addFriend(p(i), QStringLiteral("P%1").arg(i), 1600000000.0 + i, QStringLiteral("hi"));
        for (int i = 1; i <= 2; ++i) addFriend(q(i), QStringLiteral("Q%1").arg(i), 0, QString());
        addFriend(aggregate, QStringLiteral("Creators"), 0, QString());
        for (const QString& id : c.creators) addFriend(id, QStringLiteral("Daily Notes"), 0, QString());
        FDBDatabase::shared()->FDB_executeUpdate(QStringLiteral("UPDATE friend SET openTopChatTime=? WHERE userId=?"),
                                                 {1600000000.0, p(25)});
        QSet<QString> rowReads;
        const auto rows = FMConversationListModel::storeRowReader();
        FMConversationListModel model(FMConversationListModel::storeReader(), [&](const QStringList& ids) {
            rowReads.unite(QSet<QString>(ids.begin(), ids.end()));
            return rows(ids);
        });
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

        // Announced first (the model reads the rows as they were) ...
        QList<std::shared_ptr<JXMessageObject>> messages;
        for (int i = 0; i < c.announced.size(); ++i) {
            auto m = text(QStringLiteral("m%1").arg(i), c.announced.at(i), kMe, 1700000000.0 + i,
                          QStringLiteral("n%1").arg(i));
            if (c.creators.contains(c.announced.at(i))) m->subType = qint64(3);
            if (c.announced.at(i).isEmpty()) FMNewMsgBurst::shared().messageAnnounced();
            else m->notifyNewMsg();
            messages << m;
        }
        QCoreApplication::processEvents();
        rowReads.clear();
        // ... then written, without a word to the list.
        for (int i = 0; i < c.announced.size(); ++i) {
            if (c.announced.at(i).isEmpty()) continue;
            ASSERT_TRUE(messages.at(i)->insert());
            messages.at(i)->updateUserLastMessage(1);
        }
        for (const QString& id : c.emptied)
            FDBDatabase::shared()->FDB_executeUpdate(QStringLiteral("UPDATE friend SET content='' WHERE userId=?"), {id});
        QCoreApplication::processEvents();
        clock->advance(1.0); // the burst's check
        QCoreApplication::processEvents();

        EXPECT_EQ(model.fullReads(), c.fullReads);
        if (c.fullReads == 0) {
            QSet<QString> named(c.announced.begin(), c.announced.end());
            if (!c.creators.isEmpty()) named.insert(aggregate);
            EXPECT_EQ(rowReads, named);
        }
        FMConversationListModel whole;
        ASSERT_EQ(model.rowCount(), whole.rowCount());
        for (int row = 0; row < whole.rowCount(); ++row) {
            SCOPED_TRACE(row);
            for (int role : {int(Qt::DisplayRole), int(FMConversationListModel::LastMessageRole),
                             int(FMConversationListModel::UnreadCountRole), int(FMConversationListModel::TimeSendRole),
                             int(FMConversationListModel::IsPinnedRole)})
                EXPECT_EQ(model.data(model.index(row), role), whole.data(whole.index(row), role)) << role;
        }
        FMNewMsgBurst::shared().setClock(nullptr);
    }
}

// Rows whose values sort alike (the same last-message time) keep the order
// the list shows: reading one again, or the whole list, moves none of them;
// only a row whose place changed moves, after the rows that sort as it does.
TEST_F(ConversationListModelTest, RowsThatSortAlikeKeepTheirPlace) {
    struct Case {
        const char* name;
        std::function<void()> change;
        QStringList events;     // with the rows named by their place in the list before the change
        QList<int> order;       // the places before the change, in the new order
    };
    const auto idAt = [](const FMConversationListModel& m, int row) {
        return m.data(m.index(row), FMConversationListModel::ConversationIdRole).toString();
    };
    const FMConversationListModel* current = nullptr;
    const auto unread = [&](int place, int count) {
        const QString id = idAt(*current, place);
        return [id, count] {
            FDBServer::setUnReadMsgs(id, count);
        };
    };
    const std::vector<Case> cases = {
        {"the first of three alike is read again", [&] { unread(0, 0)(); }, {"change 0"}, {0, 1, 2, 3}},
        {"the second of three alike is read again", [&] { unread(1, 0)(); }, {"change 1"}, {0, 1, 2, 3}},
        {"the whole list is read again", [] { FMChangeHub::postConversation(QString(), FMConversationUpdate::Reloaded); },
         {}, {0, 1, 2, 3}},
        {"the older row takes the same time", [&] {
             const QString id = idAt(*current, 3);
             FDBDatabase::shared()->FDB_executeUpdate(QStringLiteral("UPDATE friend SET timeSend=? WHERE userId=?"),
                                                      {1600000300.0, id});
             FMChangeHub::postConversation(id, FMConversationUpdate::Changed);
         },
         {"change 3"}, {0, 1, 2, 3}},
        {"the last of three alike gets a newer message", [&] {
             const QString id = idAt(*current, 2);
             FDBDatabase::shared()->FDB_executeUpdate(QStringLiteral("UPDATE friend SET timeSend=? WHERE userId=?"),
                                                      {1600000400.0, id});
             FMChangeHub::postConversation(id, FMConversationUpdate::Changed);
         },
         {"move 2 0", "change 0"}, {2, 0, 1, 3}},
        {"the first of three alike falls behind the others", [&] {
             const QString id = idAt(*current, 0);
             FDBDatabase::shared()->FDB_executeUpdate(QStringLiteral("UPDATE friend SET timeSend=? WHERE userId=?"),
                                                      {1600000250.0, id});
             FMChangeHub::postConversation(id, FMConversationUpdate::Changed);
         },
         {"move 0 3", "change 2"}, {1, 2, 0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelTest::SetUp();
        addFriend("20001", "Ann", 1600000300.0, "hello");
        addFriend("20002", "Bob", 1600000300.0, "hey");
        addFriend("20003", "Cat", 1600000300.0, "yo");
        addFriend("20004", "Dan", 1600000100.0, "hi");
        FDBDatabase::shared()->FDB_executeUpdate(QStringLiteral("UPDATE friend SET unReadMsgs=2"));

        FMConversationListModel model;
        current = &model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QStringList before;
        for (int row = 0; row < model.rowCount(); ++row) before << idAt(model, row);
        ASSERT_EQ(before.size(), 4);
        ASSERT_EQ(before.last(), "20004");
        SignalLog log(model);
        c.change();
        QCoreApplication::processEvents();
        EXPECT_EQ(log.events, c.events);
        QStringList expected;
        for (int place : c.order) expected << before.at(place);
        QStringList after;
        for (int row = 0; row < model.rowCount(); ++row) after << idAt(model, row);
        EXPECT_EQ(after, expected);
    }
}

// Changes of every kind that come in one turn show together on the next:
// a row that stays on top takes its new preview, one moves to the top, one
// goes and one comes, and the list is then as a read of the whole list.
TEST_F(ConversationListModelTest, ChangesOfEveryKindShowOnTheNextTurn) {
    addFriend("20001", "Ann", 1600000300.0, "hello");
    addFriend("20002", "Bob", 1600000200.0, "hey");
    addFriend("20003", "Cat", 1600000100.0, "yo");
    addFriend("20004", "Dan", 0, QString());
    FMConversationListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    SignalLog log(model);
    receive("20001", "a1", 1700000000.0, "from ann");   // stays on top
    receive("20003", "c1", 1700000001.0, "from cat");   // moves to the top
    receive("20004", "d1", 1600000150.0, "from dan");   // comes
    FDBServer::deleteGroupAndMsgs("20002", "5f2b9c0e8a1d4e7f9b3c2a10"); // goes
    EXPECT_TRUE(log.events.isEmpty()) << "nothing on the turn of the changes";
    QCoreApplication::processEvents();
    for (const char* event : {"remove 1 1", "move 1 0", "insert 2 2"})
        EXPECT_TRUE(log.events.contains(event)) << event << ": " << log.events.join(", ").toStdString();
    FMConversationListModel whole;
    EXPECT_EQ(namesOf(model), namesOf(whole));
    EXPECT_EQ(namesOf(model), (QStringList{"Cat", "Ann", "Dan"}));
    EXPECT_EQ(model.data(model.index(1), FMConversationListModel::LastMessageRole).toString(), "from ann");
}

// The store's whole list comes in slices, top first (the pinned row, then
// the newest), each put at the end of the rows already there (nothing moves
// under a reader's eyes), after a scan of the table for what is listed; what
// changes meanwhile is applied as it comes, and the list ends as a read in
// one go.
TEST_F(ConversationListModelTest, TheStoredListComesInSlicesTopFirst) {
    constexpr int kRows = 800;
    const auto p = [](int i) { return QString::number(20000 + i); };
    struct Case {
        const char* name;
        std::function<void()> meanwhile; // after the model's first slice
    };
    const std::vector<Case> cases = {
        {"nothing changes", {}},
        {"a row not read yet gets a message", [&] { receive(p(3), "n1", 1700000000.0, "newest"); }},
        {"a row not read yet goes", [&] { FDBServer::deleteGroupAndMsgs(p(5), "5f2b9c0e8a1d4e7f9b3c2a10"); }},
        {"a new conversation", [&] { receive("30001", "n2", 1600000000.5, "first words"); }},
        {"the whole list changes", [&] {
             FDBDatabase::shared()->FDB_executeUpdate(QStringLiteral("UPDATE friend SET content='' WHERE userId=?"),
                                                      {p(kRows)});
             FMChangeHub::postConversation(QString(), FMConversationUpdate::Reloaded);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelTest::SetUp();
        FDBDatabase::shared()->FDB_inTransaction([&] {
            for (int i = 1; i <= kRows; ++i) {
                addFriend(p(i), QStringLiteral("P%1").arg(i), 1600000000.0 + i, QStringLiteral("hi"));
                if (i % 3 == 0) addFriend(QString::number(40000 + i), "Quiet", 0, QString()); // not listed
            }
            addFriend("30001", "New", 0, QString());
            return true;
        });
        FDBDatabase::shared()->FDB_executeUpdate(QStringLiteral("UPDATE friend SET openTopChatTime=? WHERE userId=?"),
                                                 {1600000000.0, p(10)});
        // Each read of rows takes a while on the process clock: a turn reads
        // only a few slices.
        const auto clock = std::make_shared<SteppedClock>();
        JXTimerSource::Installed installed(clock);
        int largestRead = 0;
        const auto rows = FMConversationListModel::storeRowReader();
        FMConversationListModel model(FMConversationListModel::storeReader(), [&](const QStringList& ids) {
            largestRead = std::max(largestRead, int(ids.size()));
            clock->step(0.005);
            return rows(ids);
        }, [](qint64 after) { return JXConversationRows::scanIds(after, 150); });
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // On a busy machine the scan may take a few turns before rows come.
        for (int turn = 0; turn < 1000 && model.rowCount() == 0; ++turn) QCoreApplication::processEvents();
        ASSERT_GT(model.rowCount(), 0);
        ASSERT_LT(model.rowCount(), kRows) << "a turn reads a part";
        EXPECT_EQ(namesOf(model).mid(0, 3), (QStringList{"P10", QStringLiteral("P%1").arg(kRows),
                                                          QStringLiteral("P%1").arg(kRows - 1)}))
            << "the pinned row, then the newest";
        QStringList inserts;
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model, [&](const QModelIndex&, int a, int b) {
            if (a != model.rowCount() - (b - a + 1)) inserts << QStringLiteral("%1-%2 of %3").arg(a).arg(b).arg(model.rowCount());
        });
        if (c.meanwhile) c.meanwhile();
        for (int turn = 0; turn < 100; ++turn) QCoreApplication::processEvents();
        if (!c.meanwhile) EXPECT_EQ(inserts, QStringList()) << "every slice went in below the rows read";
        EXPECT_LE(largestRead, 100);
        FMConversationListModel whole(FMConversationListModel::storeReader());
        EXPECT_EQ(namesOf(model), namesOf(whole));
    }
}
