#pragma once

// Counts the reports of one kind while it lives, handing each on to the
// listener installed before it (the application's, which shows them).
#include "foundation/FMReports.h"

namespace quibtest {

class CountedReports : public FMReports {
public:
    explicit CountedReports(FMReport::Kind kind) : m_kind(kind) {}
    void report(const FMReport& r) override {
        count += r.kind == m_kind;
        if (m_next) m_next->report(r);
    }
    int count = 0;

private:
    FMReport::Kind m_kind;
    FMReports* m_next = FMWired<FMReports>::current();
    FMScopedWiring<FMReports> m_wired{this};
};

} // namespace quibtest
