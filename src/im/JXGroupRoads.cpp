#include "im/JXGroupRoads.h"

#include "foundation/TimeUtil.h"
#include "im/JXPulledRecord.h"
#include "im/JXRoomObject.h"
#include "im/JXRoomPool.h"
#include "im/JXXMPP.h"
#include "im/JXXMPPProcess.h"
#include "im/Message.pb.h"
#include "storage/FMReceivedTime.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "storage/JXMessageObject_p.h"

#include <algorithm>

bool JXGroupRoads::take(const QVariantList& items, const QString& jid) {
    const auto session = JXXMPP::sharedInstance();
    if (!session || jid.isEmpty()) return false;
    // The server's history: written at any time before it came, never after.
    const FMReceivedTime::ServerClock arrival = FMReceivedTime::clockNow();
    const double now = TimeUtil::now();
    QList<JXXMPPProcess::Msg> records;
    QList<FMReceivedTime::Numbered> numbered;
    for (const QVariant& item : items) {
        const QVariantMap message = JXPulledRecord::messageOf(item);
        if (message.isEmpty()) continue;
        const Message::ChatMessage wire = JXPulledRecord::wireForm(message, true);
        if (!wire.has_messagehead()) continue;
        const auto m = JXMessageObject::getMsgObjWithPbobjc(wire);
        if (!m) continue;
        // A message whose end has passed was removed here by the expiry (or
        // would be at its next pass): the history never brings it back.
        if (m->deleteTime() > 0 && m->deleteTime() < now) continue;
        m->road = JXMessageObject::RoadHistory;
        m->receivedAs = QByteArray::fromStdString(wire.SerializeAsString());
        JXXMPPProcess::asFetchedFrom(*m, jid);
        const QVariantMap fields = item.toMap();
        m->isRead = JXMessageValues::numberValue(fields.value(QStringLiteral("isRead")));
        m->readPersons = JXMessageValues::numberValue(fields.value(QStringLiteral("readCount")));
        const bool timed = m->timeSend.isValid() && !m->timeSend.isNull();
        numbered << FMReceivedTime::Numbered{m->isSeqNoMsg() && m->seqNo.isValid() ? m->seqNo.toLongLong() : 0,
                                             timed ? m->timeSend.toDouble() : 0.0};
        records << m;
    }
    // Each placed by the server's numbers between what the conversation
    // holds, then taken oldest first.
    const QList<double> times = FMReceivedTime::placeFetched(jid, numbered, arrival);
    for (qsizetype i = 0; i < records.size(); ++i) records[i]->timeSend = times[i];
    std::stable_sort(records.begin(), records.end(), [](const JXXMPPProcess::Msg& a, const JXXMPPProcess::Msg& b) {
        return a->timeSend.toDouble() < b->timeSend.toDouble();
    });
    JXXMPPProcess::processHere(*session, records);
    return true;
}

void JXGroupRoads::periodsChanged(const QString& jid, std::optional<double> askFrom) {
    const auto session = JXXMPP::sharedInstance();
    if (!session) return;
    JXXMPPProcess::takeUpHeld(*session, jid);
    if (!askFrom) return;
    // A period opened: the room is joined again (as an arrival's event joins
    // it) and what it took since is asked for.
    if (JXRoomPool* pool = session->roomPool()) {
        const auto row = FDBModel::FDB_read<FMUserModel>(jid);
        const bool pooled = pool->room(jid) != nullptr;
        const auto room = pool->joinRoom(jid, row ? row->userNickname() : QString(), QVariant(), true);
        if (room && pooled) room->joinRoom(true);
    }
    session->pullRoomSince(jid, *askFrom);
}

JXGroupRoads& JXGroupRoads::shared() {
    static JXGroupRoads instance;
    return instance;
}
