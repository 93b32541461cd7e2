// A store that fails while records arrive: a burst of one-to-one records
// from new peers and of room records reaches a signed-in application whose
// account database cannot take them (full at its page limit, a file size
// limit, a connection that may not write). Nothing the server holds a
// receipt for is missing from the store; the person is told once what
// happened and what to do; what was not stored stays with the server, which
// sends it again at the next sign-in, when it is stored once. A commit that
// fails sends no receipt, not even of the records acknowledged at once or
// of a batch flushed at a hundred; a sign-out in the middle of a burst loses
// nothing. A record the store cannot take on its own holds back no other; a
// transaction that cannot begin, or a lock another connection holds for a
// while, loses nothing waiting; a pulled record the store fails is asked for
// again; a record tried again after a fault lists where it was written.
#include "chat/ChatFixture.h"

#include "foundation/FMChanges.h"
#include "foundation/FMDate.h"
#include "foundation/FMNotificationCenter.h"
#include "foundation/FMNotificationNames.h"
#include "foundation/versionManage.h"
#include "im/JXPacket.h"
#include "im/JXSynSeqNo.h"
#include "im/JXXMPPProcess.h"
#include "storage/FDBTableName.h"
#include "storage/FMReceivedTime.h"
#include "storage/JXSeqNoModel.h"
#include "support/InterfaceLanguage.h"
#include "support/HistoryRow.h"
#include "support/PasswordLogin.h"
#include "support/StallMeter.h"
#include "support/StoreFaults.h"
#include "support/StoredMessage.h"
#include "support/Wait.h"
#include "ui/kit/FMLastingNotice.h"
#include "ui/chat/input/FMChatInputView.h"
#include "ui/chat/input/FMChatTextView.h"
#include "ui/chat/input/FMMentionListViewController.h"
#include "ui/kit/FMHUD.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <mutex>
#include <condition_variable>
#include <csignal>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <tuple>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace chattest;
using quibtest::alertsShown;
using quibtest::FileSizeLimit;
using quibtest::kLongestStallMs;
using quibtest::OtherConnection;
using quibtest::StallMeter;

namespace {

// A record as the server relayed it: its conversation and its id.
struct Sent {
    QString conversation;
    QString id;
};

// How many rows of the conversation hold the record.
int rowsOf(const Sent& r) {
    const QString table = FDBTableName::messageTable(r.conversation);
    const auto exists = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT count(*) AS n FROM sqlite_master WHERE type='table' AND name=?"), {table});
    if (!exists || exists->isEmpty() || exists->first().value("n").toInt() == 0) return 0;
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT count(*) AS n FROM %1 WHERE messageId=?").arg(FDBTableName::quoted(table)), {r.id});
    return rows && !rows->isEmpty() ? rows->first().value("n").toInt() : -1;
}

// What makes the account's database fail, on its own connection, what
// lifts it, and what the alert names in English and in Chinese.
struct Fault {
    const char* what;
    std::function<void()> on, off;
    QString english, chinese;
};

void pragma(const QString& text) { FDBDatabase::shared()->FDB_executeQuery(text); }

// The ids of the messages announced as new.
struct AnnouncedLog {
    QStringList messageIds;
    FMSubscription token = FMChangeHub::shared().messages().subscribe([this](const FMMessageUpdate& u) {
        if (u.has(FMMessageUpdate::New)) messageIds << u.messageId;
    });
    int count() const { return int(messageIds.size()); }
};

} // namespace

class StoreFaults : public ChatFixture {
protected:
    QString jid, member;
    std::unique_ptr<AnnouncedLog> announced;
    FileSizeLimit sizeLimit;

    void SetUp() override {
        ChatFixture::SetUp();
        if (HasFatalFailure()) return;
        jid = newId();
        member = uniqueUserId();
        storeRoom(jid, "rid-" + jid.left(8), "team", {me, member}, 0, member);
        for (const QString& m : {me, member}) im.addRoomMember(jid, m);
    }
    void TearDown() override {
        sizeLimit.off();
        ChatFixture::TearDown();
    }

    // Steps the clock a second a call, up to one wait for a send's receipt
    // (20 s): the send's timer fires once, and no second resend follows
    // however late the server takes the first.
    auto resendWait() {
        return [this, steps = 0]() mutable {
            if (steps++ < 20) clock->advance(1.0);
        };
    }

    // The receipt batch goes out on the fifth tick of its one-second timer.
    void flushReceipts() {
        for (int i = 0; i < 6; ++i) {
            clock->advance(1.0);
            spin();
        }
    }
    QSet<QString> acknowledged() const {
        QSet<QString> ids;
        for (const QStringList& batch : im.receiptBatches(me))
            for (const QString& id : batch) ids.insert(id);
        return ids;
    }

    // `peers` new peers write `each` texts each, then the room's member
    // `inRoom` texts; the last record, a peer's typing notice, is heard
    // once every record before it was processed.
    QList<Sent> burst(int peers, int each, int inRoom, const QList<int>& alsoTypes = {}) {
        QList<Sent> sent;
        qint64 t = 1700000001000LL;
        for (int p = 0; p < peers; ++p) {
            const QString peerId = uniqueUserId();
            for (int i = 0; i < each; ++i) {
                const auto m = record(peerId, me, 1, QStringLiteral("hello %1").arg(i), t += 10);
                im.relayAs(peerId, m);
                sent << Sent{peerId, idOf(m)};
            }
        }
        for (int i = 0; i < inRoom; ++i) {
            const auto m = record(member, jid, 1, QStringLiteral("in the room %1").arg(i), t += 10, 2);
            im.relayAs(member, m);
            sent << Sent{jid, idOf(m)};
        }
        for (int type : alsoTypes) {
            // Not stored; acknowledged at once (a member's event met in a
            // one-to-one chat).
            im.relayAs(member, record(member, me, type, QString(), t += 10));
        }
        return sent;
    }
    // Sends a typing notice and waits until it is heard: every record the
    // server relayed before it has been processed.
    bool processedAll() {
        bool heard = false;
        const QString typist = uniqueUserId();
        FMSubscription typing = FMNotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(FMNotificationNames::kXMPPMessageEnteringNotification),
            [&](const FMNotificationInfo& info) {
                const auto m = info.object.value<std::shared_ptr<JXMessageObject>>();
                if (m && m->fromUserId() == typist) heard = true;
            });
        im.relayAs(typist, record(typist, me, 201, QString(), 1700000009000LL));
        return waitUntil([&] { return heard; }, quibtest::kHangMs);
    }

    // Signed out, then in again, online.
    void signInAgain() {
        const auto* account = logins->account(me);
        ASSERT_TRUE(account);
        announced.reset();
        app->logout();
        QCoreApplication::processEvents();
        ASSERT_EQ(quibtest::passwordLogin(*account), "success");
        session = app->startSession(me);
        ASSERT_NE(session, nullptr);
        ASSERT_NO_FATAL_FAILURE(goOnline([&] { clock->advance(0.5); }));
    }

    // The store refuses the row of the record `id` in the conversation (not
    // for a fault of the store), until allowRow.
    static void refuseRow(const QString& conversation, const QString& id) {
        ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(
            QStringLiteral("CREATE TRIGGER \"refuse_%1\" BEFORE INSERT ON %2 WHEN NEW.messageId = '%1' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                .arg(id, FDBTableName::quoted(FDBTableName::messageTable(conversation)))));
    }
    static void allowRow(const QString& id) {
        FDBDatabase::shared()->FDB_executeUpdate(QStringLiteral("DROP TRIGGER \"refuse_%1\"").arg(id));
    }

    // Each record stored once, acknowledged and announced, now.
    void expectKeptAndToldEach(const QList<Sent>& sent) {
        flushReceipts();
        const QSet<QString> acks = acknowledged();
        for (const Sent& r : sent) {
            EXPECT_EQ(rowsOf(r), 1) << r.id.toStdString();
            EXPECT_TRUE(acks.contains(r.id)) << r.id.toStdString();
            EXPECT_TRUE(announced->messageIds.contains(r.id)) << r.id.toStdString();
        }
    }

    // Every record stored once, after the next sign-in, and none left
    // unacknowledged at the server.
    void expectStoredOnceEach(const QList<Sent>& sent) {
        ASSERT_TRUE(waitUntil([&] {
            for (const Sent& r : sent)
                if (rowsOf(r) == 0) return false;
            return true;
        }, quibtest::kHangMs)) << "what was not stored came again";
        flushReceipts();
        const auto left = [&] {
            const QStringList waiting = im.unacknowledged(me);
            return std::count_if(sent.cbegin(), sent.cend(), [&](const Sent& r) { return waiting.contains(r.id); });
        };
        EXPECT_TRUE(waitUntil([&] { return left() == 0; }, quibtest::kHangMs)) << left() << " left unacknowledged";
        for (const Sent& r : sent) EXPECT_EQ(rowsOf(r), 1) << r.id.toStdString();
    }
};

TEST_F(StoreFaults, WhatTheStoreCouldNotTakeIsNeitherAcknowledgedNorLostAndThePersonIsToldOnce) {
    const QList<Fault> faults = {
        {"full at its page limit",
         [] {
             const auto n = FDBDatabase::shared()->FDB_executeQuery("PRAGMA page_count")->first().value("page_count");
             pragma(QStringLiteral("PRAGMA max_page_count=%1").arg(n.toLongLong()));
         },
         [] { pragma("PRAGMA max_page_count=1073741823"); }, "disk is full", QStringLiteral("磁盘已满")},
        {"a file size limit", [this] { sizeLimit.on(); }, [this] { sizeLimit.off(); }, "file size limit",
         QStringLiteral("文件大小上限")},
        {"a connection that may not write", [] { pragma("PRAGMA query_only=1"); },
         [] { pragma("PRAGMA query_only=0"); }, "cannot be written", QStringLiteral("无法写入")},
    };
    for (const Fault& fault : faults)
        for (const auto& [language, cause] : {std::pair{"en", fault.english}, std::pair{"zh", fault.chinese}}) {
            SCOPED_TRACE(std::string(fault.what) + " (" + language + ")");
            quibtest::InterfaceLanguage interfaceLanguage(QString::fromLatin1(language));
            announced = std::make_unique<AnnouncedLog>();
            ASSERT_NO_FATAL_FAILURE(fault.on());
            const QList<Sent> sent = burst(30, 2, 30);
            ASSERT_TRUE(processedAll());
            ASSERT_TRUE(waitUntil([] { return !alertsShown().isEmpty(); }, quibtest::kHangMs)) << "the person is told";
            flushReceipts();

            // What the server holds a receipt for is stored; nothing else is
            // acknowledged or announced.
            const QSet<QString> acks = acknowledged();
            int keptAway = 0;
            for (const Sent& r : sent) {
                const bool stored = rowsOf(r) == 1;
                keptAway += !stored;
                if (acks.contains(r.id)) EXPECT_TRUE(stored) << "acknowledged, so stored: " << r.id.toStdString();
                if (announced->messageIds.contains(r.id)) EXPECT_TRUE(stored) << "announced: " << r.id.toStdString();
            }
            EXPECT_GT(keptAway, 0) << "the fault held records back";

            // Told once, in the interface's language, naming the cause.
            const QList<QMessageBox*> alerts = alertsShown();
            ASSERT_EQ(alerts.size(), 1);
            EXPECT_TRUE(alerts.first()->text().contains(cause)) << alerts.first()->text().toStdString();
            QAbstractButton* ok = alerts.first()->buttons().value(0);
            ASSERT_TRUE(ok);
            QTest::mouseClick(ok, Qt::LeftButton);
            ASSERT_TRUE(waitUntil([] { return alertsShown().isEmpty(); }));

            // Lifted: at the next sign-in the server sends what was left, and
            // it is stored, once each; the person is not told again.
            fault.off();
            ASSERT_NO_FATAL_FAILURE(signInAgain());
            ASSERT_NO_FATAL_FAILURE(expectStoredOnceEach(sent));
            EXPECT_TRUE(alertsShown().isEmpty());
        }
}

// The commit decides: with a file size limit every statement of the slice
// succeeds and its commit fails. No receipt leaves, neither of the records
// queued (a hundred and more, flushed at once) nor of those acknowledged at
// once, and nothing is announced.
TEST_F(StoreFaults, AFailedCommitSendsNoReceipt) {
    announced = std::make_unique<AnnouncedLog>();
    ASSERT_NO_FATAL_FAILURE(sizeLimit.on());
    const int framesBefore = im.frameCount(me, 11);
    const QList<Sent> sent = burst(3, 50, 30, {907, 904});
    ASSERT_TRUE(processedAll());
    ASSERT_TRUE(waitUntil([] { return !alertsShown().isEmpty(); }, quibtest::kHangMs));
    flushReceipts();
    EXPECT_EQ(im.frameCount(me, 11), framesBefore) << "no receipt frame at all";
    EXPECT_TRUE(announced->messageIds.isEmpty());
    for (const Sent& r : sent) EXPECT_EQ(rowsOf(r), 0) << r.id.toStdString();
    for (QMessageBox* box : alertsShown()) box->done(0);

    sizeLimit.off();
    ASSERT_NO_FATAL_FAILURE(signInAgain());
    ASSERT_NO_FATAL_FAILURE(expectStoredOnceEach(sent));
}

// The server's word that a message of this account arrived, met by a store
// that cannot keep it (its commit fails, or its write is refused): the
// bubble stays sending, the person is told, and the message goes out again
// by its resend; once the store keeps the receipt the bubble shows sent.
// Alike for the server's receipt of a one-to-one message and for its copy
// of a message this account wrote in a room.
TEST_F(StoreFaults, AReceiptTheStoreDoesNotKeepLeavesTheMessageSendingAndItIsSentAgain) {
    versionManage::sharedInstance()->setIsOpenSecureChat(false);
    const QString writer = uniqueUserId();
    storeFriend(writer, "writer");
    bool acks = false;
    im.setAckPolicy([&acks](const Message::ChatMessage&) { return acks ? 0 : -1; });
    const QList<Fault> faults = {
        {"a commit that fails", [this] { sizeLimit.on(); }, [this] { sizeLimit.off(); }, {}, {}},
        {"a write the store refuses", [] { pragma("PRAGMA query_only=1"); }, [] { pragma("PRAGMA query_only=0"); },
         {}, {}},
    };
    enum class Road { Receipt, RoomCopy };
    int n = 0;
    for (const Fault& fault : faults)
        for (const Road road : {Road::Receipt, Road::RoomCopy}) {
            SCOPED_TRACE(std::string(fault.what) + (road == Road::Receipt ? ", the receipt" : ", the room's copy"));
            const QString conversation = road == Road::Receipt ? writer : jid;
            JXChatViewController* chat = openWithInput(conversation, "writer");
            auto* input = chat->inputArea()->findChild<FMChatInputView*>();
            ASSERT_TRUE(input);
            const QString text = QStringLiteral("hello %1").arg(++n);
            QTest::keyClicks(input->textView(), text);
            QTest::keyClick(input->textView(), Qt::Key_Return);
            QString id;
            const auto taken = [&] {
                int count = 0;
                for (const QByteArray& body : im.chatsTaken(me)) {
                    Message::ChatMessage m;
                    if (m.ParseFromArray(body.constData(), int(body.size())) && m.content() == text.toStdString()) {
                        id = QString::fromStdString(m.messagehead().messageid());
                        ++count;
                    }
                }
                return count;
            };
            ASSERT_TRUE(waitUntil([&] { return taken() == 1; }, quibtest::kHangMs));
            FMChatHistoryModel* history = chat->viewModel()->history();
            const auto shown = [&] {
                const int row = quibtest::rowOfId(*history, id);
                return row < 0 ? 99 : history->data(history->index(row), FMChatHistoryModel::SendStateRole).toInt();
            };
            const auto stored = [&] {
                const auto m = quibtest::storedMessage(conversation, id);
                return m ? m->isSend.toInt() : 99;
            };
            ASSERT_EQ(shown(), 0);

            const bool toldBefore = !alertsShown().isEmpty();
            ASSERT_NO_FATAL_FAILURE(fault.on());
            if (road == Road::Receipt) {
                // The resend's receipt comes while the store cannot keep it.
                acks = true;
                // Time moves by one resend wait only: a busy server may take
                // the resend late, and more time would send it again meanwhile.
                auto moved = resendWait();
                ASSERT_TRUE(waitUntil([&] {
                    moved();
                    return im.ackCount(id) >= 1;
                }, quibtest::kHangMs)) << "sent " << taken() << " times";
                EXPECT_EQ(taken(), 2);
            } else {
                // The server's copy of the message, numbered.
                Message::ChatMessage copy;
                const QByteArray body = im.chatsTaken(me).constLast();
                ASSERT_TRUE(copy.ParseFromArray(body.constData(), int(body.size())));
                copy.set_seqno(41);
                im.sendFrame(me, 10, QByteArray::fromStdString(copy.SerializeAsString()));
            }
            ASSERT_TRUE(processedAll());
            if (road == Road::Receipt && !toldBefore)
                EXPECT_TRUE(waitUntil([] { return !alertsShown().isEmpty(); }, quibtest::kHangMs)) << "told";
            EXPECT_EQ(shown(), 0) << "still shown sending";
            EXPECT_EQ(stored(), 0);

            // Lifted: the message goes out again and its receipt is kept.
            fault.off();
            for (QMessageBox* box : alertsShown()) QTest::mouseClick(box->buttons().value(0), Qt::LeftButton);
            acks = true;
            const int before = taken();
            auto moved = resendWait();
            EXPECT_TRUE(waitUntil([&] {
                moved();
                return shown() == 1;
            }, quibtest::kHangMs)) << "shown as " << shown();
            EXPECT_GT(taken(), before) << "sent again";
            EXPECT_EQ(stored(), 1);
            acks = false;
            delete nav;
            nav = nullptr;
            spin();
        }
}

// A send's later state lands while another program holds the file: its
// time-out (no receipt after its resends), or the server's receipt (of a
// resend; the lock lasts well past the next resend's time). The bubble
// shows it at once (failed, or sent), the store keeps it once the file is
// free, in the same session, and nothing leaves again meanwhile: the
// server has what its receipt names. The window never stops.
TEST_F(StoreFaults, ASendsLaterStateUnderALockShowsAtOnceAndIsStoredOnceTheFileIsFree) {
    versionManage::sharedInstance()->setIsOpenSecureChat(false);
    const QString writer = uniqueUserId();
    storeFriend(writer, "writer");
    bool acks = false;
    im.setAckPolicy([&acks](const Message::ChatMessage&) { return acks ? 0 : -1; });
    struct Case {
        const char* what;
        bool receipt; // the server's receipt of a resend, else none at all
        int state;    // shown at once, stored once the file is free
        int sends;    // the send and its resends, all before the state shows
    };
    const Case cases[] = {
        {"the send times out", false, -2, 6},
        {"the server's receipt lands", true, 1, 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JXChatViewController* chat = openWithInput(writer, "writer");
        auto* input = chat->inputArea()->findChild<FMChatInputView*>();
        ASSERT_TRUE(input);
        const QString text = QStringLiteral("later state %1").arg(++n);
        QTest::keyClicks(input->textView(), text);
        QTest::keyClick(input->textView(), Qt::Key_Return);
        QString id;
        const auto taken = [&] {
            int count = 0;
            for (const QByteArray& body : im.chatsTaken(me)) {
                Message::ChatMessage m;
                if (m.ParseFromArray(body.constData(), int(body.size())) && m.content() == text.toStdString()) {
                    id = QString::fromStdString(m.messagehead().messageid());
                    ++count;
                }
            }
            return count;
        };
        ASSERT_TRUE(waitUntil([&] { return taken() == 1; }, quibtest::kHangMs));
        FMChatHistoryModel* history = chat->viewModel()->history();
        const auto shown = [&] {
            const int row = quibtest::rowOfId(*history, id);
            return row < 0 ? 99 : history->data(history->index(row), FMChatHistoryModel::SendStateRole).toInt();
        };
        const auto stored = [&] {
            const auto m = quibtest::storedMessage(writer, id);
            return m ? m->isSend.toInt() : 99;
        };
        ASSERT_EQ(shown(), 0);

        StallMeter stalls;
        OtherConnection other;
        ASSERT_TRUE(other.hold());
        if (c.receipt) acks = true;
        // A second a step: the resends (one, then the receipt; or all of
        // them, then the time-out) go on the clock while the file is held.
        ASSERT_TRUE(waitUntil([&] {
            clock->advance(1.0);
            spin();
            return shown() == c.state;
        }, quibtest::kHangMs)) << "shown as " << shown() << ", sent " << taken() << " times";
        // What was written before the state showed reaches the server in
        // its own time (a busy machine reads the socket later).
        EXPECT_TRUE(waitUntil([&] { return taken() >= c.sends; }, quibtest::kHangMs)) << "sent " << taken() << " times";
        const int sent = taken();
        if (c.receipt) EXPECT_EQ(sent, 2) << "the first went unanswered, its resend was taken";
        else EXPECT_EQ(sent, c.sends) << "the send and each resend";
        // The lock lasts past the next resend's time.
        for (int i = 0; i < 60; ++i) {
            clock->advance(1.0);
            spin();
        }
        EXPECT_EQ(shown(), c.state) << "still shown so";
        EXPECT_EQ(stored(), 0) << "nothing stored while the file is held";
        EXPECT_EQ(taken(), sent) << "nothing sent again meanwhile";
        // A lock that lasts is told, once, on the notice that lasts with it.
        ASSERT_TRUE(waitUntil([] { return FMLastingNotice::shown() != nullptr; }, quibtest::kHangMs));
        EXPECT_TRUE(alertsShown().isEmpty());
        EXPECT_TRUE(FMLastingNotice::shown()->text().contains("new messages will be saved once it lets the file go"))
            << FMLastingNotice::shown()->text().toStdString();

        other.letGo();
        EXPECT_TRUE(waitUntil([&] {
            clock->advance(0.25);
            spin();
            return stored() == c.state;
        }, quibtest::kHangMs)) << "stored as " << stored();
        for (int i = 0; i < 30; ++i) {
            clock->advance(1.0);
            spin();
        }
        EXPECT_EQ(shown(), c.state);
        EXPECT_EQ(stored(), c.state);
        EXPECT_EQ(taken(), sent) << "sent no more once stored";
        EXPECT_LT(stalls.longest, kLongestStallMs) << "the main thread's longest stall, in ms";
        acks = false;
        delete nav;
        nav = nullptr;
        spin();
    }
}

// Signed out while a burst is being stored: what was stored before stays
// once, what was not comes again at the next sign-in, and nothing twice.
TEST_F(StoreFaults, ASignOutInTheMiddleOfABurstLosesNothing) {
    announced = std::make_unique<AnnouncedLog>();
    const QList<Sent> sent = burst(4, 500, 500);
    ASSERT_TRUE(waitUntil([&] { return announced->count() > 0; }, quibtest::kHangMs));
    int storedBefore = 0;
    for (const Sent& r : sent) storedBefore += rowsOf(r) == 1;
    EXPECT_LT(storedBefore, sent.size()) << "signed out in the middle";
    ASSERT_NO_FATAL_FAILURE(signInAgain());
    ASSERT_NO_FATAL_FAILURE(expectStoredOnceEach(sent));
}

// A record whose own row the store refuses (not for its being a repeat, and
// not for a fault of the store) is neither acknowledged nor announced; the
// records around it are kept. The server sends it again, and once the
// store takes it, it is stored once.
TEST_F(StoreFaults, ARecordTheStoreRefusesIsNeitherAcknowledgedNorAnnounced) {
    announced = std::make_unique<AnnouncedLog>();
    const QString writer = uniqueUserId();
    storeFriend(writer, "writer");
    storeText(newId(), 1699999000.0, "earlier", false, 1, writer); // the conversation's table
    const auto first = record(writer, me, 1, "first", 1700000001000LL);
    const auto refused = record(writer, me, 1, "refused", 1700000002000LL);
    const auto last = record(writer, me, 1, "last", 1700000003000LL);
    const auto inRoom = record(member, jid, 1, "refused in the room", 1700000004000LL, 2);
    const auto roomNext = record(member, jid, 1, "kept in the room", 1700000005000LL, 2);
    storeText(newId(), 1699999000.0, "earlier", false, 1, jid);
    ASSERT_NO_FATAL_FAILURE(refuseRow(writer, idOf(refused)));
    ASSERT_NO_FATAL_FAILURE(refuseRow(jid, idOf(inRoom)));
    for (const auto& m : {first, refused, last}) im.relayAs(writer, m);
    for (const auto& m : {inRoom, roomNext}) im.relayAs(member, m);
    ASSERT_TRUE(processedAll());
    flushReceipts();
    ASSERT_TRUE(waitUntil([&] { return acknowledged().contains(idOf(roomNext)); }, quibtest::kHangMs));

    const QSet<QString> acks = acknowledged();
    for (const auto& [conversation, m] : {std::pair{writer, first}, std::pair{writer, last}, std::pair{jid, roomNext}}) {
        EXPECT_EQ(rowsOf({conversation, idOf(m)}), 1);
        EXPECT_TRUE(acks.contains(idOf(m)));
        EXPECT_TRUE(announced->messageIds.contains(idOf(m)));
    }
    for (const auto& [conversation, m] : {std::pair{writer, refused}, std::pair{jid, inRoom}}) {
        EXPECT_EQ(rowsOf({conversation, idOf(m)}), 0);
        EXPECT_FALSE(acks.contains(idOf(m))) << "not acknowledged";
        EXPECT_FALSE(announced->messageIds.contains(idOf(m))) << "not announced";
    }
    EXPECT_TRUE(alertsShown().isEmpty()) << "a refused row is no fault of the store";

    for (const auto& m : {refused, inRoom}) allowRow(idOf(m));
    ASSERT_NO_FATAL_FAILURE(signInAgain());
    ASSERT_NO_FATAL_FAILURE(expectStoredOnceEach(
        {{writer, idOf(first)}, {writer, idOf(refused)}, {writer, idOf(last)}, {jid, idOf(inRoom)}, {jid, idOf(roomNext)}}));
}

// A record the store refused comes again at the next sign-in, after the
// records numbered around it were stored: it lists where it was written,
// between them, in a one-to-one chat and in a room, though a later time
// (the time the account went away) is what an offline record is otherwise
// kept after.
TEST_F(StoreFaults, ARecordSentAgainAfterTheStoreRefusedItListsBetweenItsNumberedNeighbours) {
    const QString writer = uniqueUserId();
    storeFriend(writer, "writer");
    struct Case {
        const char* what;
        QString conversation, from;
        int chatType;
    };
    const QList<Case> cases = {{"a one-to-one chat", writer, writer, 1}, {"a room", jid, member, 2}};
    struct Written {
        Message::ChatMessage first, refused, last;
    };
    QList<Written> written;
    qint64 t = 1700000001000LL;
    for (const Case& c : cases) {
        storeText(newId(), 1699999000.0, "earlier", false, 1, c.conversation); // the conversation's table
        const QString to = c.chatType == 1 ? me : jid;
        Written w{record(c.from, to, 1, "first", t += 1000, c.chatType),
                  record(c.from, to, 1, "refused", t += 1000, c.chatType),
                  record(c.from, to, 1, "last", t += 1000, c.chatType)};
        ASSERT_NO_FATAL_FAILURE(refuseRow(c.conversation, idOf(w.refused)));
        for (const auto& m : {w.first, w.refused, w.last}) im.relayAs(c.from, m);
        written << w;
    }
    ASSERT_TRUE(processedAll());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(waitUntil([&] { return rowsOf({cases[i].conversation, idOf(written[i].last)}) == 1; },
                              quibtest::kHangMs));
        EXPECT_EQ(rowsOf({cases[i].conversation, idOf(written[i].refused)}), 0);
        allowRow(idOf(written[i].refused));
    }
    // Time passes before the next sign-in.
    clock->advance(30);
    ASSERT_NO_FATAL_FAILURE(signInAgain());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const Written& w = written[i];
        ASSERT_TRUE(waitUntil([&] { return rowsOf({cases[i].conversation, idOf(w.refused)}) == 1; },
                              quibtest::kHangMs)) << "sent again and stored";
        JXChatViewController* chat = open(JXUserObject::sharedInstance()->getUserById(cases[i].conversation));
        FMChatHistoryModel* history = chat->viewModel()->history();
        const int first = quibtest::rowOfId(*history, idOf(w.first));
        const int refused = quibtest::rowOfId(*history, idOf(w.refused));
        const int last = quibtest::rowOfId(*history, idOf(w.last));
        ASSERT_GE(first, 0);
        EXPECT_LT(first, refused);
        EXPECT_LT(refused, last) << "listed where it was written, before what came after it";
        delete nav;
        nav = nullptr;
        spin();
    }
}

// A record the server sends again (live, or at the next sign-in because its
// receipt had not left when the connection ended) is a repeat: acknowledged
// again and stored once, and its room keeps the place and the preview of the
// message it holds, not the time of the copy's later arrival.
TEST_F(StoreFaults, ARecordSentAgainLeavesItsRoomWhereItWas) {
    const QString writer = uniqueUserId();
    storeFriend(writer, "writer");
    const auto inRoom = record(member, jid, 1, "in the room", 1700000001000LL, 2);
    im.relayAs(member, inRoom);
    ASSERT_TRUE(processedAll());
    clock->advance(2);
    const auto later = record(writer, me, 1, "later", 1700000002000LL);
    im.relayAs(writer, later);
    ASSERT_TRUE(processedAll());
    const auto listedAt = [](const QString& conversation) {
        const auto rows =
            FDBDatabase::shared()->FDB_executeQuery(QStringLiteral("SELECT timeSend FROM friend WHERE userId=?"), {conversation});
        return rows && !rows->isEmpty() ? rows->first().value("timeSend").toDouble() : -1.0;
    };
    const double roomAt = listedAt(jid);
    ASSERT_GT(roomAt, 0);
    ASSERT_LT(roomAt, listedAt(writer)) << "the room lists below the later message";
    ASSERT_TRUE(im.unacknowledged(me).contains(idOf(inRoom))) << "no receipt left yet";

    clock->advance(2);
    im.relayAs(member, inRoom);
    ASSERT_TRUE(processedAll());
    EXPECT_EQ(listedAt(jid), roomAt) << "sent again live";

    ASSERT_NO_FATAL_FAILURE(signInAgain());
    ASSERT_NO_FATAL_FAILURE(expectStoredOnceEach({{jid, idOf(inRoom)}, {writer, idOf(later)}}));
    EXPECT_EQ(listedAt(jid), roomAt) << "sent again at the next sign-in";
    EXPECT_LT(listedAt(jid), listedAt(writer));
}

namespace {

// The words of a record that needs more pages than the store has left.
QString wordsOfSize(int characters, char letter) { return QString(characters, QLatin1Char(letter)); }

qint64 pageCount() {
    return FDBDatabase::shared()->FDB_executeQuery("PRAGMA page_count")->first().value("page_count").toLongLong();
}

} // namespace

// A record too big for what is left of the disk holds back no other
// conversation's records, wherever it comes among them: they are stored,
// acknowledged and announced at once; the big one alone waits with the
// server, which sends it again, and it is stored once there is room.
TEST_F(StoreFaults, ARecordTooBigForTheDiskHoldsBackNoOtherConversationsRecords) {
    announced = std::make_unique<AnnouncedLog>();
    pragma(QStringLiteral("PRAGMA max_page_count=%1").arg(pageCount() + 200));
    QList<Sent> everything;
    qint64 t = 1700000001000LL;
    for (const int at : {0, 2, 5}) { // the big record's place among five that fit
        SCOPED_TRACE(at);
        const QString large = uniqueUserId(), small = uniqueUserId();
        QList<QPair<QString, Message::ChatMessage>> records;
        for (int i = 0; i < 5; ++i) records << qMakePair(small, record(small, me, 1, QStringLiteral("fits %1").arg(i), t += 10));
        records.insert(at, qMakePair(large, record(large, me, 1, wordsOfSize(1000000, 'x'), t += 10)));
        for (const auto& [from, m] : records) im.relayAs(from, m);
        ASSERT_TRUE(processedAll());
        flushReceipts();
        const QSet<QString> acks = acknowledged();
        for (const auto& [from, m] : records) {
            const Sent r{from, idOf(m)};
            everything << r;
            const bool fits = from == small;
            EXPECT_EQ(rowsOf(r), fits ? 1 : 0) << r.id.toStdString();
            EXPECT_EQ(acks.contains(r.id), fits) << r.id.toStdString();
            EXPECT_EQ(announced->messageIds.contains(r.id), fits) << r.id.toStdString();
            EXPECT_EQ(im.unacknowledged(me).contains(r.id), !fits) << r.id.toStdString();
        }
    }
    // Told once that the disk is full.
    ASSERT_TRUE(waitUntil([] { return alertsShown().size() == 1; }, quibtest::kHangMs));
    QTest::mouseClick(alertsShown().first()->buttons().value(0), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return alertsShown().isEmpty(); }));

    pragma("PRAGMA max_page_count=1073741823");
    ASSERT_NO_FATAL_FAILURE(signInAgain());
    ASSERT_NO_FATAL_FAILURE(expectStoredOnceEach(everything));
}

// A slice the store fails in the middle is tried again as if its first try
// never happened: what that try placed leaves no time behind. A record
// whose writer's clock is not believed takes its arrival and lists before
// the record its writer sent next, stamped with the server's own time,
// though the try the fault undid had already placed that next one.
TEST_F(StoreFaults, ARecordTriedAgainAfterAStoreFaultListsWhereItWasWritten) {
    const QString writer = uniqueUserId();
    storeFriend(writer, "writer");
    storeText(newId(), 1699999000.0, "earlier", false, 1, writer); // the conversation's table
    const qint64 serversClock = FMDate::fm_millisecondsFromSeconds(FMReceivedTime::clockNow().server);
    // An hour ahead: it takes its arrival.
    const auto first = record(writer, me, 1, "written first", serversClock + 3600000);
    const auto next = record(writer, me, 1, "written next", serversClock);
    const auto last = record(writer, me, 1, "written last", serversClock);
    // The store runs out of room on the last one's row, in the same slice.
    const QString table = FDBTableName::quoted(FDBTableName::messageTable(writer));
    ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(QStringLiteral("CREATE TABLE filler(b BLOB)")));
    ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("CREATE TRIGGER fill BEFORE INSERT ON %1 WHEN NEW.messageId = '%2' "
                       "BEGIN INSERT INTO filler VALUES (zeroblob(4000000)); END")
            .arg(table, idOf(last))));
    pragma(QStringLiteral("PRAGMA max_page_count=%1").arg(pageCount() + 200));
    for (const auto& m : {first, next, last}) im.relayAs(writer, m);
    ASSERT_TRUE(processedAll());
    ASSERT_TRUE(waitUntil([&] { return rowsOf({writer, idOf(first)}) == 1 && rowsOf({writer, idOf(next)}) == 1; },
                          quibtest::kHangMs)) << "stored on the try after the fault";
    EXPECT_EQ(rowsOf({writer, idOf(last)}), 0);
    ASSERT_TRUE(waitUntil([] { return alertsShown().size() == 1; }, quibtest::kHangMs)) << "the fault came";
    QTest::mouseClick(alertsShown().first()->buttons().value(0), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return alertsShown().isEmpty(); }));
    pragma("PRAGMA max_page_count=1073741823");

    JXChatViewController* chat = open(JXUserObject::sharedInstance()->getUserById(writer));
    FMChatHistoryModel* history = chat->viewModel()->history();
    const int firstRow = quibtest::rowOfId(*history, idOf(first));
    ASSERT_GE(firstRow, 0);
    EXPECT_LT(firstRow, quibtest::rowOfId(*history, idOf(next))) << "listed before what was written after it";
}

// The account's file cannot be opened at the moment records come (a
// transaction cannot begin): no more than that attempt is given up. The
// records waiting are tried again, and once the file opens they are stored
// and acknowledged at once, without a new sign-in.
TEST_F(StoreFaults, ATransactionThatCannotBeginDropsNoMoreThanItsSlice) {
    announced = std::make_unique<AnnouncedLog>();
    const auto db = FDBDatabase::shared();
    const QString path = db->dbPath();
    const QString away = path + QStringLiteral(".away");
    // A link in the file's place is never opened; the file comes back as
    // soon as an attempt to store the records could not begin.
    static std::function<void()> bringBack;
    bringBack = [path, away] {
        QFile::remove(path);
        QFile::rename(away, path);
    };
    struct NotStoredLogged {
        QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg && text.contains(QLatin1String("received records were not stored")) && bringBack)
                std::exchange(bringBack, {})();
        });
        ~NotStoredLogged() {
            qInstallMessageHandler(previous);
            if (bringBack) std::exchange(bringBack, {})();
        }
    };
    db->close();
    ASSERT_TRUE(QFile::rename(path, away));
    ASSERT_TRUE(QFile::link(away, path));
    QList<Sent> sent;
    {
        NotStoredLogged logged;
        sent = burst(3, 3, 4);
        ASSERT_TRUE(processedAll());
        EXPECT_FALSE(bringBack) << "an attempt could not begin";
    }
    expectKeptAndToldEach(sent);
}

// Another connection holds the store's write lock when records come: they
// wait for it rather than being given up, and are stored and acknowledged at
// once when it is let go.
TEST_F(StoreFaults, ABusyStoreLosesNothingWhileAnotherConnectionHoldsItsLock) {
    announced = std::make_unique<AnnouncedLog>();
    const QString typist = uniqueUserId();
    storeFriend(typist, "typist"); // known: its notice writes nothing
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(FDBDatabase::shared()->dbPath()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Let go once the application met it (it never waits for it).
    static std::mutex metLock;
    static std::condition_variable metSeen;
    static int met = 0;
    met = 0;
    struct MetLogged {
        QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtWarningMsg || !text.contains(QLatin1String("another process holds the account's database")))
                return;
            {
                const std::lock_guard<std::mutex> hold(metLock);
                ++met;
            }
            metSeen.notify_all();
        });
        ~MetLogged() { qInstallMessageHandler(previous); }
    } logged;
    bool done = false; // under metLock
    std::atomic<bool> letGo{false};
    std::thread holder([&] {
        {
            std::unique_lock<std::mutex> wait(metLock);
            metSeen.wait(wait, [&] { return done || met > 0; });
        }
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        letGo = true;
    });
    // Heard once every record before it was processed.
    bool heard = false;
    FMSubscription typing = FMNotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(FMNotificationNames::kXMPPMessageEnteringNotification), [&](const FMNotificationInfo& info) {
            const auto m = info.object.value<std::shared_ptr<JXMessageObject>>();
            if (m && m->fromUserId() == typist) heard = true;
        });
    const QList<Sent> sent = burst(2, 3, 3);
    im.relayAs(typist, record(typist, me, 201, QString(), 1700000009000LL));
    QDeadlineTimer deadline(quibtest::kHangMs);
    while (!letGo && !heard && !deadline.hasExpired()) QCoreApplication::processEvents();
    {
        const std::lock_guard<std::mutex> hold(metLock);
        done = true;
    }
    metSeen.notify_all();
    holder.join();
    sqlite3_close(other);
    EXPECT_GT(met, 0) << "the records met the lock";
    // Tried again on the clock.
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(0.25);
        return heard;
    }, quibtest::kHangMs));
    flushReceipts();
    const QSet<QString> acks = acknowledged();
    for (const Sent& r : sent) {
        EXPECT_EQ(rowsOf(r), 1) << r.id.toStdString();
        EXPECT_TRUE(acks.contains(r.id)) << r.id.toStdString();
    }
    EXPECT_TRUE(alertsShown().isEmpty());
}

// A missing number whose pulled message the store cannot take is asked for
// again at every sweep: a try that failed on the store does not count
// against the tries. Once the store takes it, the message is stored.
TEST_F(StoreFaults, ARepairTryThatFailedOnTheStoreDoesNotUseUpTheTries) {
    const QString writer = uniqueUserId();
    storeFriend(writer, "writer");
    const auto first = record(writer, me, 1, "first", 1700000001000LL);
    const auto lost = record(writer, me, 1, wordsOfSize(200000, 'y'), 1700000002000LL);
    const auto third = record(writer, me, 1, "third", 1700000003000LL);
    im.withholdFrom(me, {idOf(lost)});
    im.relayAs(writer, first);
    const qint64 missing = im.relayAs(writer, lost);
    im.relayAs(writer, third);
    ASSERT_GT(missing, 0);
    ASSERT_TRUE(processedAll());
    // The sweeps after a sign-in ask for the missing number.
    ASSERT_NO_FATAL_FAILURE(signInAgain());
    const auto asked = [&] {
        int n = 0;
        for (const auto& r : api.requestsFor("tigase/pullChatMessageBySeqNos"))
            n += r.param("toUserId") == writer && r.param("seqNos").split(',').contains(QString::number(missing));
        return n;
    };
    // No room for its words: every try fails on the store.
    pragma(QStringLiteral("PRAGMA max_page_count=%1").arg(pageCount()));
    const int enough = JXSynSeqNo::kMaxPullTries + 1;
    for (int second = 0; second < 60 && asked() < enough; ++second) {
        clock->advance(1.0);
        ASSERT_TRUE(idle());
        ASSERT_TRUE(processedAll());
    }
    EXPECT_GE(asked(), enough) << "asked again after each try the store failed";
    EXPECT_EQ(rowsOf({writer, idOf(lost)}), 0);
    ASSERT_TRUE(waitUntil([] { return alertsShown().size() == 1; }, quibtest::kHangMs)) << "told the disk is full";
    QTest::mouseClick(alertsShown().first()->buttons().value(0), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return alertsShown().isEmpty(); }));

    pragma("PRAGMA max_page_count=1073741823");
    ASSERT_NO_FATAL_FAILURE(signInAgain());
    EXPECT_TRUE(waitUntil([&] {
        clock->advance(1.0);
        return rowsOf({writer, idOf(lost)}) == 1;
    }, quibtest::kHangMs)) << "stored once the store takes it";
}

// The number a received message shows missing is stored in the transaction
// that stores the message: once the message is announced (the person sees
// it), the gap is kept, so signing out right then leaves it to be asked for
// at the next sign-in, and the missing message comes.
TEST_F(StoreFaults, AGapIsKeptWithTheMessageThatShowsIt) {
    const QString writer = uniqueUserId();
    storeFriend(writer, "writer");
    const auto first = record(writer, me, 1, "first", 1700000001000LL);
    const auto lost = record(writer, me, 1, "lost", 1700000002000LL);
    const auto third = record(writer, me, 1, "third", 1700000003000LL);
    im.withholdFrom(me, {idOf(lost)});
    im.relayAs(writer, first);
    const qint64 missing = im.relayAs(writer, lost);
    std::optional<QString> keptWhenShown;
    FMSubscription shown = FMChangeHub::shared().messages().subscribe([&](const FMMessageUpdate& u) {
        if (!u.has(FMMessageUpdate::New) || u.messageId != idOf(third)) return;
        const auto numbers = JXSeqNoModel::read(writer);
        keptWhenShown = numbers ? numbers->loseSeqNos : QString();
    });
    im.relayAs(writer, third);
    ASSERT_TRUE(waitUntil([&] { return keptWhenShown.has_value(); }, quibtest::kHangMs));
    EXPECT_EQ(*keptWhenShown, QString::number(missing));

    ASSERT_NO_FATAL_FAILURE(signInAgain());
    EXPECT_TRUE(waitUntil([&] {
        clock->advance(1.0);
        return rowsOf({writer, idOf(lost)}) == 1;
    }, quibtest::kHangMs)) << "the missing message is asked for and stored";
}

// A record processed outside the intake's slices (handed to the processing
// directly) leaves what follows it (its receipt, its announcement, its row's
// preview) to a coming slice. A slice whose own record the store cannot take
// does not take that along: the first record is acknowledged and announced
// all the same, the one that does not fit waits with the server.
TEST_F(StoreFaults, WhatFollowsARecordProcessedOutsideASliceOutlivesAFaultingSlice) {
    announced = std::make_unique<AnnouncedLog>();
    const QString writer = uniqueUserId(), large = uniqueUserId();
    storeFriend(writer, "writer");
    storeText(newId(), 1699999000.0, "earlier", false, 1, large); // the large one's table
    const qint64 t = FMDate::fm_millisecondsFromSeconds(FMReceivedTime::clockNow().server);
    const auto big = record(large, me, 1, "does not fit", t);
    const QString table = FDBTableName::quoted(FDBTableName::messageTable(large));
    ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(QStringLiteral("CREATE TABLE filler(b BLOB)")));
    ASSERT_TRUE(FDBDatabase::shared()->FDB_executeUpdate(
        QStringLiteral("CREATE TRIGGER fill BEFORE INSERT ON %1 WHEN NEW.messageId = '%2' "
                       "BEGIN INSERT INTO filler VALUES (zeroblob(4000000)); END")
            .arg(table, idOf(big))));
    pragma(QStringLiteral("PRAGMA max_page_count=%1").arg(pageCount() + 200));

    auto direct = std::make_shared<JXMessageObject>();
    direct->messageId = newId();
    direct->fromId = writer + QStringLiteral("/pc");
    direct->toId = me;
    direct->chatType = 1;
    direct->setFromUserId(writer);
    direct->setToUserId(me);
    direct->fromUserName = QStringLiteral("writer");
    direct->type = qint64(1);
    direct->content = QStringLiteral("handed over directly");
    direct->timeSend = double(t) / 1000.0;
    direct->isSend = 1;
    // Processed here, then the large record waits in the same queue: both
    // meet in the coming slice.
    session->im()->processMsg(direct);
    const QByteArray body = QByteArray::fromStdString(big.SerializeAsString());
    JXXMPPProcess::enqueue(*session->im(), body, JXPacketCmdChat, false, JXXMPPProcess::Road::Socket);
    ASSERT_TRUE(processedAll());
    ASSERT_TRUE(waitUntil([] { return alertsShown().size() == 1; }, quibtest::kHangMs)) << "the fault came";
    QTest::mouseClick(alertsShown().first()->buttons().value(0), Qt::LeftButton);
    pragma("PRAGMA max_page_count=1073741823");
    flushReceipts();
    EXPECT_TRUE(acknowledged().contains(direct->messageId)) << "its receipt left";
    EXPECT_TRUE(announced->messageIds.contains(direct->messageId)) << "it was announced";
    EXPECT_EQ(rowsOf({writer, direct->messageId}), 1);
    EXPECT_EQ(rowsOf({large, idOf(big)}), 0);
    EXPECT_FALSE(acknowledged().contains(idOf(big)));
}

namespace {

// The notices on screen (the transient overlay, shown on the kit's clock).
QStringList noticesShown() {
    QStringList out;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* hud = qobject_cast<FMHUD*>(w); hud && !hud->isHidden()) out << hud->text();
    return out;
}

// Rows of the conversation whose words are `text`: stored, and shown.
int storedWith(const QString& conversation, const QString& text) {
    const QString table = FDBTableName::messageTable(conversation);
    if (!FDBDatabase::shared()->isExistTable(table)) return 0;
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT count(*) AS n FROM %1 WHERE content=?").arg(FDBTableName::quoted(table)), {text});
    return rows && !rows->isEmpty() ? rows->first().value("n").toInt() : -1;
}
int shownWith(const FMChatHistoryModel& history, const QString& text) {
    int n = 0;
    for (int i = 0; i < history.rowCount(); ++i)
        if (const auto m = history.messageAt(i)) n += m->content == text;
    return n;
}

// How often the signed-in account put a text on the wire.
int sentWith(const quibtest::TestIMServer& im, const QString& me, const QString& text) {
    int n = 0;
    for (const QByteArray& body : im.chatsTaken(me)) {
        Message::ChatMessage m;
        n += m.ParseFromArray(body.constData(), int(body.size())) && m.content() == text.toStdString();
    }
    return n;
}

} // namespace

// A record whose processing asks the service (a group's notice has the
// group read again) arrives while another process holds the store's lock:
// its slice meets the lock and is tried again on the clock until the lock
// goes. Nothing is asked while the record is not stored; the request leaves
// once, at the server, after the commit that keeps the record.
TEST_F(StoreFaults, ARequestARecordStartsLeavesOnceThoughItsSliceIsTriedAgainUnderALock) {
    static std::atomic<int> met{0};
    struct MetLogged {
        QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg && text.contains(QLatin1String("another process holds the account's database"))) ++met;
        });
        ~MetLogged() { qInstallMessageHandler(previous); }
    } logged;
    const QString roomId = "rid-" + jid.left(8);
    const auto asked = [&] {
        const auto requests = api.requestsFor(QStringLiteral("room/get"));
        return int(std::count_if(requests.cbegin(), requests.cend(),
                                 [&](const auto& r) { return r.param(QStringLiteral("roomId")) == roomId; }));
    };
    const int before = asked();
    const auto notice = record(member, jid, 905, QStringLiteral("a notice"), 1700000100000LL, 2);
    const Sent stored{jid, idOf(notice)};
    OtherConnection other;
    ASSERT_TRUE(other.hold());
    const int metBefore = met;
    im.relayAs(member, notice);
    ASSERT_TRUE(waitUntil([&] { return met > metBefore; }, quibtest::kHangMs)) << "the record met the lock";
    // Tried again on the clock, a retry a step, while the lock lasts.
    for (int i = 0; i < 8; ++i) {
        clock->advance(0.25);
        spin();
    }
    EXPECT_EQ(rowsOf(stored), 0);
    EXPECT_EQ(asked(), before) << "asked while the record is not stored";
    other.letGo();
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(0.25);
        return asked() > before;
    }, quibtest::kHangMs)) << "asked once stored";
    EXPECT_EQ(rowsOf(stored), 1);
    ASSERT_TRUE(processedAll());
    spin();
    EXPECT_EQ(asked() - before, 1) << "asked once";
}

// A text sent while the store cannot keep it (a connection that may not
// write, a file that takes no byte more, a lock another process holds) is
// not stored, not shown and not sent: it stays in the input, and the person
// is told, in the interface's language, that it was not sent and why. Sent
// again once the store takes it, it is stored, shown and sent once.
TEST_F(StoreFaults, ASendTheStoreCannotKeepStaysInTheInputAndIsNeitherShownNorSent) {
    versionManage::sharedInstance()->setIsOpenSecureChat(false);
    const QString writer = uniqueUserId();
    storeFriend(writer, "writer");
    OtherConnection other;
    const QList<Fault> faults = {
        {"a connection that may not write", [] { pragma("PRAGMA query_only=1"); }, [] { pragma("PRAGMA query_only=0"); },
         "data folder cannot be written", QStringLiteral("数据文件夹无法写入")},
        {"no byte writable", [this] { sizeLimit.on(); }, [this] { sizeLimit.off(); }, "data file could not be written",
         QStringLiteral("数据文件写入失败")},
        {"a lock another process holds", [&] { ASSERT_TRUE(other.hold()); }, [&] { other.letGo(); },
         "Another program is using the data file", QStringLiteral("另一个程序正在使用数据文件")},
    };
    int n = 0;
    for (const Fault& fault : faults)
        for (const auto& [language, cause, notSent] :
             {std::tuple{"en", fault.english, QStringLiteral("was not sent")},
              std::tuple{"zh", fault.chinese, QStringLiteral("没有发送")}}) {
            SCOPED_TRACE(std::string(fault.what) + " (" + language + ")");
            quibtest::InterfaceLanguage interfaceLanguage(QString::fromLatin1(language));
            JXChatViewController* chat = openWithInput(writer, "writer");
            auto* input = chat->inputArea()->findChild<FMChatInputView*>();
            ASSERT_TRUE(input);
            FMChatHistoryModel* history = chat->viewModel()->history();
            const QString text = QStringLiteral("kept %1").arg(++n);
            QTest::keyClicks(input->textView(), text);
            ASSERT_NO_FATAL_FAILURE(fault.on());
            QTest::keyClick(input->textView(), Qt::Key_Return);
            ASSERT_TRUE(waitUntil([&] {
                clock->advance(0);
                const QStringList notices = noticesShown();
                return std::any_of(notices.cbegin(), notices.cend(),
                                   [&](const QString& t) { return t.contains(cause) && t.contains(notSent); });
            }, quibtest::kHangMs)) << noticesShown().join("; ").toStdString();
            EXPECT_EQ(input->textView()->plainText(), text) << "kept in the input";
            EXPECT_EQ(shownWith(*history, text), 0) << "no bubble";
            // The store's own alert of a cause, once for the connection.
            for (QMessageBox* box : alertsShown()) QTest::mouseClick(box->buttons().value(0), Qt::LeftButton);
            fault.off();
            EXPECT_EQ(storedWith(writer, text), 0);

            // The store takes it again: the same input goes, once.
            QTest::keyClick(input->textView(), Qt::Key_Return);
            ASSERT_TRUE(waitUntil([&] { return sentWith(im, me, text) > 0; }, quibtest::kHangMs));
            EXPECT_EQ(sentWith(im, me, text), 1) << "nothing went before it was stored";
            EXPECT_EQ(storedWith(writer, text), 1);
            EXPECT_EQ(shownWith(*history, text), 1);
            EXPECT_TRUE(input->textView()->plainText().isEmpty());
            delete nav;
            nav = nullptr;
            spin();
        }
}

// Another process holds the store's lock (BEGIN EXCLUSIVE on a second
// connection) for 2 s and for 12 s while a burst arrives and the person
// sends: the window never stops (its loop turns within 100 ms throughout),
// the stored history still reads, the burst waits unacknowledged and is
// stored once the lock is let go, nothing lost; the person's send is
// refused and told; a lock that lasts is told once, a short one not at all.
TEST_F(StoreFaults, ALockAnotherProcessHoldsNeverStopsTheWindowAndLosesNothing) {
    versionManage::sharedInstance()->setIsOpenSecureChat(false);
    const QString writer = uniqueUserId();
    storeFriend(writer, "writer");
    storeText(newId(), 1699999000.0, "stored before", false, 1, writer);
    static std::atomic<int> met{0};
    struct MetLogged {
        QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg && text.contains(QLatin1String("another process holds the account's database"))) ++met;
        });
        ~MetLogged() { qInstallMessageHandler(previous); }
    } logged;
    int n = 0;
    for (const double hold : {2.0, 12.0}) {
        SCOPED_TRACE(hold);
        announced = std::make_unique<AnnouncedLog>();
        OtherConnection other;
        ASSERT_TRUE(other.hold());
        JXChatViewController* chat = openWithInput(writer, "writer");
        auto* input = chat->inputArea()->findChild<FMChatInputView*>();
        ASSERT_TRUE(input);
        FMChatHistoryModel* history = chat->viewModel()->history();
        EXPECT_EQ(shownWith(*history, "stored before"), 1) << "reads pass the lock";

        StallMeter stalls;
        const int metBefore = met;
        const QList<Sent> sent = burst(10, 5, 20);
        ASSERT_TRUE(waitUntil([&] { return met > metBefore; }, quibtest::kHangMs)) << "the burst met the lock";
        const QString text = QStringLiteral("while held %1").arg(++n);
        // Typed as a person types: the loop turns between the keys.
        for (const QChar c : text) {
            QTest::keyClicks(input->textView(), QString(c));
            QCoreApplication::processEvents();
        }
        QTest::keyClick(input->textView(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] {
            clock->advance(0);
            const QStringList notices = noticesShown();
            return std::any_of(notices.cbegin(), notices.cend(),
                               [](const QString& t) { return t.contains("Another program is using the data file"); });
        }, quibtest::kHangMs));
        EXPECT_EQ(input->textView()->plainText(), text);

        // The hold's length on the clock the application tries again on.
        for (double t = 0; t < hold; t += 0.25) {
            clock->advance(0.25);
            QCoreApplication::processEvents();
        }
        const QSet<QString> acksMeanwhile = acknowledged();
        for (const Sent& r : sent) {
            EXPECT_EQ(rowsOf(r), 0) << r.id.toStdString();
            EXPECT_FALSE(acksMeanwhile.contains(r.id)) << "no receipt while not stored: " << r.id.toStdString();
        }
        if (hold > 5) {
            ASSERT_TRUE(waitUntil([] { return FMLastingNotice::shown() != nullptr; }, quibtest::kHangMs))
                << "a lasting lock is told";
            EXPECT_TRUE(FMLastingNotice::shown()->text().contains("new messages will be saved once it lets the file go"))
                << FMLastingNotice::shown()->text().toStdString();
            EXPECT_TRUE(alertsShown().isEmpty());
        } else {
            EXPECT_TRUE(alertsShown().isEmpty()) << "a short one is not";
            EXPECT_FALSE(FMLastingNotice::shown());
        }

        other.letGo();
        ASSERT_TRUE(waitUntil([&] {
            clock->advance(0.25);
            return std::all_of(sent.cbegin(), sent.cend(), [](const Sent& r) { return rowsOf(r) == 1; });
        }, quibtest::kHangMs)) << "stored once let go";
        ASSERT_TRUE(processedAll());
        EXPECT_LT(stalls.longest, kLongestStallMs) << "the main thread's longest stall, in ms";
        expectKeptAndToldEach(sent);
        EXPECT_EQ(sentWith(im, me, text), 0) << "the refused send never went";
        QTest::keyClick(input->textView(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return sentWith(im, me, text) > 0; }, quibtest::kHangMs));
        EXPECT_EQ(storedWith(writer, text), 1);
        EXPECT_EQ(shownWith(*history, text), 1);
        EXPECT_TRUE(alertsShown().isEmpty());
        delete nav;
        nav = nullptr;
        spin();
    }
}
