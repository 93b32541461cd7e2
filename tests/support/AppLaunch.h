#pragma once

// The launch's composition pointed at the test API server, as a configured
// build would start: the application's wiring, the application delegate and
// the network up. The caller uninstalls the wiring after the delegate goes.

#include "api/TestApiServer.h"
#include "app/AppDelegate.h"
#include "app/AppWiring.h"
#include "foundation/FMReachability.h"
#include "foundation/versionManage.h"

#include <memory>

namespace quibtest {

inline std::unique_ptr<AppDelegate> launchAgainst(const TestApiServer& api) {
    versionManage::sharedInstance()->didReceive(
        QVariantMap{{"apiUrl", api.apiBaseUrl()}, {"uploadUrl", api.uploadBaseUrl()}, {"uploadType", "local"}});
    AppWiring::install();
    auto app = std::make_unique<AppDelegate>();
    FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusViaWiFi);
    return app;
}

} // namespace quibtest
