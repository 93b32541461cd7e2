// The friend-list merge writes only what changes, yet leaves table "friend"
// exactly as merging the reply one item at a time does (each item's stored
// record read, filled, written whole; the stale friends deleted): every
// column of every row, new, changed, unchanged and pruned rows alike.
#include "storage/StorageTestSupport.h"

#include "api/FMFriendAPIs.h"
#include "foundation/FMAccountScope.h"
#include "foundation/FMUserDefault.h"
#include "foundation/JXTimerSource.h"
#include "http/FMRequestSigning.h"
#include "storage/FDBTableName.h"
#include "storage/FMSQL.h"
#include "storage/FMUserModel.h"
#include "support/ManualClock.h"
#include "support/Wait.h"

#include <QHash>
#include <QSet>
#include <cmath>
#include <functional>

using namespace storage_test;

namespace {

inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }


// The merge one item at a time: the stored record of each named id filled
// from its item and written whole, a new record inserted, then the friends
// and one-way users the reply does not name deleted.
void mergeOneByOne(const QVariantList& items) {
    FDBDatabase::shared()->FDB_inTransaction([&] {
        QHash<QString, std::shared_ptr<FMUserModel>> stored;
        for (const auto& row : FMSQL::sharedInstance()->fetchFriendsListFromFMUserModel())
            if (row) stored.insert(row->userId, row);
        QSet<QString> named;
        for (const QVariant& element : items) {
            if (element.typeId() != QMetaType::QVariantMap) continue;
            const QVariantMap item = element.toMap();
            const QString id = FMGetFriendListAPI::friendIdOf(item);
            if (id.isEmpty()) continue;
            named.insert(id);
            auto row = stored.value(id);
            if (row) {
                row->yy_modelSetWithDictionary(item);
                row->FDB_update();
            } else {
                row = FMBaseModel::yy_modelWithDictionary<FMUserModel>(item);
                row->userId = id;
                row->FDB_insert();
            }
        }
        QStringList stale;
        FDBDatabase::shared()->FDB_enumerateQuery(
            QStringLiteral("SELECT userId FROM friend WHERE userType=0 AND (status=1 OR status=2) AND isGroup=0"), {},
            [&](const QVariantMap& r) {
                const QString id = r.value(QStringLiteral("userId")).toString();
                if (!named.contains(id)) stale << id;
            });
        for (const QString& id : stale) {
            FMUserModel gone;
            gone.userId = id;
            gone.FDB_delete();
        }
        return true;
    });
}

// Every column of every row of "friend" as SQLite quotes it (storage class
// and bytes), by row number, and the table's row-number sequence.
QStringList friendTable() {
    QStringList parts;
    for (const QString& c : tableColumns(QStringLiteral("friend")))
        parts << QStringLiteral("%1 || '=' || quote(%2)").arg(FDBTableName::quoted(c).replace('"', '\''),
                                                               FDBTableName::quoted(c));
    QStringList rows;
    FDBDatabase::shared()->FDB_enumerateQuery(
        QStringLiteral("SELECT %1 AS line FROM friend ORDER BY _id").arg(parts.join(" || ' ' || ")), {},
        [&](const QVariantMap& row) { rows << row.value("line").toString(); });
    const auto seq = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name='friend'"));
    rows << QStringLiteral("sequence=%1").arg(seq && !seq->isEmpty() ? seq->first().value("seq").toString() : "none");
    return rows;
}

bool exec(const QString& sql, const QVariantList& values = {}) {
    return FDBDatabase::shared()->FDB_executeUpdate(sql, values);
}

QString fid(int i) { return QString::number(30000000 + i); }

QVariantMap item(int i, const QString& nick, int status = 2, QVariantMap extra = {}) {
    QVariantMap m{{"userId", 10000001.0},       {"toUserId", double(30000000 + i)}, {"toNickname", nick},
                  {"status", double(status)},   {"blacklist", 0.0},                 {"offlineNoPushMsg", 0.0},
                  {"isOpenSnapchat", 0.0},      {"openTopChatTime", 0.0},           {"hideChatSwitch", 0.0},
                  {"encryptType", 0.0},         {"createTime", 1700000000.0 + i},   {"toUserType", 0.0}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) m.insert(it.key(), it.value());
    return m;
}

void storeUser(int i, int status, const QString& nick, const std::function<void(FMUserModel&)>& more = {}) {
    FMUserModel u;
    u.userId = fid(i);
    u.status = status;
    u.setUserNickname(nick);
    if (more) more(u);
    EXPECT_TRUE(u.FDB_write());
}

// The stored rows every case starts from.
void baseRows() {
    storeUser(1, 2, "same");       // named again with the same values
    storeUser(2, 2, "old");        // named with a new nickname and status
    storeUser(3, 1, "one way");    // not named: deleted
    storeUser(4, 2, "gone");       // not named: deleted
    storeUser(5, -1, "blocked");   // not named, blacklisted: kept
    storeUser(6, 2, "service", [](FMUserModel& u) { u.setUserType(6); }); // not named, not a user: kept
    storeUser(7, 0, "stranger");   // named: now a friend
    storeUser(8, 2, "switches", [](FMUserModel& u) {
        u.remarkName = "keep me";
        u.setHideChatSwitch(true);
        u.setOpenTopChatTime(1700000000);
        u.setTimeSend(1700000000123.0); // milliseconds: read back as seconds
    });
}

} // namespace

class FriendListMergeEquivalence : public StorageTest {};

TEST_F(FriendListMergeEquivalence, EveryColumnOfEveryRowAsWhenMergedOneItemAtATime) {
    struct Case {
        const char* name;
        std::function<void()> seed;  // after the base rows
        QVariantList reply;
        bool revealHidden = false;   // hidden chats shown while merging
    };
    const QVariantList usual{item(1, "same"), item(2, "new name", 1), item(7, "now friend"),
                             item(8, "switches", 2, {{"remarkName", "changed"}}), item(20, "new one"),
                             item(21, "new two", 1, {{"remarkName", "R"}, {"offlineNoPushMsg", 1.0}})};
    const QList<Case> cases{
        {"new, changed, unchanged and pruned rows", {}, usual},
        {"the same reply twice in a row", [&] { mergeOneByOne(usual); }, usual},
        {"empty reply prunes friends only", {}, {}},
        {"hidden chats revealed while merging", {}, usual, true},
        {"ids repeated in the reply",
         {},
         {item(2, "first"), item(20, "new first"), item(2, "second", 1), item(20, "new second"), item(1, "same")}},
        {"ids as digit text, not numbers, not maps",
         {},
         {item(1, "same", 2, {{"toUserId", "30000001"}}), item(2, "x", 2, {{"toUserId", 1.5}}),
          item(3, "y", 2, {{"toUserId", "3x"}}), QVariant("not a map"), QVariant(7), item(22, "z", 2, {{"toUserId", QVariant()}})}},
        {"stored values of other storage classes",
         [] {
             exec("UPDATE friend SET status='2', createTime=1700000001, isBeenBlack=0.0, sex=NULL WHERE userId=?",
                  {fid(1)});
             exec("UPDATE friend SET userNickname=CAST('old' AS BLOB), account=CAST(X'41C3FF' AS TEXT), "
                  "userHead='elsewhere.jpg', telephone='Zo\u00eb \u674e' WHERE userId=?",
                  {fid(2)});
         },
         usual},
        {"two stored rows with one id",
         [] {
             // The twin holds what the merge writes, the first row something else.
             exec("UPDATE friend SET encryptType=5 WHERE userId=?", {fid(2)});
             exec("INSERT INTO friend (userId, userNickname, status, userType, isGroup, encryptType) "
                  "VALUES (?, 'twin', 2, 0, 0, 0)",
                  {fid(2)});
         },
         usual},
        {"an item whose record moves to another stored id",
         [] {
             // Written over by the moved record, then kept by the id's own item.
             exec("UPDATE friend SET remarkName='R1' WHERE userId=?", {fid(1)});
             exec("UPDATE friend SET remarkName='R2' WHERE userId=?", {fid(2)});
         },
         {item(1, "moved", 2, {{"id", "room-x"}, {"jid", fid(2)}}), item(2, "after the move"), item(20, "new"),
          item(7, "later")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FMUserDefault::setObject(c.revealHidden, "kLOGIN_IS_NOT_HIDE_CHAT_KEY");
        QList<QStringList> tables;
        // One item at a time, the whole reply at once, then in slices of two.
        for (int pass = 0; pass < 3; ++pass) {
            useFreshAccount();
            FMUserDefault::setObject(false, "kLOGIN_IS_NOT_HIDE_CHAT_KEY");
            baseRows();
            if (c.seed) c.seed();
            FMUserDefault::setObject(c.revealHidden, "kLOGIN_IS_NOT_HIDE_CHAT_KEY");
            if (pass == 0) {
                mergeOneByOne(c.reply);
            } else if (pass == 1) {
                FMGetFriendListAPI::applyFriendList(c.reply);
            } else {
                bool merged = false;
                FMGetFriendListAPI::applyFriendListInSlices(c.reply, 2, [&] { merged = true; });
                EXPECT_TRUE(quibtest::waitUntil([&] { return merged; }));
            }
            tables << friendTable();
        }
        FMUserDefault::setObject(false, "kLOGIN_IS_NOT_HIDE_CHAT_KEY");
        for (int pass : {1, 2}) {
            SCOPED_TRACE(pass == 1 ? "at once" : "in slices");
            ASSERT_EQ(tables[0].size(), tables[pass].size());
            for (qsizetype i = 0; i < tables[0].size(); ++i) EXPECT_EQ(tables[0][i], tables[pass][i]) << "row " << i;
        }
    }
}

// What the cases above rely on: the merge does change, add and delete rows.
TEST_F(FriendListMergeEquivalence, TheMergeChangesAddsAndPrunes) {
    baseRows();
    FMGetFriendListAPI::applyFriendList(QVariantList{item(2, "new name", 1), item(20, "new one")});
    auto nick = [](int i) {
        const auto rows = FDBDatabase::shared()->FDB_executeQuery("SELECT userNickname, status FROM friend WHERE userId=?",
                                                                  {fid(i)});
        return rows && !rows->isEmpty() ? rows->first().value("userNickname").toString() + "/" +
                                              rows->first().value("status").toString()
                                        : QStringLiteral("none");
    };
    EXPECT_EQ(nick(2), "new name/1");
    EXPECT_EQ(nick(20), "new one/2");
    for (int gone : {1, 3, 4, 8}) EXPECT_EQ(nick(gone), "none") << gone;
    EXPECT_EQ(nick(5), "blocked/-1");
    EXPECT_EQ(nick(6), "service/2");
    EXPECT_EQ(nick(7), "stranger/0");
}

// Replies merged in slices one after the other end as when each is merged at
// once in turn: the first one's prune never deletes what the second wrote.
TEST_F(FriendListMergeEquivalence, RepliesInSlicesMergeInTurn) {
    const QVariantList first{item(1, "same"), item(2, "new name", 1), item(20, "new one"), item(7, "now friend")};
    const QVariantList second{item(2, "again", 2), item(30, "only in the second"), item(31, "and this")};
    QList<QStringList> tables;
    QStringList order;
    for (int pass = 0; pass < 2; ++pass) {
        useFreshAccount();
        baseRows();
        if (pass == 0) {
            FMGetFriendListAPI::applyFriendList(first);
            FMGetFriendListAPI::applyFriendList(second);
        } else {
            FMGetFriendListAPI::applyFriendListInSlices(first, 2, [&] { order << "first"; });
            FMGetFriendListAPI::applyFriendListInSlices(second, 2, [&] { order << "second"; });
            EXPECT_TRUE(quibtest::waitUntil([&] { return order.size() == 2; }));
        }
        tables << friendTable();
    }
    EXPECT_EQ(order, (QStringList{"first", "second"}));
    EXPECT_EQ(tables[0], tables[1]);
}

// A reply left in its slices by a session that ended (the clock of its next
// slice gone with it) holds no later reply back: that one merges, prunes and
// reports as usual.
TEST_F(FriendListMergeEquivalence, AReplyLeftInItsSlicesByAnEndedSessionHoldsNoLaterOneBack) {
    baseRows();
    QStringList order;
    {
        JXTimerSource::Installed stopped(std::make_shared<quibtest::ManualClock>());
        const quint64 ended = FMAccountScope::open();
        FMGetFriendListAPI::applyFriendListInSlices(QVariantList{item(20, "first"), item(21, "cut"), item(22, "off")}, 2,
                                                    [&] { order << "ended"; });
        FMAccountScope::close(ended);
    }
    FMGetFriendListAPI::applyFriendListInSlices(QVariantList{item(2, "later", 1), item(30, "later one")}, 2,
                                                [&] { order << "later"; });
    ASSERT_TRUE(quibtest::waitUntil([&] { return !order.isEmpty(); }, 10000));
    EXPECT_EQ(order, QStringList{"later"});
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        "SELECT userId FROM friend WHERE userType=0 AND (status=1 OR status=2) AND isGroup=0 ORDER BY userId");
    ASSERT_TRUE(rows);
    QStringList ids;
    for (const QVariantMap& r : *rows) ids << r.value("userId").toString();
    EXPECT_EQ(ids, (QStringList{fid(2), fid(30)})) << "the later reply's friends, the rest pruned";
}
