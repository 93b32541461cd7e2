#include "im/JXXMPPProcess.h"

#include "storage/JXUserObject.h"
#include "contacts/FMFriendManager.h"
#include "contacts/FMNewFriendManager.h"
#include "foundation/FMChanges.h"
#include "foundation/FMDispatch.h"
#include "foundation/JXSliceScheduler.h"
#include "foundation/FMNotificationNames.h"
#include "foundation/FMNotificationCenter.h"
#include "foundation/FMLog.h"
#include "foundation/FMReports.h"
#include "im/JXSynSeqNo.h"
#include "im/JXXMPP.h"
#include "im/JXPacket.h"
#include "im/JXXMPPRecordCheck.h"
#include "im/Message.pb.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBLockWait.h"
#include "storage/FMGroupPeriods.h"
#include "storage/FMWaitingQuestions.h"
#include "storage/JXLastMessageBatch.h"
#include "storage/JXMessageObject.h"
#include "storage/JXMessageType.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <optional>
#include <utility>

namespace JXXMPPProcess {
namespace {

// The user id of an address: everything before a "/resource" suffix.
QString bareId(const QString& address) {
    const qsizetype slash = address.indexOf(QLatin1Char('/'));
    return slash < 0 ? address : address.left(slash);
}

Outcome applyEffects(JXXMPP& session, Stage stage, const Msg& m) {
    return effects().apply(session, stage, m);
}

// A received record as it came: its frame's body and command (10 or 16, or
// 15: a group pull's answer, its records handed on one by one), the road it
// came by, and whether the sequence repair pulled it. A record a group's
// membership held comes back the same way (`heldIn` its group), its time as
// it was placed the first time.
struct Wire {
    QByteArray body;
    int command = 0;
    bool pulled = false;
    // The server's clock when the frame was read: what bounds its time.
    FMReceivedTime::ServerClock arrival;
    int road = JXMessageObject::RoadLive;
    QString heldIn;
    QString heldKey;
    double placed = 0;
    // A history page's read state, which its item carries beside the record.
    QVariant isRead, readCount;
};

// The record of a frame body parsed into this thread's message of its kind,
// made into the record: the message's strings keep their memory for the
// next record (no allocation per field and record), unless a large body
// grew them.
template <class Form, class Make>
Msg parsedWith(const Wire& w, bool& ok, Make make) {
    thread_local Form m;
    ok = m.ParseFromArray(w.body.constData(), int(w.body.size()));
    Msg record = ok ? make(m) : nullptr;
    if (constexpr qsizetype kKept = 64 * 1024; w.body.size() > kKept) m = Form();
    return record;
}

// A waiting record decoded (the door's refusals of what does not decode
// told here); null when there is nothing to process.
Msg decoded(JXXMPP& session, const Wire& w) {
    bool ok = false;
    const Msg record = w.command == JXPacketCmdChat
                           ? parsedWith<Message::ChatMessage>(w, ok, &JXMessageObject::getMsgObjWithPbobjc)
                           : parsedWith<Message::OffChatMessage>(w, ok, &JXMessageObject::getOffMsgObjWithPbobjc);
    if (!ok) {
        // Never stored (a text with invalid UTF-8, for one); acknowledged when
        // its head still names a sound id, or the server would redeliver it
        // for ever.
        const QString id = JXXMPPRecordCheck::soundIdOfUndecodable(w.body);
        refuseRecord(session, id, id.isEmpty() ? JXXMPPRecordCheck::Verdict::RefuseSilently
                                               : JXXMPPRecordCheck::Verdict::RefuseWithReceipt,
                     "body (it does not decode)");
        return nullptr;
    }
    if (!record) return nullptr;
    record->isPullMsg = w.pulled;
    record->road = w.road;
    if (!record->isRelayed()) {
        record->receivedAs = w.body;
        record->receivedAsOffline = w.command != JXPacketCmdChat;
    }
    if (!w.heldIn.isEmpty()) {
        // Placed when it first came; its group's road reads it as then.
        if (w.road == JXMessageObject::RoadPull || w.road == JXMessageObject::RoadHistory)
            asFetchedFrom(*record, w.heldIn);
        record->timeSend = w.placed;
        if (w.isRead.isValid()) record->isRead = w.isRead;
        if (w.readCount.isValid()) record->readPersons = w.readCount;
        return record;
    }
    const auto road = w.pulled                               ? FMReceivedTime::Road::Fetched
                      : w.command == JXPacketCmdOfflineChat ? FMReceivedTime::Road::Held
                                                            : FMReceivedTime::Road::Live;
    session.placeArrival(*record, road, w.arrival);
    return record;
}

// Ends a step the way an effect asked; true when processing stops.
bool finish(JXXMPP& session, Outcome outcome, const Msg& m) {
    switch (outcome) {
    case Outcome::Continue: return false;
    case Outcome::Stop: return true;
    case Outcome::StopQueuedReceipt: session.addReceiptMsg(m); return true;
    case Outcome::StopImmediateReceipt: session.sendMessageReceipt(m); return true;
    }
    return true;
}

// The session's received records and the endings their processing queued
// (receipts and announcements, run once processMsg has returned): one queue
// and one job at a time, in a lane of its own. A slice processes records
// until the turn is spent (kSlice at most), then the endings it queued, all
// in one transaction (a commit per slice, not per message), and asks for the
// socket to be read again. The slice's commit decides what its records
// leave behind: their receipts (queued and immediate), the settling of their
// numbers and the typed changes its writes posted wait for it, and go only
// once it committed. A commit that failed, or a write that failed for the
// store's own sake (a full disk, a file that cannot be written: SQLite may
// already have rolled the whole transaction back), keeps nothing of the
// slice: none of its records is acknowledged or announced. Its records are
// then tried again in halves, each in a transaction of its own on the coming
// slices, and a half that fails again is halved again down to one record: what
// fits is stored and acknowledged, and only a record that cannot be stored on
// its own stays with the server, which sends it again. A transaction stops
// taking records at its first fault, and only a failing piece is split, so a
// record that can never be stored costs its slice a few attempts (the pieces
// that hold it), never an attempt per record. A store whose lock another
// process holds is not waited for: the attempt's records go back to the
// front of the queue, their receipts unsent, and wait for the file with
// the store's other writers (FDBLockWait: tried again on the session's
// clock until the lock is let go, a lasting one told once for the whole
// store; the socket is read meanwhile only while few wait, so a burst waits
// with the server). A transaction that
// cannot begin has taken nothing: what it was to take is tried again in
// halves in the same way. The account's write lane (the merges of the
// friend and recent lists, the expiry pass) shares the turns with it a
// slice at a time, so records are stored a few slices after they arrive
// however long a merge runs; the merges keep what is written between their
// slices (FMStoreWrites::writtenSince, the recent list's newer rows).
// A record waits in its wire form, decoded when its slice comes. The socket
// is read only while fewer than kReadBelow records wait (JXXMPP::readSocket);
// records handed over by another road (the sequence repair's pulls) are
// processed at once beyond kMostWaiting, within what the turn has left to
// spend, and else wait for the coming turns as the bytes they came as. The
// job is the account session's: its end cancels it, and drop() forgets what
// waits.
class IncomingQueue final : public QObject {
public:
    // A commit waits for the disk: a slice of a still clock stops here.
    static constexpr qsizetype kSlice = 1024;
    static constexpr qsizetype kMostWaiting = 2048;
    static constexpr qsizetype kReadBelow = 512;

    explicit IncomingQueue(JXXMPP* session) : QObject(session), m_session(session) {
        setObjectName(QStringLiteral("incomingQueue"));
    }
    static IncomingQueue* of(JXXMPP& session) {
        // The session met last, as every frame read asks.
        thread_local JXXMPP* lastSession = nullptr;
        thread_local QPointer<IncomingQueue> last;
        if (lastSession == &session && last) return last;
        auto* q = session.findChild<IncomingQueue*>(QStringLiteral("incomingQueue"), Qt::FindDirectChildrenOnly);
        if (!q) q = new IncomingQueue(&session);
        lastSession = &session;
        last = q;
        return q;
    }
    qsizetype waiting() const { return m_records.size(); }
    void add(Wire record, Road road) {
        m_records.append(std::move(record));
        // The records of one read go in together, on a coming turn.
        schedule();
        // Never inside a transaction of the caller's: the slice's own commit
        // must be the one that makes its records durable.
        if (road == Road::HandedOver && m_records.size() >= kMostWaiting && !FDBDatabase::inTransactionHere())
            JXSliceScheduler::shared().runWithinBudget(m_job);
    }
    void later(std::function<void()> fn) {
        // A slice under way runs it at its end, in its transaction; one
        // queued outside a slice belongs to none of its records and runs
        // in a transaction of its own on the coming slice.
        (m_inSlice ? m_endings : m_loose).append(std::move(fn));
        schedule();
    }
    // Records another road brought in a transaction of its own (a history
    // page's): processed here, now, with the endings they queue, in the
    // caller's transaction.
    void processHere(const QList<Msg>& records) {
        const bool nested = m_inSlice;
        std::optional<JXLastMessageBatch> page;
        page.emplace(0);
        JXLastMessageBatch* outer = std::exchange(m_page, &*page);
        {
            const InSlice inSlice(m_inSlice);
            for (const Msg& m : records) {
                if (m->road == JXMessageObject::RoadHistory && m->typeValue() == JXMessageTypeWithdraw) m_page->flush();
                m_session->processMsg(m);
                if (FDBDatabase::shared()->transactionFault() != FDBDatabase::Fault::None) break;
            }
        }
        page->flush();
        m_page = outer;
        m_inSlice = nested;
        if (nested) return;
        for (const auto& e : std::exchange(m_endings, {})) e();
    }
    // A history page's record stored: its conversation's preview is the
    // page's to write, once. A record that writes rows itself flushes first.
    void storedOnPage(const Msg& m, bool writesRows) {
        if (!m_page || writesRows) m->updateUserLastMessage(0);
        else m_page->add(m);
    }
    void flushPage() {
        if (m_page) m_page->flush();
    }
    // The session ended: nothing waiting is stored (nor acknowledged, so
    // the server sends it again).
    void drop() {
        if (m_job) m_job->cancel();
        m_job.reset();
        endLockWait();
        m_records.clear();
        m_pieces.clear();
        m_endings.clear();
        m_loose.clear();
    }

private:
    void schedule() {
        if (m_job && m_job->isActive()) return;
        // A lock held elsewhere: its retry, on the clock, starts the next attempt.
        if (m_lockWait) return;
        m_job = JXSliceScheduler::shared().post(this, [this](const JXSliceScheduler::Turn& turn) { return slice(turn); });
    }
    // Records until the turn is spent, then the endings they queued (every
    // processMsg of the slice has returned before its endings run); true
    // while work is left.
    bool slice(const JXSliceScheduler::Turn& turn) {
        const Attempt attempt = !runLoose()          ? Attempt::Locked
                                : m_records.isEmpty() ? Attempt::Ran
                                                      : store(turn);
        // Room for more: the socket's waiting bytes are read once this slice
        // is over (never from within a read under way).
        FMDispatch::mainAsync(this, [this] { m_session->readSocket(); });
        if (attempt == Attempt::Locked) return false; // the store's retry starts the next attempt
        if (attempt == Attempt::Ran) endLockWait();
        const bool left = !m_records.isEmpty() || !m_loose.isEmpty();
        if (attempt == Attempt::Ran || !left) return left;
        // A store that could not begin is tried again on a coming turn of
        // the loop, not at once within this one.
        FMDispatch::mainAsync(this, [this] { schedule(); });
        return false;
    }
    // The endings queued outside a slice, in a transaction of their own: a
    // fault of another slice's records never takes them along. Not kept,
    // they told nothing (their receipts and announcements went with it),
    // and their records stay with the server, which sends them again; a
    // lock another process holds keeps them for the attempt after it (false).
    bool runLoose() {
        if (m_loose.isEmpty()) return true;
        const auto db = FDBDatabase::shared();
        const QList<std::function<void()>> loose = std::exchange(m_loose, {});
        const auto outcome = db->lockWait().write({.block = [&] {
                                                       for (const auto& e : loose) e();
                                                       return true;
                                                   },
                                                   .retry = whenFree(),
                                                   .otherAccount = !m_session->storesOutgoing()});
        if (outcome == FDBLockWait::Outcome::Kept) return true;
        if (outcome == FDBLockWait::Outcome::Held) {
            m_lockWait = true;
            m_loose = loose + m_loose;
            return false;
        }
        qCWarning(lcIm) << "IM: what received records left to do was not stored; they stay unacknowledged";
        return true;
    }
    enum class Attempt { Ran, NotBegun, Locked };
    // What the store's queue runs once the writes before an attempt it held
    // are written: the next attempt (the last one asked for).
    std::function<void()> whenFree() {
        return [self = QPointer<IncomingQueue>(this), wait = ++m_lockWaits] {
            if (!self || !self->m_lockWait || self->m_lockWaits != wait) return;
            self->m_lockWait = false;
            self->schedule();
        };
    }
    // The store took an attempt again (or the queue ends).
    void endLockWait() {
        m_lockWait = false;
        ++m_lockWaits; // a retry asked for before goes nowhere
    }
    // One attempt.
    Attempt store(const JXSliceScheduler::Turn& turn) {
        const auto db = FDBDatabase::shared();
        // A piece of an attempt that kept nothing is tried on its own, whole;
        // else a slice takes what the turn allows.
        const qsizetype piece = m_pieces.isEmpty() ? 0 : m_pieces.takeFirst();
        const auto more = [&](qsizetype taken) {
            if (m_records.isEmpty()) return false;
            if (piece > 0) return taken < piece;
            return taken < kSlice && (taken == 0 || !turn.spent());
        };
        QList<Wire> taken;
        taken.reserve(std::min(piece > 0 ? piece : kSlice, m_records.size()));
        QList<Msg> pulled;
        bool ran = false;
        auto fault = FDBDatabase::Fault::None;
        // What the slice's records leave behind outside the store (their
        // receipts, the settling of their numbers, the typed changes its
        // writes post) goes once this transaction committed, and never
        // when it did not.
        // Behind what waits in the store's queue: a person's clear chosen
        // before a record arrived is written before it.
        const auto outcome = db->lockWait().write({.block = [&] {
            ran = true;
            {
                const InSlice inSlice(m_inSlice);
                while (more(taken.size())) {
                    // Out of the queue first: what processing enqueues comes after it.
                    taken.append(m_records.takeFirst());
                    const Wire& w = taken.last();
                    // A held record is taken up in the transaction that judges it anew.
                    if (!w.heldIn.isEmpty() && !FMGroupPeriods::release(w.heldIn, w.heldKey)) {
                        fault = db->transactionFault();
                        if (fault != FDBDatabase::Fault::None) break;
                        continue;
                    }
                    if (w.command == JXPacketCmdPullGroupsResult) {
                        m_session->roomPullMessageResp(w.body, w.arrival);
                    } else if (const Msg m = decoded(*m_session, w)) {
                        if (m->isPullMsg) pulled.append(m);
                        m_session->processMsg(m);
                    }
                    // Nothing of this transaction can be kept: the records after
                    // the fault are not tried in it.
                    if ((fault = db->transactionFault()) != FDBDatabase::Fault::None) break;
                }
            }
            if (fault == FDBDatabase::Fault::None) {
                for (const auto& e : std::exchange(m_endings, {})) e();
                fault = db->transactionFault();
            } else {
                m_endings.clear(); // what they would tell is not kept
            }
            // A pulled record that went through a kept transaction: a try of
            // its number (settled by then when it was stored).
            for (const Msg& m : std::as_const(pulled))
                db->whenKept([session = QPointer<JXXMPP>(m_session), m] {
                    if (JXSynSeqNo* seq = session ? session->seqNoChecker() : nullptr) seq->pulledTried(m);
                });
            return fault == FDBDatabase::Fault::None;
        }, .retry = whenFree(), .otherAccount = !m_session->storesOutgoing()});
        if (outcome == FDBLockWait::Outcome::Kept) return Attempt::Ran;
        if (outcome == FDBLockWait::Outcome::Held) {
            // Kept, whole, for the attempt after the lock is let go.
            m_lockWait = true;
            m_records = taken + m_records;
            if (piece > 0) m_pieces.prepend(piece);
            return Attempt::Locked;
        }
        if (!ran) {
            // Nothing was taken: what this attempt was to take waits for the
            // next ones, in halves.
            qCWarning(lcIm) << "IM: received records were not stored: the account's database could not begin a transaction";
            const qsizetype planned = piece > 0 ? std::min(piece, m_records.size()) : std::min(kSlice, m_records.size());
            if (planned == 1) m_records.removeFirst(); // left with the server
            else if (planned > 1) splitFront(planned);
            return Attempt::NotBegun;
        }
        // The rest of a piece cut short by the fault is a piece of its own.
        if (piece > taken.size() && !m_records.isEmpty()) m_pieces.prepend(std::min(piece - taken.size(), m_records.size()));
        if (taken.size() <= 1) {
            qCWarning(lcIm) << "IM: a received record was not stored: the account's store cannot take it";
            return Attempt::Ran; // left with the server, which sends it again
        }
        m_records = taken + m_records;
        splitFront(taken.size());
        return Attempt::Ran;
    }
    // The first `n` waiting records are tried again as two pieces.
    void splitFront(qsizetype n) {
        const qsizetype half = n / 2;
        m_pieces.prepend(n - half);
        m_pieces.prepend(half);
    }
    JXXMPP* m_session;
    QList<Wire> m_records;
    // After an attempt that kept nothing: the sizes of the pieces the records
    // at the front of the queue are tried in, in order.
    QList<qsizetype> m_pieces;
    // Marks the processing of the slice's records: the endings it queues are theirs.
    struct InSlice {
        explicit InSlice(bool& flag) : m_flag(flag) { m_flag = true; }
        ~InSlice() { m_flag = false; }
        bool& m_flag;
    };
    JXLastMessageBatch* m_page = nullptr;   // a history page's previews, while it is processed
    QList<std::function<void()>> m_endings; // queued by the slice's records
    QList<std::function<void()>> m_loose;   // queued outside a slice
    bool m_inSlice = false;
    std::shared_ptr<JXSliceScheduler::Job> m_job; // while records or endings wait
    // While the store's queue holds an attempt: waiting for its retry (the
    // one asked for last).
    bool m_lockWait = false;
    quint64 m_lockWaits = 0;
};

// Runs after processMsg has returned, in processing order.
void later(JXXMPP& session, std::function<void()> fn) { IncomingQueue::of(session)->later(std::move(fn)); }

void saveUser(const QString& userId, const QString& name, const Msg& m) {
    if (userId.isEmpty()) return;
    FMUserModel user;
    user.userId = userId;
    const auto users = JXUserObject::sharedInstance();
    if (users->haveTheUser(user)) return;
    user.setUserNickname(name);
    user.userDescription = name;
    if (m->subType.isValid() && m->subType.toInt() == 3) user.setUserType(2);
    users->insert(user);
}

void groupPath(JXXMPP& session, const Msg& m) {
    if (finish(session, applyEffects(session, Stage::GroupStore, m), m)) return;
    const qint32 t = m->typeValue();
    if (t == JXMessageTypeGroupFileUpload || t == JXMessageTypeGroupFileDelete || t == JXMessageTypeGroupFileDownload) {
        m->doGroupFileMsg();
        session.addReceiptMsg(m);
        return;
    }
    m->setIsGroup(true);
    const bool control = m->isRoomControlMsg();
    // Another member's event a group's pull brings reads as it reads live,
    // the controls without a text aside, which the room's history words.
    if (control && m->road == JXMessageObject::RoadPull && t >= 910 && t <= 912) m->setRemindMsg(m);
    // Filed in the room the frame came through (the door saw the body name it).
    const auto stored = m->store(JXXMPPRecordCheck::frameConversation(*m, session.myUserId()));
    // Not stored, and not for being a repeat: the server keeps it and sends
    // it again, so it is neither acknowledged nor announced.
    if (stored == JXMessageObject::Inserted::Failed) return;
    // A group's pull brings what came before again (not stored twice, nor
    // told again), and announces none of the account's own records, nor
    // counts them.
    if (m->road == JXMessageObject::RoadPull &&
        (stored != JXMessageObject::Inserted::Row || m->fromUserId() == session.myUserId()))
        return;
    if (stored == JXMessageObject::Inserted::Row) {
        const QString seq = m->seqNo.toString();
        const bool older = effects().groupOffLoseSeqNo().contains(seq) ||
                           (session.seqNoChecker() && session.seqNoChecker()->groupOffLoseSeqNo().contains(seq));
        if (!control && !older) m->updateUserLastMessage(1);
        later(session, [&session, m] {
            session.addReceiptMsg(m);
            m->notifyNewMsg();
        });
        return;
    }
    m->updateUserLastMessage(0);
    if (control) {
        session.addReceiptMsg(m);
        return;
    }
    m->isRepeat = true;
    later(session, [&session, m] {
        session.addReceiptMsg(m);
        m->notifyNewMsg();
    });
}

// Friend events (500-599) are not stored as chat lines: a deleted friendship
// (505) removes the friend's row and chat here, every other event goes to
// the friend requests.
void friendEvent(JXXMPP& session, const Msg& m) {
    if (m->typeValue() == 505) {
        FMFriendManager::deleteFriendFromSQL(m->getIsMySend() ? m->toUserId() : m->fromUserId());
        session.addReceiptMsg(m);
        m->notifyNewMsg();
        return;
    }
    // One that waits for the server's word is acknowledged once it waits in
    // the store; not when the store failed (the server sends it again).
    if (!FMNewFriendManager::sharedInstance()->doReceiveFriendRequest(m)) {
        qCWarning(lcIm).noquote() << "IM: a friend event to confirm was not stored; left unacknowledged";
        return;
    }
    session.addReceiptMsg(m);
}

void singlePath(JXXMPP& session, const Msg& m) {
    const qint32 t = m->typeValue();
    if (t == JXMessageTypeTyping) {
        // Never stored: announced by its notification alone.
        FMNotificationCenter::defaultCenter().postNotificationName(FMNotificationNames::kXMPPMessageEnteringNotification,
                                                                   QVariant::fromValue(m));
        session.addReceiptMsg(m);
        return;
    }
    if (finish(session, applyEffects(session, Stage::SingleStore, m), m)) return;
    if (m->isAddFriendMsg()) {
        friendEvent(session, m);
        return;
    }
    if (t == JXMessageTypeGroupFileUpload || t == JXMessageTypeGroupFileDelete || t == JXMessageTypeGroupFileDownload) {
        m->doGroupFileMsg();
        session.addReceiptMsg(m);
        return;
    }
    // A plain received record's insert looks its id up before it writes
    // anything, and marks a repeat: one lookup per record, not two. Records
    // whose insert writes other rows or moves them to another conversation
    // first are looked up here.
    const bool control = m->isRoomControlMsg();
    const bool plain = !control && !m->getIsMySend() && t != JXMessageTypeRedPacketTaken;
    const auto repeat = [&] {
        // Already stored: acknowledge again so the server stops redelivering,
        // as a repeat (no second sequence check) and without an announcement.
        m->isRepeat = true;
        session.addReceiptMsg(m);
    };
    if (!plain && m->haveTheMessage()) {
        repeat();
        return;
    }
    const auto inserted = m->store();
    // Not stored, and not for being a repeat: the server keeps it and sends
    // it again, so it is neither acknowledged nor announced.
    if (inserted == JXMessageObject::Inserted::Failed) return;
    const bool stored = inserted == JXMessageObject::Inserted::Row;
    if (plain && inserted == JXMessageObject::Inserted::Repeat) {
        repeat();
        return;
    }
    if (control && !stored) {
        session.addReceiptMsg(m);
        return;
    }
    later(session, [&session, m] {
        m->updateUserLastMessage(1);
        session.addReceiptMsg(m);
        m->notifyNewMsg();
    });
}

// A record dropped here still came: it is acknowledged once its slice is
// kept, or the server hands it over again at every sign-in; a pulled one
// (no receipt of its own) has its number settled.
void dropped(JXXMPP& session, const Msg& m) {
    if (m->isPullMsg) session.settlePulled(m);
    else session.addReceiptMsg(m);
}

void logRefusal(const char* field) {
    // Neither the record's content nor the failing value is logged.
    qCWarning(lcIm).noquote() << "IM: refused a received record with an unusable" << field;
}

} // namespace

void refuseRecord(JXXMPP& session, const Msg& m, JXXMPPRecordCheck::Verdict verdict, const char* field) {
    if (!m) return;
    logRefusal(field);
    const bool withReceipt = verdict == JXXMPPRecordCheck::Verdict::RefuseWithReceipt;
    // A group's pull and a history page wait for no receipt.
    if (!m->isRelayed() && !m->isPullMsg) return;
    if (m->isPullMsg) {
        // A record with an unsound id stays missing and is asked for again.
        if (withReceipt) session.settlePulled(m);
        return;
    }
    if (!withReceipt) return;
    // Acknowledged by its own (sound) id. Its number was spent on it where
    // the frame numbered it: checked as a received one's, or the repair
    // would see a gap, pull it and acknowledge it again.
    session.addReceiptMsg(m);
}

void refuseRecord(JXXMPP& session, const QString& messageId, JXXMPPRecordCheck::Verdict verdict, const char* field) {
    logRefusal(field);
    if (verdict != JXXMPPRecordCheck::Verdict::RefuseWithReceipt) return;
    // Acknowledged once by its own (sound) id, so the server stops
    // redelivering it; a receipt alone, with no sequence check.
    auto ack = std::make_shared<JXMessageObject>();
    ack->messageId = messageId;
    ack->isRepeat = true;
    session.addReceiptMsg(ack);
}

Outcome Effects::apply(JXXMPP&, Stage, const Msg&) { return Outcome::Continue; }
QSet<QString> Effects::groupOffLoseSeqNo() { return {}; }

Effects& Effects::fallback() {
    static Effects none;
    return none;
}

Effects& effects() {
    return FMWired<Effects>::get();
}

bool isNonsupportMsgType(qint64 type) { return JXMessageTypes::isNonsupport(type); }

bool isBlackListed(const QString& fromAddress, const QString& toAddress) {
    // Asked of the table for every record, so a change of the blacklist
    // during a backlog counts from the next record on.
    return JXUserObject::sharedInstance()->hasBlackListed({bareId(fromAddress), bareId(toAddress)});
}

void saveFromUser(const Msg& m) {
    if (m) saveUser(m->fromUserId(), m->fromUserName, m);
}

void saveToUser(const Msg& m) {
    if (m) saveUser(m->toUserId(), m->toUserName, m);
}

void enqueue(JXXMPP& session, QByteArrayView body, int command, bool isPullMsg, Road road) {
    Wire w;
    w.body = body.toByteArray();
    w.command = command;
    w.pulled = isPullMsg;
    w.arrival = session.arrivalClock();
    w.road = isPullMsg                             ? JXMessageObject::RoadRepair
             : command == JXPacketCmdOfflineChat ? JXMessageObject::RoadOffline
                                                 : JXMessageObject::RoadLive;
    IncomingQueue::of(session)->add(std::move(w), road);
}

bool wantsRecords(JXXMPP& session) { return IncomingQueue::of(session)->waiting() < IncomingQueue::kReadBelow; }

void dropWaiting(JXXMPP& session) { IncomingQueue::of(session)->drop(); }

void asFetchedFrom(JXMessageObject& m, const QString& room) {
    m.chatType = 2;
    m.toId = room;
    // A group event names the member it is about as its receiver (a red
    // packet taken, whom it went to); every other record is the room's.
    const qint32 t = m.typeValue();
    const bool namesMember = t == JXMessageTypeRedPacketTaken ||
                             (t >= 900 && t < 1000 && t != JXMessageTypeGroupNotice && t != JXMessageTypeGroupExpiry);
    if (!namesMember || m.toUserId().isEmpty()) m.setToUserId(room);
    // A group event or a shared file's line that names no group is this room's.
    const bool event = (t >= 900 && t < 1000) || t == JXMessageTypeGroupFileUpload ||
                       t == JXMessageTypeGroupFileDelete || t == JXMessageTypeGroupFileDownload;
    if (event && m.objectId.isEmpty()) m.objectId = room;
}

void processHere(JXXMPP& session, const QList<Msg>& records) { IncomingQueue::of(session)->processHere(records); }

void takeUpHeld(JXXMPP& session, const QString& jid) {
    const auto waiting = FMGroupPeriods::held(jid);
    for (const FMGroupPeriods::Held& h : waiting) {
        const QJsonObject o = QJsonDocument::fromJson(h.payload).object();
        Wire w;
        w.body = QByteArray::fromBase64(o.value(QStringLiteral("wire")).toString().toLatin1());
        w.command = o.value(QStringLiteral("offline")).toBool() ? JXPacketCmdOfflineChat : JXPacketCmdChat;
        w.road = o.value(QStringLiteral("road")).toInt();
        w.pulled = w.road == JXMessageObject::RoadRepair;
        w.placed = o.value(QStringLiteral("time")).toDouble();
        w.isRead = o.value(QStringLiteral("isRead")).toVariant();
        w.readCount = o.value(QStringLiteral("readCount")).toVariant();
        w.heldIn = jid;
        w.heldKey = h.key;
        w.arrival = session.arrivalClock();
        IncomingQueue::of(session)->add(std::move(w), Road::HandedOver);
    }
}

void takeUpAnswered(JXXMPP& session) {
    for (const QString& jid : FMGroupPeriods::heldGroups())
        if (FMWaitingQuestions::waiting(FMWaitingQuestions::Kind::Membership, jid).isEmpty()) takeUpHeld(session, jid);
}

namespace {

// A fetched record the service's answer on this account's membership
// decides: it waits in its wire form, kept with its slice, and is judged
// again once the answer is stored. What its road leaves behind when a
// record is handled (a pulled number settled) follows as for any record.
bool holdRecord(JXXMPP& session, const Msg& m, const QString& jid) {
    QJsonObject o{{QStringLiteral("wire"), QString::fromLatin1(m->receivedAs.toBase64())},
                  {QStringLiteral("offline"), m->receivedAsOffline},
                  {QStringLiteral("road"), m->road},
                  {QStringLiteral("time"), m->timeSend.toDouble()}};
    if (m->road == JXMessageObject::RoadHistory) {
        o.insert(QStringLiteral("isRead"), QJsonValue::fromVariant(m->isRead));
        o.insert(QStringLiteral("readCount"), QJsonValue::fromVariant(m->readPersons));
    }
    if (m->receivedAs.isEmpty() ||
        !FMGroupPeriods::hold(jid, FMGroupPeriods::keyOf(*m), QJsonDocument(o).toJson(QJsonDocument::Compact))) {
        qCWarning(lcIm).noquote() << "IM: a group record waiting for the service's word was not kept";
        return false;
    }
    if (m->isPullMsg) session.settlePulled(m);
    return true;
}

// The group pull's own rule: what the room numbered at or before this
// account's join is no record of its pull.
bool beforeTheJoin(const JXMessageObject& m, const QString& jid) {
    if (m.road != JXMessageObject::RoadPull || !m.isSeqNoMsg()) return false;
    // The one column, not the whole row: asked for each record of a pull.
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT joinSeqNo FROM friend WHERE userId=?"), {jid});
    return rows && !rows->isEmpty() &&
           m.seqNo.toLongLong() <= rows->first().value(QStringLiteral("joinSeqNo")).toLongLong();
}

// What a history page keeps of a group's record: its line (a group event
// becomes the line its type reads), never counted unread; a group's past
// sets nothing of its present. The page's previews are the page's to set.
void historyPath(JXXMPP& session, const Msg& m, const QString& room) {
    const qint32 t = m->typeValue();
    if (JXMessageTypes::readsOnlyLive(t)) return;
    if (t == JXMessageTypeWithdraw) return; // its notice line was written by the recall's effect
    if (!m->setRemindMsg(m)) return;
    m->setToUserId(room);
    m->setIsGroup(true);
    m->setIsMySend(m->fromUserId() == session.myUserId());
    // A group event's line writes its conversation's row itself.
    const bool roomEvent = m->isRoomControlMsg();
    IncomingQueue* queue = IncomingQueue::of(session);
    if (roomEvent) queue->flushPage();
    if (!m->insert(room)) return;
    queue->storedOnPage(m, roomEvent);
}

} // namespace

void processMsg(JXXMPP& session, const Msg& m) {
    if (!m) return;
    const QString fromId = m->fromId;
    const QString toId = m->toId;
    const int chatType = m->chatType;
    if (chatType != 1 && chatType != 2) {
        // Neither one to one nor a group's: no conversation to number it in.
        refuseRecord(session, m->messageId,
                     m->isPullMsg || !m->isRelayed() ? JXXMPPRecordCheck::Verdict::RefuseSilently
                                                     : JXXMPPRecordCheck::Verdict::RefuseWithReceipt,
                     "chat type");
        return;
    }

    // The door: a record whose ids this system could not have made has no
    // effect at all (no row, contact, unread count, preview or announcement).
    const char* field = "";
    const auto verdict = JXXMPPRecordCheck::check(*m, &field);
    if (verdict != JXXMPPRecordCheck::Verdict::Accept) {
        refuseRecord(session, m, verdict, field);
        return;
    }
    // A pulled record counts in the conversation it was pulled for, whatever
    // its stored head says.
    if (JXSynSeqNo* seq = session.seqNoChecker(); seq && m->isPullMsg) {
        const QString asked = seq->pulledFor(*m);
        if (!asked.isEmpty() && JXXMPPRecordCheck::frameConversation(*m, session.myUserId()) != asked) {
            refuseRecord(session, m, JXXMPPRecordCheck::Verdict::RefuseWithReceipt, "conversation (not the pulled one)");
            return;
        }
    }

    // Blacklisted ids are bare user ids; addresses may carry "/resource".
    if (isBlackListed(fromId, toId)) {
        dropped(session, m);
        return;
    }

    const qint64 type = m->type.isValid() ? m->type.toLongLong() : 0;
    // Calls and meetings never come this way.
    if (!m->type.isValid() || isNonsupportMsgType(type) || (type >= 99 && type <= 145)) {
        dropped(session, m);
        return;
    }
    // Friend events go to the friend requests from the one-to-one road; in
    // a group's room they are nobody's line.
    if (chatType == 2 && m->isAddFriendMsg()) {
        refuseRecord(session, m, JXXMPPRecordCheck::Verdict::RefuseWithReceipt, "type (a friend event in a room)");
        return;
    }

    m->setIsGroup(chatType == 2);

    // The receiver and type fixes come before the early effects: the expiry
    // setting (932) reads toUserId to pick its conversation. Unread sync and
    // recall, the other early effects, are neither of these types.
    if (type == 905 || type == 932) m->setToUserId(toId);
    if (type == 1200) m->type = qint64(JXMessageTypeText);

    const QString me = session.myUserId();
    const QString room = chatType == 2 ? JXXMPPRecordCheck::frameConversation(*m, me) : QString();
    // Nothing a room took while this account was out of it, whichever road
    // brought it: acknowledged, never stored. What a claim about its
    // membership the service has not answered yet would decide waits for
    // the answer. Judged before any effect, an own event aside: the echo of
    // this device's own message is the service's word on its send alone.
    const bool echo = chatType == 2 && fromId == session.myAddress() && m->isRelayed();
    if (chatType == 2 && !echo) {
        switch (FMGroupPeriods::judge(room, *m, me, m->isRelayed())) {
        case FMGroupPeriods::Verdict::In: break;
        case FMGroupPeriods::Verdict::Out:
            refuseRecord(session, m, JXXMPPRecordCheck::Verdict::RefuseWithReceipt,
                         "time (written while out of the group)");
            return;
        case FMGroupPeriods::Verdict::Waits:
            holdRecord(session, m, room);
            return;
        }
        if (beforeTheJoin(*m, room)) {
            dropped(session, m);
            return;
        }
    }

    if (finish(session, applyEffects(session, Stage::Early, m), m)) return;

    // The server's copy of a group message this device sent.
    if (echo) {
        session.msgReceiptWithMsgId(m->messageId, m->seqNo.toLongLong());
        session.addReceiptMsg(m);
        return;
    }

    if (m->typeValue() == JXMessageTypeRedPacketTaken && m->toUserId() != me && m->fromUserId() != me) {
        dropped(session, m);
        return;
    }

    // A one-to-one record is filed in its frame's conversation alone (the
    // early effects act nowhere else either).
    if (chatType == 1 && !JXXMPPRecordCheck::chatBodyNamesItsConversation(*m, me)) {
        refuseRecord(session, m, JXXMPPRecordCheck::Verdict::RefuseWithReceipt, "conversation (not the frame's)");
        return;
    }

    m->isMultipleRelay = fromId == me;

    if (!m->fromUserName.isEmpty() && chatType == 1 && m->fromUserId() != me) saveFromUser(m);

    if (m->road == JXMessageObject::RoadHistory) {
        historyPath(session, m, room);
        return;
    }

    if (finish(session, applyEffects(session, Stage::AfterSender, m), m)) return;

    if (chatType == 2) groupPath(session, m);
    else singlePath(session, m);
}

} // namespace JXXMPPProcess
