// Row reads reuse their prepared statements (FDBRows): a read run again, a
// read of the same text nested inside it, and a read after the account's
// database changed all answer the rows of the database as it is.

#include "storage/FDBRowPlan.h"
#include "storage/FDBSharedTables.h"
#include "storage/FMUserModel.h"
#include "storage/StorageTestSupport.h"

using namespace storage_test;

namespace {

const QString kRead = QStringLiteral("SELECT * FROM friend WHERE status=? ORDER BY userId");

void addFriends(const QStringList& ids, int status = 2) {
    for (const QString& id : ids) {
        FMUserModel u;
        u.userId = id;
        u.status = status;
        ASSERT_TRUE(u.FDB_insert()) << id.toStdString();
    }
}

QStringList idsOf(const QList<std::shared_ptr<FMUserModel>>& users) {
    QStringList out;
    for (const auto& u : users) out << u->userId;
    return out;
}

} // namespace

class StatementReuseTest : public StorageTest {};

TEST_F(StatementReuseTest, RunsAgainNestedAndAfterTheDatabaseChanges) {
    addFriends({"a1", "a2", "a3"});
    addFriends({"b1"}, 1);
    struct Case { const char* what; int status; QStringList ids; };
    const Case runs[] = {
        {"first run", 2, {"a1", "a2", "a3"}},
        {"again, other value", 1, {"b1"}},
        {"again, first value", 2, {"a1", "a2", "a3"}},
        {"no rows", 7, {}},
    };
    for (const Case& c : runs) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(idsOf(FDBRows::read<FMUserModel>(kRead, {c.status})), c.ids);
    }

    // The same text read inside its own rows: each level steps its own statement.
    QStringList outer, inner;
    FDBRows::enumerate<FMUserModel>(kRead, {2}, [&](std::shared_ptr<FMUserModel> u, const FDBResultSet&) {
        outer << u->userId;
        inner << idsOf(FDBRows::read<FMUserModel>(kRead, {1}));
    });
    EXPECT_EQ(outer, QStringList({"a1", "a2", "a3"}));
    EXPECT_EQ(inner, QStringList({"b1", "b1", "b1"}));

    // Another account's database: nothing read from the first one.
    useFreshAccount(QStringLiteral("other"));
    ASSERT_TRUE(FDBSharedTables::createIfNeeded(FDBSharedTables::friendTableName()));
    EXPECT_TRUE(FDBRows::read<FMUserModel>(kRead, {2}).isEmpty());
    addFriends({"c1"});
    EXPECT_EQ(idsOf(FDBRows::read<FMUserModel>(kRead, {2})), QStringList({"c1"}));

    // A text that does not prepare answers false, and the next read still works.
    EXPECT_FALSE(FDBRows::step(QStringLiteral("SELECT * FROM no_such_table"), {}, FMUserModel(),
                               [](const FDBRowPlan&, sqlite3_stmt*, const FDBResultSet&) {}));
    EXPECT_EQ(idsOf(FDBRows::read<FMUserModel>(kRead, {2})), QStringList({"c1"}));
}
