#include "storage/FMKeptMessage.h"

#include "foundation/FMAccountScope.h"
#include "foundation/FMLog.h"
#include "foundation/FMReports.h"
#include "storage/FMStoreChanges.h"
#include "storage/JXMessageObject.h"

#include <QHash>

#include <mutex>

namespace {

// The states messages show in while their writes wait (keepSendState), for
// the account they were kept under.
struct Shown {
    std::mutex lock;
    quint64 scope = 0;
    QHash<FMMessageKey, int> states;
    QHash<FMMessageKey, int>& ofThisAccount() {
        const quint64 now = FMAccountScope::current();
        if (scope != now) {
            scope = now;
            states.clear();
        }
        return states;
    }
};
Shown& shown() {
    static Shown s;
    return s;
}

// The report's subject: what the store met, or empty for the statement's own
// failure (or no store).
QString causeOf(FDBDatabase::Fault fault) {
    switch (fault) {
    case FDBDatabase::Fault::Full: return QStringLiteral("full");
    case FDBDatabase::Fault::ReadOnly: return QStringLiteral("readOnly");
    case FDBDatabase::Fault::WriteFailed: return QStringLiteral("writeFailed");
    case FDBDatabase::Fault::Busy: return QStringLiteral("busy");
    case FDBDatabase::Fault::None: break;
    }
    return QString();
}

void tell(FDBDatabase::Fault fault) { FMReports::send(FMReport::Kind::MessageNotStored, causeOf(fault)); }

} // namespace

FMKeptMessage::Refusals::~Refusals() {
    if (m_any) tell(m_fault);
}

bool FMKeptMessage::keep(JXMessageObject& msg, Announce announce, Refusals* several) {
    // A type the store keeps no row of (a call's signal) is kept as it is;
    // only a store that failed refuses. The New posted inside the
    // transaction waits for its commit.
    return keepChange(
        [&] {
            const auto inserted = msg.store();
            if (inserted == JXMessageObject::Inserted::Failed ||
                FDBDatabase::shared()->transactionFault() != FDBDatabase::Fault::None)
                return false;
            if (announce == Announce::Yes && inserted != JXMessageObject::Inserted::Repeat) msg.notifyNewMsg();
            return true;
        },
        several);
}

bool FMKeptMessage::keepChange(const std::function<bool()>& write, Refusals* several) {
    const auto db = FDBDatabase::shared();
    FDBDatabase::FaultWatch faults;
    // A change of a message comes after the changes of it that wait for a
    // file another process holds: those are written first, and while they
    // still wait the lock refuses this one too.
    const bool behind = !FDBDatabase::inTransactionHere() && !db->lockWait().writeWaiting();
    const bool kept = !behind && db->FDB_inTransaction(
                                     [&] { return write() && db->transactionFault() == FDBDatabase::Fault::None; });
    if (kept) return true;
    qCWarning(lcStorage) << "a message was not sent: the account's store did not keep it";
    const FDBDatabase::Fault fault = behind ? FDBDatabase::Fault::Busy : faults.fault();
    if (!several) {
        tell(fault);
    } else if (!several->m_any) {
        several->m_any = true;
        several->m_fault = fault;
    }
    return false;
}

void FMKeptMessage::keepChangeWhenFree(std::function<bool()> write, std::function<void(bool)> then) {
    if (!write) return;
    FDBLockWait::Write w{std::move(write), [then = std::move(then)](FDBLockWait::Outcome outcome, FDBDatabase::Fault fault) {
                             const bool kept = outcome == FDBLockWait::Outcome::Kept;
                             if (!kept) {
                                 qCWarning(lcStorage) << "a message was not sent: the account's store did not keep it";
                                 tell(fault);
                             }
                             if (then) then(kept);
                         }};
    // A send the person chose waits: she is told at once.
    w.person = true;
    FDBDatabase::shared()->lockWait().write(std::move(w));
}

void FMKeptMessage::keepSendState(const QList<FMMessageKey>& messages, int state, int announces,
                                  std::function<bool()> write, Refused refused, FDBLockWait::Done done) {
    if (!write) return;
    const auto show = [messages, state] {
        Shown& s = shown();
        std::lock_guard<std::mutex> guard(s.lock);
        for (const FMMessageKey& message : messages)
            if (!message.isEmpty()) s.ofThisAccount().insert(message, state);
    };
    // A write of its own that is kept at once holds the store until its
    // commit, which lets go of what showed (sendStateStored): its states are
    // shown apart from the store only once it waits or is refused. One in a
    // level of the caller's shows them at once, until that level commits.
    const bool ownWrite = !FDBDatabase::inTransactionHere();
    if (!ownWrite) show();
    auto kept = std::make_shared<std::optional<bool>>();
    auto returned = std::make_shared<bool>(false); // the write waits for the file
    FDBDatabase::shared()->lockWait().write(
        std::move(write), [kept, returned, messages, announces, refused, ownWrite, show, done = std::move(done)](
                              FDBLockWait::Outcome o, FDBDatabase::Fault f) {
            const bool waited = *returned;
            *kept = o == FDBLockWait::Outcome::Kept;
            if (ownWrite && !waited && o != FDBLockWait::Outcome::Kept &&
                !(o == FDBLockWait::Outcome::Failed && refused == Refused::Forgets))
                show();
            if (o == FDBLockWait::Outcome::Failed && refused == Refused::Forgets) {
                for (const FMMessageKey& message : messages) sendStateStored(message);
                if (done) done(o, f);
                // Shown apart from the store while it waited: as stored again.
                if (waited)
                    for (const FMMessageKey& message : messages)
                        if (!message.isEmpty()) FMStoreChanges::messageChanged(message, announces);
                return;
            }
            if (done) done(o, f);
        });
    *returned = true;
    if (ownWrite && !kept->has_value()) show(); // it waits for the file
    // Waiting for the file, or refused: shown as it would be stored (or,
    // forgotten, as it is).
    if (!kept->value_or(false))
        for (const FMMessageKey& message : messages)
            if (!message.isEmpty()) FMStoreChanges::messageChanged(message, announces);
}

std::optional<int> FMKeptMessage::shownSendState(const FMMessageKey& message) {
    Shown& s = shown();
    std::lock_guard<std::mutex> guard(s.lock);
    const auto& states = s.ofThisAccount();
    const auto it = states.constFind(message);
    if (it == states.constEnd()) return std::nullopt;
    return *it;
}

void FMKeptMessage::sendStateStored(const FMMessageKey& message) {
    Shown& s = shown();
    std::lock_guard<std::mutex> guard(s.lock);
    s.ofThisAccount().remove(message);
}
