// Rows read straight from the statement (FDBRowPlan) must fill records
// exactly as the column map did: every property type against every kind of
// stored value, NULL and loose values included, and the record classes of
// table "friend" with their row hooks.

#include "storage/FDBModel.h"
#include "storage/FDBRowPlan.h"
#include "storage/FDBSharedTables.h"
#include "storage/FMSQL.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "storage/JXUserObject.h"
#include "storage/StorageTestSupport.h"

#include <QDateTime>

using namespace storage_test;

namespace {

// One property of each type the records use, each away from its default so
// that "left alone" and "written" differ.
class AllTypesRecord : public FDBModel {
    Q_GADGET
    FM_MODEL(AllTypesRecord)
    Q_CLASSINFO("FDB_defaultTableName", "AllTypes")
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(int number MEMBER number)
    Q_PROPERTY(uint unsignedNumber MEMBER unsignedNumber)
    Q_PROPERTY(qint64 wide MEMBER wide)
    Q_PROPERTY(quint64 unsignedWide MEMBER unsignedWide)
    Q_PROPERTY(bool flag MEMBER flag)
    Q_PROPERTY(double real MEMBER real)
    Q_PROPERTY(float single MEMBER single)
    Q_PROPERTY(QVariant loose MEMBER loose)
    Q_PROPERTY(QVariantMap map MEMBER map)
    Q_PROPERTY(QVariantList list MEMBER list)
    Q_PROPERTY(QStringList texts MEMBER texts)
    Q_PROPERTY(QDateTime when MEMBER when)
    Q_PROPERTY(QByteArray bytes MEMBER bytes)
    Q_PROPERTY(QString derived READ derived WRITE setDerived)
    Q_PROPERTY(QString aliased MEMBER aliased)
public:
    QString text = QStringLiteral("init");
    int number = 7;
    uint unsignedNumber = 7;
    qint64 wide = 7;
    quint64 unsignedWide = 7;
    bool flag = true;
    double real = 7.5;
    float single = 7.5f;
    QVariant loose = QStringLiteral("init");
    QVariantMap map{{QStringLiteral("init"), 1}};
    QVariantList list{1};
    QStringList texts{QStringLiteral("init")};
    QDateTime when = QDateTime::fromSecsSinceEpoch(7);
    QByteArray bytes = "init";
    QString derivedValue = QStringLiteral("init");
    QString aliased = QStringLiteral("init");

    QString derived() const { return derivedValue; }
    void setDerived(const QString& v) { derivedValue = QStringLiteral("set:") + v; }

    // "alias" is read first, the field's own name after it.
    QHash<QString, QStringList> modelCustomPropertyMapper() const override {
        return {{QStringLiteral("aliased"), {QStringLiteral("alias"), QStringLiteral("aliased")}}};
    }
};

// The same fields without the class's own promise: the column map stays.
class UnpromisedRecord : public AllTypesRecord {
    Q_GADGET
    FM_MODEL(UnpromisedRecord)
};

const QStringList kAllTypesColumns = {"text",  "number", "unsignedNumber", "wide",  "unsignedWide", "flag",
                                      "real",  "single", "loose",          "map",   "list",         "texts",
                                      "when",  "bytes",  "derived",        "alias", "aliased"};

// Stored values of every SQLite kind, NULL and loose forms included.
const QList<QVariant>& storedValues() {
    static const QList<QVariant> values = {
        QVariant(),
        QVariant(qlonglong(0)),
        QVariant(qlonglong(1)),
        QVariant(qlonglong(-1)),
        QVariant(qlonglong(1099511627776LL)),
        QVariant(qlonglong(9007199254740993LL)),
        QVariant(0.5),
        QVariant(-3.75),
        QVariant(1e20),
        QVariant(QStringLiteral("")),
        QVariant(QStringLiteral("abc")),
        QVariant(QStringLiteral("12")),
        QVariant(QStringLiteral(" 42 ")),
        QVariant(QStringLiteral("3.5")),
        QVariant(QStringLiteral("true")),
        QVariant(QStringLiteral("no")),
        QVariant(QStringLiteral("{\"a\":1,\"b\":[true,null]}")),
        QVariant(QStringLiteral("[1,\"b\"]")),
        QVariant(QStringLiteral("[\"x\",\"y\"]")),
        QVariant(QStringLiteral("{bad")),
        QVariant(QStringLiteral(" {\"a\":1}")),
        QVariant(QStringLiteral("2024-01-02T03:04:05")),
        QVariant(QStringLiteral("caf\u00e9 \U0001F600")),
        QVariant(QStringLiteral("{\"t\":\"caf\u00e9 \U0001F600\",\"n\":12345678901,\"r\":0.25}")),
        QVariant(QByteArray("\x01\x02", 2)),
        QVariant(QByteArray("{}")),
    };
    return values;
}

QString describe(const QVariant& v) {
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(v.typeName() ? v.typeName() : "NULL"), v.toString());
}

// The column map road the readers took before: all columns in a map, the
// stored JSON decoded, then the record's own row mapping.
template <class T>
QList<std::shared_ptr<T>> readThroughColumnMap(const QString& sql, const QVariantList& values = {}) {
    QList<std::shared_ptr<T>> out;
    FDBDatabase::shared()->FDB_enumerateQuery(sql, values, [&out](const QVariantMap& row) {
        auto record = std::make_shared<T>();
        record->FDB_setFromRow(FDBModel::FDB_decodeRow(record->modelMetaObject(), row));
        out << record;
    });
    return out;
}

// Both roads over the same statement answer records with equal properties.
template <class T>
void expectSameRecords(const QString& sql, const QVariantList& values = {}) {
    const auto before = readThroughColumnMap<T>(sql, values);
    const auto after = FDBRows::read<T>(sql, values);
    ASSERT_EQ(after.size(), before.size());
    ASSERT_FALSE(after.isEmpty());
    for (qsizetype i = 0; i < after.size(); ++i) {
        const QVariantMap expected = before[i]->propertyValues();
        const QVariantMap actual = after[i]->propertyValues();
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            EXPECT_EQ(actual.value(it.key()), it.value())
                << "row " << i << ", property " << it.key().toStdString() << ": "
                << describe(actual.value(it.key())).toStdString() << " instead of "
                << describe(it.value()).toStdString();
    }
}

bool planIsDirect(const FDBModel& proto, const QString& sql) {
    auto rows = FDBDatabase::shared()->executeQuery(sql);
    return rows && FDBRowPlan::forColumns(proto, rows->columnNames())->isDirect();
}

} // namespace

class RowPlanTest : public StorageTest {
protected:
    // AllTypesRecord's row mapping is the JSON mapping alone: it promises
    // column-by-column rows (its subclass does not).
    void SetUp() override {
        StorageTest::SetUp();
        FDBRowPlan::DirectRows rows;
        rows.cls = &AllTypesRecord::staticMetaObject;
        FDBRowPlan::addDirectRows(rows);
    }

    // Table AllTypes: one untyped column per field (and the alias), one row
    // per stored value with that value in every column.
    void fillAllTypes() {
        QStringList defs, marks;
        for (const QString& c : kAllTypesColumns) {
            defs << FDBTableName::quoted(c);
            marks << QStringLiteral("?");
        }
        auto db = FDBDatabase::shared();
        ASSERT_TRUE(db->FDB_executeUpdate(QStringLiteral("CREATE TABLE AllTypes (%1)").arg(defs.join(','))));
        for (const QVariant& v : storedValues()) {
            QVariantList row;
            for (qsizetype i = 0; i < kAllTypesColumns.size(); ++i) row << v;
            ASSERT_TRUE(db->FDB_executeUpdate(
                QStringLiteral("INSERT INTO AllTypes VALUES (%1)").arg(marks.join(',')), row));
        }
    }
};

TEST_F(RowPlanTest, EveryPropertyTypeFromEveryStoredValueAsTheColumnMapFilledIt) {
    fillAllTypes();
    ASSERT_TRUE(planIsDirect(AllTypesRecord(), "SELECT * FROM AllTypes"));
    for (qsizetype i = 0; i < storedValues().size(); ++i) {
        SCOPED_TRACE(describe(storedValues()[i]).toStdString());
        expectSameRecords<AllTypesRecord>("SELECT * FROM AllTypes WHERE rowid = ?", {i + 1});
    }
    // Spot checks that the road really writes and really leaves alone.
    const auto rows = FDBRows::read<AllTypesRecord>("SELECT * FROM AllTypes ORDER BY rowid");
    ASSERT_EQ(rows.size(), storedValues().size());
    EXPECT_EQ(rows[0]->text, "init");                 // NULL: left alone
    EXPECT_EQ(rows[0]->number, 7);
    EXPECT_EQ(rows[4]->wide, 1099511627776LL);        // an integer into qint64
    EXPECT_EQ(rows[10]->derived(), "set:abc");        // through the setter
    EXPECT_EQ(rows[16]->map.value("a").toInt(), 1);   // stored JSON back into a map
    EXPECT_EQ(rows[18]->texts, QStringList({"x", "y"}));
}

TEST_F(RowPlanTest, FirstPresentJsonNameWinsEvenWhenItIsNull) {
    auto db = FDBDatabase::shared();
    ASSERT_TRUE(db->FDB_executeUpdate("CREATE TABLE AllTypes (alias, aliased, text)"));
    const QList<QVariantList> rows = {
        {QVariant(), QStringLiteral("own"), QStringLiteral("t")},     // the alias is there but NULL
        {QStringLiteral("alias"), QStringLiteral("own"), QVariant()}, // the alias wins
    };
    for (const QVariantList& row : rows)
        ASSERT_TRUE(db->FDB_executeUpdate("INSERT INTO AllTypes VALUES (?,?,?)", row));
    expectSameRecords<AllTypesRecord>("SELECT * FROM AllTypes");
    expectSameRecords<AllTypesRecord>("SELECT aliased, text FROM AllTypes"); // no alias column: the own name
    const auto read = FDBRows::read<AllTypesRecord>("SELECT * FROM AllTypes ORDER BY rowid");
    EXPECT_EQ(read[0]->aliased, "init");
    EXPECT_EQ(read[1]->aliased, "alias");
    const auto own = FDBRows::read<AllTypesRecord>("SELECT aliased FROM AllTypes ORDER BY rowid");
    EXPECT_EQ(own[0]->aliased, "own");
}

TEST_F(RowPlanTest, OnlyTheClassItselfPromisesDirectRows) {
    fillAllTypes();
    EXPECT_TRUE(planIsDirect(AllTypesRecord(), "SELECT * FROM AllTypes"));
    EXPECT_FALSE(planIsDirect(UnpromisedRecord(), "SELECT * FROM AllTypes"));
    expectSameRecords<UnpromisedRecord>("SELECT * FROM AllTypes");
}

class FriendRowPlanTest : public StorageTest {
protected:
    // Rows of "friend" whose hooked columns (notice, lastMessage, notices)
    // and loose columns hold every kind of stored value.
    void fillFriends() {
        ASSERT_TRUE(FDBSharedTables::createIfNeeded(FDBSharedTables::friendTableName()));
        auto db = FDBDatabase::shared();
        const QStringList hooked = {"notice", "lastMessage", "notices"};
        int n = 0;
        for (const QVariant& v : storedValues()) {
            const QString id = QStringLiteral("u%1").arg(++n);
            ASSERT_TRUE(db->FDB_executeUpdate(
                "INSERT INTO friend (userId, notice, lastMessage, notices, status, unReadMsgs, timeSend, isGroup, "
                "userType, companyId, sex, birthday, isLostChatKeyGroup, userNickname, createTime, roomId) "
                "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                {id, v, v, v, v, v, v, v, v, v, v, v, v, v, v, v}));
        }
        // An integer id, as older rows hold it.
        ASSERT_TRUE(db->FDB_executeUpdate("INSERT INTO friend (userId, status) VALUES (?, ?)",
                                          {qlonglong(10086), qlonglong(2)}));
    }
};

TEST_F(FriendRowPlanTest, UserRecordsWithTheirRowHooksAsTheColumnMapFilledThem) {
    fillFriends();
    ASSERT_TRUE(planIsDirect(FMUserModel(), "SELECT * FROM friend"));
    for (int i = 1; i <= storedValues().size() + 1; ++i) {
        SCOPED_TRACE(i <= storedValues().size() ? describe(storedValues()[i - 1]).toStdString() : "integer id");
        expectSameRecords<FMUserModel>("SELECT * FROM friend WHERE rowid = ?", {i});
    }
    const auto back = FDBRows::read<FMUserModel>("SELECT * FROM friend WHERE rowid = 17");
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0]->lastMessage.value("a").toInt(), 1); // the stored message JSON read back
}

TEST_F(FriendRowPlanTest, StoredJsonTextsThatAreNoWellFormedUtf8ReadAsBefore) {
    ASSERT_TRUE(FDBSharedTables::createIfNeeded(FDBSharedTables::friendTableName()));
    auto db = FDBDatabase::shared();
    // A stray byte, an overlong form, a surrogate, a cut-short sequence.
    for (const char* hex : {"7B2261223A2223FF227D", "7B2261223A22C0AF227D", "7B2261223A22EDA080227D", "7B2261223A22E282"})
        ASSERT_TRUE(db->FDB_executeUpdate(
            QStringLiteral("INSERT INTO friend (userId, lastMessage, notices) VALUES ('%1', CAST(x'%1' AS TEXT), "
                           "CAST(x'%1' AS TEXT))")
                .arg(QString::fromLatin1(hex))));
    expectSameRecords<FMUserModel>("SELECT * FROM friend");
}

TEST_F(FriendRowPlanTest, ColumnsTheNormaliserReshapesByKeepTheColumnMap) {
    fillFriends();
    // A "nickname" beside the member columns reshapes the dictionary.
    const QString sql = "SELECT *, userNickname AS nickname, 'x' AS name FROM friend";
    EXPECT_FALSE(planIsDirect(FMUserModel(), sql));
    expectSameRecords<FMUserModel>(sql);
}

TEST_F(FriendRowPlanTest, ListReadsOfBothMappersGiveTheColumnMapRecords) {
    fillFriends();
    auto db = FDBDatabase::shared();
    ASSERT_TRUE(db->FDB_executeUpdate("UPDATE friend SET status = 2, userType = 0, isGroup = 0"));
    const auto before = readThroughColumnMap<FMUserModel>(
        "SELECT * FROM friend WHERE userType=0 AND (status=1 OR status=2) AND isGroup=0 "
        "ORDER BY status DESC, timeCreate DESC");
    const auto after = FMSQL::fetchAllFriendsIncludeStranger();
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i]->propertyValues(), before[i]->propertyValues()) << i;
}

TEST_F(RowPlanTest, MessageRecordsAsTheirDictionaryMappingFilledThem) {
    // Message columns (with the sender's alias "jid") holding every kind of
    // stored value; the record's own hook reads the number and date columns
    // again after the mapping.
    const QStringList columns = {"messageNo",   "fromUserId", "jid",      "toUserId", "content",  "timeSend",
                                 "timeReceive", "readTime",   "type",     "subType",  "messageId", "isRead",
                                 "isReceive",   "seqNo",      "deleteTime", "cellHeight", "isDelete",
                                 "encryptType", "isReadDel",  "fromId",   "dictionary"};
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i) marks << "?";
    auto db = FDBDatabase::shared();
    ASSERT_TRUE(db->FDB_executeUpdate(QStringLiteral("CREATE TABLE Messages (%1)").arg(columns.join(','))));
    for (const QVariant& v : storedValues()) {
        QVariantList row;
        for (qsizetype i = 0; i < columns.size(); ++i) row << v;
        ASSERT_TRUE(db->FDB_executeUpdate(QStringLiteral("INSERT INTO Messages VALUES (%1)").arg(marks.join(',')), row));
    }
    QList<std::shared_ptr<JXMessageObject>> before;
    db->FDB_enumerateQuery("SELECT * FROM Messages ORDER BY rowid", {}, [&before](const QVariantMap& row) {
        auto message = std::make_shared<JXMessageObject>();
        message->setFromJSON(row);
        before << message;
    });
    const auto after = FDBRows::read<JXMessageObject>("SELECT * FROM Messages ORDER BY rowid");
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(describe(storedValues()[i]).toStdString());
        EXPECT_EQ(after[i]->propertyValues(), before[i]->propertyValues());
    }
    // Without the sender's own column the alias is read.
    const auto aliased = FDBRows::read<JXMessageObject>("SELECT jid FROM Messages WHERE rowid = 11");
    ASSERT_EQ(aliased.size(), 1);
    EXPECT_EQ(aliased[0]->fromUserId(), "abc");
}
#include "row_plan_test.moc"
