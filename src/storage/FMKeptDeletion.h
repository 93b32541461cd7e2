#pragma once

#include "foundation/FMMessageKey.h"

#include <QString>

// What the person asked to delete or withdraw goes from this computer's
// store now or, while another process holds the file, once it is free
// (FDBLockWait); the row shows until then. A store that refuses it tells the
// person (FMReport::MessageNotDeleted, the store's fault as its subject).
namespace FMKeptDeletion {

// The message marked deleted (FDBServer::deleteMsgId, which announces it).
void deleteHere(const FMMessageKey& message);
// The message turned into its withdrawn notice line, `notice` its text.
void withdrawHere(const FMMessageKey& message, const QString& notice);

} // namespace FMKeptDeletion
