#pragma once

// The client configuration over HTTP, as the login screen fetches it first
// (the IM server's address among it): false when no answer came.

#include "api/FMAppConfigAPI.h"
#include "foundation/versionManage.h"
#include "support/Wait.h"

#include <memory>

namespace quibtest {

inline bool fetchAppConfig(int timeoutMs = 5000) {
    auto request = std::make_shared<FMAppConfigAPI>();
    bool done = false;
    request->doSuccess = [&](const QVariant& data) {
        versionManage::sharedInstance()->didReceive(data.toMap());
        done = true;
    };
    request->request()();
    return waitUntil([&] { return done; }, timeoutMs);
}

} // namespace quibtest
