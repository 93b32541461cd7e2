/*
 * Exercises the account database from its file up to its queries, mostly through the one shared
 * FDBDatabase object, which opens its file when first used after a close or a change of account.
 * The fixture signs a fresh account in for each test, so no test sees another's tables. Where a
 * test needs a second view of the same file, it opens a plain SQLite connection beside the shared
 * one or reads the raw bytes. The last tests work with connection handles directly, planting
 * foreign files, moving folders and stretching paths to check that an account's data stays in its
 * own place.
 */
#include "storage/FDBDatabase.h"
#include "storage/FDBTableName.h"
#include "storage/StorageTestSupport.h"
#include "support/DeepFolder.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace storage_test;

namespace {

// The folder keeps the id as it is while the file name uses it in capitals: "ab12cd" gives
// ab12cd/DB/AB12CD.db under the library root.
QString userDbPath(const QString& id) {
    return QDir(FMFileManager::sharedManager()->libraryRootPath()).filePath(id + "/DB/" + id.toUpper() + ".db");
}

} // namespace

TEST(FDBTableNameTest, AcceptsIdsThatCanBeASuffixAndRefusesTheRest) {
    struct Case { QString id; bool ok; };
    const Case cases[] = {
        {"10086", true}, {"007", true}, {"LOCAL_10001", true},
        {"3b6f0c2a9d4e4f1a8b7c6d5e4f3a2b1c", true}, {"room-1.a@muc", true},
        {"", false}, {"x\"; DROP TABLE friend; --", false}, {"a b", false}, {"a'b", false},
        {"a;b", false}, {"a/b", false}, {QString(129, 'a'), false}, {QString("a") + QChar(0) + "b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        // The three table functions must agree with isValidSuffix. For a refused id they answer an
        // empty name instead of one that could reach an SQL text.
        EXPECT_EQ(FDBTableName::isValidSuffix(c.id), c.ok);
        EXPECT_EQ(FDBTableName::messageTable(c.id).isEmpty(), !c.ok);
        EXPECT_EQ(FDBTableName::groupMemberTable(c.id).isEmpty(), !c.ok);
        EXPECT_EQ(FDBTableName::sharedFileTable(c.id).isEmpty(), !c.ok);
    }
    EXPECT_EQ(FDBTableName::messageTable("10086"), "msg_10086");
    EXPECT_EQ(FDBTableName::groupMemberTable("abc"), "GroupMember_abc");
    EXPECT_EQ(FDBTableName::sharedFileTable("abc"), "SharedFile_abc");
    // A quote inside the name is doubled, so a"b becomes "a""b" and stays one identifier. An empty
    // name stays empty instead of turning into a pair of quotes.
    EXPECT_EQ(FDBTableName::quoted("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(FDBTableName::quoted(""), "");
}

class DatabaseTest : public StorageTest {};

TEST_F(DatabaseTest, PathFileNameAndResetFlagFollowTheAccountId) {
    QSettings().setValue("myUserId", "ab12cd");
    FDBDatabase::shared()->setAccountId("ab12cd");
    // Clearing the stored folder makes the next question for the path work it out from the new id
    // instead of answering with the folder of the fixture's account.
    FMFileManager::sharedManager()->setFileDBPath(QString());
    // The flag is removed first, so finding it set at the end shows that asking for the path was
    // what set it.
    QSettings().remove(FDBDatabase::resetFlagName("AB12CD"));
    EXPECT_EQ(FDBDatabase::resetFlagName("AB12CD"), "DELETE_DATABASE_KEY_VERSION_AB12CD_29");
    const QString path = FDBDatabase::shared()->dbPath();
    EXPECT_EQ(path, userDbPath("ab12cd"));
    EXPECT_TRUE(path.startsWith(tempHome().root)); // never the real home folder
    EXPECT_TRUE(QSettings().value("DELETE_DATABASE_KEY_VERSION_AB12CD_29").toBool());
}

TEST_F(DatabaseTest, FileIsEmptiedOncePerAccountAndSchemaVersion) {
    auto db = FDBDatabase::shared();
    ASSERT_TRUE(db->FDB_executeUpdate("CREATE TABLE kept (a)"));
    ASSERT_TRUE(db->isExistTable("kept"));

    // Reopened with the flag set: the file and its table stay.
    db->close();
    EXPECT_TRUE(db->isExistTable("kept"));

    // The flag cleared (a new schema version): the next opening starts empty,
    // and only once. Working out the path never deletes the file under an
    // open connection.
    QSettings().remove(FDBDatabase::resetFlagName(userId.toUpper()));
    // The flag is cleared while the connection opened just above is still in use, and nothing here
    // closes it. The following calls have to end with an empty database all the same.
    ASSERT_NE(db->db(), nullptr);
    db->dbPath();
    EXPECT_FALSE(db->isExistTable("kept"));
    EXPECT_TRUE(QSettings().value(FDBDatabase::resetFlagName(userId.toUpper())).toBool());
    // The second half of "once": the flag is set again by now, so a table made here has to survive
    // the next close and reopening.
    ASSERT_TRUE(db->FDB_executeUpdate("CREATE TABLE kept (a)"));
    db->close();
    EXPECT_TRUE(db->isExistTable("kept"));
}

TEST_F(DatabaseTest, NoAccountMeansNoConnectionAndNothingWritten) {
    signOut();
    FMFileManager::sharedManager()->setFileDBPath(QString());
    auto db = FDBDatabase::shared();
    EXPECT_EQ(db->db(), nullptr);
    // No value at all, as opposed to an empty list of rows, is how a query says that it could not
    // be run.
    EXPECT_FALSE(db->FDB_executeQuery("SELECT 1").has_value());
    EXPECT_FALSE(db->FDB_executeUpdate("CREATE TABLE t (a)"));
    EXPECT_FALSE(db->isExistTable("t"));
    // An id that would name another folder opens nothing either.
    QSettings().setValue("myUserId", "../other");
    // The id goes both to the settings and to the database object, as in the fixture's signIn, so
    // a refusal cannot come from the two disagreeing.
    FDBDatabase::shared()->setAccountId("../other");
    FMFileManager::sharedManager()->setFileDBPath(QString());
    EXPECT_EQ(db->db(), nullptr);
}

TEST_F(DatabaseTest, OneConnectionReopenedAfterClose) {
    auto db = FDBDatabase::shared();
    sqlite3* first = db->db();
    ASSERT_NE(first, nullptr);
    // The same handle twice means that asking again does not open a second connection.
    EXPECT_EQ(db->db(), first);
    // The value 1 stands for SQLite's serialized mode, which lets threads share one connection.
    EXPECT_EQ(sqlite3_threadsafe(), 1);
    db->close();
    // The new handle is not compared with the first one, since the allocator may hand out the same
    // address again.
    ASSERT_NE(db->db(), nullptr);
    EXPECT_TRUE(db->FDB_executeUpdate("CREATE TABLE t (a)"));
}

TEST_F(DatabaseTest, AFileWithARollbackJournalOpensWithItsRowsAndWritesAheadThereafter) {
    auto db = FDBDatabase::shared();
    const QString path = db->dbPath();
    // The path is asked for first and the shared connection closed afterwards, so the plain
    // connection below has the file to itself when it changes the journal mode.
    db->close();
    // A file as an earlier build left it: rollback journal, a row.
    sqlite3* old = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &old), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(old, "PRAGMA journal_mode=DELETE; CREATE TABLE kept (a); INSERT INTO kept VALUES ('before')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(old);

    const auto rows = db->FDB_executeQuery("SELECT a FROM kept");
    ASSERT_TRUE(rows && rows->size() == 1);
    EXPECT_EQ(rows->first().value("a").toString(), "before");
    const auto mode = db->FDB_executeQuery("PRAGMA journal_mode");
    ASSERT_TRUE(mode && !mode->isEmpty());
    EXPECT_EQ(mode->first().value("journal_mode").toString(), "wal");

    // Another connection reads what ours committed while ours stays open,
    // and ours reads what it wrote.
    ASSERT_TRUE(db->FDB_inTransaction([&] { return db->FDB_executeUpdate("INSERT INTO kept VALUES ('after')"); }));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
    int count = 0;
    sqlite3_exec(other, "SELECT count(*) FROM kept", [](void* n, int, char** v, char**) {
        *static_cast<int*>(n) = atoi(v[0]);
        // A result other than 0 would make SQLite abort the query.
        return 0;
    }, &count, nullptr);
    EXPECT_EQ(count, 2);
    // This write can only succeed if the shared connection left no transaction open after its own
    // commit.
    ASSERT_EQ(sqlite3_exec(other, "INSERT INTO kept VALUES ('other')", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    const auto all = db->FDB_executeQuery("SELECT count(*) AS n FROM kept");
    ASSERT_TRUE(all && !all->isEmpty());
    EXPECT_EQ(all->first().value("n").toInt(), 3);

    // Closed, the file holds every row on its own.
    db->close();
    // SQLite copies the log into the file and removes it when the last connection closes. That
    // needs the second connection to be closed already, which happens above.
    EXPECT_FALSE(QFile::exists(path + "-wal"));
    const auto reopened = db->FDB_executeQuery("SELECT count(*) AS n FROM kept");
    ASSERT_TRUE(reopened && !reopened->isEmpty());
    EXPECT_EQ(reopened->first().value("n").toInt(), 3);
}

TEST_F(DatabaseTest, QueriesAndUpdatesBindEveryValueUnchanged) {
    auto db = FDBDatabase::shared();
    // Only k has a declared type. The other columns have none, so SQLite applies no conversion to
    // them and each value comes back with the type it was bound with.
    ASSERT_TRUE(db->FDB_executeUpdate("CREATE TABLE v (k TEXT, n, r, b, t)"));
    const QString tricky = "O'Brien \"quoted\" ; DROP TABLE v; --";
    ASSERT_TRUE(db->FDB_executeUpdate("INSERT INTO v (k, n, r, b, t) VALUES (?,?,?,?,?)",
                                      {QString("007"), qint64(12345678901234), 1.5, QByteArray("\x00\x01", 2), tricky}));
    // Twenty digits exceed 9223372036854775807, the largest 64-bit integer, so a detour through a
    // number would lose some of them. The invalid variant beside it is bound as NULL.
    ASSERT_TRUE(db->FDB_executeUpdate("INSERT INTO v (k, n) VALUES (?,?)", {QString("12345678901234567890"), QVariant()}));
    const auto rows = db->FDB_executeQuery("SELECT * FROM v WHERE k = ? OR t = ? ORDER BY rowid", {QString("007"), tricky});
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 1);
    const QVariantMap row = rows->first();
    EXPECT_EQ(row["k"].toString(), "007");
    EXPECT_EQ(row["n"].toLongLong(), 12345678901234);
    EXPECT_DOUBLE_EQ(row["r"].toDouble(), 1.5);
    EXPECT_EQ(row["b"].toByteArray(), QByteArray("\x00\x01", 2));
    EXPECT_EQ(row["t"].toString(), tricky);
    const auto big = db->FDB_executeQuery("SELECT k, n FROM v WHERE k = ?", {QString("12345678901234567890")});
    ASSERT_EQ(big->size(), 1);
    EXPECT_EQ(big->first()["k"].toString(), "12345678901234567890");
    EXPECT_FALSE(big->first()["n"].isValid()); // NULL
    // The text holding a DROP TABLE was bound as a value and never became part of the statement,
    // so the table is still there.
    EXPECT_TRUE(db->isExistTable("v"));
}

// A text is stored as the bytes QString::toUtf8 makes of it, NULL only when
// the text is null: the empty text, characters of every width, a pair and
// lone surrogates (anywhere, last too) and a long text.
TEST_F(DatabaseTest, TextsAreBoundAsTheirUtf8AndOnlyANullTextAsNull) {
    auto db = FDBDatabase::shared();
    ASSERT_TRUE(db->FDB_executeUpdate("CREATE TABLE texts (i INTEGER, t)"));
    // Together the two make U+1F600, encoded in four bytes. Alone neither is a valid character,
    // and toUtf8 puts a replacement in its place.
    const QChar high(0xD83D), low(0xDE00);
    struct Case { const char* what; QString text; };
    const Case cases[] = {
        {"null", QString()},
        {"empty", QString("")},
        {"ASCII", QString("abc 123")},
        {"two- and three-byte", QString::fromUtf8("é 你好")},
        {"a pair", QString(high) + low},
        {"a lone high, last", QString("a") + high},
        {"a lone low, first", QString(low) + "a"},
        {"a lone high inside", QString("a") + high + "b"},
        {"a NUL inside", QString("a") + QChar(0) + "b"},
        {"long", QString(100000, QChar(0x4F60))},
    };
    for (int i = 0; i < int(std::size(cases)); ++i)
        ASSERT_TRUE(db->FDB_executeUpdate("INSERT INTO texts (i, t) VALUES (?,?)", {i, cases[i].text}));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].what);
        // The cast to a blob returns the stored bytes without decoding them. Reading the column as
        // text could hide a wrong encoding, or a text cut short at the NUL.
        const auto rows = db->FDB_executeQuery("SELECT t IS NULL AS n, CAST(t AS BLOB) AS b FROM texts WHERE i=?", {i});
        ASSERT_TRUE(rows.has_value());
        ASSERT_EQ(rows->size(), 1);
        EXPECT_EQ(rows->first()["n"].toInt() == 1, cases[i].text.isNull());
        if (!cases[i].text.isNull()) EXPECT_EQ(rows->first()["b"].toByteArray(), cases[i].text.toUtf8());
    }
}

TEST_F(DatabaseTest, FailuresAnswerNothingOrEmptyWithTheError) {
    auto db = FDBDatabase::shared();
    EXPECT_FALSE(db->FDB_executeQuery("").has_value());
    EXPECT_FALSE(db->FDB_executeQuery("   ").has_value());
    EXPECT_FALSE(db->FDB_executeUpdate(""));
    QString error;
    // Two kinds of failure are told apart: an empty statement gives no value, while one that
    // SQLite rejects gives an empty list together with an error text.
    const auto rows = db->FDB_executeQuery("SELEC nonsense", {}, &error);
    ASSERT_TRUE(rows.has_value());
    EXPECT_TRUE(rows->isEmpty());
    EXPECT_FALSE(error.isEmpty());
    // Cleared before each further check; otherwise an old message could satisfy it.
    error.clear();
    EXPECT_FALSE(db->FDB_executeUpdate("INSERT INTO missing VALUES (1)", {}, &error));
    EXPECT_TRUE(error.contains("missing"));
    error.clear();
    // A wrong number of values is refused, not half-bound.
    ASSERT_TRUE(db->FDB_executeUpdate("CREATE TABLE w2 (a)"));
    EXPECT_FALSE(db->FDB_executeUpdate("INSERT INTO w2 VALUES (?)", {1, 2}, &error));
    EXPECT_FALSE(error.isEmpty());
    // Only the first statement of a text runs.
    EXPECT_TRUE(db->FDB_executeUpdate("INSERT INTO w2 VALUES (1); DROP TABLE w2"));
    EXPECT_TRUE(db->isExistTable("w2"));
}

TEST_F(DatabaseTest, TableExistsCountsTablesOnlyAndDropIsForgotten) {
    auto db = FDBDatabase::shared();
    EXPECT_FALSE(db->isExistTable(""));
    ASSERT_TRUE(db->FDB_executeUpdate("CREATE TABLE t (a)"));
    ASSERT_TRUE(db->FDB_executeUpdate("CREATE VIEW tv AS SELECT a FROM t"));
    ASSERT_TRUE(db->FDB_executeUpdate("CREATE INDEX ti ON t (a)"));
    EXPECT_TRUE(db->isExistTable("t"));
    EXPECT_FALSE(db->isExistTable("tv"));
    EXPECT_FALSE(db->isExistTable("ti"));
    // If the name were pasted into the SQL text, this one would turn the condition into one that
    // holds for every row. Bound as a value it simply matches no table.
    EXPECT_FALSE(db->isExistTable("t' OR '1'='1"));

    // The remembered name has to be forgotten along with the table. A stale entry would let later
    // code take a dropped table for an existing one.
    db->rememberTable("t");
    EXPECT_TRUE(db->deleteTable("t"));
    EXPECT_FALSE(db->isKnownTable("t"));
    EXPECT_FALSE(db->isExistTable("t"));
    EXPECT_FALSE(db->deleteTable(""));
    // A drop written by hand is noticed as well.
    ASSERT_TRUE(db->FDB_executeUpdate("CREATE TABLE u (a)"));
    db->rememberTable("u");
    ASSERT_TRUE(db->FDB_executeUpdate("DROP TABLE u"));
    EXPECT_FALSE(db->isKnownTable("u"));
    EXPECT_FALSE(db->isExistTable("u"));
    EXPECT_FALSE(db->isExistTable("sqlite_master"));
    // Tables another connection makes or drops while ours is open.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(db->dbPath()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE v (a)", nullptr, nullptr, nullptr), SQLITE_OK);
    // The shared connection did not make this table, so the answer has to come from the file and
    // not from the names it remembers.
    EXPECT_TRUE(db->isExistTable("v"));
    ASSERT_EQ(sqlite3_exec(other, "DROP TABLE v", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(db->isExistTable("v"));
    sqlite3_close(other);
}

TEST_F(DatabaseTest, TransactionsCommitOrRollBackWhole) {
    auto db = FDBDatabase::shared();
    ASSERT_TRUE(db->FDB_executeUpdate("CREATE TABLE t (a)"));
    // The insert itself succeeds; it is the false returned by the function that rolls it back.
    EXPECT_FALSE(db->FDB_inTransaction([&] {
        db->FDB_executeUpdate("INSERT INTO t VALUES (1)");
        return false;
    }));
    EXPECT_EQ(countRows("t"), 0);
    EXPECT_TRUE(db->FDB_inTransaction([&] {
        return db->FDB_executeUpdate("INSERT INTO t VALUES (1)") && db->FDB_executeUpdate("INSERT INTO t VALUES (2)");
    }));
    EXPECT_EQ(countRows("t"), 2);
}

TEST_F(DatabaseTest, SharedConnectionServesSeveralThreads) {
    auto db = FDBDatabase::shared();
    ASSERT_TRUE(db->FDB_executeUpdate("CREATE TABLE t (who, n)"));
    // The writers ignore their results, so a failed insert shows up only in the final count: two
    // threads of 200 rows each must make 400. The main thread reads through the same connection in
    // the meantime.
    auto writer = [db](int who) {
        for (int i = 0; i < 200; ++i) db->FDB_executeUpdate("INSERT INTO t VALUES (?, ?)", {who, i});
    };
    std::thread a(writer, 1), b(writer, 2);
    for (int i = 0; i < 100; ++i) db->FDB_executeQuery("SELECT count(*) FROM t");
    // Both threads are joined before counting, so that all writes are finished.
    a.join();
    b.join();
    EXPECT_EQ(countRows("t"), 400);
}

TEST_F(DatabaseTest, CursorReadsRowsByColumnName) {
    auto db = FDBDatabase::shared();
    ASSERT_TRUE(db->FDB_executeUpdate("CREATE TABLE t (id TEXT, n)"));
    db->FDB_executeUpdate("INSERT INTO t VALUES ('a', 1), ('b', 2)");
    auto rs = db->executeQuery("SELECT * FROM t WHERE n > ? ORDER BY n", {0});
    ASSERT_TRUE(rs);
    QStringList ids;
    while (rs->next()) ids << rs->stringForColumn("id");
    EXPECT_EQ(ids, QStringList({"a", "b"}));
    // Here a faulty statement gives a null cursor, unlike FDB_executeQuery, which answers it with
    // an empty list.
    EXPECT_EQ(db->executeQuery("SELEC"), nullptr);
}

TEST_F(DatabaseTest, FileManagerMakesTheAccountFoldersAgainWhenRemoved) {
    auto files = FMFileManager::sharedManager();
    const QString dbFolder = files->fileDBPath();
    EXPECT_TRUE(dbFolder.endsWith("/quib/" + userId + "/DB"));
    EXPECT_TRUE(QFileInfo(dbFolder).isDir());
    const QString cache = files->fileCachePath();
    EXPECT_TRUE(cache.startsWith(tempHome().root + "/cache/quib"));
    // Removed behind the file manager's back. Asking for the path again must give the same path
    // and also make the folder anew.
    QDir(cache).removeRecursively();
    EXPECT_EQ(files->fileCachePath(), cache);
    EXPECT_TRUE(QFileInfo(cache).isDir());
}

// Words erased by a burn leave the file, its free space and its log once
// nothing reads the connection: at once when it is idle, else when what held
// it back ends.
TEST_F(DatabaseTest, ErasedWordsLeaveTheFileAndItsLogWhenTheLastReaderEnds) {
    auto db = FDBDatabase::shared();
    const QString path = db->dbPath();
    struct Case {
        const char* what;
        // Erases inside what holds the connection, then lets it go; `held`
        // runs while it is held.
        std::function<void(const std::function<void()>& erase, const std::function<void()>& held)> around;
    };
    const Case cases[] = {
        {"nothing open", [](const auto& erase, const auto&) { erase(); }},
        {"a cursor open",
         [&](const auto& erase, const auto& held) {
             auto cursor = db->executeQuery("SELECT n FROM filler");
             // The cursor has to be moved onto a row, because a statement that is merely prepared
             // reads nothing and would hold nothing back. It is released when this lambda returns.
             ASSERT_TRUE(cursor && cursor->next());
             erase();
             held();
         }},
        {"a transaction open",
         [&](const auto& erase, const auto& held) {
             ASSERT_TRUE(db->FDB_inTransaction([&] {
                 erase();
                 held();
                 return true;
             }));
         }},
        {"inside a statement's rows",
         [&](const auto& erase, const auto& held) {
             bool first = true;
             ASSERT_TRUE(db->FDB_enumerateQuery("SELECT n FROM filler", {}, [&](const QVariantMap&) {
                 // exchange gives true for the first row and false from then on, so the erasing
                 // happens once, with the rest of the 300 rows still to be read.
                 if (!std::exchange(first, false)) return;
                 erase();
                 held();
             }));
         }},
    };
    ASSERT_TRUE(db->FDB_executeUpdate("CREATE TABLE filler (n, t)"));
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(db->FDB_executeUpdate("INSERT INTO filler VALUES (?, ?)", {i, QString(40, QChar('a' + i % 26))}));
    ASSERT_TRUE(db->FDB_executeUpdate("CREATE TABLE said (id, content)"));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A short text in a page of its own rows and a long one over pages of its own.
        const QByteArray shortMark = "short-mark-" + QByteArray::number(++n) + "-end";
        // Numbered like the short mark, so traces of one case cannot be mistaken for those of
        // another. With n = 1 the mark has 15 bytes, and 400 repeats make 6000, more than SQLite's
        // usual page of 4096 bytes, so the text spills over into further pages.
        const QByteArray longMark = "long-mark-" + QByteArray::number(n) + "-end";
        ASSERT_TRUE(db->FDB_executeUpdate("INSERT INTO said VALUES (?, ?), (?, ?)",
                                          {n * 2, QString::fromLatin1(shortMark), n * 2 + 1,
                                           QString::fromLatin1(longMark.repeated(400))}));
        ASSERT_TRUE(onDisk(path).contains(shortMark) && onDisk(path).contains(longMark)) << "written";
        // Uses both ways a text can vanish: the short one is overwritten with NULL in a row that
        // stays, the long one goes with its whole row. Neither alone clears the old bytes from the
        // disk, hence the call of purgeErased.
        const auto erase = [&] {
            ASSERT_TRUE(db->FDB_executeUpdate("UPDATE said SET content=NULL WHERE id=?", {n * 2}));
            ASSERT_TRUE(db->FDB_executeUpdate("DELETE FROM said WHERE id=?", {n * 2 + 1}));
            db->purgeErased();
        };
        bool heldBack = false;
        c.around(erase, [&] {
            heldBack = true;
            EXPECT_TRUE(onDisk(path).contains(shortMark)) << "still in the log while held back";
        });
        // Guards the test itself. If a holder never ran its callback, the check made while held
        // would be skipped without notice.
        EXPECT_EQ(heldBack, std::string(c.what) != "nothing open");
        // Read after the holder has ended, with no further call to the database in between, so the
        // end of the holder must itself have finished the purge.
        const QByteArray bytes = onDisk(path);
        EXPECT_FALSE(bytes.contains(shortMark));
        EXPECT_FALSE(bytes.contains(longMark));
        EXPECT_EQ(QFileInfo(path + "-wal").size(), 0);
        // What was not erased is still there.
        EXPECT_EQ(countRows("filler"), 300);
    }
}

// Another account's file where the account's file, its log, its shared
// memory or its journal goes (by a second name or a link), or a folder or a
// pipe there: the account's connection is refused, without hanging, and the
// other file is never opened for writing nor changed.
TEST_F(DatabaseTest, AnotherFileAtAnyOfTheAccountsNamesIsRefusedAndLeftUnchanged) {
    enum Planted { HardLink, SymbolicLink, Folder, Pipe };
    const struct {
        const char* what;
        const char* suffix;
        Planted planted;
    } cases[] = {
        {"a second name of the other's file as the database", "", HardLink},
        {"a second name of the other's file as the log", "-wal", HardLink},
        {"a second name of the other's file as the shared memory", "-shm", HardLink},
        {"a second name of the other's file as the journal", "-journal", HardLink},
        {"a link to the other's file as the journal", "-journal", SymbolicLink},
        {"a link to the other's file as the log", "-wal", SymbolicLink},
        {"a link to the other's file as the shared memory", "-shm", SymbolicLink},
        {"a folder as the log", "-wal", Folder},
        {"a pipe as the database", "", Pipe},
    };
    // The account whose file must stay untouched is made first. Its connection is closed before
    // the bytes are taken, so they hold the complete content and any later difference comes from
    // the cases.
    const QString others = FDBDatabase::fileForAccount(useFreshAccount("others"));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(others).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE secrets (t); INSERT INTO secrets VALUES ('theirs');", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const auto contentOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray othersBefore = contentOf(others);
    ASSERT_FALSE(othersBefore.isEmpty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = FDBDatabase::fileForAccount(useFreshAccount("planted"));
        // With an empty suffix the foreign object takes the place of the database itself, so no
        // file may exist there yet; link and mkfifo fail on a name already taken. For the other
        // suffixes the account needs a real database, closed again so that the name of its log is
        // free.
        if (*c.suffix) {
            // The account's own file, made and closed: its log is looked for when it opens.
            sqlite3* own = FDBDatabase::openConnection(path);
            ASSERT_NE(own, nullptr);
            ASSERT_EQ(sqlite3_exec(own, "CREATE TABLE mine (a)", nullptr, nullptr, nullptr), SQLITE_OK);
            FDBDatabase::closeConnection(own);
        }
        const QString at = path + QLatin1String(c.suffix);
        const QByteArray place = QFile::encodeName(at);
        switch (c.planted) {
        case HardLink: ASSERT_EQ(::link(QFile::encodeName(others).constData(), place.constData()), 0); break;
        case SymbolicLink: ASSERT_TRUE(QFile::link(others, at)); break;
        case Folder: ASSERT_TRUE(QDir().mkpath(at)); break;
        // Opening a pipe for reading normally blocks until someone opens it for writing, so a
        // plain open would leave the test waiting here.
        case Pipe: ASSERT_EQ(::mkfifo(place.constData(), 0600), 0); break;
        }

        sqlite3* handle = FDBDatabase::openConnection(path);
        EXPECT_EQ(handle, nullptr);
        if (handle) FDBDatabase::closeConnection(handle);
        EXPECT_EQ(contentOf(others), othersBefore);
        // Bytes alone are not enough: a log or shared memory beside the other file would show that
        // SQLite had opened it.
        EXPECT_FALSE(QFileInfo::exists(others + "-wal") || QFileInfo::exists(others + "-shm"));
        // A folder is removed with its content. Elsewhere only the planted name goes, and the
        // other account's file lives on under its own.
        if (c.planted == Folder) QDir(at).removeRecursively();
        else QFile::remove(at);
    }
}

// A connection closed while a cursor still reads ends with that cursor: its
// log is copied in and removed then, inside its own folder, even when the
// folder has been moved away since and a link put where it was leads to
// another folder holding a second name of the file beside another's log.
TEST_F(DatabaseTest, AConnectionEndingAfterItsLastCursorRemovesItsLogInItsOwnFolderOnly) {
    const QString path = FDBDatabase::fileForAccount(useFreshAccount("lingering"));
    const QString name = QFileInfo(path).fileName(), folder = QFileInfo(path).path();
    const QString moved = folder + "-moved", elsewhere = folder + "-elsewhere";
    const auto bytesOf = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    sqlite3* handle = FDBDatabase::openConnection(path);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(sqlite3_exec(handle, "CREATE TABLE t (a); INSERT INTO t VALUES (1), (2);", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* cursor = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(handle, "SELECT a FROM t", -1, &cursor, nullptr), SQLITE_OK);
    // Stops on the first of two rows, which keeps the statement active and its read of the log
    // open.
    ASSERT_EQ(sqlite3_step(cursor), SQLITE_ROW);
    FDBDatabase::closeConnection(handle); // the cursor keeps it open
    ASSERT_TRUE(QFileInfo::exists(path + "-wal"));

    ASSERT_TRUE(QDir().rename(folder, moved));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // A second name for the same database, not a copy. Someone following the old path will find
    // the right file, but in the wrong folder and beside a foreign log.
    ASSERT_EQ(::link(QFile::encodeName(moved + "/" + name).constData(),
                     QFile::encodeName(elsewhere + "/" + name).constData()),
              0);
    {
        QFile theirs(elsewhere + "/" + name + "-wal");
        ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
        theirs.write("theirs");
    }
    // From here on the path the connection was opened with leads to the other folder, so removing
    // path + "-wal" by name would hit the foreign log.
    ASSERT_TRUE(QFile::link(elsewhere, folder));

    sqlite3_finalize(cursor); // the connection ends here
    EXPECT_EQ(bytesOf(elsewhere + "/" + name + "-wal"), "theirs") << "another folder's log is left alone";
    EXPECT_FALSE(QFileInfo::exists(moved + "/" + name + "-wal")) << "its own log is removed";
    EXPECT_FALSE(QFileInfo::exists(moved + "/" + name + "-shm"));
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(moved + "/" + name).constData(), &reader, SQLITE_OPEN_READONLY,
                              nullptr),
              SQLITE_OK);
    // The log is gone at this point, so the table can be found only if its content was copied into
    // the file before.
    EXPECT_EQ(sqlite3_exec(reader, "SELECT a FROM t", nullptr, nullptr, nullptr), SQLITE_OK) << "its rows copied in";
    sqlite3_close(reader);
    // The old path is a link now, so this removes the link and not the folder behind it.
    QFile::remove(folder);
}

// Data folders deep enough that the account's file's path passes what
// SQLite takes by name (512 bytes with "-journal" added), and one just
// under: the account's database opens, stores and reads its rows again once
// reopened, its log lies beside it, and nothing is written anywhere else. A
// link put in place of its log is still refused there.
TEST_F(DatabaseTest, AnAccountWhosePathPassesSqlitesNameLimitOpensStoresAndReadsInItsFolder) {
    // Every file of the test's home but the user defaults.
    const auto filesUnder = [](const QString& folder) {
        QStringList out;
        // Hidden and system files are listed as well, because a stray file must not escape the
        // comparison on account of its name. Linked folders are not followed.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (const QString file = it.next(); !file.startsWith(tempHome().root + "/config/")) out << file;
        return out;
    };
    struct Restore {
        // Runs when an ASSERT leaves the test early too. Otherwise the tests after it would go on
        // working in the deep folder.
        ~Restore() { FMFileManager::sharedManager()->setLibraryRootPath(QString()); }
    } restore;
    int n = 0;
    // "-journal" adds 8 bytes: 504 + 8 = 512 just fits, 505 + 8 = 513 is the first to pass the
    // limit, 513 passes it with the bare path, and 1500 is far beyond.
    for (const int length : {504, 505, 513, 1500}) {
        SCOPED_TRACE(length);
        const QString id = QStringLiteral("deep%1").arg(++n);
        const QString base = QFileInfo(tempHome().root).canonicalFilePath() + "/deep" + QString::number(n);
        const QString tail = "/" + id + "/DB/" + id.toUpper() + ".db";
        // The folder gets what the tail leaves over. For "deep1" the tail /deep1/DB/DEEP1.db has
        // 18 characters, so a length of 504 needs a root of 486.
        FMFileManager::sharedManager()->setLibraryRootPath(quibtest::deepFolder(base, length - int(tail.size())));
        const QStringList before = filesUnder(tempHome().root);
        signIn(id);
        FMFileManager::sharedManager()->setFileDBPath(QString());
        auto db = FDBDatabase::shared();
        const QString path = db->dbPath();
        // Measured in the encoded bytes the file system sees. If the length were off, the cases
        // would no longer lie on the two sides of the limit.
        ASSERT_EQ(QFile::encodeName(path).size(), length) << path.toStdString();
        const QString folder = QFileInfo(path).path();

        ASSERT_TRUE(db->FDB_executeUpdate("CREATE TABLE kept (a)"));
        ASSERT_TRUE(db->FDB_inTransaction([&] {
            return db->FDB_executeUpdate("INSERT INTO kept VALUES (?)", {QString("first")}) &&
                   db->FDB_executeUpdate("INSERT INTO kept VALUES (?)", {QString("second")});
        }));
        EXPECT_TRUE(QFileInfo(path + "-wal").isFile()) << "the log beside the file";
        // Compared with the list taken before, each new file has to lie in the account's own
        // folder, the log and the shared memory included.
        for (const QString& file : filesUnder(tempHome().root))
            if (!before.contains(file)) EXPECT_EQ(QFileInfo(file).path(), folder) << file.toStdString();

        db->close();
        EXPECT_FALSE(QFileInfo::exists(path + "-wal")) << "the log copied in and removed on closing";
        const auto rows = db->FDB_executeQuery("SELECT a FROM kept ORDER BY rowid");
        ASSERT_TRUE(rows.has_value());
        QStringList read;
        for (const QVariantMap& row : *rows) read << row.value("a").toString();
        EXPECT_EQ(read, (QStringList{"first", "second"}));
        // Closed once more, because the query above opened the file again. Its log would otherwise
        // appear in the list, which should hold the database alone.
        db->close();
        QStringList made;
        for (const QString& file : filesUnder(tempHome().root))
            if (!before.contains(file)) made << file;
        EXPECT_EQ(made, QStringList{path}) << "nothing written outside the account's folder";

        // Another file linked in as its log is refused here too, and left alone.
        const QString others = QFileInfo(tempHome().root).canonicalFilePath() + "/others" + QString::number(n);
        {
            QFile f(others);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("theirs");
        }
        ASSERT_TRUE(QFile::link(others, path + "-wal"));
        // Opened directly instead of through the shared object, so the refusal itself can be seen
        // as a null handle.
        sqlite3* refused = FDBDatabase::openConnection(path);
        EXPECT_EQ(refused, nullptr);
        if (refused) FDBDatabase::closeConnection(refused);
        QFile theirs(others);
        ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
        EXPECT_EQ(theirs.readAll(), "theirs");
        QFile::remove(path + "-wal");
    }
}
