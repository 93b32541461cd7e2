/*
 * A default record that discards its input, one instance for all callers.
 */
#include "api/FMLoginRecord.h"

void FMLoginRecord::fillLoginModel(const QVariantMap&, const QString&) {}

FMLoginRecord& FMLoginRecord::fallback() {
    static FMLoginRecord none;
    return none;
}
