#pragma once

#include "api/TestApiServer.h"
#include "api/TestLoginService.h"

namespace quibtest {

// "user/bindInfoByPhone" (signed or not): whether a phone number has an account,
// asked before an SMS code is sent. Answers {"telephone", "areaCode",
// "isBind": 0 or 1}; refuses a request without both numbers.
class TestPhoneBindingService {
public:
    static constexpr int kBadRequest = 1040103;

    TestPhoneBindingService(TestApiServer& server, TestLoginService& accounts);

private:
    CannedReply check(const RecordedRequest& r);

    TestApiServer& m_server;
    TestLoginService& m_accounts;
};

} // namespace quibtest
