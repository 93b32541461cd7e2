#include "im/JXSynSeqNo.h"

#include "api/FMSeqNoHistoryAPI.h"
#include "foundation/FMLog.h"
#include "im/JXPacket.h"
#include "im/JXPulledRecord.h"
#include "im/JXXMPP.h"
#include "im/JXXMPPRecordCheck.h"
#include "storage/FDBDatabase.h"
#include "storage/FMGroupPeriods.h"
#include "storage/JXMessageObject.h"
#include "storage/JXSynTask.h"

#include "im/Message.pb.h"

#include <QMetaObject>

namespace {

constexpr double kDelayStep = 3.0;
constexpr double kDelayEnd = 12.0;
constexpr double kMessageStep = 10.0;
constexpr double kEpsilon = 1e-6;

// Sequence numbers compare as 32-bit signed integers; text that is no number reads as 0.
qint32 number(const QString& text) { return qint32(text.trimmed().toLongLong()); }
qint32 number(const QVariant& v) { return qint32(v.toLongLong()); }

QString bareId(const QString& address) { return address.section(QLatin1Char('/'), 0, 0); }

// A pulled message is known by its sender, id and number (another sender
// may reuse an id, in this conversation or another).
QString pulledKey(const QString& senderId, const QString& messageId, qint32 n) {
    return senderId + QLatin1Char('\n') + messageId + QLatin1Char('\n') + QString::number(n);
}

// The API server, the way every pull goes unless a test sets its own.
void pullFromServer(const JXSeqNoModel& r, std::function<void(const JXSynSeqNo::PullReply&)> done) {
    auto api = std::make_shared<FMPullMessagesBySeqNosAPI>();
    api->conversationId = r.userId;
    api->isGroup = r.isGroup;
    api->seqNos = r.loseSeqNos;
    api->onReply = [done](const FMPullMessagesBySeqNosAPI::Reply& reply) {
        JXSynSeqNo::PullReply out;
        out.userId = reply.userId;
        out.items = reply.items;
        out.failed = !reply.error.isSuccess();
        done(out);
    };
    api->request()();
}

} // namespace

JXSynSeqNo::JXSynSeqNo(JXXMPP& session, QObject* parent)
    : QObject(parent), m_session(session), m_puller(pullFromServer) {
    m_session.setSeqNoChecker(this);
}

JXSynSeqNo::~JXSynSeqNo() {
    *m_alive = false;
    if (m_delayTimer) m_delayTimer->invalidate();
    if (m_msgTimer) m_msgTimer->invalidate();
    if (m_session.seqNoChecker() == this) m_session.setSeqNoChecker(nullptr);
}

double JXSynSeqNo::now() const { return m_session.timerSource()->now(); }

void JXSynSeqNo::touch() { m_lastMsgTimeSend = now(); }

void JXSynSeqNo::onLoginChanged(int state) {
    if (state == -1) {
        m_groupOffLoseSeqNo.clear();
        return;
    }
    if (state != 1) return;
    m_records.clear();
    m_pulledFor.clear();
    for (const JXSeqNoModel& r : JXSeqNoModel::getLoseSeqNoUsers()) m_records.insert(r.userId, r);
    m_lastDelayMsgTimeSend = now();
    m_lastMsgTimeSend = m_lastDelayMsgTimeSend;
    auto alive = m_alive;
    QMetaObject::invokeMethod(
        this, [this, alive] { if (*alive) checkSeqNoUpdate(); }, Qt::QueuedConnection);
}

void JXSynSeqNo::checkSeqNoUpdate() {
    auto alive = m_alive;
    if (!m_delayTimer) {
        m_delayTimer = m_session.timerSource()->schedule(kDelayStep, true, [this, alive] {
            if (*alive) delayTick();
        });
    }
    if (!m_msgTimer) {
        m_msgTimer = m_session.timerSource()->schedule(kMessageStep, true, [this, alive] {
            if (*alive) messageTick();
        });
    }
}

void JXSynSeqNo::delayTick() {
    const auto stop = [this] {
        if (m_delayTimer) m_delayTimer->invalidate();
        m_delayTimer.reset();
    };
    if (m_session.isLogined() != 1) return stop();
    const double since = now() - m_lastDelayMsgTimeSend;
    if (since + kEpsilon >= kDelayStep) {
        sweep(false);
        if (since + kEpsilon >= kDelayEnd) stop();
    }
}

void JXSynSeqNo::messageTick() {
    if (now() - m_lastMsgTimeSend < kMessageStep) sweep(true);
}

void JXSynSeqNo::sweep(bool messageLoop) {
    // Keys are read again for each step: a pull may answer at once.
    for (const QString& key : m_records.keys()) {
        auto it = m_records.find(key);
        if (it == m_records.end()) continue;
        JXSeqNoModel& r = *it;
        if (!r.loseSeqNos.isEmpty() && !r.isGetLoseSeqNo) pull(r);
        else if (messageLoop && r.isGetLoseSeqNo) m_lastMsgTimeSend = now() + 1;   // an outstanding pull keeps it active
    }
}

void JXSynSeqNo::pull(JXSeqNoModel& r) {
    if (r.loseSeqNos.isEmpty() || r.isGetLoseSeqNo) return;
    if (r.isGroup) {
        // A departure kept since a number went missing: only what the room
        // gave while this account was in it is asked for.
        QStringList lose = r.loseList();
        const qsizetype before = lose.size();
        lose.removeIf([&r](const QString& n) { return !FMGroupPeriods::holdsNumber(r.userId, n.toLongLong()); });
        if (lose.size() != before) {
            r.setLoseList(lose);
            r.updateLoseSeqNos();
        }
        if (r.loseSeqNos.isEmpty()) return;
    }
    r.updateSeqNos = r.loseSeqNos;
    r.isGetLoseSeqNo = true;
    const QString key = r.userId;
    auto alive = m_alive;
    m_puller(r, [this, alive, key](const PullReply& reply) {
        if (*alive) didPull(key, reply);
    });
}

QString JXSynSeqNo::numberedConversation(const JXMessageObject& m, const QString& me) {
    if (!m.isSeqNoMsg()) return {};
    QString key;
    if (m.chatType == 2) {
        // A record this device sent has no frame: its receiver is the room.
        key = m.toId.isEmpty() ? m.toUserId() : bareId(m.toId);
    } else {
        const QString from = m.fromUserId();
        const QString to = m.toUserId();
        const QString sender = m.fromId.isEmpty() ? from : bareId(m.fromId);
        // The body's conversation with this account, which must be the frame's.
        const QString peer = from == me ? to : to == me ? from : QString();
        if (sender == me ? from == me : peer == sender) key = peer;
    }
    return JXXMPPRecordCheck::isSoundId(key) ? key : QString();
}

void JXSynSeqNo::checkMsgSeqNo(const Msg& m) {
    if (!m || m->isPullMsg) return;
    const qint32 n = number(m->seqNo);
    if (n <= 0) return;
    // Without a conversation of its own the number settles nothing; an
    // offline batch still ends with it.
    const QString key = numberedConversation(*m, m_session.myUserId());
    const bool room = m->chatType == 2;
    auto it = m_records.end();
    if (!key.isEmpty()) {
        JXLastListWindow::sharedInstance()->noteLiveMessage(key, room);
        keepForRollback(key);
        it = m_records.find(key);
        if (it == m_records.end())
            if (const auto stored = JXSeqNoModel::read(key)) it = m_records.insert(key, *stored);
    }
    if (it != m_records.end()) {
        JXSeqNoModel& r = *it;
        if (room) r.isGroup = true;
        QStringList lose = r.loseList();
        const QString nText = QString::number(n);
        const bool wasMissing = lose.removeOne(nText);
        if (wasMissing) {
            r.pullTries.remove(nText);
            r.setLoseList(lose);
        }
        const bool hasMax = !r.maxSeqNo.isEmpty();
        const qint32 h = number(r.maxSeqNo);
        const auto raiseTo = [&] {
            r.maxSeqNo = nText;
            r.maxTime = m->timeSend;
            r.updateMaxSeqNo();
        };
        if (!hasMax || n == h + 1) {
            if (wasMissing) r.updateLoseSeqNos();
            raiseTo();
        } else if (n <= h) {
            // A late message fills its place; the highest number stays, or
            // later messages would mark numbers that are present as missing.
            if (wasMissing) r.updateLoseSeqNos();
        } else {
            for (const auto& task : JXSynTask::getTaskWithUserId(r.userId))
                if (number(task->startSeqNo) < n) task->delete_();
            if (qint64(n) - h < kTaskGap) {
                const bool offlineGroup = room && m->isDelay;
                for (qint64 s = qint64(h) + 1; s < n; ++s) {
                    // A number the room gave while this account was out is none of its own.
                    if (room && !FMGroupPeriods::holdsNumber(key, s)) continue;
                    lose << QString::number(s);
                    if (offlineGroup) m_groupOffLoseSeqNo.insert(QString::number(s));
                }
                r.setLoseList(lose);
                r.updateLoseSeqNos();
                raiseTo();
                if (lose.size() >= kImmediatePull) pullOnceKept(r.userId);
            } else {
                JXSynTask task;
                task.userId = r.userId;
                task.startSeqNo = r.maxSeqNo;
                task.startTime = r.maxTime;
                task.endSeqNo = nText;
                task.endTime = m->timeSend;
                task.insert();
                if (wasMissing) r.updateLoseSeqNos();
                raiseTo();
            }
        }
    }

    if (m->isEndDelayMsg) {
        const auto found = m_records.find(key);
        if (found != m_records.end() && found->isGroup) {
            pullOnceKept(key);
        } else {
            for (auto rec = m_records.cbegin(); rec != m_records.cend(); ++rec)
                if (!rec->isGroup) pullOnceKept(rec.key());
        }
    }
}

void JXSynSeqNo::keepForRollback(const QString& key) {
    if (!FDBDatabase::inTransactionHere()) return;
    const auto it = m_records.constFind(key);
    FDBDatabase::shared()->whenSettled(
        [this, alive = m_alive, key,
         before = it == m_records.constEnd() ? std::nullopt : std::optional<JXSeqNoModel>(*it)](bool kept) {
            if (kept || !*alive) return;
            if (before) m_records.insert(key, *before);
            else m_records.remove(key);
        });
}

void JXSynSeqNo::pullOnceKept(const QString& key) {
    FDBDatabase::shared()->whenSettled([this, alive = m_alive, key](bool kept) {
        if (!kept || !*alive) return;
        const auto it = m_records.find(key);
        if (it != m_records.end()) pull(*it);
    });
}

void JXSynSeqNo::checkLater(const Msg& m) {
    if (!m) return;
    m_pending.append(m);
    if (m_pending.size() > 1) return;
    auto alive = m_alive;
    QMetaObject::invokeMethod(
        this,
        [this, alive] {
            if (!*alive) return;
            const QList<Msg> batch = std::exchange(m_pending, {});
            bool ran = false;
            FDBDatabase::shared()->FDB_inTransaction([&] {
                ran = true;
                for (const Msg& msg : batch) checkMsgSeqNo(msg);
                return true;
            });
            if (!ran)
                for (const Msg& msg : batch) checkMsgSeqNo(msg);
        },
        Qt::QueuedConnection);
}

QSet<QString> JXSynSeqNo::reenter(const QString& key, const QVariantList& items, bool isGroup) {
    QSet<QString> returned;
    for (const QVariant& item : items) {
        const Message::ChatMessage wire = JXPulledRecord::wireForm(JXPulledRecord::messageOf(item), isGroup);
        if (!wire.has_messagehead()) continue;
        returned.insert(QString::number(qint32(wire.seqno())));
        // The server answered it as a number of this conversation, whatever its body names.
        // Its sender as its record will read it: the body's, else the head's.
        QString sender = QString::fromStdString(wire.fromuserid());
        if (sender.isEmpty()) sender = bareId(QString::fromStdString(wire.messagehead().from()));
        m_pulledFor.insert(
            pulledKey(sender, QString::fromStdString(wire.messagehead().messageid()), qint32(wire.seqno())), key);
        m_session.chatResult(QByteArray::fromStdString(wire.SerializeAsString()), JXPacketCmdChat, true);
    }
    return returned;
}

JXSeqNoModel* JXSynSeqNo::takePulled(const Msg& m, QString& nText) {
    if (!m || !m->isPullMsg) return nullptr;
    const qint32 n = number(m->seqNo);
    if (n <= 0) return nullptr;
    const QString key = m_pulledFor.take(pulledKey(m->fromUserId(), m->messageId, n));
    const auto it = key.isEmpty() ? m_records.end() : m_records.find(key);
    if (it == m_records.end()) return nullptr;
    nText = QString::number(n);
    return &*it;
}

void JXSynSeqNo::pulledMessageHandled(const Msg& m) {
    QString nText;
    JXSeqNoModel* r = takePulled(m, nText);
    if (!r) return;
    QStringList lose = r->loseList();
    if (!lose.removeOne(nText)) return;
    r->pullTries.remove(nText);
    r->setLoseList(lose);
    r->updateLoseSeqNos();
}

QString JXSynSeqNo::pulledFor(const JXMessageObject& m) const {
    const qint32 n = number(m.seqNo);
    return n > 0 ? m_pulledFor.value(pulledKey(m.fromUserId(), m.messageId, n)) : QString();
}

void JXSynSeqNo::didPull(const QString& key, const PullReply& reply) {
    auto it = m_records.find(key);
    if (reply.failed) {
        // Pulled again by a later sweep.
        if (it != m_records.end()) it->isGetLoseSeqNo = false;
        return;
    }
    // A returned number leaves the missing list once its message went
    // through the incoming road (pulledMessageHandled); its try counts when
    // the transaction it went through was kept (pulledTried), not when the
    // store failed it. A number that did not come back counts now.
    const QSet<QString> returned = reenter(key, reply.items, it != m_records.end() && it->isGroup);
    it = m_records.find(key); // records may have come in while they were processed
    if (it == m_records.end()) return;
    JXSeqNoModel& r = *it;
    QStringList lose = r.loseList();
    for (const QString& asked : r.updateSeqNos.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!returned.contains(asked)) countTry(r, lose, asked);
    r.setLoseList(lose);
    r.updateSeqNos.clear();
    r.isGetLoseSeqNo = false;
    r.updateLoseSeqNos();
}

void JXSynSeqNo::countTry(JXSeqNoModel& r, QStringList& lose, const QString& number) {
    if (!lose.contains(number)) return;
    // Tried again by later sweeps, a few times.
    if (++r.pullTries[number] >= kMaxPullTries) {
        qCWarning(lcIm) << "a missing sequence number was not stored after its last pull; giving it up";
        lose.removeOne(number);
        r.pullTries.remove(number);
    }
}

void JXSynSeqNo::pulledTried(const Msg& m) {
    // Settled (pulledMessageHandled) when it was stored or taken.
    QString nText;
    JXSeqNoModel* r = takePulled(m, nText);
    if (!r) return;
    QStringList lose = r->loseList();
    if (!lose.contains(nText)) return;
    countTry(*r, lose, nText);
    r->setLoseList(lose);
    r->updateLoseSeqNos();
}
