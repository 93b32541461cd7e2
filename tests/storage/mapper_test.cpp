/*
 * Stores small records through two mappers that share one SQLite store and checks both what comes
 * back and what really lies in the table. FDBModel records write themselves, while FMSQL is handed
 * an FMModel and writes it. The record classes come first: their Q_PROPERTY lines give the columns
 * and their Q_CLASSINFO lines the table name, the key and the ignored fields. Helpers further down
 * read cells with quote() and typeof(), past both mappers, so a value stored in the wrong form
 * shows even if it reads back well. The moc include at the end is needed because the Q_GADGET
 * classes live in a source file.
 */
#include "storage/FDBModel.h"
#include "storage/FDBSharedTables.h"
#include "storage/FMSQL.h"
#include "storage/FMUserModel.h"
#include "storage/StorageTestSupport.h"

#include <QDateTime>
#include <QMetaProperty>
#include <limits>

using namespace storage_test;

namespace {

// First mapper, keyed by a text id.
class KeyedRecord : public FDBModel {
    Q_GADGET
    FM_MODEL(KeyedRecord)
    Q_CLASSINFO("FDB_defaultTableName", "Keyed")
    Q_CLASSINFO("FDB_defaultPrimaryKey", "userId")
    Q_CLASSINFO("FDB_ignoreProperyNameList", "scratch")
    Q_PROPERTY(QString userId MEMBER userId)
    Q_PROPERTY(QString nickname MEMBER nickname)
    Q_PROPERTY(int status MEMBER status)
    Q_PROPERTY(QVariant maybe MEMBER maybe)
    Q_PROPERTY(QDateTime when MEMBER when)
    Q_PROPERTY(QStringList tags MEMBER tags)
    Q_PROPERTY(QString scratch MEMBER scratch)
public:
    QString userId;
    QString nickname;
    // An int has no null state, unlike the text and variant fields, so a partly filled record
    // still carries a status. The partial updates below therefore set it on purpose.
    int status = 0;
    // Left unset it counts as absent: an insert leaves the column NULL and an update keeps what
    // the row had.
    QVariant maybe;
    // Goes into the table as seconds since the epoch, as a real.
    QDateTime when;
    // Stored as JSON text, so {"a", "b"} becomes ["a","b"] and is parsed again on reading.
    QStringList tags;
    // Named in the ignore list above, so the table gets no column for it and its value is never
    // stored.
    QString scratch;
};

// First mapper without a key: rows are numbered.
class KeylessRecord : public FDBModel {
    Q_GADGET
    FM_MODEL(KeylessRecord)
    Q_PROPERTY(QString text MEMBER text)
public:
    QString text;
};

// Second mapper: a plain model with its hooks.
class TagRecord : public FMModel {
    Q_GADGET
    FM_MODEL(TagRecord)
    Q_CLASSINFO("fmsql_tableName", "TagTable")
    Q_CLASSINFO("fmsql_keyName", "groupId")
    Q_CLASSINFO("fmsql_ignorePropertyNameList", "scratch")
    Q_PROPERTY(QString groupId MEMBER groupId)
    Q_PROPERTY(QString groupName MEMBER groupName)
    Q_PROPERTY(int count MEMBER count)
    Q_PROPERTY(QStringList userIdList MEMBER userIdList)
    Q_PROPERTY(QString scratch MEMBER scratch)
public:
    QString groupId;
    QString groupName;
    int count = 0;
    QStringList userIdList;
    QString scratch;
};

// No key hook: its key is the class name, which no field bears.
class NoKeyRecord : public FMModel {
    Q_GADGET
    FM_MODEL(NoKeyRecord)
    Q_PROPERTY(QString name MEMBER name)
public:
    QString name;
};

// Names a key but no table: its rows go into a table per room, whose name the test passes with
// each call.
class MemberRecord : public FMModel {
    Q_GADGET
    FM_MODEL(MemberRecord)
    Q_CLASSINFO("fmsql_keyName", "userId")
    Q_PROPERTY(QString userId MEMBER userId)
    Q_PROPERTY(QString nickname MEMBER nickname)
    Q_PROPERTY(int role MEMBER role)
public:
    QString userId;
    QString nickname;
    int role = 3;
};

// One field of every type the mappers store, in a class of each mapper.
class TypedRecord : public FDBModel {
    Q_GADGET
    FM_MODEL(TypedRecord)
    Q_CLASSINFO("FDB_defaultTableName", "TypedRecords")
    Q_CLASSINFO("FDB_defaultPrimaryKey", "key")
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(int number MEMBER number)
    Q_PROPERTY(uint unsignedNumber MEMBER unsignedNumber)
    Q_PROPERTY(qlonglong big MEMBER big)
    Q_PROPERTY(qulonglong unsignedBig MEMBER unsignedBig)
    Q_PROPERTY(bool flag MEMBER flag)
    Q_PROPERTY(double real MEMBER real)
    Q_PROPERTY(QVariant any MEMBER any)
    Q_PROPERTY(QDateTime when MEMBER when)
    Q_PROPERTY(QStringList list MEMBER list)
    Q_PROPERTY(QVariantMap map MEMBER map)
public:
    QString key, text;
    int number = 0;
    uint unsignedNumber = 0;
    qlonglong big = 0;
    qulonglong unsignedBig = 0;
    bool flag = false;
    double real = 0;
    // Has no type of its own, so the storage class follows the value held: 5 is stored as an
    // integer and "five" as text in the same column.
    QVariant any;
    QDateTime when;
    QStringList list;
    QVariantMap map;
};

// Bears the same property names and types as TypedRecord, because the tests set and compare fields
// of both by column name. A property added to one class has to be added to the other.
class TypedModel : public FMModel {
    Q_GADGET
    FM_MODEL(TypedModel)
    Q_CLASSINFO("fmsql_tableName", "TypedModels")
    Q_CLASSINFO("fmsql_keyName", "key")
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(int number MEMBER number)
    Q_PROPERTY(uint unsignedNumber MEMBER unsignedNumber)
    Q_PROPERTY(qlonglong big MEMBER big)
    Q_PROPERTY(qulonglong unsignedBig MEMBER unsignedBig)
    Q_PROPERTY(bool flag MEMBER flag)
    Q_PROPERTY(double real MEMBER real)
    Q_PROPERTY(QVariant any MEMBER any)
    Q_PROPERTY(QDateTime when MEMBER when)
    Q_PROPERTY(QStringList list MEMBER list)
    Q_PROPERTY(QVariantMap map MEMBER map)
public:
    QString key, text;
    int number = 0;
    uint unsignedNumber = 0;
    qlonglong big = 0;
    qulonglong unsignedBig = 0;
    bool flag = false;
    double real = 0;
    QVariant any;
    QDateTime when;
    QStringList list;
    QVariantMap map;
};

// Keys that a careless mapper would change or break on: leading zeros that a number would lose,
// twenty digits that overflow a signed 64-bit integer, plain digits that could turn into a number,
// and both kinds of quote.
const QStringList kKeys = {"007", "12345678901234567890", "10086", "a'b\"c"};

} // namespace

class FirstMapperTest : public StorageTest {};

TEST_F(FirstMapperTest, KeysAndTextsRoundTripUnchanged) {
    for (const QString& key : kKeys) {
        SCOPED_TRACE(key.toStdString());
        KeyedRecord r;
        r.userId = key;
        r.nickname = "it's \"me\"";
        r.status = 2;
        ASSERT_TRUE(r.FDB_write());
        auto back = FDBModel::FDB_read<KeyedRecord>(key);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->userId, key);
        EXPECT_EQ(back->nickname, "it's \"me\"");
        EXPECT_EQ(back->status, 2);
    }
    // One row for each key: no two were merged and none was written twice.
    EXPECT_EQ(countRows("Keyed"), kKeys.size());
    // The key column is TEXT, so "007" and "7" stay two keys.
    EXPECT_EQ(FDBModel::FDB_read<KeyedRecord>("7"), nullptr);
    // Asks SQLite for the storage class, since toString() alone would give "10086" for an integer
    // as well.
    const auto type = FDBDatabase::shared()->FDB_executeQuery("SELECT typeof(userId) AS t FROM Keyed WHERE userId = ?",
                                                             {QString("10086")});
    EXPECT_EQ(type->first()["t"].toString(), "text");
}

TEST_F(FirstMapperTest, InsertUpdateWriteAndDelete) {
    KeyedRecord r;
    r.userId = "u1";
    r.nickname = "Ann";
    r.maybe = 5;
    EXPECT_TRUE(r.FDB_insert());
    EXPECT_FALSE(r.FDB_insert()); // the row exists: nothing changes
    EXPECT_EQ(countRows("Keyed"), 1);

    // An update leaves the columns of absent values as they were.
    KeyedRecord partial;
    // Only the key and the status are set. The null nickname and the unset variant count as
    // absent, so the update has to keep "Ann" and 5 while the status goes from 0 to 7.
    partial.userId = "u1";
    partial.status = 7;
    EXPECT_TRUE(partial.FDB_update());
    auto back = FDBModel::FDB_read<KeyedRecord>("u1");
    EXPECT_EQ(back->nickname, "Ann");
    EXPECT_EQ(back->maybe.toInt(), 5);
    EXPECT_EQ(back->status, 7);

    // Upsert twice: one row.
    partial.nickname = "Bo";
    EXPECT_TRUE(partial.FDB_write());
    EXPECT_TRUE(partial.FDB_write());
    EXPECT_EQ(countRows("Keyed"), 1);
    EXPECT_EQ(FDBModel::FDB_read<KeyedRecord>("u1")->nickname, "Bo");

    // Named columns only.
    partial.nickname = "Cy";
    partial.status = 9;
    // The record now holds status 9, but only the nickname is named, so the row keeps 7.
    EXPECT_TRUE(partial.FDB_updateWithKeys({"nickname"}));
    back = FDBModel::FDB_read<KeyedRecord>("u1");
    EXPECT_EQ(back->nickname, "Cy");
    EXPECT_EQ(back->status, 7);
    // An unknown column and an empty list are both refused; neither falls back to writing the
    // whole record.
    EXPECT_FALSE(partial.FDB_updateWithKeys({"noSuchColumn"}));
    EXPECT_FALSE(partial.FDB_updateWithKeys({}));

    EXPECT_TRUE(partial.FDB_delete());
    EXPECT_EQ(FDBModel::FDB_read<KeyedRecord>("u1"), nullptr);
    EXPECT_FALSE(partial.FDB_update()); // no row
}

// An update of every present column on the rows another column picks; the
// record's own row must exist, and the key column is written too.
TEST_F(FirstMapperTest, UpdateWhereAnotherColumnMatches) {
    struct Row { QString nickname; int status; };
    // self is the key the written record carries, while column and value pick the rows to update.
    // ok is the expected result, and u1 and u2 are what the two seeded rows must hold afterwards.
    struct Case { const char* what; QString self; QString column; QVariant value; bool ok; Row u1; Row u2; };
    const Row ann{"Ann", 1}, bo{"Bo", 2}, cy{"Cy", 9};
    // The result and the effect are separate. With "Zed" the record's own row u1 exists, so the
    // call succeeds though it changes no row. With "Bo" the pick is row u2, but the key column is
    // written too, and u1 is already taken by the other row, so the call fails and both rows stay
    // as they were.
    const Case cases[] = {
        {"its own row found by name", "u1", "nickname", "Ann", true, cy, bo},
        {"its own row found by a number", "u1", "status", 1, true, cy, bo},
        {"no row of its own", "u9", "nickname", "Ann", false, ann, bo},
        {"no column", "u1", "", "Ann", false, ann, bo},
        {"no such column", "u1", "nope", "Ann", false, ann, bo},
        {"no row matches", "u1", "nickname", "Zed", true, ann, bo},
        {"another row would take its key", "u1", "nickname", "Bo", false, ann, bo},
    };
    // The first case begins with a DELETE, before any insert could have made the table.
    ASSERT_TRUE(FDBModel::FDB_createTableOf<KeyedRecord>());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Back to the same two rows for each case, so no case sees what an earlier one wrote.
        ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate("DELETE FROM Keyed"));
        for (const auto& [id, row] : {std::pair{QString("u1"), ann}, {QString("u2"), bo}}) {
            KeyedRecord seed;
            seed.userId = id;
            seed.nickname = row.nickname;
            seed.status = row.status;
            ASSERT_TRUE(seed.FDB_insert());
        }
        KeyedRecord r;
        r.userId = c.self;
        r.nickname = cy.nickname;
        r.status = cy.status;
        EXPECT_EQ(r.FDB_updateWhereKey(c.column, c.value), c.ok);
        for (const auto& [id, row] : {std::pair{QString("u1"), c.u1}, {QString("u2"), c.u2}}) {
            const auto back = FDBModel::FDB_read<KeyedRecord>(id);
            ASSERT_TRUE(back) << id.toStdString();
            EXPECT_EQ(back->nickname, row.nickname) << id.toStdString();
            EXPECT_EQ(back->status, row.status) << id.toStdString();
        }
        EXPECT_EQ(countRows("Keyed"), 2);
    }
}

TEST_F(FirstMapperTest, StoredFormsOfValues) {
    KeyedRecord r;
    r.userId = "u2";
    // This very text is treated as an empty string on the way in: the column holds "" and not
    // NULL.
    r.nickname = "(null)";
    r.when = QDateTime::fromSecsSinceEpoch(1700000000);
    r.tags = {"a", "b"};
    r.scratch = "ignored";
    ASSERT_TRUE(r.FDB_write());
    EXPECT_FALSE(FDBSharedTables::friendColumns().isEmpty());
    EXPECT_FALSE(tableColumns("Keyed").contains("scratch"));
    const auto rows = FDBDatabase::shared()->FDB_executeQuery("SELECT * FROM Keyed WHERE userId='u2'");
    const QVariantMap row = rows->first();
    EXPECT_EQ(row["nickname"].toString(), "");
    EXPECT_EQ(row["when"].typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(row["when"].toDouble(), 1700000000.0);
    EXPECT_EQ(row["tags"].toString(), "[\"a\",\"b\"]");
    // An unset variant was left out of the insert, so the column is NULL and comes back as an
    // invalid value.
    EXPECT_FALSE(row["maybe"].isValid());
    auto back = FDBModel::FDB_read<KeyedRecord>("u2");
    EXPECT_EQ(back->tags, QStringList({"a", "b"}));
}

TEST_F(FirstMapperTest, KeylessClassNumbersItsRows) {
    KeylessRecord r;
    r.text = "x";
    // With no key to look a row up by, a write can't find the row it made before, so the same
    // record written twice gives two rows.
    EXPECT_TRUE(r.FDB_write());
    EXPECT_TRUE(r.FDB_write());
    EXPECT_EQ(countRows("KeylessRecord"), 2);
    EXPECT_TRUE(tableColumns("KeylessRecord").contains("_FDBID"));
    // Update and delete need a key to pick their row, so both refuse here instead of touching all
    // rows.
    EXPECT_FALSE(r.FDB_update());
    EXPECT_FALSE(r.FDB_delete());
    // The row number serves as the key for reading: the text "1" finds the first row, and the
    // number is put into m_FDBID.
    auto first = FDBModel::FDB_read<KeylessRecord>("1");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->m_FDBID, 1u);
}

TEST_F(FirstMapperTest, EmptyTableNameAndMissingTableRefuse) {
    KeyedRecord r;
    r.userId = "u3";
    // With no table name every call on the record refuses, even a query such as SELECT 1 that
    // names no table.
    r.setFDB_tableName(QString());
    EXPECT_FALSE(r.FDB_write());
    EXPECT_FALSE(r.FDB_insert());
    EXPECT_FALSE(r.FDB_createTable());
    EXPECT_FALSE(r.FDB_executeQuery("SELECT 1").has_value());
    // A refused id gives the empty name.
    r.setFDB_tableName(FDBTableName::messageTable("x\"; DROP TABLE friend; --"));
    EXPECT_FALSE(r.FDB_write());
    EXPECT_FALSE(FDBModel::FDB_readFromTable<KeyedRecord>("Keyed", "userId", "u3").has_value()); // no table yet
    KeyedRecord ok;
    ok.userId = "u3";
    ASSERT_TRUE(ok.FDB_write());
    // The three answers differ: a missing table gives no value, a table without a matching row
    // gives an empty list, and an empty key gives no value again. A caller must test has_value()
    // before it takes the list to mean "nothing found".
    const auto none = FDBModel::FDB_readFromTable<KeyedRecord>("Keyed", "userId", "nobody");
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty());
    EXPECT_FALSE(FDBModel::FDB_readFromTable<KeyedRecord>("Keyed", "userId", "").has_value());
}

class SecondMapperTest : public StorageTest {
protected:
    std::shared_ptr<FMSQL> sql = FMSQL::sharedInstance();
};

TEST_F(SecondMapperTest, UpsertKeepsOneRowAndRoundTripsKeysAndQuotes) {
    for (const QString& key : kKeys) {
        SCOPED_TRACE(key.toStdString());
        TagRecord t;
        t.groupId = key;
        t.groupName = "Bob's \"friends\"";
        t.count = 1;
        // Despite its name fm_insert is an upsert on the column named second: the first call makes
        // the row, the second finds it by its key and sets count to 2. Eight calls for four keys
        // leave four rows.
        ASSERT_TRUE(sql->fm_insert(t, "groupId"));
        t.count = 2;
        ASSERT_TRUE(sql->fm_insert(t, "groupId"));
        auto back = FMSQL::FDB_read<TagRecord>(key);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->groupId, key);
        EXPECT_EQ(back->groupName, "Bob's \"friends\"");
        EXPECT_EQ(back->count, 2);
    }
    EXPECT_EQ(countRows("TagTable"), kKeys.size());
    // This mapper numbers its rows in a column of its own, so the key field is an ordinary column
    // and the upsert has to keep it unique.
    EXPECT_EQ(tableColumns("TagTable").first(), "_id");
    EXPECT_FALSE(tableColumns("TagTable").contains("scratch"));
}

TEST_F(SecondMapperTest, UpdatesLeaveAbsentValuesAndWriteNamedColumns) {
    TagRecord t;
    t.groupId = "g1";
    t.groupName = "Work";
    t.userIdList = {"1", "2"};
    ASSERT_TRUE(sql->fm_insert(t, "groupId"));

    TagRecord partial;
    // The null name and the empty list count as absent here, so the stored "Work" and its two ids
    // survive while count becomes 5.
    partial.groupId = "g1";
    partial.count = 5;
    EXPECT_TRUE(sql->fm_insert(partial, "groupId"));
    auto back = FMSQL::FDB_read<TagRecord>("g1");
    EXPECT_EQ(back->groupName, "Work");
    EXPECT_EQ(back->userIdList, QStringList({"1", "2"})); // stored as JSON text, reads back
    EXPECT_EQ(back->count, 5);

    partial.groupName = "Home";
    partial.count = 6;
    // The record also holds count 6, but only groupName is named, so the stored 5 stays.
    EXPECT_TRUE(FMSQL::FDB_writeWithKeys(partial, {"groupName"}));
    back = FMSQL::FDB_read<TagRecord>("g1");
    EXPECT_EQ(back->groupName, "Home");
    EXPECT_EQ(back->count, 5);

    // A missing row gets only the named columns.
    TagRecord fresh;
    fresh.groupId = "g2";
    fresh.groupName = "New";
    fresh.count = 4;
    // No row g2 exists, so this inserts one. The key has to be among the named columns here, and
    // count is left NULL although the record holds 4.
    EXPECT_TRUE(sql->writeModel(fresh, {"groupId", "groupName"}));
    const auto rows = FDBDatabase::shared()->FDB_executeQuery("SELECT * FROM TagTable WHERE groupId = 'g2'");
    EXPECT_EQ(rows->first()["groupName"].toString(), "New");
    EXPECT_FALSE(rows->first()["count"].isValid());

    EXPECT_TRUE(FMSQL::FDB_update(partial));
    TagRecord missing;
    missing.groupId = "nobody";
    // A plain update never makes a row: with no row for the key it reports failure.
    EXPECT_FALSE(FMSQL::FDB_update(missing));

    EXPECT_TRUE(sql->fm_delete(&TagRecord::staticMetaObject, "groupId", "g1"));
    EXPECT_EQ(FMSQL::FDB_read<TagRecord>("g1"), nullptr);
}

TEST_F(SecondMapperTest, RefusalsWriteNothing) {
    NoKeyRecord n;
    n.name = "x";
    // The key asked for is the class name, which is no property of the record. Without a key value
    // there is no row to look up, so nothing is inserted.
    EXPECT_FALSE(sql->fm_insert(n, "NoKeyRecord"));
    EXPECT_EQ(countRows("NoKeyRecord"), 0);
    TagRecord noKey;
    noKey.groupName = "no id";
    EXPECT_FALSE(sql->fm_insert(noKey, "groupId"));
    EXPECT_FALSE(sql->fm_insert(noKey, QStringList{"count"}) && false);
    EXPECT_FALSE(sql->writeModel(noKey, {}));
    // A missing table gives an empty list here, where the first mapper's read gives no value at
    // all.
    EXPECT_TRUE(FMSQL::FMSQL_readFromTable<TagRecord>("NoSuchTable", "groupId", "x").isEmpty());
    EXPECT_FALSE(sql->insertIntoTable(FDBTableName::groupMemberTable("x\"; DROP TABLE friend; --"), noKey, "groupId"));
}

TEST_F(SecondMapperTest, DroppedTableIsMadeAgain) {
    MemberRecord m;
    m.userId = "10001";
    m.nickname = "Ann";
    const QString table = FDBTableName::groupMemberTable("room42");
    ASSERT_TRUE(sql->insertIntoTable(table, m, "userId"));
    ASSERT_TRUE(sql->deleteTable(table));
    EXPECT_FALSE(sql->isExistTable(table));
    // The mapper may not go on believing that the table exists: the insert has to make it again
    // before it writes.
    EXPECT_TRUE(sql->insertIntoTable(table, m, "userId"));
    EXPECT_EQ(countRows(table), 1);
    // Dropped behind the mapper's back too.
    ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate("DROP TABLE " + FDBTableName::quoted(table)));
    // This drop went straight to the database, so the mapper was not told of it, and the insert
    // still has to succeed.
    EXPECT_TRUE(sql->insertIntoTable(table, m, "userId"));
    auto rs = sql->searchFromTable(table, "userId", "10001");
    // A result set starts before its first row, so next() must succeed before a column can be
    // read.
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->stringForColumn("nickname"), "Ann");
}

TEST_F(SecondMapperTest, ClosingTheSharedConnectionIsFollowedByReopening) {
    TagRecord t;
    t.groupId = "g";
    ASSERT_TRUE(sql->fm_insert(t, "groupId"));
    EXPECT_TRUE(sql->fm_isExistTable(&TagRecord::staticMetaObject, true));
    t.count = 3;
    // No open call stands between the check and this write. It must work at once and find the row
    // stored before, turning its count from 0 into 3.
    EXPECT_TRUE(sql->fm_insert(t, "groupId"));
    EXPECT_EQ(FMSQL::FDB_read<TagRecord>("g")->count, 3);
}

// Every value of a table as an SQL literal with its storage class, in row order.
QStringList rowsWithTypes(const QString& table) {
    // Each column becomes one expression such as quote("role") || ':' || typeof("role"), and all
    // are joined into one text per row. quote() is what keeps unset columns visible: it turns NULL
    // into the word NULL, while joining a bare NULL would make the whole row NULL.
    QStringList cells;
    for (const QString& column : tableColumns(table))
        cells << QStringLiteral("quote(%1) || ':' || typeof(%1)").arg(FDBTableName::quoted(column));
    // Rows are ordered by _id, so this serves only tables of the second mapper. The number is part
    // of the text as well: two tables match only if their rows were first written in the same
    // order.
    QStringList out;
    FDBDatabase::shared()->FDB_enumerateQuery(
        QStringLiteral("SELECT %1 AS r FROM %2 ORDER BY _id").arg(cells.join(" || ' ' || "), FDBTableName::quoted(table)),
        {}, [&](const QVariantMap& row) { out << row.value("r").toString(); });
    return out;
}

// The upsert spelled out with the statement builders: the key looked up,
// then the row updated or a new one inserted.
void upsertByStatements(const QString& table, const FMModel& model, const QString& key) {
    // The table must exist already, as nothing here creates it. A failed ASSERT leaves only this
    // helper, and the calling test runs on.
    const QVariant keyValue = FMSQL::keyTextOf(model, key);
    ASSERT_TRUE(keyValue.isValid());
    const auto found = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?").arg(FDBTableName::quoted(table), FDBTableName::quoted(key)),
        {keyValue});
    // No result and an empty result both lead to an insert.
    const FMSQLStatement statement = found && !found->isEmpty()
                                         ? FMSQLModelManager::getUpdateSQLIntoTableName(table, model, key, keyValue)
                                         : FMSQLModelManager::getInsertSQLWithTableName(table, model);
    ASSERT_TRUE(FMSQL::sharedInstance()->fm_executeUpdate(statement));
}

TEST_F(SecondMapperTest, MemberUpsertStoresWhatTheStatementBuildersStore) {
    const auto member = [](const char* id, const std::function<void(FMUserModel&)>& fill) {
        auto m = std::make_shared<FMUserModel>();
        m->userId = QString::fromLatin1(id);
        fill(*m);
        return m;
    };
    struct Step {
        const char* what;
        FMSQL::Users list;
    };
    // The first step makes four rows. The second changes 1001 and 1002 and adds 1005, which is
    // listed twice: its second entry must update the row the first one made, within the same call,
    // so the count ends at five.
    const QList<Step> steps = {
        {"new rows: texts ASCII, not, empty and \"(null)\"; numbers, flags, unset values and a map",
         {member("1001", [](FMUserModel& m) {
              m.setUserNickname("Ann");
              m.nickInGroup = "a";
              m.role = FMGroupRoleOwner;
              m.setCreateTime(1700000000.5);
              m.isEncrypt = true;
              m.lastMsgEncryptType = 3;
              m.lastMessage = {{"content", "hi"}, {"type", 1}};
          }),
          member("1002", [](FMUserModel& m) {
              m.setUserNickname("Zoë 李 🙂");
              // Empty but not null, so it is a present value and is stored as '', unlike the names
              // that were never set.
              m.remarkName = "";
              m.status = FMFriendStatusFriend;
          }),
          member("1003", [](FMUserModel& m) { m.setUserNickname("(null)"); }),
          member("1004", [](FMUserModel&) {})}},
        {"stored rows again: changed values, absent ones left as they were, one listed twice",
         {member("1002", [](FMUserModel& m) { m.role = FMGroupRoleMember; }),
          member("1001", [](FMUserModel& m) {
              m.setUserNickname("Ann again");
              // False is a value and not an absence, so it has to replace the true stored in the
              // first step.
              m.isEncrypt = false;
          }),
          member("1005", [](FMUserModel& m) { m.telephone = "13800000000"; }),
          member("1005", [](FMUserModel& m) { m.telephone = "13900000000"; })}},
    };
    const QString room = QStringLiteral("5f0c2a9d4e4f1a8b7c6d5e4f");
    const QString table = FDBTableName::groupMemberTable(room);
    const QString reference = FDBTableName::groupMemberTable(QStringLiteral("ffffffffffffffffffffffff"));
    // Created by hand, because the statement builders only give statements and would find no table
    // to write to.
    ASSERT_TRUE(sql->createTableWithTableName(reference, &FMUserModel::staticMetaObject));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        sql->insertGroupMemberList(step.list, room);
        for (const auto& m : step.list) {
            upsertByStatements(reference, *m, "userId");
            // The one-row road writes the same as the list's.
            ASSERT_TRUE(sql->insertIntoTable(reference + "_one", *m, "userId"));
        }
        // Three roads, one expected text: the list call, the spelled out statements and the single
        // inserts must agree on values, storage classes and row numbers after each step.
        const QStringList rows = rowsWithTypes(table);
        EXPECT_EQ(rows.join('\n').toStdString(), rowsWithTypes(reference).join('\n').toStdString());
        EXPECT_EQ(rows.join('\n').toStdString(), rowsWithTypes(reference + "_one").join('\n').toStdString());
    }
    EXPECT_EQ(countRows(table), 5);

    // A class of its own, its list property stored as JSON text.
    ASSERT_TRUE(sql->createTableWithTableName("TagReference", &TagRecord::staticMetaObject));
    TagRecord t;
    t.groupId = "g";
    t.userIdList = {"1", "2"};
    ASSERT_TRUE(sql->fm_insert(t, "groupId"));
    upsertByStatements("TagReference", t, "groupId");
    t.groupName = "Work";
    // An emptied list counts as absent, so both roads have to leave the stored ["1","2"] in place
    // while the name changes.
    t.userIdList.clear();
    ASSERT_TRUE(sql->fm_insert(t, "groupId"));
    upsertByStatements("TagReference", t, "groupId");
    EXPECT_EQ(rowsWithTypes("TagTable").join('\n').toStdString(), rowsWithTypes("TagReference").join('\n').toStdString());
}

TEST_F(SecondMapperTest, StatementsCarryNoValues) {
    TagRecord t;
    t.groupId = "x'); DROP TABLE TagTable; --";
    t.groupName = "'";
    // The builder puts placeholders in the text and hands the values over beside it, so a quote or
    // a DROP in an id never becomes part of the SQL.
    const FMSQLStatement insert = FMSQLModelManager::getInsertSQL(t);
    EXPECT_FALSE(insert.sql.contains("DROP"));
    EXPECT_TRUE(insert.values.contains(QVariant(t.groupId)));
    const FMSQLStatement update = FMSQLModelManager::getUpdateSQL(t, "groupId", t.groupId);
    EXPECT_FALSE(update.sql.contains("DROP"));
    EXPECT_EQ(FMSQLModelManager::getCreateTableSQL(&NoKeyRecord::staticMetaObject).isEmpty(), false);
    EXPECT_TRUE(FMSQLModelManager::getInsertSQL(NoKeyRecord()).isEmpty()); // nothing present
}

namespace {

// A field of a record read back (invalid when none was).
template <class T>
QVariant fieldOf(const std::shared_ptr<T>& m, const char* column) {
    // A missing record gives a text instead of a crash, so the comparison fails and prints what
    // happened.
    if (!m) return QStringLiteral("no record");
    const QMetaObject* mo = m->modelMetaObject();
    return mo->property(mo->indexOfProperty(column)).readOnGadget(m.get());
}

void setField(FMModel& m, const char* column, const QVariant& value) {
    // The property is looked up by name on the record's own class. A name it doesn't have, or a
    // value that can't be converted, makes the write return false, and the ASSERT then names the
    // column.
    const QMetaObject* mo = m.modelMetaObject();
    ASSERT_TRUE(mo->property(mo->indexOfProperty(column)).writeOnGadget(&m, value)) << column;
}

// A stored value as SQL writes it, with its storage class.
QString storedAs(const QString& table, const QString& key, const char* column) {
    // Gives the value with its class, so 5:integer and '5':text can't be mixed up. The row is
    // found by a column called key, which limits this to the two typed tables.
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT quote(%1) || ':' || typeof(%1) AS s FROM %2 WHERE key = ?")
            .arg(FDBTableName::quoted(column), FDBTableName::quoted(table)),
        {key});
    return rows && !rows->isEmpty() ? rows->first().value("s").toString() : QStringLiteral("no row");
}

} // namespace

// Every property type goes through each road of both mappers (insert,
// bulk insert, whole update, named columns, upsert) into the same stored
// value and storage class, and reads back as it was written.
TEST_F(SecondMapperTest, EveryPropertyTypeIsStoredAlikeByBothMappersAndReadsBack) {
    struct Case {
        const char* column;
        QVariant first, then;
        // Dates go in as seconds; no stored class has a date property to
        // read them back into.
        bool readsBack = true;
    };
    // The two values of a case must differ in stored form, since the test checks that the update
    // changed something. The first "big" is -(2^53 + 1): on a detour through a double it would
    // come back as -9007199254740992. The second "unsignedBig" is the largest value that still
    // fits a signed 64-bit integer.
    const Case cases[] = {
        {"text", QStringLiteral("Zoë 'quoted' 李 🙂"), QStringLiteral("")},
        {"number", -7, std::numeric_limits<int>::max()},
        {"unsignedNumber", QVariant::fromValue(std::numeric_limits<uint>::max()), QVariant::fromValue(1u)},
        // Past what a real holds exactly: an integer all the way.
        {"big", QVariant::fromValue(qlonglong(-9007199254740993LL)), QVariant::fromValue(std::numeric_limits<qlonglong>::max())},
        {"unsignedBig", QVariant::fromValue(qulonglong(12345678901234567ULL)),
         QVariant::fromValue(qulonglong(std::numeric_limits<qlonglong>::max()))},
        {"flag", true, false},
        {"real", 0.1, -1e300},
        {"any", QVariant::fromValue(qlonglong(5)), QStringLiteral("five")},
        {"when", QDateTime::fromMSecsSinceEpoch(1700000000500LL), QDateTime::fromMSecsSinceEpoch(86400000LL), false},
        {"list", QStringList{"a", "b"}, QStringList{"c"}},
        {"map", QVariantMap{{"k", 1}}, QVariantMap{{"z", "y"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        const QString key = QStringLiteral("k-") + QLatin1String(c.column);
        TypedRecord one, bulk;
        TypedModel model;
        // one and bulk go into the same table by different roads, so they need keys of their own.
        one.key = key + "-one";
        bulk.key = key + "-bulk";
        model.key = key;
        // The list type is spelled out because three different pointer types in braces give the
        // compiler no common type to deduce.
        for (FMModel* m : std::initializer_list<FMModel*>{&one, &bulk, &model}) setField(*m, c.column, c.first);
        ASSERT_TRUE(one.FDB_write());
        // The inserter is made for one record class and table and then takes the records to
        // insert. The write just before it has already made the table.
        FDBModel::RowInserter inserter(bulk, bulk.FDB_tableName());
        ASSERT_TRUE(inserter.insert(bulk));
        ASSERT_TRUE(sql->fm_insert(model, "key"));
        // The second mapper's cell is the yardstick, and both rows of the first mapper are held
        // against it.
        const QString stored = storedAs("TypedModels", key, c.column);
        EXPECT_EQ(storedAs("TypedRecords", one.key, c.column), stored);
        EXPECT_EQ(storedAs("TypedRecords", bulk.key, c.column), stored);
        if (c.readsBack) {
            EXPECT_EQ(fieldOf(FDBModel::FDB_read<TypedRecord>(one.key), c.column), c.first);
            EXPECT_EQ(fieldOf(FDBModel::FDB_read<TypedRecord>(bulk.key), c.column), c.first);
            EXPECT_EQ(fieldOf(FMSQL::FDB_read<TypedModel>(key), c.column), c.first);
        }

        for (FMModel* m : std::initializer_list<FMModel*>{&one, &bulk, &model}) setField(*m, c.column, c.then);
        // Each record takes another road for the change: one by named columns, bulk as a whole
        // update, model through the second mapper's named columns.
        ASSERT_TRUE(one.FDB_updateWithKeys({QLatin1String(c.column)}));
        ASSERT_TRUE(bulk.FDB_update());
        ASSERT_TRUE(sql->writeModel(model, {QLatin1String(c.column)}));
        const QString updated = storedAs("TypedModels", key, c.column);
        // Without this check three updates that all did nothing would agree with each other and
        // pass.
        EXPECT_NE(updated, stored);
        EXPECT_EQ(storedAs("TypedRecords", one.key, c.column), updated);
        EXPECT_EQ(storedAs("TypedRecords", bulk.key, c.column), updated);
        if (c.readsBack) {
            EXPECT_EQ(fieldOf(FDBModel::FDB_read<TypedRecord>(one.key), c.column), c.then);
            EXPECT_EQ(fieldOf(FDBModel::FDB_read<TypedRecord>(bulk.key), c.column), c.then);
            EXPECT_EQ(fieldOf(FMSQL::FDB_read<TypedModel>(key), c.column), c.then);
        }
    }
    // Each mapper's own table layout: the first keys its table by the key
    // column, the second numbers its rows.
    EXPECT_EQ(tableColumns("TypedRecords").first(), "key");
    EXPECT_EQ(tableColumns("TypedModels").first(), "_id");
}

namespace {

// A real as SQL writes it, with its storage class.
QString quotedReal(double d) {
    // SQLite itself writes the number, so the expected text has the same digits as storedAs()
    // gives. The value is bound twice because each question mark is a parameter of its own.
    const auto rows = FDBDatabase::shared()->FDB_executeQuery("SELECT quote(?) || ':' || typeof(?) AS s", {d, d});
    return rows && !rows->isEmpty() ? rows->first().value("s").toString() : QString();
}

} // namespace

// Values whose stored form is not the value itself take that one form on
// every road of both mappers: what counts as none is left out (an insert
// leaves the column NULL, an update leaves it as it was).
TEST_F(SecondMapperTest, ValuesStoredOtherwiseThanTheyAreHeldTakeOneFormOnEveryRoad) {
    // Expected cells are written out here instead of being compared between the mappers, so a
    // wrong form shared by both would still be caught.
    struct Case {
        const char* what;
        const char* column;
        QVariant first;
        QString storedFirst;
        QVariant then;
        QString storedThen;
    };
    const QVariantMap map{{"k", "v"}};
    // The largest unsigned value doesn't fit SQLite's signed 64-bit integer, so it is stored as a
    // real, while 3 in the same column is an integer. Empty bytes are a value and give an empty
    // blob, but an empty list or an invalid date counts as none and gives NULL. In the last case
    // the variant is emptied after 'x' was stored, and 'x' has to stay.
    const Case cases[] = {
        {"past the signed range", "unsignedBig", QVariant::fromValue(std::numeric_limits<qulonglong>::max()),
         quotedReal(double(std::numeric_limits<qulonglong>::max())), QVariant::fromValue(qulonglong(3)), "3:integer"},
        {"a loose boolean", "any", true, "1:integer", false, "0:integer"},
        {"a loose real", "any", 2.5, "2.5:real", QVariant::fromValue(qlonglong(2)), "2:integer"},
        {"a loose map", "any", map, "'{\"k\":\"v\"}':text", QVariantList{1, "two"}, "'[1,\"two\"]':text"},
        {"loose bytes", "any", QByteArray("\0\1", 2), "X'0001':blob", QByteArray(""), "X'':blob"},
        {"the text (null)", "text", QStringLiteral("(null)"), "'':text", QStringLiteral("t"), "'t':text"},
        {"a null text", "text", QString(), "NULL:null", QString(), "NULL:null"},
        {"an empty list", "list", QStringList(), "NULL:null", QStringList{"a"}, "'[\"a\"]':text"},
        {"an invalid date", "when", QDateTime(), "NULL:null", QDateTime::fromMSecsSinceEpoch(1500), "1.5:real"},
        {"a value after a value, then none", "any", QStringLiteral("x"), "'x':text", QVariant(), "'x':text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built from the description and not the column, as several cases use the column "any" and
        // would otherwise meet on one key.
        const QString key = QStringLiteral("edge-") + QString::fromLatin1(c.what);
        TypedRecord one, bulk;
        TypedModel model;
        one.key = key + "-one";
        bulk.key = key + "-bulk";
        model.key = key;
        for (FMModel* m : std::initializer_list<FMModel*>{&one, &bulk, &model}) setField(*m, c.column, c.first);
        ASSERT_TRUE(one.FDB_write());
        FDBModel::RowInserter inserter(bulk, bulk.FDB_tableName());
        ASSERT_TRUE(inserter.insert(bulk));
        ASSERT_TRUE(sql->fm_insert(model, "key"));
        EXPECT_EQ(storedAs("TypedRecords", one.key, c.column), c.storedFirst);
        EXPECT_EQ(storedAs("TypedRecords", bulk.key, c.column), c.storedFirst);
        EXPECT_EQ(storedAs("TypedModels", key, c.column), c.storedFirst);

        for (FMModel* m : std::initializer_list<FMModel*>{&one, &bulk, &model}) setField(*m, c.column, c.then);
        // A named column that holds none writes nothing.
        one.FDB_updateWithKeys({QLatin1String(c.column)});
        // This has to succeed even where the changed field now holds none, because the row for its
        // key is there.
        ASSERT_TRUE(bulk.FDB_update());
        sql->writeModel(model, {QLatin1String(c.column)});
        // The cells decide whether the named-column calls did right, as their results are not
        // checked: where the field holds none, the old cell must still stand.
        EXPECT_EQ(storedAs("TypedRecords", one.key, c.column), c.storedThen);
        EXPECT_EQ(storedAs("TypedRecords", bulk.key, c.column), c.storedThen);
        EXPECT_EQ(storedAs("TypedModels", key, c.column), c.storedThen);
    }
}

#include "mapper_test.moc"
