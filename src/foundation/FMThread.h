#pragma once

// The core's objects (the account session, the IM session, both HTTP stacks,
// the database's connection) live on the main thread: their timers, sockets
// and replies belong to its event loop. Debug builds stop at an entry point
// reached from another thread; release builds check nothing.
namespace FMThread {

// True on the application's main thread, and whenever no application object
// exists (tools that never start an event loop).
bool isMainThread();
// Logs the offending function and aborts when called off the main thread.
void assertMainThread(const char* function);

} // namespace FMThread

#ifdef NDEBUG
#define FM_ASSERT_MAIN_THREAD() \
    do {                        \
    } while (false)
#else
#define FM_ASSERT_MAIN_THREAD() FMThread::assertMainThread(static_cast<const char*>(__func__))
#endif
