/*
 * Both forms of send end in one call to the FMWired listener; the base class ignores reports.
 */
#include "foundation/FMReports.h"

void FMReports::report(const FMReport&) {}

void FMReports::send(const FMReport& report) { FMWired<FMReports>::get().report(report); }

void FMReports::send(FMReport::Kind kind, const QString& subject) {
    send(FMReport(kind, {}, subject));
}

FMReports& FMReports::fallback() {
    static FMReports quiet;
    return quiet;
}
