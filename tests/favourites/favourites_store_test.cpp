// The favourite record and table "Collect": the record's readings, the sync
// of a category's list and of a merged record's items against the test API
// server, the write-back of one item, and the all-or-nothing transaction.
#include "FavouritesFixture.h"

using namespace favouritestest;

namespace {

// Runs favourites from the server's list into the local table and compares what is stored. A test
// edits serverList, calls syncCategory to fetch and write it, then reads the result through
// storedIds and readCollect; items of a merged record arrive by a detail request instead. The
// table and the server's list last through a test, so a step starts from what the previous one
// left. The record tests need neither, and work on dictionaries and type numbers alone.
QString json(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

} // namespace

TEST(FavouriteRecord, ReadingsOfKeyTypeTimeAndMessage) {
    // Rows are filled by position, so the order of these fields matters. A type or time missing
    // from the dictionary is expected to read as 0, a missing text as empty.
    struct Case {
        const char* name;
        QVariantMap dict;
        QString collectId;
        quint64 type;
        double createTime;
        QString title, url, img, msg;
    };
    const QString link = json({{"img", QJsonValue::Null}, {"url", "http://u/1"}, {"title", "Story"}});
    // The url is a number and the title is absent, so both read as empty. The JSON object even
    // clears the title "old" given beside it, whereas plain text leaves a given title alone.
    const QString partial = json({{"img", "http://i/1"}, {"url", 7}});
    const QVariantList oneItem{QVariantMap{{"emojiId", "s1"}, {"type", 5}, {"msg", "x"}}};
    // The key is the recordId, or the emojiId when there is none. A type of 3 turns into 100 once
    // emojiList holds an item, as a list or as JSON text. Thirteen-digit times are divided by
    // 1000, so 1700000000123 becomes 1700000000.123, while 10000000000000 has fourteen digits and
    // is kept.
    const Case cases[] = {
        {"record id is the key", {{"recordId", "r1"}, {"emojiId", "e1"}, {"type", 5}}, "r1", 5, 0, "", "", "", ""},
        {"item id without a record id", {{"emojiId", "e1"}, {"type", 5}}, "e1", 5, 0, "", "", "", ""},
        {"a given key is not read back", {{"collectId", "mine"}, {"emojiId", "e2"}}, "e2", 0, 0, "", "", "", ""},
        {"sub-items make it merged", {{"recordId", "r2"}, {"type", 3}, {"emojiList", oneItem}}, "r2", 100, 0, "", "", "", ""},
        {"sub-items as JSON text", {{"recordId", "r3"}, {"type", 3}, {"emojiList", "[{\"emojiId\":\"s\"}]"}}, "r3", 100, 0, "", "", "", ""},
        {"an empty list is not merged", {{"recordId", "r4"}, {"type", 3}, {"emojiList", "[]"}}, "r4", 3, 0, "", "", "", ""},
        {"thirteen digits are milliseconds", {{"recordId", "t1"}, {"createTime", 1700000000123.0}}, "t1", 0, 1700000000.123, "", "", "", ""},
        {"ten digits are seconds", {{"recordId", "t2"}, {"createTime", 1700000000.0}}, "t2", 0, 1700000000, "", "", "", ""},
        {"the highest thirteen digits", {{"recordId", "t3"}, {"createTime", 9999999999999.0}}, "t3", 0, 9999999999.999, "", "", "", ""},
        {"fourteen digits stay", {{"recordId", "t4"}, {"createTime", 10000000000000.0}}, "t4", 0, 10000000000000.0, "", "", "", ""},
        {"a link's JSON fills url and title", {{"recordId", "l1"}, {"msg", link}}, "l1", 0, 0, "Story", "http://u/1", "", link},
        {"non-string keys give empty texts", {{"recordId", "l2"}, {"msg", partial}, {"title", "old"}}, "l2", 0, 0, "", "", "http://i/1", partial},
        {"plain text names the item", {{"recordId", "p1"}, {"msg", "hello"}}, "p1", 0, 0, "hello", "", "", "hello"},
        {"a title given stays", {{"recordId", "p2"}, {"msg", "hello"}, {"title", "T"}}, "p2", 0, 0, "T", "", "", "hello"},
        {"an empty object is plain text", {{"recordId", "p3"}, {"msg", "{}"}}, "p3", 0, 0, "{}", "", "", "{}"},
    };
    // The checks do not stop the loop, so one run reports all failing rows, each under its name.
    for (const Case& c : cases) {
        const auto r = FMCollectModel::fromDictionary(c.dict);
        EXPECT_EQ(r->collectId, c.collectId) << c.name;
        EXPECT_EQ(r->type, c.type) << c.name;
        EXPECT_DOUBLE_EQ(r->createTime, c.createTime) << c.name;
        EXPECT_EQ(r->title, c.title) << c.name;
        EXPECT_EQ(r->url, c.url) << c.name;
        EXPECT_EQ(r->img, c.img) << c.name;
        EXPECT_EQ(r->msg, c.msg) << c.name;
    }
}

TEST(FavouriteRecord, CategoriesHoldTheirTypes) {
    struct Case { quint64 category; QList<quint64> types; };
    // Category 0 takes all nine types and is the only one here that takes the merged type 100.
    // Images cover 1 and 8, texts 5 and 6; categories 6, 8 and 9 hold nothing, although 6 and 8
    // are also type numbers.
    const Case cases[] = {{0, {1, 2, 3, 4, 5, 6, 7, 8, 100}}, {1, {1, 8}}, {2, {2}}, {3, {3}}, {4, {4}},
                          {5, {5, 6}}, {7, {7}}, {6, {}}, {8, {}}, {9, {}}};
    // Ten categories against nine types give 90 checks, so types that must stay out are tested as
    // well as those that belong.
    for (const Case& c : cases)
        for (quint64 type : {1, 2, 3, 4, 5, 6, 7, 8, 100})
            EXPECT_EQ(FMCollectModel::isInCategory(type, c.category), c.types.contains(type))
                << "category " << c.category << " type " << type;
}

TEST_F(FavouritesTest, TheTableIsNewestFirstAndEveryKeyIsBound) {
    // Keys that would break a statement they were spliced into.
    const QStringList keys{"r'1", "r\"2", "x' OR '1'='1", "r4; DROP TABLE Collect;--"};
    // A reference, so the appends below change the server's own list.
    QJsonArray& list = serverList();
    // Each key is one second newer than the one before, so the table must answer them in reverse,
    // with "plain" last as the oldest.
    for (int i = 0; i < keys.size(); ++i) list.append(favourite(keys[i], 5, 1700000000000.0 + i * 1000, "t" + QString::number(i)));
    list.append(favourite("plain", 5, 1600000000000.0, "old"));
    ASSERT_TRUE(syncCategory(0));
    EXPECT_EQ(storedIds(), (QStringList{keys[3], keys[2], keys[1], keys[0], "plain"}));
    for (const QString& key : keys) {
        const auto read = FDBModel::FDB_read<FMCollectModel>(key);
        ASSERT_TRUE(read) << key.toStdString();
        EXPECT_EQ(read->recordId, key);
        EXPECT_EQ(FDBServer::readCollect(key)->collectId, key);
    }
    // Spliced into a statement, the third key would end at its quote and leave just "x", an id no
    // row has.
    EXPECT_FALSE(FDBServer::readCollect("x"));
    // Deleting the quoted key removes that row alone.
    EXPECT_TRUE(FDBServer::deleteCollect(keys[2]));
    EXPECT_EQ(storedIds().size(), 4);
    EXPECT_TRUE(FDBServer::readCollect("plain"));
}

TEST_F(FavouritesTest, ASyncDeletesOnlyWithinTheAskedCategory) {
    // Refills the server and syncs everything, which brings back rows an earlier case deleted. An
    // ASSERT in here leaves only the lambda, so the calling test runs on after a failure.
    const auto seed = [this] {
        QJsonArray& list = serverList();
        list = QJsonArray{favourite("t5", 5, 1700000005000.0, "a"), favourite("t6", 6, 1700000004000.0, "b"),
                          favourite("i1", 1, 1700000003000.0, "http://x/1.png"),
                          favourite("i8", 8, 1700000002000.0, "http://x/8.png"),
                          favourite("v2", 2, 1700000001000.0, "http://x/2.mp4")};
        // Sent as type 3 but stored as 100 because of its item, so it belongs to category 0 alone.
        // That is why "m" outlives every case but "all".
        QJsonObject merged = favourite("m", 3, 1700000000000.0);
        merged.insert("emojiList", QJsonArray{QJsonObject{{"emojiId", "s1"}, {"type", 5}, {"msg", "in"}}});
        list.append(merged);
        ASSERT_TRUE(syncCategory(0));
        ASSERT_EQ(storedIds(), (QStringList{"t5", "t6", "i1", "i8", "v2", "m"}));
    };
    struct Case {
        const char* name;
        quint64 category;
        QStringList dropOnServer;
        QStringList stored;
    };
    const Case cases[] = {
        // Everything the server no longer has goes, whatever its kind.
        {"all", 0, {"t6", "m"}, {"t5", "i1", "i8", "v2"}},
        // Images only: the images gone from the server go; texts stay stored though the server dropped one.
        {"images", 1, {"t6", "i8"}, {"t5", "t6", "i1", "v2", "m"}},
        {"texts", 5, {"t5", "i1"}, {"t6", "i1", "i8", "v2", "m"}},
        // Items of other kinds the server dropped stay until their own category syncs.
        {"videos", 2, {"t5", "i1"}, {"t5", "t6", "i1", "i8", "v2", "m"}},
        // The server holds no video any more: an empty reply changes nothing.
        {"videos, none left", 2, {"v2", "i1"}, {"t5", "t6", "i1", "i8", "v2", "m"}},
        // A category that holds nothing deletes nothing.
        {"message records", 8, {"t5", "i1"}, {"t5", "t6", "i1", "i8", "v2", "m"}},
    };
    for (const Case& c : cases) {
        seed();
        QJsonArray& list = serverList();
        // Runs backwards because removeAt moves the later entries down; going forwards would skip
        // the entry after a removed one.
        for (int i = int(list.size()) - 1; i >= 0; --i)
            if (c.dropOnServer.contains(list.at(i).toObject().value("recordId").toString())) list.removeAt(i);
        ASSERT_TRUE(syncCategory(c.category)) << c.name;
        EXPECT_EQ(api.lastRequest("user/collection/list")->param("type"), QString::number(c.category)) << c.name;
        // The remaining ids must also keep their newest-first order.
        EXPECT_EQ(storedIds(), c.stored) << c.name << ": " << storedIds().join(',').toStdString();
    }
    // An empty reply deletes nothing.
    seed();
    serverList() = QJsonArray();
    ASSERT_TRUE(syncCategory(0));
    EXPECT_EQ(storedIds().size(), 6);
    // A numeric record id is read as its text, and its row is kept by the next sync.
    serverList() = QJsonArray{QJsonObject{{"recordId", 42}, {"type", 5}, {"msg", "n"}, {"createTime", 1700000000.0}}};
    ASSERT_TRUE(syncCategory(0));
    // The second sync has to match the number 42 with the stored text "42"; without that match the
    // row would count as gone from the server. The first sync already removed the six seeded rows,
    // since its reply was not empty.
    ASSERT_TRUE(syncCategory(0));
    EXPECT_EQ(storedIds(), QStringList{"42"});
}

TEST_F(FavouritesTest, ASyncKeepsLocalFileFieldsAndTakesTheRest) {
    QJsonObject file = favourite("f1", 3, 1700000000000.0, "http://x/plan.pdf");
    file.insert("fileName", "plan.pdf");
    file.insert("fileMD5", "aaaa");
    serverList() = QJsonArray{file};
    ASSERT_TRUE(syncCategory(0));
    auto stored = FDBServer::readCollect("f1");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->emojiId, "") << "a new record takes no item id from the list";
    // A finished download writes its local fields.
    stored->fileName = "/home/me/favourites/plan.pdf";
    stored->fileSize = 2048;
    stored->fileLength = 3;
    stored->emojiId = "local-e";
    // A list with one item makes the record merged from here on, which the type check at the end
    // relies on.
    stored->emojiList = "[{\"emojiId\":\"s9\",\"msg\":\"kept\"}]";
    FDBServer::updateCollect(*stored);

    // Each value differs from the stored one, so the checks below show which side won. File name,
    // size, length, item id and item list stay local; the MD5, the name and the message come from
    // the server.
    file.insert("fileName", "other.pdf");
    file.insert("fileSize", 1);
    file.insert("fileLength", 99);
    file.insert("emojiId", "server-e");
    file.insert("emojiList", QJsonArray());
    file.insert("fileMD5", "bbbb");
    file.insert("toUserName", "Bob");
    file.insert("msg", "http://x/plan-v2.pdf");
    serverList() = QJsonArray{file};
    ASSERT_TRUE(syncCategory(0));
    stored = FDBServer::readCollect("f1");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->fileName, "/home/me/favourites/plan.pdf");
    EXPECT_DOUBLE_EQ(stored->fileSize, 2048);
    EXPECT_DOUBLE_EQ(stored->fileLength, 3);
    EXPECT_EQ(stored->emojiId, "local-e");
    ASSERT_EQ(stored->items().size(), 1);
    EXPECT_EQ(stored->items().first()->msg, "kept");
    // The server still sends type 3 and an empty item list, but the kept local item makes it 100.
    EXPECT_EQ(stored->type, 100u);
    EXPECT_EQ(stored->fileMD5, "bbbb");
    EXPECT_EQ(stored->toUserName, "Bob");
    EXPECT_EQ(stored->msg, "http://x/plan-v2.pdf");
}

TEST_F(FavouritesTest, AFailedStatementRollsTheWholeSyncBack) {
    serverList() = QJsonArray{favourite("a", 5, 1700000003000.0, "one"), favourite("b", 5, 1700000002000.0, "two"),
                              favourite("gone", 5, 1700000001000.0, "three")};
    ASSERT_TRUE(syncCategory(0));
    // The database refuses one row: the sync's other writes and deletes must not stay.
    ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(
        "CREATE TRIGGER refuse_bad BEFORE INSERT ON Collect WHEN NEW.collectId = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    QJsonObject changed = favourite("a", 5, 1700000003000.0, "changed");
    // "gone" is missing here, so a sync that went through would change "a", add "new" and delete
    // "gone". None of the three may be seen afterwards.
    serverList() = QJsonArray{changed, favourite("new", 5, 1700000004000.0, "n"), favourite("bad", 5, 1700000000000.0, "x")};
    // Called directly to see the false result, which the request further down does not pass on.
    EXPECT_FALSE(FDBServer::writeCollectsList(serverList().toVariantList(), 0));
    EXPECT_EQ(storedIds(), (QStringList{"a", "b", "gone"}));
    EXPECT_EQ(FDBServer::readCollect("a")->msg, "one");

    // The same through the endpoint: the list still answers, the table is as before.
    ASSERT_TRUE(syncCategory(0));
    EXPECT_EQ(storedIds(), (QStringList{"a", "b", "gone"}));

    // A refused delete undoes the updates made before it.
    ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate("DROP TRIGGER refuse_bad"));
    ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(
        "CREATE TRIGGER keep_gone BEFORE DELETE ON Collect WHEN OLD.collectId = 'gone' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // Nothing is inserted this time: "a" is updated, and the refused delete of "gone" must take
    // that update back with it.
    serverList() = QJsonArray{changed, favourite("b", 5, 1700000002000.0, "two")};
    ASSERT_TRUE(syncCategory(0));
    EXPECT_EQ(storedIds(), (QStringList{"a", "b", "gone"}));
    EXPECT_EQ(FDBServer::readCollect("a")->msg, "one");

    ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate("DROP TRIGGER keep_gone"));
    // The same server list now goes through, so only the trigger held it back, and the rolled-back
    // transactions do not block a later one.
    ASSERT_TRUE(syncCategory(0));
    EXPECT_EQ(storedIds(), (QStringList{"a", "b"}));
    EXPECT_EQ(FDBServer::readCollect("a")->msg, "changed");
}

TEST_F(FavouritesTest, TheDetailSyncMergesDropsAndSortsItems) {
    serverList() = QJsonArray{favourite("m", 5, 1700000000000.0, "merged")};
    ASSERT_TRUE(syncCategory(0));
    // Sets the server's answer for record "m", then runs the detail request and answers whether it
    // succeeded.
    const auto details = [this](const QJsonArray& items) {
        service->details.insert("m", items);
        auto detail = std::make_shared<FMCollectDetailsAPI>();
        detail->recordId = "m";
        return run(detail);
    };
    const auto item = [](const QString& id, double ms, const QString& msg) {
        return QJsonObject{{"emojiId", id}, {"type", 3}, {"createTime", ms}, {"msg", msg}, {"recordId", "not-mine"}};
    };
    // The times end in 1, 3 and 2 seconds, so newest first gives s2, s3, s1 and not the order
    // sent.
    ASSERT_TRUE(details({item("s1", 1700000001000.0, "one"), item("s2", 1700000003000.0, "two"),
                         item("s3", 1700000002000.0, "three")}));
    auto merged = FDBServer::readCollect("m");
    ASSERT_TRUE(merged);
    // The list sync stored this record as type 5; receiving items made it merged.
    EXPECT_EQ(merged->type, 100u);
    QStringList order;
    for (const auto& s : merged->items()) order << s->collectId;
    EXPECT_EQ(order, (QStringList{"s2", "s3", "s1"}));
    EXPECT_EQ(merged->items().first()->recordId, "") << "items never carry a record id";

    // A finished download of one item goes back into its parent alone.
    auto s3 = FDBServer::readCollect("s3");
    ASSERT_TRUE(s3);
    s3->fileName = "/home/me/favourites/three.bin";
    s3->fileSize = 512;
    FDBServer::updateCollect(*s3);
    EXPECT_EQ(FDBServer::readCollect("s3")->fileName, "/home/me/favourites/three.bin");
    EXPECT_EQ(FDBServer::readCollect("s2")->fileName, "");
    // A key nobody holds stores nothing.
    FMCollectModel stranger;
    stranger.emojiId = "nobody";
    stranger.msg = "x";
    FDBServer::updateCollect(stranger);
    EXPECT_FALSE(FDBServer::readCollect("nobody"));
    EXPECT_EQ(storedIds(), QStringList{"m"});

    // The next reply drops s1, changes s3 (its local file kept) and adds s4.
    QJsonObject changed = item("s3", 1700000002000.0, "three v2");
    changed.insert("fileName", "server.bin");
    // s4 is the newest at 9 seconds, so it goes ahead of s2 at 3 and s3 at 2. The changed s3
    // carries a server file name that must lose to the local one, while its message is taken.
    ASSERT_TRUE(details({item("s2", 1700000003000.0, "two"), changed, item("s4", 1700000009000.0, "four")}));
    order.clear();
    for (const auto& s : FDBServer::readCollect("m")->items()) order << s->collectId;
    EXPECT_EQ(order, (QStringList{"s4", "s2", "s3"}));
    EXPECT_EQ(FDBServer::readCollect("s3")->fileName, "/home/me/favourites/three.bin");
    EXPECT_EQ(FDBServer::readCollect("s3")->msg, "three v2");
    EXPECT_FALSE(FDBServer::readCollect("s1"));

    // An empty reply removes nothing.
    ASSERT_TRUE(details({}));
    EXPECT_EQ(FDBServer::readCollect("m")->items().size(), 3);
    // A record this client does not hold takes nothing.
    EXPECT_TRUE(FDBServer::writeCollectsDetailsList("elsewhere", QVariantList{QVariantMap{{"emojiId", "z"}}}));
    EXPECT_FALSE(FDBServer::readCollect("z"));
}

TEST_F(FavouritesTest, TheServerAnswersOnlyTheOwnersRecords) {
    serverList() = QJsonArray{favourite("m", 5, 1700000000000.0, "merged")};
    // The record and its items exist under another account, so the requests below fail because of
    // the owner and not because nothing is there.
    service->favourites.insert("someone-else", QJsonArray{favourite("theirs", 5, 1700000000000.0, "x")});
    service->details.insert("theirs", QJsonArray{QJsonObject{{"emojiId", "secret"}, {"msg", "x"}}});
    auto detail = std::make_shared<FMCollectDetailsAPI>();
    detail->recordId = "theirs";
    EXPECT_FALSE(run(detail));
    auto del = std::make_shared<FMDeleteCollectAPI>();
    del->recordId = "theirs";
    EXPECT_FALSE(run(del));
    // The refused delete must leave the other account's record in place.
    EXPECT_EQ(service->favourites.value("someone-else").size(), 1);
    // The owner's delete goes through and removes the local row after the reply.
    ASSERT_TRUE(syncCategory(0));
    auto mine = std::make_shared<FMDeleteCollectAPI>();
    mine->recordId = "m";
    EXPECT_TRUE(run(mine));
    EXPECT_TRUE(storedIds().isEmpty());
    EXPECT_TRUE(serverList().isEmpty());
}
