// AddressSanitizer's defaults for the web tests only (scripts/sanitize.sh):
// the browser engine's own library frees some of its objects through a
// pointer to a base of a different size (its web contents adapter's teardown),
// which AddressSanitizer reports as new-delete-type-mismatch. The fault is the
// engine's, not ours, and this runtime cannot suppress that report by library,
// so the check is off in this test program alone; every other program keeps
// it, and the environment's ASAN_OPTIONS still applies on top.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
#endif
