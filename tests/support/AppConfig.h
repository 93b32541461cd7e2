#pragma once

// The client configuration over HTTP, as the login screen fetches it first
// (the IM server's address among it): false when no answer came.

#include "api/FMAppConfigAPI.h"
#include "foundation/versionManage.h"
#include "support/Wait.h"

#include <memory>

namespace quibtest {

// `over` is laid over the answer before the client takes it in (where
// uploads and downloads go, switches a test pins).
inline bool fetchAppConfig(const QVariantMap& over, int timeoutMs = 5000) {
    auto request = std::make_shared<FMAppConfigAPI>();
    bool done = false;
    request->completion = [&](const FMAPIResult& r) {
        if (!r.isSuccess()) return;
        QVariantMap config = r.data.toMap();
        config.insert(over);
        versionManage::sharedInstance()->didReceive(config);
        done = true;
    };
    request->request()();
    return waitUntil([&] { return done; }, timeoutMs);
}

inline bool fetchAppConfig(int timeoutMs = 5000) { return fetchAppConfig(QVariantMap(), timeoutMs); }

} // namespace quibtest
