/*
 * Passes time reads and delayed calls on to the real clock and main loop, through one shared
 * fallback instance.
 */
#include "api/FMFriendClock.h"

#include "foundation/FMDispatch.h"
#include "foundation/TimeUtil.h"

double FMFriendClock::now() const { return TimeUtil::now(); }

void FMFriendClock::after(int ms, std::function<void()> action) { FMDispatch::mainAfter(ms, std::move(action)); }

FMFriendClock& FMFriendClock::fallback() {
    static FMFriendClock system;
    return system;
}
