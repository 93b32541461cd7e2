// This program runs the browser engine: its sanitizer defaults.
#include "support/WebEngineSanitizerOptions.h"
