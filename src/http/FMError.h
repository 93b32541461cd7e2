#pragma once

// The error value lives in the foundation so that every layer can report it.
#include "foundation/FMError.h"
