// Every benchmark builds the per-account services it measures without an
// account session: the whole run stands in one (see FMAccountScope).
#include "foundation/FMAccountScope.h"

namespace {
const FMAccountScope::TestSession g_benchSession;
} // namespace
