#pragma once

// The password login the login screen runs, over HTTP against the test
// servers: "success", "error", "failed", or empty when no answer came.

#include "api/FMLoginAPI.h"
#include "support/EndpointOutcome.h"
#include "api/TestLoginService.h"
#include "http/JXServer.h"
#include "support/Wait.h"

#include <QString>

namespace quibtest {

inline QString passwordLogin(const TestLoginService::Account& a, int timeoutMs = 20000) {
    JXServer::sharedInstance()->setTemporaryPWD(a.password);
    auto request = std::make_shared<FMLoginAPI>();
    request->areaCode = a.areaCode;
    request->telephone = a.telephone;
    request->password = a.password;
    QString outcome;
    request->completion = [&](const FMAPIResult& r) { outcome = outcomeName(r); };
    request->request()();
    waitUntil([&] { return !outcome.isEmpty(); }, timeoutMs);
    return outcome;
}

} // namespace quibtest
