#pragma once

// How an endpoint's run ended, as the tests name it.

#include "foundation/FMError.h"

#include <QString>

namespace quibtest {

// "success"; "error" for an error reply (or a reply that is no envelope);
// "failed" for no reply; empty for a run that was not sent.
inline QString outcomeName(const FMAPIResult& r) {
    if (r.isSuccess()) return QStringLiteral("success");
    if (r.error.kind == FMError::Kind::Refused) return {};
    return r.error.isTransportLevel() ? QStringLiteral("failed") : QStringLiteral("error");
}

} // namespace quibtest
