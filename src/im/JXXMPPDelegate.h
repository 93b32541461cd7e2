#pragma once

#include "foundation/FMWiring.h"

#include <memory>

class JXMessageObject;

// What the IM session hands on to parts that are not in the core yet: an
// acknowledged friend request (after the session has stored its request row
// and applied it to the relation). Its owner installs an implementation; the
// fallback does nothing, so the session works without it.
class JXXMPPDelegate {
public:
    using Msg = std::shared_ptr<JXMessageObject>;

    virtual ~JXXMPPDelegate() = default;

    virtual void saveFriendRequest(const Msg& msg);

    static JXXMPPDelegate& fallback();
};

using JXXMPPFollowUps = FMWired<JXXMPPDelegate>;
