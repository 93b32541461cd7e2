#pragma once

#include "storage/FDBDatabase.h"

class JXMessageObject;

// A message shown and sent as soon as it is stored (the person's own send):
// its row and its announcement are kept together or not at all.
namespace FMKeptMessage {

// JXMessageObject::insertAnnouncing in a transaction of its own: the New it
// posts goes only once the row is committed. false when the store did not
// keep it (nothing is announced then); `fault` says what the store met
// (None: the statement's own failure, or no store).
bool insertAnnouncing(JXMessageObject& msg, FDBDatabase::Fault* fault = nullptr);

} // namespace FMKeptMessage
