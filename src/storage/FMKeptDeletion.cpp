#include "storage/FMKeptDeletion.h"

#include "foundation/FMChanges.h"
#include "foundation/FMReports.h"
#include "storage/FDBLockWait.h"
#include "storage/FDBServer.h"
#include "storage/JXMessageObject.h"

#include <functional>

namespace {

// The report's subject: what the store met.
QString causeOf(FDBDatabase::Fault fault) {
    switch (fault) {
    case FDBDatabase::Fault::Full: return QStringLiteral("full");
    case FDBDatabase::Fault::ReadOnly: return QStringLiteral("readOnly");
    case FDBDatabase::Fault::WriteFailed: return QStringLiteral("writeFailed");
    case FDBDatabase::Fault::Busy:
    case FDBDatabase::Fault::None: break;
    }
    return QString();
}

// A message no longer stored has nothing left to change: only the store's
// refusal is told.
void keep(FMReport::Kind refused, std::function<bool()> write) {
    FDBDatabase::shared()->lockWait().write(std::move(write),
                                            [refused](FDBLockWait::Outcome outcome, FDBDatabase::Fault fault) {
                                                if (outcome == FDBLockWait::Outcome::Failed)
                                                    FMReports::send(refused, causeOf(fault));
                                            });
}

} // namespace

void FMKeptDeletion::deleteHere(const FMMessageKey& message) {
    keep(FMReport::Kind::MessageNotDeleted, [message] {
        FDBServer::deleteMsgId(message);
        return true;
    });
}

void FMKeptDeletion::withdrawHere(const FMMessageKey& message, const QString& notice) {
    keep(FMReport::Kind::MessageNotDeleted, [message, notice] {
        if (auto stored = FDBServer::fetchMsgFromUserId(message)) {
            stored->type = 10;
            stored->content = notice;
            stored->updateAnnouncing(FMMessageUpdate::Recalled);
        }
        return true;
    });
}

void FMKeptDeletion::clearHistoryHere(const QString& conversationId) {
    if (conversationId.isEmpty()) return;
    keep(FMReport::Kind::HistoryNotDeleted, [conversationId] {
        FDBServer::deleteAllMsg(conversationId, 0);
        return true;
    });
}

void FMKeptDeletion::deleteConversationHere(const QString& conversationId) {
    if (conversationId.isEmpty()) return;
    keep(FMReport::Kind::HistoryNotDeleted, [conversationId] { return FDBServer::deleteUserAndMsgs(conversationId); });
}
