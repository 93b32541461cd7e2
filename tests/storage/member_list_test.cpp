// A group's member table replaced from the server's member dictionaries:
// its rows end as writing each member on its own leaves them, value by value
// and storage class by storage class.

#include "storage/FDBDatabase.h"
#include "storage/FDBServer.h"
#include "storage/FDBSharedTables.h"
#include "storage/FDBTableName.h"
#include "storage/FMUserModel.h"
#include "storage/StorageTestSupport.h"

#include <QJsonDocument>

using namespace storage_test;

namespace {

class MemberListTest : public StorageTest {};

// Parses each text on its own into a variant, so an id keeps the form the JSON gave it: 1001
// arrives as a number, "1002" as a string. A text that does not parse gives an invalid variant,
// which a later toMap() turns into an empty map.
QVariantList members(const QList<const char*>& texts) {
    QVariantList out;
    for (const char* text : texts) out << QJsonDocument::fromJson(QByteArray(text)).toVariant();
    return out;
}

// Every row in row-number order, each value as an SQL literal with its storage class.
QStringList rowsWithTypes(const QString& table) {
    // Each cell becomes quote(column), a colon and typeof(column). quote() renders NULL as the
    // word NULL; without it a single NULL column would make the whole concatenated row NULL. The
    // integer 1 reads 1:integer and the text 1 reads '1':text, so equal-looking values of
    // different storage classes still differ.
    QStringList cells;
    for (const QString& column : tableColumns(table))
        cells << QStringLiteral("quote(%1) || ':' || typeof(%1)").arg(FDBTableName::quoted(column));
    QStringList out;
    // Sorting by _id makes the insertion order part of the comparison: the same members inserted
    // in another order give another list.
    FDBDatabase::shared()->FDB_enumerateQuery(
        QStringLiteral("SELECT %1 AS r FROM %2 ORDER BY _id").arg(cells.join(" || ' ' || "), FDBTableName::quoted(table)),
        {}, [&](const QVariantMap& row) { out << row.value("r").toString(); });
    return out;
}

QStringList storedIds(const QString& table) {
    QStringList out;
    FDBDatabase::shared()->FDB_enumerateQuery(
        QStringLiteral("SELECT userId FROM %1 ORDER BY userId").arg(FDBTableName::quoted(table)), {},
        [&](const QVariantMap& row) { out << row.value("userId").toString(); });
    return out;
}

// The list written one member at a time: a stored member read, merged with
// its entry and rewritten, a new one made from its entry and inserted; the
// members the list leaves out deleted.
void writeEachOnItsOwn(const QString& room, const QString& table, const QVariantList& list) {
    // The ASSERT macros leave only this function, which is why it returns void; the calling test
    // carries on and compares whatever was written.
    QStringList listed;
    for (const QVariant& entry : list) {
        const QVariantMap dictionary = entry.toMap();
        // toString() brings 1001 and "1001" to the same key, used for the lookup and the deletion
        // below.
        const QString id = dictionary.value("userId").toString();
        // The read is repeated for every entry, so a second entry for one id finds the row the
        // first one wrote. In the second step 1006 is inserted with role 3, then read back and set
        // to role 4.
        const auto stored = FDBModel::FDB_readFromTable<FMUserModel>(table, "userId", id);
        ASSERT_TRUE(stored);
        std::shared_ptr<FMUserModel> member;
        if (stored->isEmpty()) {
            member = FMBaseModel::yy_modelWithDictionary<FMUserModel>(dictionary);
        } else {
            member = stored->first();
            member->yy_modelSetWithDictionary(dictionary);
        }
        // Set after the mapping, so the text id replaces whatever the dictionary put there.
        member->userId = id;
        member->roomId = room;
        member->setFDB_tableName(table);
        ASSERT_TRUE(member->FDB_write());
        listed << id;
    }
    // storedIds returns a finished list, so no row is deleted while a query is still running over
    // the table. An empty member list would delete every row.
    for (const QString& id : storedIds(table))
        if (!listed.contains(id))
            ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(
                QStringLiteral("DELETE FROM %1 WHERE userId = ?").arg(FDBTableName::quoted(table)), {id}));
}

TEST_F(MemberListTest, ReplacedListStoresTheRowsOfOneWriteAtATime) {
    struct Step {
        const char* what;
        QVariantList list;
        // Must be in ascending text order with each member once, since it is compared with
        // storedIds as one joined string.
        QStringList ids; // the members stored after it
    };
    const QList<Step> steps = {
        {"new members: texts ASCII, not, empty, \"(null)\", with a lone surrogate; one listed twice; one with its "
         "id alone",
         members({R"({"userId": 1001, "nickname": "Ann", "role": 1, "talkTime": 0, "offlineNoPushMsg": 0,
                      "createTime": 1700000000123})",
                  R"({"userId": "1002", "nickname": "Zoë 李 🙂", "role": 3})",
                  R"({"userId": 1003, "nickname": "", "role": 3, "offlineNoPushMsg": 1})",
                  R"({"userId": 1004})",
                  R"({"userId": 1005, "nickname": "\ud800x", "role": 3})",
                  R"({"userId": 1001, "nickname": "Ann again", "role": 2})",
                  R"j({"userId": 1007, "nickname": "(null)", "role": 3})j"}),
         {"1001", "1002", "1003", "1004", "1005", "1007"}},
        {"stored members changed, three gone, a new one listed twice",
         members({R"({"userId": 1003, "nickname": "Cid", "talkTime": 1700000100})",
                  R"({"userId": 1006, "nickname": "Dee", "role": 3, "remarkName": "D"})",
                  R"({"userId": 1002, "role": 2})",
                  R"({"userId": 1006, "role": 4})"}),
         {"1002", "1003", "1006"}},
        {"the same list again", members({R"({"userId": 1003, "nickname": "Cid", "talkTime": 1700000100})",
                                         R"({"userId": 1006, "nickname": "Dee", "role": 3, "remarkName": "D"})",
                                         R"({"userId": 1002, "role": 2})",
                                         R"({"userId": 1006, "role": 4})"}),
         {"1002", "1003", "1006"}},
    };
    const QString room = QStringLiteral("5f0c2a9d4e4f1a8b7c6d5e4f");
    const QString table = FDBTableName::groupMemberTable(room);
    const QString reference = FDBTableName::groupMemberTable(QStringLiteral("ffffffffffffffffffffffff"));
    ASSERT_TRUE(FDBSharedTables::createIfNeeded(table));
    ASSERT_TRUE(FDBSharedTables::createIfNeeded(reference));
    // Both tables carry over from step to step, so the later lists meet rows left by the earlier
    // ones.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(FDBServer::writeGroupMemberList(room, step.list));
        // The reference table is named after another id but gets the same room, otherwise the
        // roomId values would differ.
        writeEachOnItsOwn(room, reference, step.list);
        EXPECT_EQ(storedIds(table).join(',').toStdString(), step.ids.join(',').toStdString());
        const QStringList rows = rowsWithTypes(table);
        // Two failed reads would give equal empty lists; the count rules that out.
        EXPECT_EQ(rows.size(), step.ids.size());
        EXPECT_EQ(rows.join('\n').toStdString(), rowsWithTypes(reference).join('\n').toStdString());
    }
    // Ids are texts, numbers stay numbers.
    const auto types = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT typeof(userId) AS id, typeof(role) AS role, typeof(userNickname) AS nick FROM %1 "
                       "WHERE userId = '1006'")
            .arg(FDBTableName::quoted(table)));
    // Comparing the tables cannot show a type that is wrong in both, so one member is checked
    // outright. 1006 came as a JSON number and was listed twice, yet must be a single row with a
    // text id.
    ASSERT_TRUE(types && types->size() == 1);
    EXPECT_EQ(types->first().value("id").toString(), "text");
    EXPECT_EQ(types->first().value("role").toString(), "integer");
    EXPECT_EQ(types->first().value("nick").toString(), "text");
}

} // namespace
