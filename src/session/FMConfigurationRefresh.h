#pragma once

#include "http/JXServerResult.h"

#include <functional>
#include <vector>

// The client configuration asked again while signed in, as the sign-in asks
// it ("config"): the answer goes to versionManage, so the IM session's next
// connect reads the server's current address. Quiet: no overlay and no
// alert; a failed request leaves the configuration as it was. Callers asking
// while a request is out wait for that one.
class FMConfigurationRefresh : public JXServerResult {
public:
    void request(std::function<void()> done);

    void didServerResultSucces(const Request& request, const std::optional<QVariantMap>& dict,
                               const std::optional<QVariantList>& array) override;
    std::optional<int> didServerResultFailed(const Request& request, const std::optional<QVariantMap>& dict) override;
    std::optional<int> didServerConnectError(const Request& request, const FMError& error) override;

private:
    void finish();
    std::vector<std::function<void()>> m_waiting;
};
