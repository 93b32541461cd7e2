// An offline batch from frame body (command 16) to stored record with its
// receipt queued, through the IM session's processing: 10,000 messages with
// 0, 2,000 and 10,000 stored contacts (the per-message cost must not follow
// the contact count), and 1,000, 10,000 and 100,000 messages (nor the batch
// size), each against a raw sqlite3 insert of the same rows in the same run
// ("first_us/msg" is the first batch of the run, "later_us/msg" the mean of
// the others); the same batches of 10,000 and 100,000 on the road a backlog
// takes, written at once by a server on 127.0.0.1 and read from the socket by
// the session, until each record is stored and its receipt sent; and a
// 100,000-message burst over a real socket on 127.0.0.1, with the peak
// resident memory it adds; and 100,000 live messages from one peer into a
// conversation of 100,000, its clock right, a year slow or a day fast (the
// wrong clocks must cost no more than 1.2 times the right one), with what
// making the index a first placed record reads costs on such a history.

#include "storage/JXUserObject.h"
#include "foundation/FMChanges.h"
#include "support/BenchMain.h"
#include "support/RawMessageInsert.h"
#include "foundation/FMBuildSettings.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMIdentity.h"
#include "foundation/FMNotificationCenter.h"
#include "foundation/FMNotificationNames.h"
#include "foundation/JXTimerSource.h"
#include "foundation/versionManage.h"
#include "im/JXEncryptionAPI.h"
#include "im/JXPacket.h"
#include "im/JXXMPP.h"
#include "im/Message.pb.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBResultSet.h"
#include "storage/FDBServer.h"
#include "storage/FMReceivedTime.h"
#include "storage/FDBSharedTables.h"
#include "storage/FDBTableName.h"
#include "storage/JXMessageObject.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

namespace {

constexpr int kBatch = 10000;
const QString kMe = QStringLiteral("10001");
const QString kPeer = QStringLiteral("20002");

QString g_root;

// The signed-in account of a session.
struct Me : FMIdentity {
    QString userId() const override { return kMe; }
};

// Messages stored in the peer's conversation.
qint64 storedFromPeer() {
    return FDBDatabase::shared()
        ->FDB_executeQuery(QStringLiteral("select count(*) as n from \"%1\"").arg(FDBTableName::messageTable(kPeer)))
        ->first()
        .value("n")
        .toLongLong();
}

void freshAccount() {
    static int n = 0;
    benchSignIn(kMe);
    FMFileManager::sharedManager()->setFileDBPath(QString());
    FDBDatabase::shared()->close();
    FDBDatabase::shared()->setAccountId(kMe);
    // A new folder per run: the same account id, an empty database.
    const QString data = QDir(g_root).filePath(QStringLiteral("data%1").arg(++n));
    QDir().mkpath(data);
    // The file manager keeps the data folder it first found: the database
    // folder is named outright (a changed XDG_DATA_HOME is not seen again).
    FMFileManager::sharedManager()->setFileDBPath(QDir(data).filePath(QStringLiteral("DB")));
    FDBDatabase::shared()->db();
}

QByteArray offlineBody(int i, const QString& peer = kPeer) {
    Message::OffChatMessage w;
    auto* head = w.mutable_messagehead();
    head->set_from((peer + QStringLiteral("/android")).toStdString());
    head->set_to(kMe.toStdString());
    head->set_messageid(QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')).toStdString());
    head->set_chattype(1);
    w.set_fromuserid(peer.toStdString());
    w.set_fromusername("Peer");
    w.set_touserid(kMe.toStdString());
    w.set_type(1);
    w.set_content(QStringLiteral("message number %1 with a few words of text").arg(i).toStdString());
    w.set_timesend(1700000000000LL + i * 500);
    w.set_seqno(i + 1);
    return QByteArray::fromStdString(w.SerializeAsString());
}

QList<std::shared_ptr<JXMessageObject>> makeRecords(int count) {
    QList<std::shared_ptr<JXMessageObject>> out;
    for (int i = 0; i < count; ++i) {
        Message::OffChatMessage w;
        const QByteArray body = offlineBody(i);
        w.ParseFromArray(body.constData(), int(body.size()));
        out << JXMessageObject::getOffMsgObjWithPbobjc(w);
    }
    return out;
}

void setRate(benchmark::State& state, int perIteration) {
    state.counters["msg/s"] =
        benchmark::Counter(double(perIteration) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// `count` contact rows of table "friend", one in 50 of them blacklisted;
// none of them is the peer.
void seedContacts(int count) {
    if (count <= 0) return;
    FDBSharedTables::createIfNeeded(FDBSharedTables::friendTableName());
    auto db = FDBDatabase::shared();
    db->FDB_inTransaction([&] {
        for (int i = 0; i < count; ++i)
            db->FDB_executeUpdate(QStringLiteral("INSERT INTO friend (userId, userNickname, status, isGroup, userType, "
                                                 "companyId, timeCreate) VALUES (?,?,?,0,0,0,?)"),
                                  {QString::number(300000 + i), QStringLiteral("Contact %1").arg(i),
                                   i % 50 == 0 ? -1 : 2, 1700000000 + i});
        return true;
    });
}

// Page faults of this process so far (memory taken from the system).
qint64 minorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return qint64(u.ru_minflt);
}

void BM_OfflineBatch_FrameToStoredWithReceipt(benchmark::State& state) {
    const int batch = int(state.range(1));
    QList<QByteArray> bodies;
    for (int i = 0; i < batch; ++i) bodies << offlineBody(i);
    double first = 0, later = 0;
    double firstFaults = 0, laterFaults = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        freshAccount();
        seedContacts(int(state.range(0)));
        Me me;
        JXXMPP session(nullptr, &me);
        QElapsedTimer took;
        const qint64 faults = minorFaults();
        took.start();
        state.ResumeTiming();
        for (const QByteArray& body : bodies) session.chatResult(body, 16, false);
        while (session.receiptArray().size() < batch) QCoreApplication::processEvents();
        state.PauseTiming();
        const double us = double(took.nsecsElapsed()) / 1e3 / batch;
        (round == 0 ? firstFaults : laterFaults) += double(minorFaults() - faults) / batch;
        (round++ == 0 ? first : later) += us;
        const qint64 stored = storedFromPeer();
        if (stored != batch) {
            const std::string why = QStringLiteral("%1 of %2 messages stored").arg(stored).arg(batch).toStdString();
            state.SkipWithError(why.c_str());
            break;
        }
        state.ResumeTiming();
    }
    setRate(state, batch);
    state.counters["first_us/msg"] = first;
    state.counters["first_faults/msg"] = firstFaults;
    if (round > 1) {
        state.counters["later_us/msg"] = later / (round - 1);
        state.counters["later_faults/msg"] = laterFaults / (round - 1);
    }
}

// 100,000 live records (command 10) from one peer into a conversation that
// already holds 100,000 messages (never opened: no page index yet), through
// the IM session's processing, their stamps right (0), a year slow (1) or a
// day fast (2): the last two are not believed and take their arrival, after
// what the conversation holds. The same cost is the target (the conversation's
// newest time is read once, down its page index, made then). The process
// clock stands still, so right stamps stay right however long the run.
constexpr int kHistory = 100000;
constexpr double kStill = 1700100000.0;

class StillClock : public JXTimerSource {
public:
    double now() const override { return kStill; }
    double monotonic() const override { return m_system->monotonic(); }
    std::shared_ptr<Timer> schedule(double seconds, bool repeats, std::function<void()> action) override {
        return m_system->schedule(seconds, repeats, std::move(action));
    }

private:
    std::shared_ptr<JXTimerSource> m_system = JXTimerSource::systemSource();
};

// The peer's history: numbers 1 to `count`, a second apart, long before.
void seedHistory(int count) {
    const QString table = seedConversation(kMe, kPeer);
    FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("INSERT INTO %1 (fromUserId,toUserId,content,type,messageId,timeSend,isRead,isSend,isDelete,"
                       "seqNo) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?3) SELECT ?1, ?2, "
                       "'message '||i, 1, printf('h%08d',i), ?4+i, 1, 1, 0, i FROM n")
            .arg(table),
        {kPeer, kMe, count, kStill - 10.0 * count});
}

// The same record as a chat frame (its fields are numbered alike), stamped
// `sentMs` and numbered after the history.
QByteArray liveBody(int i, qint64 sentMs) {
    Message::ChatMessage w;
    const QByteArray held = offlineBody(i);
    w.ParseFromArray(held.constData(), int(held.size()));
    w.set_timesend(sentMs);
    w.set_seqno(kHistory + 1 + i);
    return QByteArray::fromStdString(w.SerializeAsString());
}

void BM_LiveFromOnePeer_AfterAHistory(benchmark::State& state) {
    const int clock = int(state.range(0));
    const int batch = int(state.range(1));
    const qint64 stillMs = qint64(kStill * 1000);
    QList<QByteArray> bodies;
    for (int i = 0; i < batch; ++i) {
        const qint64 sent = clock == 0   ? stillMs - 3000 + i % 2000
                            : clock == 1 ? stillMs - 365LL * 86400 * 1000 + i
                                         : stillMs + 86400LL * 1000 + i;
        bodies << liveBody(i, sent);
    }
    const QString table = FDBTableName::quoted(FDBTableName::messageTable(kPeer));
    for (auto _ : state) {
        state.PauseTiming();
        freshAccount();
        seedHistory(kHistory);
        struct Me : FMIdentity {
            QString userId() const override { return kMe; }
        } me;
        JXXMPP session(std::make_shared<StillClock>(), &me);
        state.ResumeTiming();
        for (const QByteArray& body : bodies) session.chatResult(body, 10, false);
        while (session.receiptArray().size() < batch) QCoreApplication::processEvents();
        state.PauseTiming();
        // Every record stored, and the newest lies after the history and
        // never further past the clock than a quick exchange runs (the clock
        // stands still: a burst that follows its conversation climbs to there).
        const auto rows = FDBDatabase::shared()->FDB_executeQuery(
            QStringLiteral("SELECT count(*) AS n, max(timeSend) AS t, min(CASE WHEN seqNo>? THEN timeSend END) AS "
                           "first FROM %1").arg(table), {kHistory});
        const QVariantMap r = rows && !rows->isEmpty() ? rows->first() : QVariantMap();
        const qint64 stored = r.value("n").toLongLong();
        const double newest = r.value("t").toDouble(), first = r.value("first").toDouble();
        if (stored != kHistory + 1 + batch || newest > kStill + FMReceivedTime::kFollowedAhead ||
            first < kStill - 5) {
            const std::string why = QStringLiteral("%1 of %2 stored, the first at %3, the newest at %4")
                                        .arg(stored).arg(kHistory + 1 + batch).arg(first, 0, 'f', 3)
                                        .arg(newest, 0, 'f', 3).toStdString();
            state.SkipWithError(why.c_str());
            break;
        }
        state.ResumeTiming();
    }
    setRate(state, batch);
}

// What a conversation's first placed record costs once: its page index
// (a live record whose stamp is not believed) or its number index (a
// fetched one) made on a history of N messages, against a raw sqlite3
// insert of N rows in the same run (BM_RawSqliteInsert_OneTransaction).
void BM_IndexMadeOnAHistory(benchmark::State& state) {
    const bool number = state.range(0) == 1;
    const int count = int(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        freshAccount();
        seedHistory(count);
        const QString table = FDBTableName::messageTable(kPeer);
        state.ResumeTiming();
        if (number) FDBServer::ensureNumberIndex(table);
        else FDBServer::ensurePageIndex(table);
    }
}

// A server on 127.0.0.1 the session signs in to (a mask of its own, as
// the service gives): it counts the ids the session acknowledges.
struct BacklogServer {
    QTcpServer listener;
    QTcpSocket* peer = nullptr;
    JXPacketReader reader;
    qint64 acknowledged = 0;

    static QString mask() {
        return JXEncryptionAPI::getMcodeWithMcode(QStringLiteral("424242"), FMBuildSettings::companyName());
    }
    // The session connects and is signed in; false when it did not.
    bool signIn(JXXMPP& session) {
        listener.listen(QHostAddress::LocalHost, 0);
        auto config = versionManage::sharedInstance();
        config->setXMPPHost(QStringLiteral("127.0.0.1"));
        config->setXMPPPort(QVariant(int(listener.serverPort())));
        config->setXMPPPingTime(0);
        session.login();
        QElapsedTimer waited;
        waited.start();
        while (!listener.hasPendingConnections() && waited.elapsed() < 10000) QCoreApplication::processEvents();
        peer = listener.nextPendingConnection();
        if (!peer) return false;
        reader.setHandler([this](int command, QByteArrayView body) {
            if (command == JXPacketCmdAuth) {
                reader.setMcode(mask());
                return;
            }
            if (command != JXPacketCmdReceipt) return;
            Message::MessageReceiptStatusProBuf receipt;
            receipt.ParseFromArray(body.constData(), int(body.size()));
            acknowledged += QByteArrayView(receipt.messageid()).count(',') + 1;
        });
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [this] { reader.readData(peer->readAll()); });
        Message::AuthRespMessageProBuf auth;
        auth.set_status(1);
        auth.set_mcode("424242");
        peer->write(JXPacket::encode(JXPacketCmdAuthResult, QByteArray::fromStdString(auth.SerializeAsString()), QString()));
        while (session.isLogined() != 1 && waited.elapsed() < 10000) QCoreApplication::processEvents();
        return session.isLogined() == 1;
    }
    ~BacklogServer() { delete peer; }
};

// The hand-over's batch on the road a backlog takes in the application:
// written at once by the server after the authentication, read from the
// socket by the session, each record stored and its receipt sent (or
// queued for the next flush).
void BM_OfflineBatch_SocketToStoredWithReceipt(benchmark::State& state) {
    const int batch = int(state.range(1));
    QByteArray stream;
    for (int i = 0; i < batch; ++i) stream += JXPacket::encode(JXPacketCmdOfflineChat, offlineBody(i), BacklogServer::mask());
    double first = 0, later = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        freshAccount();
        seedContacts(int(state.range(0)));
        Me me;
        auto session = std::make_unique<JXXMPP>(nullptr, &me);
        BacklogServer server;
        if (!server.signIn(*session)) {
            state.SkipWithError("the session did not sign in");
            break;
        }
        QElapsedTimer took;
        took.start();
        state.ResumeTiming();

        server.peer->write(stream);
        while (server.acknowledged + session->receiptArray().size() < batch && took.elapsed() < 300000)
            QCoreApplication::processEvents();

        state.PauseTiming();
        (round++ == 0 ? first : later) += double(took.nsecsElapsed()) / 1e3 / batch;
        const qint64 acknowledged = server.acknowledged + session->receiptArray().size();
        session.reset();
        const qint64 stored = storedFromPeer();
        if (stored != batch || acknowledged != batch) {
            const std::string why = QStringLiteral("%1 of %2 messages stored, %3 acknowledged")
                                        .arg(stored).arg(batch).arg(acknowledged).toStdString();
            state.SkipWithError(why.c_str());
            break;
        }
        state.ResumeTiming();
    }
    setRate(state, batch);
    state.counters["first_us/msg"] = first;
    if (round > 1) state.counters["later_us/msg"] = later / (round - 1);
}

// The kernel's count of this process's resident memory ("VmRSS") or its peak
// since the last reset ("VmHWM"), in KiB.
qint64 residentKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(name)) return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Starts a new peak: "VmHWM" drops to the current resident size.
void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

// 100,000 offline records written at once by a server on 127.0.0.1, from the
// first frame to the last record announced; "peak MiB" is how far resident
// memory rose above where it stood before (the writer's copy of the burst,
// about 12 MiB, included).
void BM_Burst100k_SocketToStoredPeakMemory(benchmark::State& state) {
    constexpr int kBurst = 100000;
    const QString mcodeNumber = QStringLiteral("424242");
    const QString mask = JXEncryptionAPI::getMcodeWithMcode(mcodeNumber, FMBuildSettings::companyName());
    Message::AuthRespMessageProBuf auth;
    auth.set_status(1);
    auth.set_mcode(mcodeNumber.toStdString());
    const QByteArray authFrame = JXPacket::encode(6, QByteArray::fromStdString(auth.SerializeAsString()), QString());
    QByteArray stream;
    // Ids of their own: the batch above leaves its messages behind.
    for (int i = 0; i < kBurst; ++i) stream += JXPacket::encode(16, offlineBody(1000000 + i), mask);

    double peakMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        freshAccount();
        QTcpServer listener;
        listener.listen(QHostAddress::LocalHost, 0);
        auto config = versionManage::sharedInstance();
        config->setXMPPHost(QStringLiteral("127.0.0.1"));
        config->setXMPPPort(QVariant(int(listener.serverPort())));
        config->setXMPPPingTime(0);
        Me me;
        int announced = 0;
        FMSubscription counting = FMChangeHub::shared().messages().subscribe([&announced](const FMMessageUpdate& u) {
            if (u.has(FMMessageUpdate::New)) ++announced;
        });
        auto session = std::make_unique<JXXMPP>(nullptr, &me);
        session->login();
        QElapsedTimer waited;
        waited.start();
        while (!listener.hasPendingConnections() && waited.elapsed() < 10000) QCoreApplication::processEvents();
        QTcpSocket* peer = listener.nextPendingConnection();
        if (!peer) {
            state.SkipWithError("the session did not connect");
            break;
        }
        // Receipts and the authentication are read and dropped.
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] { peer->readAll(); });
        peer->write(authFrame);
        while (session->isLogined() != 1 && waited.elapsed() < 10000) QCoreApplication::processEvents();
        const qint64 before = residentKiB("VmRSS");
        resetPeak();
        state.ResumeTiming();

        // The whole burst at once, as a server flushing a backlog does.
        peer->write(stream);
        QElapsedTimer burst;
        burst.start();
        while (announced < kBurst && burst.elapsed() < 300000) QCoreApplication::processEvents();

        state.PauseTiming();
        peakMiB = std::max(peakMiB, double(residentKiB("VmHWM") - before) / 1024.0);
        session.reset();
        delete peer;
        if (announced < kBurst) {
            const std::string why = QStringLiteral("%1 of %2 messages announced").arg(announced).arg(kBurst).toStdString();
            state.SkipWithError(why.c_str());
            break;
        }
        state.ResumeTiming();
    }
    state.counters["peak MiB"] = peakMiB;
    setRate(state, kBurst);
}

// What a sign-in with N conversations brings: N offline messages, each from
// another of N friends (5 N friends stored), written at once by a server on
// 127.0.0.1 after the authentication, so each conversation's table is new.
// "stored_ms": until every message is stored and announced (its
// conversation's row, what the conversation list reads, is written in the
// same slice, before the announcement; every row is checked at the end);
// "stall_ms": the longest the main loop went without a turn meanwhile (a
// 2 ms timer). Reference in the same run: raw sqlite3 making the N tables
// with one insert each in one transaction.
QString friendId(int i) { return QString::number(30000000 + i); }

void seedFriends(int count) {
    FDBSharedTables::createIfNeeded(FDBSharedTables::friendTableName());
    auto db = FDBDatabase::shared();
    db->FDB_inTransaction([&] {
        for (int i = 0; i < count; ++i)
            db->FDB_executeUpdate(QStringLiteral("INSERT INTO friend (userId, userNickname, status, isGroup, userType, "
                                                 "companyId, timeCreate) VALUES (?,?,2,0,0,0,?)"),
                                  {friendId(i), QStringLiteral("Friend %1").arg(i), 1700000000 + i});
        return true;
    });
}

void BM_SignInBacklog_NewConversations(benchmark::State& state) {
    const int chats = int(state.range(0));
    const QString mcodeNumber = QStringLiteral("424242");
    const QString mask = JXEncryptionAPI::getMcodeWithMcode(mcodeNumber, FMBuildSettings::companyName());
    Message::AuthRespMessageProBuf auth;
    auth.set_status(1);
    auth.set_mcode(mcodeNumber.toStdString());
    const QByteArray authFrame = JXPacket::encode(6, QByteArray::fromStdString(auth.SerializeAsString()), QString());
    QByteArray stream;
    for (int i = 0; i < chats; ++i) stream += JXPacket::encode(16, offlineBody(2000000 + i, friendId(i)), mask);

    double storedMs = 0, stallMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        freshAccount();
        seedFriends(5 * chats);
        QTcpServer listener;
        listener.listen(QHostAddress::LocalHost, 0);
        auto config = versionManage::sharedInstance();
        config->setXMPPHost(QStringLiteral("127.0.0.1"));
        config->setXMPPPort(QVariant(int(listener.serverPort())));
        config->setXMPPPingTime(0);
        Me me;
        int announced = 0;
        FMSubscription counting = FMChangeHub::shared().messages().subscribe([&announced](const FMMessageUpdate& u) {
            if (u.has(FMMessageUpdate::New)) ++announced;
        });
        auto session = std::make_unique<JXXMPP>(nullptr, &me);
        session->login();
        QElapsedTimer waited;
        waited.start();
        while (!listener.hasPendingConnections() && waited.elapsed() < 10000) QCoreApplication::processEvents();
        QTcpSocket* peer = listener.nextPendingConnection();
        if (!peer) {
            state.SkipWithError("the session did not connect");
            break;
        }
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] { peer->readAll(); });
        peer->write(authFrame);
        while (session->isLogined() != 1 && waited.elapsed() < 10000) QCoreApplication::processEvents();
        auto shownRows = [] {
            const auto rows = FDBDatabase::shared()->FDB_executeQuery(
                QStringLiteral("SELECT count(*) AS n FROM friend WHERE status=2 AND LENGTH(content)>0"));
            return rows && !rows->isEmpty() ? rows->first().value("n").toInt() : 0;
        };
        QElapsedTimer clock;
        qint64 last = 0, longest = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(2);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        state.ResumeTiming();

        peer->write(stream);
        clock.start();
        tick.start();
        while (announced < chats && clock.elapsed() < 600000) QCoreApplication::processEvents();
        const qint64 storedAt = clock.nsecsElapsed();

        state.PauseTiming();
        tick.stop();
        storedMs = double(storedAt) / 1e6;
        stallMs = double(longest) / 1e6;
        const int rows = shownRows();
        session.reset();
        delete peer;
        if (announced < chats || rows < chats) {
            const std::string why =
                QStringLiteral("%1 of %2 messages announced, %3 rows").arg(announced).arg(chats).arg(rows).toStdString();
            state.SkipWithError(why.c_str());
            break;
        }
        state.ResumeTiming();
    }
    state.counters["stored_ms"] = storedMs;
    state.counters["stall_ms"] = stallMs;
}

// Raw reference of the above: N conversation tables (layout only), one
// insert each, one transaction.
void BM_RawSqlite_NewConversationTables(benchmark::State& state) {
    const int chats = int(state.range(0));
    const QList<QVariantList> rows{rawValues(*makeRecords(1).first())};
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = QDir(g_root).filePath(QStringLiteral("raw_tables.db"));
        QFile::remove(path);
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < chats; ++i) {
            const QByteArray table = FDBTableName::quoted(FDBTableName::messageTable(friendId(i))).toUtf8();
            sqlite3_exec(db, ("CREATE TABLE " + table + " " + kRawMessageColumns).constData(), nullptr, nullptr, nullptr);
            sqlite3_stmt* insert = nullptr;
            sqlite3_prepare_v2(db, ("INSERT INTO " + table + " " + kRawMessageInsertTail).constData(), -1, &insert,
                               nullptr);
            FDBResultSet::bindValues(insert, rows.first(), nullptr);
            sqlite3_step(insert);
            sqlite3_finalize(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

// Raw reference: see support/RawMessageInsert.h.
void BM_RawSqliteInsert_OneTransaction(benchmark::State& state) {
    const int batch = int(state.range(0));
    const auto messages = makeRecords(batch);
    QList<QVariantList> rows;
    rows.reserve(batch);
    for (const auto& m : messages) rows << rawValues(*m);
    runRawMessageInsert(state, rows, g_root);
    setRate(state, batch);
}


} // namespace

// Arguments: stored contacts, messages in the batch.
BENCHMARK(BM_OfflineBatch_FrameToStoredWithReceipt)
    ->Args({0, kBatch})->Args({2000, kBatch})->Args({10000, kBatch})
    ->Args({0, 1000})->Args({0, 100000})
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// Arguments: the peer's clock (0 right, 1 a year slow, 2 a day fast), records.
BENCHMARK(BM_LiveFromOnePeer_AfterAHistory)
    ->Args({0, 100000})->Args({1, 100000})->Args({2, 100000})
    ->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
// Arguments: the index (0 page, 1 number), messages in the conversation.
BENCHMARK(BM_IndexMadeOnAHistory)->Args({0, 100000})->Args({1, 100000})
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_OfflineBatch_SocketToStoredWithReceipt)
    ->Args({0, kBatch})->Args({0, 100000})
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RawSqliteInsert_OneTransaction)->Arg(1000)->Arg(kBatch)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Burst100k_SocketToStoredPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SignInBacklog_NewConversations)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RawSqlite_NewConversationTables)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
    return runBenchmarksInTempHome(argc, argv, g_root);
}
