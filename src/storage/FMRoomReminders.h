#pragma once

#include "foundation/FMWiring.h"

#include <memory>

class JXMessageObject;

// The open chat window hears of a received group control message before it
// is stored. The reminder is built in the IM layer, which implements this;
// the fallback posts nothing.
class FMRoomReminders {
public:
    virtual ~FMRoomReminders() = default;

    virtual void roomRemind(const std::shared_ptr<JXMessageObject>& msg);

    static FMRoomReminders& fallback();
};

using FMRoomRemind = FMWired<FMRoomReminders>;
