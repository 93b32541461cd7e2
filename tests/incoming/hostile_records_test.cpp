// Hostile chat records from the test IM server: ids this client could not
// have made are refused before any effect, undecodable records are
// acknowledged but never stored, pulled group answers cannot overflow or name
// foreign tables, and bursts are processed in slices as they arrive.
#include "im/ImTestSupport.h"

#include "foundation/FMAccountScope.h"
#include "foundation/FMChanges.h"
#include "foundation/FMNotificationNames.h"
#include "im/JXXMPPRecordCheck.h"
#include "im/Message.pb.h"
#include "storage/FDBTableName.h"
#include "storage/JXLastChatListMerge.h"
#include "storage/JXUserObject.h"
#include "support/StoredMessage.h"

#include <QSet>

#include <algorithm>
#include <limits>

using namespace im_test;
using storage_test::countRows;

namespace {

QByteArray bytesOf(const google::protobuf::MessageLite& r) {
    const std::string s = r.SerializeAsString();
    return QByteArray(s.data(), qsizetype(s.size()));
}

// A one-to-one text record from `from` to `to`.
Message::ChatMessage chat(const QString& id, const QString& from, const QString& to,
                          const QString& content = QStringLiteral("hello")) {
    Message::ChatMessage m;
    m.mutable_messagehead()->set_messageid(id.toStdString());
    m.mutable_messagehead()->set_from((from + QStringLiteral("/pc")).toStdString());
    m.mutable_messagehead()->set_to(to.toStdString());
    m.mutable_messagehead()->set_chattype(1);
    m.set_fromuserid(from.toStdString());
    m.set_fromusername("Sender");
    m.set_touserid(to.toStdString());
    m.set_type(1);
    m.set_content(content.toStdString());
    m.set_timesend(1700000000000LL);
    m.set_seqno(1);
    return m;
}

QSet<QString> tableNames() {
    QSet<QString> names;
    const auto rows =
        FDBDatabase::shared()->FDB_executeQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"));
    if (rows)
        for (const auto& r : *rows) names.insert(r.value("name").toString());
    return names;
}

// What a refused record must not touch: the contact rows and their unread
// counts and previews.
struct ContactSnapshot {
    qint64 rows = 0;
    qint64 unread = 0;
    QString previews;
    static ContactSnapshot take() {
        ContactSnapshot s;
        const auto r = FDBDatabase::shared()->FDB_executeQuery(
            QStringLiteral("SELECT count(*) AS n, total(unReadMsgs) AS u, group_concat(content, '|') AS c FROM friend"));
        if (r && !r->isEmpty()) {
            s.rows = r->first().value("n").toLongLong();
            s.unread = qint64(r->first().value("u").toDouble());
            s.previews = r->first().value("c").toString();
        }
        return s;
    }
    bool operator==(const ContactSnapshot&) const = default;
};

} // namespace

class HostileRecordTest : public ImTest {
protected:
    void SetUp() override {
        ImTest::SetUp();
        session = &makeSession();
        loginAndWait(*session);
        // One sound record first: the tables and contact row it makes are
        // there before anything is compared.
        deliver({});
    }

    // Sends the frames, then a sound record from `peer` behind them, and
    // waits until that one is announced: everything before it was processed.
    void deliver(const QList<QPair<int, QByteArray>>& frames) {
        ASSERT_NO_FATAL_FAILURE(deliverFrames(frames));
    }
    void deliverFrames(const QList<QPair<int, QByteArray>>& frames) {
        for (const auto& [command, body] : frames) server.sendFrame(userId, command, body);
        const QString sentinel = QStringLiteral("sentinel%1").arg(++sentinels);
        server.sendFrame(userId, 10, bytesOf(chat(sentinel, peer, userId)));
        ASSERT_TRUE(waitFor([&] {
            for (int i = 0; i < announced.count(); ++i)
                if (announced.message(i)->messageId == sentinel) return true;
            return false;
        })) << "the sound record behind the hostile ones was not announced";
    }

    // Flushes the receipt batch and answers every id text the server got
    // (the sentinels' left out).
    QStringList receipts() {
        advance(6, 1);
        QStringList out;
        for (const QString& t : server.receiptTexts(userId))
            for (const QString& id : t.split(QLatin1Char(',')))
                if (!id.startsWith(QLatin1String("sentinel"))) out << id;
        return out;
    }

    qint64 announcedOtherThanSentinels() const {
        qint64 n = 0;
        for (int i = 0; i < announced.count(); ++i)
            if (!announced.message(i)->messageId.startsWith(QLatin1String("sentinel"))) ++n;
        return n;
    }

    JXXMPP* session = nullptr;
    int sentinels = 0;
    const QString peer = QStringLiteral("peer-10001");
    AnnouncedLog announced;
    NotificationLog typing{FMNotificationNames::kXMPPMessageEnteringNotification};
};

TEST_F(HostileRecordTest, RecordsWithIdsWeCouldNotHaveMadeHaveNoEffect) {
    struct Case {
        const char* what;
        QString id;
        QString from;
        QString to;            // empty: this account
        int chatType = 1;
        int type = 1;
        QString objectId;
        QString fromAddress;   // empty: from + "/pc"
        bool acknowledged;     // its own id is sound: one receipt of that id alone
    };
    const QList<Case> cases = {
        {"commas in the message id", "evil,victim-1,victim-2", peer, {}, 1, 1, {}, {}, false},
        {"empty message id", "", peer, {}, 1, 1, {}, {}, false},
        {"space in the message id", "id with space", peer, {}, 1, 1, {}, {}, false},
        {"message id of 129 characters", QString(129, QLatin1Char('a')), peer, {}, 1, 1, {}, {}, false},
        {"format markers as sender", "hostile-0001", "%1%2", {}, 1, 1, {}, {}, true},
        {"SQL as sender", "hostile-0002", "x\"; DROP TABLE friend; --", {}, 1, 1, {}, {}, true},
        {"space in the sender", "hostile-0003", "peer ok", {}, 1, 1, {}, {}, true},
        {"empty sender", "hostile-0004", "", {}, 1, 1, {}, "/pc", true},
        {"comma in the sender's resource", "hostile-0005", peer, {}, 1, 1, {}, peer + "/pc,evil", true},
        {"quote in a group's room id", "hostile-0006", peer, "room\"-000000001", 2, 1, {}, {}, true},
        {"percent in a group's room id", "hostile-0007", peer, "room%1-00000001", 2, 1, {}, {}, true},
        {"room event naming a foreign table", "hostile-0008", peer, "room-000000000001", 2, 903,
         "x\"; DROP TABLE friend; --", {}, true},
        {"sender typing with a hostile id", "hostile-0009", "a,b", {}, 1, 201, {}, {}, true},
    };
    const QSet<QString> tablesBefore = tableNames();
    const ContactSnapshot contactsBefore = ContactSnapshot::take();

    QStringList expectedReceipts;
    for (const Case& c : cases) {
        Message::ChatMessage m = chat(c.id, c.from, c.to.isEmpty() ? userId : c.to, QStringLiteral("hostile text"));
        m.mutable_messagehead()->set_chattype(c.chatType);
        m.mutable_messagehead()->set_from((c.fromAddress.isEmpty() ? c.from + "/pc" : c.fromAddress).toStdString());
        m.set_type(c.type);
        m.set_objectid(c.objectId.toStdString());
        // Delivered twice (a resend): the second copy must not get in either.
        deliver({{10, bytesOf(m)}, {16, bytesOf(m)}});
        if (c.acknowledged) expectedReceipts << c.id << c.id;
    }

    // No row, no table, no contact row, no unread count, no preview, no announcement.
    EXPECT_EQ(tableNames(), tablesBefore);
    EXPECT_EQ(countRows(FDBTableName::messageTable(peer)), sentinels) << "only the sound records are stored";
    const ContactSnapshot contactsAfter = ContactSnapshot::take();
    EXPECT_EQ(contactsAfter.rows, contactsBefore.rows);
    // Each sound record behind a hostile one counts once.
    EXPECT_EQ(contactsAfter.unread - contactsBefore.unread, qint64(cases.size()));
    EXPECT_FALSE(contactsAfter.previews.contains(QStringLiteral("hostile"))) << contactsAfter.previews;
    EXPECT_EQ(announcedOtherThanSentinels(), 0);
    EXPECT_EQ(typing.count(), 0);

    // Receipts: each refused record with a sound id once per arrival, by its
    // own id alone; never an id that was not received as one.
    EXPECT_EQ(receipts(), expectedReceipts);
    for (const QString& t : server.receiptTexts(userId))
        for (const QString& victim : {QStringLiteral("victim-1"), QStringLiteral("victim-2")})
            EXPECT_FALSE(t.split(QLatin1Char(',')).contains(victim));
}

// A message id is sound when it can be one receipt entry and is seen:
// printable code points, no comma or space, 1 to 128 UTF-16 units, no
// lone surrogate.
TEST(SoundMessageIds, ArePrintableWholeCodePointsWithoutCommaOrSpace) {
    const QChar high(char16_t(0xD83D)), low(char16_t(0xDE00));
    const struct {
        const char* what;
        QString id;
        bool sound;
    } cases[] = {
        {"letters, digits and marks", QStringLiteral("a1-_.:/?=&%+~"), true},
        {"128 units", QString(128, QLatin1Char('a')), true},
        {"129 units", QString(129, QLatin1Char('a')), false},
        {"empty", QString(), false},
        {"a comma", QStringLiteral("a,b"), false},
        {"a space", QStringLiteral("a b"), false},
        {"a no-break space", QStringLiteral("a\u00A0b"), false},
        {"a zero-width space", QStringLiteral("a\u200Bb"), false},
        {"a control character", QStringLiteral("a\tb"), false},
        {"a character beyond the first plane", QString("id") + high + low, true},
        {"a high surrogate alone at the end", QString("id") + high, false},
        {"a high surrogate before another", QString("id") + high + high + low, false},
        {"a low surrogate alone", QString("id") + low + QStringLiteral("x"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(JXXMPPRecordCheck::isSoundMessageId(c.id), c.sound) << c.what;
}

// A message id names no table: a pushed article's id is its message id and
// may hold what a web address holds. Such ids get in whole, live and
// offline, and are acknowledged as they came; what cannot be one receipt
// entry or is invisible stays out.
TEST_F(HostileRecordTest, MessageIdsWithAddressCharactersGetInWholeAndAreAcknowledgedAsTheyCame) {
    struct Case {
        const char* what;
        QString id;
        bool admitted;
    };
    const QList<Case> cases = {
        {"plain", "article-0001", true},
        {"a slash", "a/b", true},
        {"a query", "a?b=c&d=e", true},
        {"a fragment", "x#y", true},
        {"percent signs", "50%-%2F-%1", true},
        {"non-ASCII letters", QStringLiteral("文章-ü-😀"), true},
        {"quotes", "it's-\"quoted\"", true},
        {"a tab", "a\tb", false},
        {"a no-break space", QStringLiteral("a\u00A0b"), false},
        {"a direction override", QStringLiteral("a\u202Eb"), false},
        {"a comma", "a/b,victim-3", false},
    };
    const QString content = QStringLiteral(R"({"title":"T","img":"http://127.0.0.1:1/a.png"})");
    QStringList expectedReceipts;
    for (const Case& c : cases) {
        Message::ChatMessage live = chat(c.id, peer, userId, content);
        live.set_type(80);
        // The offline copy of the same record is a repeat: acknowledged again, stored once.
        deliver({{10, bytesOf(live)}, {16, bytesOf(live)}});
        const auto stored = quibtest::storedMessage(peer, c.id);
        EXPECT_EQ(bool(stored), c.admitted) << c.what;
        if (stored) EXPECT_EQ(stored->content, content) << c.what;
        if (c.admitted) expectedReceipts << c.id << c.id;
    }
    qint64 announcedIds = 0;
    for (int i = 0; i < announced.count(); ++i)
        for (const Case& c : cases)
            if (c.admitted && announced.message(i)->messageId == c.id) ++announcedIds;
    EXPECT_EQ(announcedIds, std::count_if(cases.begin(), cases.end(), [](const Case& c) { return c.admitted; }));
    EXPECT_EQ(announcedOtherThanSentinels(), announcedIds);
    EXPECT_EQ(receipts(), expectedReceipts);
}

TEST_F(HostileRecordTest, UndecodableRecordsAreAcknowledgedOnceButNeverStored) {
    // Texts with invalid UTF-8 make the record undecodable; the bytes are
    // patched in after encoding, the lengths unchanged.
    const QByteArray marker("@@@@");
    const QByteArray invalid("\xff\xfe\xc3\x28", 4);
    struct Case {
        const char* what;
        QString id;
        QString from;
        QString content;
        bool acknowledged;
    };
    const QList<Case> cases = {
        {"invalid UTF-8 in the content", "badutf8-0001", peer, "text @@@@ text", true},
        {"invalid UTF-8 in the sender", "badutf8-0002", "peer@@@@", "hello", true},
        {"invalid UTF-8 in the message id", "id@@@@", peer, "hello", false},
    };
    const QSet<QString> tablesBefore = tableNames();
    QStringList expected;
    for (const Case& c : cases) {
        for (int command : {10, 16}) {
            QByteArray body = bytesOf(chat(c.id, c.from, userId, c.content));
            const qsizetype at = body.indexOf(marker);
            ASSERT_GE(at, 0) << c.what;
            for (qsizetype i = 0; (i = body.indexOf(marker, i)) >= 0;) body.replace(i, marker.size(), invalid);
            deliver({{command, body}});
            if (c.acknowledged) expected << c.id;
        }
    }
    EXPECT_EQ(tableNames(), tablesBefore);
    EXPECT_EQ(countRows(FDBTableName::messageTable(peer)), sentinels);
    EXPECT_EQ(announcedOtherThanSentinels(), 0);
    EXPECT_EQ(receipts(), expected);
}

TEST_F(HostileRecordTest, EmptyMessageIdsAreNeitherStoredNorTakenForDuplicates) {
    deliver({{10, bytesOf(chat(QString(), peer, userId, QStringLiteral("first")))},
             {10, bytesOf(chat(QString(), peer, userId, QStringLiteral("second")))}});
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT count(*) AS n FROM \"%1\" WHERE messageId=''").arg(FDBTableName::messageTable(peer)));
    ASSERT_TRUE(rows && !rows->isEmpty());
    EXPECT_EQ(rows->first().value("n").toLongLong(), 0);
    EXPECT_EQ(announcedOtherThanSentinels(), 0);
    EXPECT_TRUE(receipts().isEmpty());
}

TEST_F(HostileRecordTest, HostileFileNamesAreStoredAsPlainNamesOnly) {
    // A file's name from a peer is a display name: its last component, made
    // one safe name (no separator or look-alike, no control or direction
    // character, no leading dot). Nothing of it is ever a path here.
    const QList<QPair<QString, QString>> names = {
        {QStringLiteral("../../.bashrc"), QStringLiteral("bashrc")},
        {QStringLiteral("/etc/passwd"), QStringLiteral("passwd")},
        {QStringLiteral("a/../../../../tmp/x"), QStringLiteral("x")},
        {QStringLiteral("look\u2215alike\u2215slash.txt"), QStringLiteral("look_alike_slash.txt")},
        {QStringLiteral("invoice\u202Efdp.exe"), QStringLiteral("invoice_fdp.exe")},
        {QString::fromUtf8("nul\0inside.txt", 14), QStringLiteral("nul_inside.txt")},
    };
    QList<QPair<int, QByteArray>> frames;
    for (int i = 0; i < names.size(); ++i) {
        Message::ChatMessage m = chat(QStringLiteral("file-%1").arg(i), peer, userId);
        m.set_type(9);
        const QByteArray utf8 = names[i].first.toUtf8();
        m.set_filename(std::string(utf8.constData(), size_t(utf8.size())));
        frames << qMakePair(10, bytesOf(m));
    }
    deliver(frames);
    for (int i = 0; i < names.size(); ++i) {
        auto stored = quibtest::storedMessage(peer, QStringLiteral("file-%1").arg(i));
        ASSERT_TRUE(stored) << i;
        EXPECT_EQ(stored->fileName(), names[i].second) << i;
    }
}

// --- group pull answers -----------------------------------------------------------

class HostileGroupPullTest : public HostileRecordTest {
protected:
    void storeGroup(const QString& jid, int unread = 0) {
        FMUserModel g;
        g.userId = jid;
        g.setUserNickname(jid);
        g.roomId = QStringLiteral("r-") + jid; // a group: its jid and its server id
        g.groupStatus = 0;
        g.joinSeqNo = QStringLiteral("0");
        g.unReadMsgs = unread;
        ASSERT_TRUE(JXUserObject::sharedInstance()->insertRoom(g));
    }
    static Message::OffChatMessage pulled(const QString& id, const QString& from, qint64 seqNo) {
        Message::OffChatMessage o;
        o.mutable_messagehead()->set_messageid(id.toStdString());
        o.mutable_messagehead()->set_from((from + QStringLiteral("/pc")).toStdString());
        o.mutable_messagehead()->set_chattype(2);
        o.set_fromuserid(from.toStdString());
        o.set_type(1);
        o.set_content("pulled");
        o.set_seqno(seqNo);
        o.set_timesend(1700000000000LL + seqNo);
        return o;
    }
    void answer(const Message::PullGroupMessageRespProBuf& reply) {
        server.sendFrame(userId, 15, bytesOf(reply));
        deliver({});   // the answer is handled before the record behind it
    }
};

TEST_F(HostileGroupPullTest, ServerCountsCannotOverflowTheUnreadCount) {
    constexpr qint64 kMax = std::numeric_limits<qint32>::max();
    struct Case {
        const char* what;
        qint64 count;
        int storedUnread;
        int skipped;   // messages at the join number (0)
        qint64 expected;
    };
    const QList<Case> cases = {
        {"2^31 with skipped messages", qint64(1) << 31, 0, 3, kMax - 3},
        {"2^32 + 2", (qint64(1) << 32) + 2, 0, 0, kMax},
        {"the largest count", std::numeric_limits<qint64>::max(), 5, 1, kMax},
        {"a negative count", -7, 2, 1, 1},
        {"an ordinary count", 4, 1, 2, 3},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString room = QStringLiteral("room-count-%1").arg(++n, 6, 10, QLatin1Char('0'));
        storeGroup(room, c.storedUnread);
        Message::PullGroupMessageRespProBuf reply;
        reply.set_jid(room.toStdString());
        reply.set_count(c.count);
        for (int i = 0; i < c.skipped; ++i)
            *reply.add_messagelist() = pulled(QStringLiteral("old-%1-%2").arg(n).arg(i), peer, 0);
        answer(reply);
        const auto row = JXUserObject::sharedInstance()->getUserById(room);
        ASSERT_TRUE(row) << c.what;
        EXPECT_EQ(row->unReadMsgs, c.expected) << c.what;
    }
}

TEST_F(HostileGroupPullTest, AnswersNamingForeignTablesOrIdsAreRefused) {
    const QString room = QStringLiteral("room-pull-000001");
    storeGroup(room);
    const QSet<QString> tablesBefore = tableNames();

    // A room id that cannot name a table: nothing of the answer is used.
    Message::PullGroupMessageRespProBuf hostileRoom;
    hostileRoom.set_jid("x\"; DROP TABLE friend; --");
    hostileRoom.set_count(2);
    *hostileRoom.add_messagelist() = pulled(QStringLiteral("pull-0001"), peer, 5);
    NotificationLog reloads(FMNotificationNames::xmppAllMsgNotifaction);
    answer(hostileRoom);
    EXPECT_EQ(reloads.count(), 0);

    // Records with hostile ids among sound ones: only the sound ones are stored.
    Message::PullGroupMessageRespProBuf reply;
    reply.set_jid(room.toStdString());
    reply.set_count(4);
    *reply.add_messagelist() = pulled(QStringLiteral("pull-0002"), peer, 6);
    *reply.add_messagelist() = pulled(QStringLiteral("evil,pull-0002"), peer, 7);
    *reply.add_messagelist() = pulled(QStringLiteral("pull-0003"), QStringLiteral("%1%2"), 8);
    *reply.add_messagelist() = pulled(QStringLiteral("pull-0004"), peer, 9);
    answer(reply);
    EXPECT_EQ(reloads.count(), 1);
    EXPECT_EQ(tableNames() - tablesBefore, QSet<QString>{FDBTableName::messageTable(room)});
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT messageId FROM \"%1\" ORDER BY seqNo").arg(FDBTableName::messageTable(room)));
    ASSERT_TRUE(rows);
    QStringList ids;
    for (const auto& r : *rows) ids << r.value("messageId").toString();
    EXPECT_EQ(ids, (QStringList{"pull-0002", "pull-0004"}));
    EXPECT_EQ(JXUserObject::sharedInstance()->getUserById(room)->unReadMsgs, 2);
    EXPECT_FALSE(JXUserObject::sharedInstance()->getUserById(QStringLiteral("%1%2")));
}

TEST_F(HostileGroupPullTest, PulledRecordsKeepIdsWithAddressCharacters) {
    const QString room = QStringLiteral("room-pull-000002");
    storeGroup(room);
    Message::PullGroupMessageRespProBuf reply;
    reply.set_jid(room.toStdString());
    reply.set_count(3);
    *reply.add_messagelist() = pulled(QStringLiteral("a/b?c=d#e"), peer, 5);
    *reply.add_messagelist() = pulled(QStringLiteral("100%-文章"), peer, 6);
    *reply.add_messagelist() = pulled(QStringLiteral("a b"), peer, 7);
    answer(reply);
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT messageId FROM \"%1\" ORDER BY seqNo").arg(FDBTableName::messageTable(room)));
    ASSERT_TRUE(rows);
    QStringList ids;
    for (const auto& r : *rows) ids << r.value("messageId").toString();
    EXPECT_EQ(ids, (QStringList{"a/b?c=d#e", "100%-文章"}));
}

// --- bursts -----------------------------------------------------------------------

class IncomingBurstTest : public ImTest {};

TEST_F(IncomingBurstTest, IsProcessedInSlicesAsItArrivesAndInOrder) {
    JXXMPP& session = makeSession();
    constexpr int kBurst = 5000;
    // Records handed over without a turn of the event loop (the socket is
    // read only as fast as records are stored; other roads may not be)
    // wait at most 2,048 while the turn has budget left: beyond that a
    // slice is processed at once. A turn whose budget is spent processes no
    // more: they wait for the coming turns.
    constexpr int kMostWaiting = 2048;
    struct Case {
        const char* name;
        double cost; // of a record, on the process clock
    };
    for (const Case& c : {Case{"a turn with budget left", 0.0}, Case{"a turn that spends its budget", 0.001}}) {
        SCOPED_TRACE(c.name);
        auto slices = std::make_shared<ManualClock>();
        JXTimerSource::Installed installed(slices);
        QStringList processed;
        session.setMessageHandler([&](const JXXMPP::Msg& m) {
            processed << m->messageId;
            slices->setNow(slices->now() + c.cost);
        });
        QStringList fed;
        qsizetype mostWaiting = 0;
        for (int i = 0; i < kBurst; ++i) {
            const QString id = QStringLiteral("burst-%1-%2").arg(c.cost > 0).arg(i);
            session.chatResult(bytesOf(chat(id, QStringLiteral("peer-20002"), userId)), 10, false);
            fed << id;
            mostWaiting = std::max(mostWaiting, fed.size() - processed.size());
        }
        if (c.cost == 0) {
            EXPECT_LE(mostWaiting, kMostWaiting);
            EXPECT_GE(processed.size(), kBurst - kMostWaiting);
        } else {
            // The budget's worth (15 ms of records of 1 ms, and the one
            // that spends it) and no more.
            EXPECT_GE(processed.size(), 1);
            EXPECT_LE(processed.size(), 16);
        }
        // The rest in slices on later turns, in order.
        ASSERT_TRUE(waitFor([&] { return processed.size() == kBurst; }));
        EXPECT_EQ(processed, fed);
    }
}

// Records that arrive while the recent list's merge is under way are stored
// within its slices, however many come: the merge and the records share the
// turns a slice at a time, and no merge holds them back to its end.
TEST_F(IncomingBurstTest, RecordsThatComeDuringTheRecentListsMergeAreStoredWithinItsSlices) {
    JXXMPP& session = makeSession();
    // A clock that stands still: a turn runs every slice there is, in turn,
    // the merge's (an entry each) and the records' (at most 1,024 each).
    JXTimerSource::Installed installed(clock);
    struct Case {
        const char* name;
        int records;
    };
    const Case cases[] = {{"a few records", 3}, {"more than may wait on another road", 2100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const quint64 scope = FMAccountScope::open();
        bool merged = false;
        QStringList processed;
        int beforeTheEnd = 0;
        session.setMessageHandler([&](const JXXMPP::Msg& m) {
            processed << m->messageId;
            if (!merged) ++beforeTheEnd;
        });
        QVariantList entries;
        for (int i = 0; i < 5; ++i) {
            const QString jid = QStringLiteral("peer-3%1").arg(i);
            entries << QVariantMap{{"jid", jid}, {"type", 1}, {"timeSend", 1700000500000LL}, {"messageId", "last-" + jid},
                                   {"from", jid}, {"to", userId}, {"content", "hello"}, {"seqNo", 1}};
        }
        // The records come as the merge's first slice is written.
        bool fed = false;
        FMSubscription arrivals = FMChangeHub::shared().conversations().subscribe([&](const FMConversationUpdate&) {
            if (std::exchange(fed, true)) return;
            for (int i = 0; i < c.records; ++i)
                session.chatResult(bytesOf(chat(QStringLiteral("during-%1").arg(i), QStringLiteral("peer-20002"), userId)),
                                   10, false);
        });
        JXLastChatListMerge::start(entries, 0.0, [&] { merged = true; }, 1);
        clock->advance(0);
        ASSERT_TRUE(waitFor([&] { return merged && processed.size() == c.records; }));
        EXPECT_TRUE(fed);
        EXPECT_EQ(beforeTheEnd, c.records);
        FMAccountScope::close(scope);
    }
}
