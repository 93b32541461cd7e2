// This program runs the browser engine (the article browser and the web
// windows): its sanitizer defaults, once for the whole program.
#include "support/WebEngineSanitizerOptions.h"
