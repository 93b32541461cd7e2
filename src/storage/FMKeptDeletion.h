#pragma once

#include "foundation/FMMessageKey.h"

#include <QString>

// What the person asked to delete or withdraw goes from this computer's
// store now or, while another process holds the file, once it is free
// (FDBLockWait), also when this session ends first: it waits on disk and
// the next opening of the account's store applies it; the rows show until
// then. A store that refuses it tells the
// person (FMReport::MessageNotDeleted, HistoryNotDeleted; the store's fault
// as the subject).
namespace FMKeptDeletion {

// The message marked deleted (FDBServer::deleteMsgId, which announces it).
void deleteHere(const FMMessageKey& message);
// The message turned into its withdrawn notice line, `notice` its text.
void withdrawHere(const FMMessageKey& message, const QString& notice);
// Every message of the conversation marked deleted (FDBServer::deleteAllMsg).
void clearHistoryHere(const QString& conversationId);
// The conversation taken off the list with its messages
// (FDBServer::deleteUserAndMsgs).
void deleteConversationHere(const QString& conversationId);

} // namespace FMKeptDeletion
