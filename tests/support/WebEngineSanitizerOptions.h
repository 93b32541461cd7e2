#pragma once

// The sanitizers' defaults for a test program that runs the browser engine
// (scripts/sanitize.sh); included by one source of each such program only.
// The engine's own library is not ours and reports two things of its own:
// - it frees some of its objects through a pointer to a base of a different
//   size (its web contents adapter's teardown), which AddressSanitizer
//   reports as new-delete-type-mismatch. This runtime cannot suppress that
//   report by library, so the check is off in these programs alone;
// - it leaves objects of its own allocation at exit, and with it running the
//   font configuration the application loaded is never handed back.
// Every other program keeps both checks; the environment's options and the
// shared suppressions still apply on top.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6WebEngineCore.so\n"
           "leak:libfontconfig.so\n";
}
#endif
