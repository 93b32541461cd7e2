#include "storage/FMKeptMessage.h"

#include "foundation/FMLog.h"
#include "foundation/FMReports.h"
#include "storage/JXMessageObject.h"

namespace {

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
    const bool kept =
        db->FDB_inTransaction([&] { return write() && db->transactionFault() == FDBDatabase::Fault::None; });
    if (kept) return true;
    qCWarning(lcStorage) << "a message was not sent: the account's store did not keep it";
    if (!several) {
        tell(faults.fault());
    } else if (!several->m_any) {
        several->m_any = true;
        several->m_fault = faults.fault();
    }
    return false;
}
