#include "storage/FMKeptDeletion.h"

#include "foundation/FMChanges.h"
#include "foundation/FMReports.h"
#include "storage/FDBLockWait.h"
#include "storage/FMKeptAction.h"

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
// refusal is told. While the file is held it waits on disk too, so that a
// session that ends first leaves it to the next.
void keep(FMReport::Kind refused, FMKeptAction action) {
    FDBLockWait::Write w;
    w.action = std::move(action);
    w.done = [refused](FDBLockWait::Outcome outcome, FDBDatabase::Fault fault) {
        if (outcome == FDBLockWait::Outcome::Failed) FMReports::send(refused, causeOf(fault));
    };
    FDBDatabase::shared()->lockWait().write(std::move(w));
}

FMKeptAction of(FMKeptAction::Kind kind, const FMMessageKey& message, const QString& conversation = QString()) {
    FMKeptAction a;
    a.kind = kind;
    a.message = message;
    a.conversation = conversation;
    return a;
}

} // namespace

void FMKeptDeletion::deleteHere(const FMMessageKey& message) {
    keep(FMReport::Kind::MessageNotDeleted, of(FMKeptAction::Kind::DeleteMessage, message));
}

void FMKeptDeletion::withdrawHere(const FMMessageKey& message, const QString& notice) {
    FMKeptAction a = of(FMKeptAction::Kind::WithdrawMessage, message);
    a.text = notice;
    keep(FMReport::Kind::MessageNotDeleted, std::move(a));
}

void FMKeptDeletion::clearHistoryHere(const QString& conversationId) {
    if (conversationId.isEmpty()) return;
    keep(FMReport::Kind::HistoryNotDeleted, of(FMKeptAction::Kind::ClearHistory, {}, conversationId));
}

void FMKeptDeletion::deleteConversationHere(const QString& conversationId) {
    if (conversationId.isEmpty()) return;
    keep(FMReport::Kind::HistoryNotDeleted, of(FMKeptAction::Kind::DeleteConversation, {}, conversationId));
}
