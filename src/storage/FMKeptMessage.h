#pragma once

#include "foundation/FMMessageKey.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBLockWait.h"

#include <functional>
#include <optional>

class JXMessageObject;

// A message the person sends leaves, and shows, only once it is stored: its
// row and its announcement are kept together or not at all, and a message
// the store refuses is not sent and the person is told why.
namespace FMKeptMessage {

enum class Announce { Yes, No };

// What one action storing several messages (a forward or cards to several
// conversations) met: the person hears of a refusal once, when it ends.
class Refusals {
public:
    Refusals() = default;
    ~Refusals();
    Refusals(const Refusals&) = delete;
    Refusals& operator=(const Refusals&) = delete;
    bool any() const { return m_any; }

private:
    friend bool keepChange(const std::function<bool()>&, Refusals*);
    bool m_any = false;
    FDBDatabase::Fault m_fault = FDBDatabase::Fault::None; // the first refusal's
};

// Stores the message in a transaction of its own (JXMessageObject::store);
// with Announce::Yes its New goes once the row is committed (a repeat is not
// announced; a type kept without a row is). false when the store failed or
// its commit did: nothing is announced and
// the person is told what the store met (MessageNotStored), at once, or
// once at the end of `several`.
bool keep(JXMessageObject& msg, Announce announce = Announce::Yes, Refusals* several = nullptr);

// A later write that decides whether a kept message leaves (a resend's
// state, an uploaded file's address), kept the same way: `write` runs in a
// transaction of its own and answers whether its statements ran. false when
// the store did not keep it: the message does not leave, and the person is
// told as by keep.
bool keepChange(const std::function<bool()>& write, Refusals* several = nullptr);

// The same for a write that may wait: kept whole while another process
// holds the file and written once it is free (FDBLockWait), in order with
// what waits. `then(true)` once it is written, `then(false)` once the store
// refused it (the person is told as by keep).
void keepChangeWhenFree(std::function<bool()> write, std::function<void(bool kept)> then);

// Sent messages' later state, which decides what the person may do with
// them (-2 failed, pressed to send again; 1 taken by the server): `write`
// stores it, with what goes with it, as one transaction now or, while
// another process holds the file, once it is free (FDBLockWait), in order
// with what waits there; `done` hears its end. Until their state is
// stored the messages show in `state` wherever they are shown
// (FMMessageManager::getMsgBeforeShow): the person sees at once what
// became of the send. `announces` is the change told of each when it shows
// apart from the store. When the store refuses the write, they go on
// showing so for this session (Refused::Shows: what happened stays true),
// or as stored (Refused::Forgets: the caller undoes it, as a receipt not
// kept leaves its message to be sent again).
enum class Refused { Shows, Forgets };
void keepSendState(const QList<FMMessageKey>& messages, int state, int announces, std::function<bool()> write,
                   Refused refused = Refused::Shows, FDBLockWait::Done done = {});
// The state keepSendState shows the message in while it is not stored.
std::optional<int> shownSendState(const FMMessageKey& message);
// A send state of the message was stored (JXMessageObject::updateIsSend):
// what showed in its place goes.
void sendStateStored(const FMMessageKey& message);

} // namespace FMKeptMessage
