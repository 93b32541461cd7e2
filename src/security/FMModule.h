#pragma once

// The module loader lives in foundation, whose QR helpers load one too.
#include "foundation/FMModule.h"
