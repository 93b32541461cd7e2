#pragma once

#include "foundation/FMWiring.h"

#include <functional>

// Time for the friend endpoints: the clock of the pin switch and the delayed
// steps (the 0.5 s after a reply, the back-off of a repeated request). The
// fallback is the wall clock and the main run loop; tests install one they
// move by hand.
class FMFriendClock {
public:
    virtual ~FMFriendClock() = default;

    // Seconds since 1970.
    virtual double now() const;
    // Runs `action` on the main thread after `ms` milliseconds.
    virtual void after(int ms, std::function<void()> action);

    static FMFriendClock& fallback();
};

using FMFriendTime = FMWired<FMFriendClock>;
