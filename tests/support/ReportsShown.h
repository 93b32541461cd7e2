#pragma once

#include "foundation/FMWiring.h"
#include "presentation/FMUserFeedback.h"

namespace quibtest {

// The application's listener of the lower layers' reports, for a test that
// builds its own pieces instead of the application's composition: what the
// reports come to is shown through the test's own FMUserInterface.
struct ReportsShown {
    FMUserFeedback feedback;
    FMScopedWiring<FMReports> wiring{&feedback};
};

} // namespace quibtest
