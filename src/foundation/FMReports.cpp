#include "foundation/FMReports.h"

void FMReports::report(const FMReport&) {}

void FMReports::send(const FMReport& report) { FMWired<FMReports>::get().report(report); }

void FMReports::send(FMReport::Kind kind, const QString& subject) {
    FMReport r{kind, {}, subject};
    send(r);
}

FMReports& FMReports::fallback() {
    static FMReports quiet;
    return quiet;
}
