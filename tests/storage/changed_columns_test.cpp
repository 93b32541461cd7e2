// Writes that skip work the store already knows the answer to: the column
// values read straight from the record, and an update that writes only the
// columns whose stored value would change, leaving the row exactly as a full
// update does.
#include "StorageTestSupport.h"

#include "storage/FDBModel.h"
#include "storage/FDBRowPlan.h"
#include "storage/FDBTableName.h"

#include <QDateTime>
#include <cmath>
#include <cstring>
#include <limits>

using namespace storage_test;

namespace {

// A record with one property for each kind of value the mapper has to store: texts, signed and
// unsigned integers of two widths, reals, containers, dates, bytes and a loose variant. Most are
// plain members, while derived goes through accessor functions. Q_GADGET in a source file needs
// the moc include at the end of the file.
class ColumnsRecord : public FDBModel {
    Q_GADGET
    FM_MODEL(ColumnsRecord)
    Q_CLASSINFO("FDB_defaultTableName", "ColumnsA")
    Q_CLASSINFO("FDB_defaultPrimaryKey", "key")
    Q_PROPERTY(QString key MEMBER key)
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
    Q_PROPERTY(QStringList texts MEMBER texts)
    Q_PROPERTY(QDateTime when MEMBER when)
    Q_PROPERTY(QByteArray bytes MEMBER bytes)
    Q_PROPERTY(QString derived READ derived WRITE setDerived)
public:
    QString key;
    QString text;
    int number = 0;
    uint unsignedNumber = 0;
    qint64 wide = 0;
    quint64 unsignedWide = 0;
    bool flag = false;
    double real = 0;
    float single = 0;
    QVariant loose;
    QVariantMap map;
    QStringList texts;
    QDateTime when;
    QByteArray bytes;
    QString derivedValue;

    // Reads back something other than what was set: "v" comes out as "V". Code that took the
    // member directly instead of the getter would store the wrong text, and the tests would
    // notice.
    QString derived() const { return derivedValue.toUpper(); }
    void setDerived(const QString& v) { derivedValue = v; }
};

// Two values are the same stored form: same type, same value (reals by bits).
bool sameForm(const QVariant& a, const QVariant& b) {
    if (a.isValid() != b.isValid()) return false;
    if (!a.isValid()) return true;
    // Types are compared first because QVariant's own comparison converts between numbers, so an
    // integer 1 and a real 1.0 would otherwise pass as equal although they are stored differently.
    if (a.typeId() != b.typeId()) return false;
    if (a.typeId() == QMetaType::Double) {
        const double x = a.toDouble(), y = b.toDouble();
        // Comparing bits makes a NaN equal to itself and keeps -0.0 apart from 0.0; the ==
        // operator does the opposite in both cases.
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    return a == b;
}

// Builds one of four records. The number also makes the key, so variant 1 is the row "k1", and any
// number above 2 falls into the last group.
ColumnsRecord variedRecord(int variant) {
    ColumnsRecord r;
    r.key = QStringLiteral("k%1").arg(variant);
    switch (variant) {
    case 0: // defaults: null texts, zeros, empty containers
        break;
    case 1: // values that read back as they were written
        r.text = QStringLiteral("plain");
        r.number = -5;
        // Above 2147483647, the largest signed 32-bit value, so a conversion through int would
        // damage it.
        r.unsignedNumber = 4000000000u;
        r.wide = std::numeric_limits<qint64>::min();
        r.unsignedWide = 7;
        r.flag = true;
        r.real = 2.5;
        r.single = 1.25f;
        r.loose = QStringLiteral("x");
        r.map = {{"a", 1}};
        r.texts = {"x", "y"};
        // The length is given because the first byte is zero; without it the array would be taken
        // as an empty C string.
        r.bytes = QByteArray("\0\1", 2);
        r.derivedValue = QStringLiteral("V");
        break;
    case 2: // values whose stored form reads back otherwise
        r.text = QStringLiteral("(null)");
        r.number = std::numeric_limits<int>::max();
        // The largest unsigned 64-bit value does not fit SQLite's signed 64-bit integer. The NaN
        // below is a similar case, since SQLite stores a NaN as NULL.
        r.unsignedWide = std::numeric_limits<quint64>::max();
        r.real = std::nan("");
        r.single = -0.0f;
        r.loose = QVariant(true);
        r.when = QDateTime::fromMSecsSinceEpoch(1700000000123);
        r.bytes = QByteArray("");
        r.derivedValue = QStringLiteral("v");
        break;
    default: // text beyond ASCII, extreme reals
        r.text = QStringLiteral("Zo\u00eb \u674e \U0001F600");
        r.real = 1e300;
        r.single = -0.0f;
        r.loose = QVariant::fromValue(QVariantList{1, "two"});
        r.texts = {};
        // Empty but not null, in contrast to the null text that variant 0 leaves here.
        r.derivedValue = QString(QLatin1String(""));
        break;
    }
    return r;
}

// Every column of every row of `table`, as SQLite quotes it (type and bytes).
QList<QStringList> dump(const QString& table) {
    QStringList parts;
    for (const QString& c : tableColumns(table))
        parts << QStringLiteral("quote(%1)").arg(FDBTableName::quoted(c));
    QList<QStringList> rows;
    // quote() writes a text in quotes, a blob as X'...' and a real with its decimal point, so two
    // dumps differ when the type differs even if the values look equal. The table's name does not
    // appear in the result, which lets two tables be compared. Ordering by rowid fixes the order
    // of the rows.
    FDBDatabase::shared()->FDB_enumerateQuery(
        QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(parts.join(','), FDBTableName::quoted(table)), {},
        [&](const QVariantMap& row) {
            QStringList values;
            for (auto it = row.cbegin(); it != row.cend(); ++it) values << it.key() + "=" + it.value().toString();
            rows << values;
        });
    return rows;
}

bool exec(const QString& sql) { return FDBDatabase::shared()->FDB_executeUpdate(sql); }

// The stored row of `key` in `record`'s table.
FDBModel::StoredRow storedRow(const ColumnsRecord& record) {
    // Stays an empty stored row if no row has the key.
    FDBModel::StoredRow out;
    FDBRows::step(QStringLiteral("SELECT * FROM %1 WHERE \"key\"=?").arg(FDBTableName::quoted(record.FDB_tableName())),
                  {record.key}, record, [&](const FDBRowPlan&, sqlite3_stmt* stmt, const FDBResultSet& cursor) {
                      // The row is read inside the callback because SQLite keeps the column values
                      // of a statement only until its next step.
                      out = FDBModel::StoredRowReader(record, cursor.columnNames()).read(stmt);
                  });
    return out;
}

} // namespace

class ChangedColumns : public StorageTest {};

TEST_F(ChangedColumns, ColumnValuesAreThePropertiesStoredForms) {
    for (int variant = 0; variant < 4; ++variant) {
        SCOPED_TRACE(variant);
        const ColumnsRecord r = variedRecord(variant);
        const QStringList keys = r.FDB_keysSet();
        const QVariantList values = r.FDB_columnValues();
        // The values are matched to the keys by position, so the sizes must agree before the loop
        // indexes both lists.
        ASSERT_EQ(values.size(), keys.size());
        for (qsizetype i = 0; i < keys.size(); ++i)
            EXPECT_TRUE(sameForm(values[i], r.FDB_valueForKey(keys[i])))
                << keys[i].toStdString() << ": " << values[i].toString().toStdString() << " vs "
                << r.FDB_valueForKey(keys[i]).toString().toStdString();
    }
}

TEST_F(ChangedColumns, UpdateOfChangedColumnsLeavesTheRowOfAFullUpdate) {
    struct Case {
        const char* name;
        int variant;                                   // the stored record
        QString rawChange;                             // then changed behind the mapper's back ("%1": the table)
        std::function<void(ColumnsRecord&)> change;    // the record written back
        int statements;                                // writes the changed-columns update makes (-1: any)
        bool touchesText;                              // whether a statement sets "text"
    };
    // What counts is the stored form, not just the value: -5 kept as the real -5.0 is written
    // again, because a full update would turn it back into an integer. A null text is not written
    // by either update, so it costs no statement. A blob in the text column reads as a null text
    // and is therefore left alone, unless the record brings a text of its own.
    const QList<Case> cases{
        {"unchanged", 1, {}, [](ColumnsRecord&) {}, 0, false},
        {"one number", 1, {}, [](ColumnsRecord& r) { r.number = 6; }, 1, false},
        {"text and flag", 1, {}, [](ColumnsRecord& r) { r.text = "new"; r.flag = false; }, 1, true},
        {"derived value", 1, {}, [](ColumnsRecord& r) { r.derivedValue = "w"; }, 1, false},
        {"text to null is left alone", 1, {}, [](ColumnsRecord& r) { r.text = QString(); }, 0, false},
        {"negative zero", 1, {}, [](ColumnsRecord& r) { r.real = -0.0; }, 1, false},
        {"integer stored as real", 1, "UPDATE %1 SET number=-5.0", [](ColumnsRecord&) {}, 1, false},
        {"real stored as integer", 1, "UPDATE %1 SET real=2", [](ColumnsRecord& r) { r.real = 2; }, 1, false},
        {"number stored as text", 1, "UPDATE %1 SET wide='x'", [](ColumnsRecord&) {}, 1, false},
        {"blob read as no text", 1, "UPDATE %1 SET text=CAST(text AS BLOB)", [](ColumnsRecord&) {}, 0, false},
        {"text over the same bytes as blob", 1, "UPDATE %1 SET text=CAST(text AS BLOB)",
         [](ColumnsRecord& r) { r.text = "plain"; }, 1, true},
        {"invalid UTF-8 text", 1, "UPDATE %1 SET text=CAST(X'5AC3FF' AS TEXT)", [](ColumnsRecord& r) {
             // The bytes C3 FF are not valid UTF-8 and decode to replacement characters. Encoded
             // again they differ from the stored bytes, so the column has to be written.
             r.text = QString::fromUtf8(QByteArray("\x5a\xc3\xff"));
         }, 1, true},
        {"null column the record fills", 1, "UPDATE %1 SET flag=NULL", [](ColumnsRecord&) {}, 1, false},
        {"special values", 2, {}, [](ColumnsRecord&) {}, -1, false},
        {"special values changed", 2, {}, [](ColumnsRecord& r) { r.text = "t"; }, -1, true},
        {"text beyond ASCII", 3, {}, [](ColumnsRecord&) {}, -1, false},
        {"text beyond ASCII changed", 3, {}, [](ColumnsRecord& r) { r.text += "!"; }, -1, true},
    };
    const QString a = QStringLiteral("ColumnsA"), b = QStringLiteral("ColumnsB");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new database for each case. Otherwise the tables and triggers of the previous case
        // would still be there and creating them again would fail.
        useFreshAccount();
        for (const QString& table : {a, b}) {
            ColumnsRecord seed = variedRecord(c.variant);
            seed.setFDB_tableName(table);
            ColumnsRecord other = variedRecord(1); // a neighbour row that must stay as it is
            other.key = QStringLiteral("neighbour");
            other.setFDB_tableName(table);
            ASSERT_TRUE(seed.FDB_insert());
            ASSERT_TRUE(other.FDB_insert());
            if (!c.rawChange.isEmpty())
                ASSERT_TRUE(exec(QString(c.rawChange).arg(FDBTableName::quoted(table)) + " WHERE \"key\"='" + seed.key + "'"));
        }
        ASSERT_TRUE(exec("CREATE TABLE writes (what TEXT)"));
        // The triggers are made after the rows are seeded and changed, so only the update under
        // test is logged. Each statement is aimed at one row, so the number of 'row' entries is
        // the number of statements.
        ASSERT_TRUE(exec("CREATE TRIGGER wrote AFTER UPDATE ON \"ColumnsB\" BEGIN INSERT INTO writes VALUES ('row'); END"));
        // This trigger fires when a statement names the column in its SET, even if the value stays
        // the same. It therefore shows which columns were written, which the finished row could
        // not tell.
        ASSERT_TRUE(exec("CREATE TRIGGER wroteText AFTER UPDATE OF \"text\" ON \"ColumnsB\" BEGIN "
                         "INSERT INTO writes VALUES ('text'); END"));
        ASSERT_EQ(dump(a), dump(b));

        // The stored rows read back as records (as a merge reads them), changed,
        // written: in full to A, changed columns only to B.
        ColumnsRecord full = *FDBRows::read<ColumnsRecord>(QStringLiteral("SELECT * FROM \"ColumnsA\" WHERE \"key\"='k%1'").arg(c.variant)).first();
        ColumnsRecord probe;
        probe.setFDB_tableName(b);
        probe.key = full.key;
        // Taken before the change, because it is the state the changed-columns update compares
        // against. The probe needs nothing but the table and the key.
        const FDBModel::StoredRow stored = storedRow(probe);
        ColumnsRecord part = *FDBRows::read<ColumnsRecord>(QStringLiteral("SELECT * FROM \"ColumnsB\" WHERE \"key\"='k%1'").arg(c.variant)).first();
        // A record read back belongs to the class's default table, ColumnsA. Without this line
        // both updates would go there and ColumnsB would stay as it was.
        part.setFDB_tableName(b);
        c.change(full);
        c.change(part);
        ASSERT_TRUE(part.FDB_isStoredRow(stored));
        EXPECT_EQ(full.FDB_update(), part.FDB_updateChanged(stored));
        EXPECT_EQ(dump(a), dump(b));

        const auto writes = FDBDatabase::shared()->FDB_executeQuery("SELECT what FROM writes");
        ASSERT_TRUE(writes);
        int rows = 0, texts = 0;
        // The conditional picks the counter to raise: 'row' entries count statements, the others
        // count writes of the text column.
        for (const auto& w : *writes) (w.value("what") == "row" ? rows : texts)++;
        if (c.statements >= 0) EXPECT_EQ(rows, c.statements);
        EXPECT_EQ(texts > 0, c.touchesText);
    }
}

TEST_F(ChangedColumns, ARecordWhoseKeyMovedIsNotTheStoredRow) {
    ColumnsRecord seed = variedRecord(1);
    ASSERT_TRUE(seed.FDB_insert());
    ColumnsRecord probe;
    probe.key = seed.key;
    const FDBModel::StoredRow stored = storedRow(probe);
    // Confirms that the row was really read; an empty stored row would also be refused below, and
    // the test would then pass for the wrong reason.
    ASSERT_EQ(stored.columnCount(), seed.FDB_keysSet().size());

    ColumnsRecord moved = seed;
    moved.key = "elsewhere";
    moved.number = 99;
    EXPECT_FALSE(moved.FDB_isStoredRow(stored));
    // With a changed key the update must refuse and write nothing. The checks after it show that
    // no second row appeared and that the number is still -5, not 99.
    EXPECT_FALSE(moved.FDB_updateChanged(stored));
    EXPECT_EQ(countRows("ColumnsA"), 1);
    const auto row = FDBDatabase::shared()->FDB_executeQuery("SELECT number FROM \"ColumnsA\"");
    ASSERT_TRUE(row && !row->isEmpty());
    EXPECT_EQ(row->first().value("number").toInt(), -5);

    // An empty stored row (nothing was read) matches no record.
    EXPECT_FALSE(seed.FDB_isStoredRow(FDBModel::StoredRow()));
}

#include "changed_columns_test.moc"
