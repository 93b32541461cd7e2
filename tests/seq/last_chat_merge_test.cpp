// The server's recent-conversation list merged into table "friend": newer
// stored rows win, no rows appear except the creators', sync tasks for
// one-to-one conversations behind the server.
#include "storage/StorageTestSupport.h"

#include "foundation/FMAccountScope.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBServer.h"
#include "storage/JXLastChatListMerge.h"
#include "storage/JXMessageObject.h"
#include "storage/JXSeqNoModel.h"
#include "storage/JXSynTask.h"
#include "storage/JXUserObject.h"
#include "foundation/TimeUtil.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include "foundation/JXSliceScheduler.h"
#include "support/ManualClock.h"
#include "support/Wait.h"

#include <functional>
#include <limits>

using namespace storage_test;

namespace {

constexpr double kOld = 1700000000.0;
constexpr double kEntry = 1700000500.0;
constexpr double kNew = 1700000900.0;

QVariantMap entry(const QString& jid, qint64 seqNo, double time = kEntry, int type = 1,
                  const QString& content = QStringLiteral("hello")) {
    return {{"jid", jid}, {"type", type}, {"timeSend", qint64(time * 1000)}, {"messageId", "last-" + jid},
            {"from", jid}, {"to", QString()}, {"fromUserName", "Name " + jid}, {"toUserName", "Me"},
            {"seqNo", seqNo}, {"encryptType", 0}, {"isEncrypt", false}, {"isRoom", false}, {"content", content}};
}

} // namespace

class LastChatMergeTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        JXLastListWindow::sharedInstance()->close();
    }
    void TearDown() override {
        JXLastListWindow::sharedInstance()->destroyInstance();
        StorageTest::TearDown();
    }
    static void storeRow(const QString& id, QVariant time, const QString& maxSeqNo = QString(), int unread = 0,
                         int status = 2) {
        FMUserModel u;
        u.userId = id;
        u.setUserNickname(id);
        u.content = QStringLiteral("stored");
        ASSERT_TRUE(JXUserObject::sharedInstance()->insert(u));
        ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(
            QStringLiteral("update friend set timeSend=?, maxSeqNo=?, unReadMsgs=?, status=?, content='stored' "
                           "where userId=?"),
            {time, maxSeqNo.isEmpty() ? QVariant() : QVariant(maxSeqNo), unread, status, id}));
    }
    static QVariantMap row(const QString& id) {
        const auto rows = FDBDatabase::shared()->FDB_executeQuery(QStringLiteral("select * from friend where userId=?"), {id});
        return rows && !rows->isEmpty() ? rows->first() : QVariantMap();
    }
    static QStringList tasks(const QString& id) {
        QStringList out;
        for (const auto& t : JXSynTask::getTaskWithUserId(id)) out << t->startSeqNo + "->" + t->endSeqNo;
        return out;
    }
};

TEST_F(LastChatMergeTest, NewerStoredRowsWinAndNoRowsAppear) {
    storeRow("older", kOld, {}, 3);
    storeRow("newer", kNew, {}, 4);
    storeRow("untimed", QVariant());
    JXUserObject::sharedInstance()->updateUserLastChatList({entry("older", 0), entry("newer", 0), entry("untimed", 0), entry("absent", 0)});

    struct Case {
        const char* id;
        bool overwritten;
        int unread;
    };
    for (const Case& c : {Case{"older", true, 3}, Case{"newer", false, 4}, Case{"untimed", true, 0}}) {
        SCOPED_TRACE(c.id);
        const QVariantMap r = row(c.id);
        EXPECT_EQ(r.value("content").toString(), c.overwritten ? QStringLiteral("hello") : QStringLiteral("stored"));
        EXPECT_EQ(r.value("lastMsgId").toString(), c.overwritten ? QStringLiteral("last-%1").arg(c.id) : QString());
        EXPECT_EQ(r.value("unReadMsgs").toInt(), c.unread);
        if (c.overwritten) {
            EXPECT_DOUBLE_EQ(r.value("timeSend").toDouble(), kEntry);
            const QJsonObject last = QJsonDocument::fromJson(r.value("lastMessage").toString().toUtf8()).object();
            EXPECT_EQ(last.value("messageId").toString(), QStringLiteral("last-%1").arg(c.id));
        }
    }
    EXPECT_TRUE(row("absent").isEmpty());
    EXPECT_FALSE(JXLastListWindow::sharedInstance()->isGetLastList);
}

// Entries whose time no clock gives (none, minus a second, a millisecond
// after 1970, the 64-bit ends, a text, nothing, "NaN"): none is kept. A
// message numbered above what its row has seen lists a millisecond after
// the row's time; one not known to be newer changes nothing; a row without
// a usable time (none, 1970, a time held at the 64-bit end) takes the
// list's answer, even for the message it shows already.
TEST_F(LastChatMergeTest, AnEntryWithoutAUsableTimeIsNeverKept) {
    const QVariant stamps[] = {0, -1000, 1, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min(),
                               QStringLiteral("half past nine"), QVariant::fromValue(nullptr), QStringLiteral("NaN")};
    constexpr double kAnswer = -1;
    const struct {
        const char* name;
        QVariant held;
        const char* maxSeqNo;
        qint64 seqNo;
        bool shown;     // the row shows this message already
        double listed;  // kAnswer: the time the list was answered; 0: unchanged
    } cases[] = {
        {"newer by its number", kOld, "3", 4, false, kOld + 0.001},
        {"newer than a row that saw no number", kOld, "", 1, false, kOld + 0.001},
        {"not newer by its number", kOld, "5", 4, false, 0},
        {"without a number", kOld, "5", 0, false, 0},
        {"shown already", kOld, "5", 5, true, kOld},
        {"a row without a time", QVariant(), "", 4, false, kAnswer},
        {"a row at 1970", 0.001, "3", 4, false, kAnswer},
        {"a row at 1970 showing it already", 0.001, "5", 5, true, kAnswer},
        {"a row at the 64-bit end", 9.2e18, "5", 4, false, kAnswer},
    };
    for (const QVariant& stamp : stamps) {
        for (const auto& c : cases) {
            const QString trace = QStringLiteral("%1, stamped %2").arg(QLatin1String(c.name), stamp.toString());
            SCOPED_TRACE(trace.toStdString());
            const QString id = QStringLiteral("p%1").arg(qHash(trace));
            storeRow(id, c.held, QString::fromLatin1(c.maxSeqNo));
            if (c.shown)
                ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(
                    QStringLiteral("update friend set lastMsgId=? where userId=?"), {"last-" + id, id}));
            QVariantMap e = entry(id, c.seqNo);
            e["timeSend"] = stamp;
            const double before = TimeUtil::now();
            JXUserObject::sharedInstance()->updateUserLastChatList({e});
            const double after = TimeUtil::now();
            const QVariantMap r = row(id);
            if (c.listed == 0) {
                EXPECT_EQ(r.value("content").toString(), QStringLiteral("stored"));
                EXPECT_EQ(r.value("timeSend"), c.held);
                continue;
            }
            EXPECT_EQ(r.value("content").toString(), QStringLiteral("hello"));
            const double time = r.value("timeSend").toDouble();
            const double last =
                QJsonDocument::fromJson(r.value("lastMessage").toString().toUtf8()).object().value("timeSend").toDouble();
            if (c.listed == kAnswer) {
                // On the server's clock as this account reckons it, sure to a second here.
                EXPECT_GE(time, before - 1);
                EXPECT_LE(time, after + 1);
            } else {
                EXPECT_DOUBLE_EQ(time, c.listed);
            }
            EXPECT_DOUBLE_EQ(last, time) << "its last message has the row's time";
        }
    }
}

TEST_F(LastChatMergeTest, SyncTasksForConversationsBehindTheServer) {
    storeRow("p100", kOld, "100");
    storeRow("p120", kOld, "120");
    storeRow("pcovered", kOld, "100");
    storeRow("plive", kOld, "100");
    storeRow("pold", kOld, "100");
    JXSynTask covering;
    covering.userId = "pcovered";
    covering.startSeqNo = "90";
    covering.endSeqNo = "130";
    ASSERT_TRUE(covering.insert());
    JXSynTask sameStart;   // replaced by the new task from the same start
    sameStart.userId = "pold";
    sameStart.startSeqNo = "100";
    sameStart.endSeqNo = "110";
    ASSERT_TRUE(sameStart.insert());
    auto window = JXLastListWindow::sharedInstance();
    window->isGetLastList = true;
    window->receiveMsgUserIds = {"plive"};
    QVariantMap room = entry("room-aaaaaaaaaaaa", 500);
    room["isRoom"] = true;

    JXUserObject::sharedInstance()->updateUserLastChatList(
        {entry("p100", 120), entry("p120", 120), entry("pcovered", 120), entry("plive", 120), entry("pold", 120),
         entry("unstored", 5), room});

    EXPECT_EQ(tasks("p100"), QStringList{"100->121"});
    EXPECT_TRUE(tasks("p120").isEmpty());
    EXPECT_EQ(tasks("pcovered"), QStringList{"90->130"});
    EXPECT_TRUE(tasks("plive").isEmpty());
    EXPECT_EQ(tasks("pold"), QStringList{"100->121"});
    EXPECT_EQ(tasks("unstored"), QStringList{"0->6"});
    EXPECT_TRUE(tasks("room-aaaaaaaaaaaa").isEmpty());
    EXPECT_DOUBLE_EQ(JXSynTask::getTaskWithUserId("p100").first()->endTime.toDouble(), kEntry);
    EXPECT_FALSE(window->isGetLastList);
    EXPECT_TRUE(window->receiveMsgUserIds.isEmpty());
}

TEST_F(LastChatMergeTest, TasksOfALongListAreStoredInListOrderAndARepeatReplacesItsTask) {
    // More entries than one statement stores, and a conversation named twice
    // from the same stored start: the second task replaces the first.
    storeRow("dup", kOld, "100");
    QVariantList entries;
    QStringList ids;
    for (int i = 0; i < 600; ++i) {
        ids << QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0'));
        entries << entry(ids.last(), 10 + i);
        if (i == 100) entries << entry("dup", 120);
    }
    entries << entry("dup", 150);
    JXUserObject::sharedInstance()->updateUserLastChatList(entries);

    EXPECT_EQ(tasks("dup"), QStringList{"100->151"});
    qint64 previous = -1;
    for (int i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids.at(i).toStdString());
        const auto own = JXSynTask::getTaskWithUserId(ids.at(i));
        ASSERT_EQ(own.size(), 1);
        EXPECT_EQ(own.first()->startSeqNo + "->" + own.first()->endSeqNo, QStringLiteral("0->%1").arg(11 + i));
        EXPECT_GT(own.first()->taskId.toLongLong(), previous);
        previous = own.first()->taskId.toLongLong();
    }
}

TEST_F(LastChatMergeTest, CreatorsGetTheirRowAndTheAggregate) {
    QVariantMap first = entry("c1", 0, kEntry, 1, "first words");
    first["userType"] = 2;
    first["to"] = userId;
    QVariantMap article = entry("c2", 0, kEntry + 10, 80, R"({"title":"Big news","url":"x"})");
    article["userType"] = 2;
    article["to"] = "someone";
    article["toUserName"] = "Creator Two";
    storeRow("LOCAL_10005", kOld);
    JXUserObject::sharedInstance()->updateUserLastChatList({first, article});

    EXPECT_EQ(row("c1").value("userNickname").toString(), QStringLiteral("Name c1"));
    EXPECT_EQ(row("c2").value("userNickname").toString(), QStringLiteral("Creator Two"));
    const QVariantMap aggregate = row("LOCAL_10005");
    ASSERT_FALSE(aggregate.isEmpty());
    EXPECT_EQ(aggregate.value("content").toString(), QStringLiteral("Creator Two:Big news"));
    EXPECT_DOUBLE_EQ(aggregate.value("timeSend").toDouble(), kEntry + 10);
}

TEST_F(LastChatMergeTest, SkipsBlacklistAndOthersRedPacketsKeepsCiphertext) {
    storeRow("blocked", kOld, "1", 0, -1);
    storeRow("group-red", kOld);
    storeRow("my-red", kOld);
    storeRow("secret", kOld);
    QVariantMap othersRed = entry("group-red", 0, kEntry, 28);
    othersRed["from"] = "another";
    othersRed["to"] = "group-red";
    QVariantMap myRed = entry("my-red", 0, kEntry, 28);
    myRed["from"] = userId;
    QVariantMap cipher = entry("secret", 0, kEntry, 1, "Q2lwaGVy");
    cipher["encryptType"] = 2;
    JXUserObject::sharedInstance()->updateUserLastChatList({entry("blocked", 50), othersRed, myRed, cipher});

    EXPECT_EQ(row("blocked").value("content").toString(), QStringLiteral("stored"));
    EXPECT_TRUE(tasks("blocked").isEmpty());
    EXPECT_EQ(row("group-red").value("content").toString(), QStringLiteral("stored"));
    EXPECT_NE(row("my-red").value("lastMsgId").toString(), QString());
    EXPECT_EQ(row("secret").value("content").toString(), QStringLiteral("Q2lwaGVy"));
    EXPECT_EQ(row("secret").value("lastMsgEncryptType").toInt(), 2);
}

// The merge in slices (two entries each here) ends with the rows and sync
// tasks a merge in one pass gives when what happened between two slices had
// happened before it; a conversation named again in a later slice merges as
// in one pass; a session that ends between slices stops the rest.
TEST_F(LastChatMergeTest, SlicesEndAsTheOneShotMerge) {
    const QStringList ids{"p1", "p2", "p3", "p4", "p5", "p6"};
    QVariantList plain; // slices: p1 p2 | p3 p4 | p5 p6
    for (const QString& id : ids) plain << entry(id, 120);
    QVariantMap creator = entry("p6", 0, kEntry + 5, 1, "creator words");
    creator["userType"] = 2;
    creator["to"] = QString();
    // p2 again in the second and third slices (the later older than the
    // first), a creator row added in one slice and named again in the next.
    const QVariantList repeated{entry("p1", 120), entry("p2", 130), entry("p2", 125, kOld + 10), creator,
                                creator,          entry("p2", 140, kNew)};
    const auto seed = [&] {
        for (const QString& id : ids.mid(0, 5)) storeRow(id, kOld, "100");
        JXLastListWindow::sharedInstance()->isGetLastList = true; // the list was asked for
    };
    // A live message for p4: stored, written into its row and noted by the
    // sequence check, as the incoming processing does.
    const auto liveMessage = [this] {
        auto m = std::make_shared<JXMessageObject>();
        m->messageId = QStringLiteral("live-p4");
        m->setFromUserId(QStringLiteral("p4"));
        m->setToUserId(userId);
        m->type = 1;
        m->content = QStringLiteral("live words");
        m->timeSend = kNew;
        m->seqNo = 121;
        ASSERT_TRUE(m->insert());
        m->updateUserLastMessage(1);
        JXLastListWindow::sharedInstance()->noteLiveMessage(QStringLiteral("p4"), false);
    };
    const auto deleteLocally = [] { ASSERT_TRUE(FDBServer::deleteUserAndMsgs(QStringLiteral("p5"))); };
    const auto snapshot = [&] {
        QStringList out;
        for (const QString& id : ids + QStringList{"LOCAL_10005"}) {
            const QVariantMap r = row(id);
            out << QStringLiteral("%1: %2 %3 %4 %5 tasks %6")
                       .arg(id, r.value("content").toString(), r.value("lastMsgId").toString(),
                            r.value("timeSend").toString(), r.value("userNickname").toString(), tasks(id).join(' '));
        }
        return out;
    };

    struct Case {
        const char* name;
        QVariantList entries;
        std::function<void()> between; // after the first slice (before the one-pass merge)
        bool signsOut = false;
    };
    const Case cases[] = {
        {"nothing happens meanwhile", plain, {}},
        {"a live message arrives", plain, liveMessage},
        {"a conversation is deleted here", plain, deleteLocally},
        {"conversations named again in later slices", repeated, {}},
        {"the session ends", plain, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList oneShot;
        if (!c.signsOut) {
            userId = useFreshAccount();
            signedIn.account.id = userId;
            seed();
            if (c.between) c.between();
            JXUserObject::sharedInstance()->updateUserLastChatList(c.entries);
            oneShot = snapshot();
        }

        userId = useFreshAccount();
        signedIn.account.id = userId;
        seed();
        // The clock reads now, as the one-pass merge's does.
        auto clock = std::make_shared<quibtest::ManualClock>(double(QDateTime::currentSecsSinceEpoch()));
        JXTimerSource::Installed installed(clock);
        const quint64 session = FMAccountScope::open();
        bool merged = false;
        JXLastChatListMerge::start(c.entries, 1.0, [&] { merged = true; }, 2);
        // Due with the first slice, which runs as the delay ends; the others
        // come on the next turns of the loop: runs between them.
        clock->schedule(1.0, false, [&] {
            EXPECT_TRUE(JXLastListWindow::sharedInstance()->isGetLastList) << "the window stays open";
            if (c.between) c.between();
            if (c.signsOut) {
                // As the account session ends: its window, its database, its scope.
                JXLastListWindow::sharedInstance()->destroyInstance();
                signOut();
                FMAccountScope::close(session);
            }
        });
        clock->advance(1.0);
        EXPECT_EQ(clock->pending(), 0);
        ASSERT_TRUE(quibtest::waitUntil([] { return JXSliceScheduler::shared().pending() == 0; }));
        if (!c.signsOut) {
            FMAccountScope::close(session);
            EXPECT_TRUE(merged);
            EXPECT_FALSE(JXLastListWindow::sharedInstance()->isGetLastList);
            EXPECT_EQ(snapshot(), oneShot);
            continue;
        }
        EXPECT_FALSE(merged);
        signIn(userId);
        const QStringList after = snapshot();
        for (int i = 0; i < 6; ++i) {
            const bool sliced = i < 2;
            EXPECT_EQ(after[i].contains(QStringLiteral("last-")), sliced) << after[i].toStdString();
            EXPECT_EQ(after[i].contains(QStringLiteral("100->121")), sliced) << after[i].toStdString();
        }
    }
}
