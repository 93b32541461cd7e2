#pragma once

#include "foundation/FMError.h"
#include "http/JXServerResult.h" // FMWeakTarget

#include <functional>
#include <vector>

// The client configuration asked again while signed in, as the sign-in asks
// it ("config"): the answer goes to versionManage, so the IM session's next
// connect reads the server's current address. Quiet: no overlay and no
// alert; a failed request leaves the configuration as it was. Callers asking
// while a request is out wait for that one.
class FMConfigurationRefresh : public FMWeakTarget {
public:
    void request(std::function<void()> done);

private:
    void arrived(const FMAPIResult& result);
    std::vector<std::function<void()>> m_waiting;
};
