/*
 * Answers whether an area code and telephone number already belong to an account, looking it up in
 * the login service and keeping no data of its own.
 */
#include "api/TestPhoneBindingService.h"

#include <QJsonObject>

namespace quibtest {

TestPhoneBindingService::TestPhoneBindingService(TestApiServer& server, TestLoginService& accounts)
    : m_server(server), m_accounts(accounts) {
    // Asked before anyone is signed in: the client sends it without a secret.
    m_server.setAllowUnsigned("user/bindInfoByPhone", true);
    m_server.setHandler("user/bindInfoByPhone", [this](const RecordedRequest& r) { return check(r); });
}

CannedReply TestPhoneBindingService::check(const RecordedRequest& r) {
    // A missing signature is fine here, but one that is sent has to be right; this is decided
    // before the numbers are read.
    if (r.verdict != SignatureVerdict::Valid && r.verdict != SignatureVerdict::Unsigned)
        return CannedReply::error(kBadRequest, "签名错误");
    const QString areaCode = r.param("areaCode"), telephone = r.param("telephone");
    if (areaCode.isEmpty() || telephone.isEmpty()) return CannedReply::error(kBadRequest, "参数错误");
    const bool bound = m_accounts.accountByPhone(areaCode, telephone) != nullptr;
    return CannedReply::ok(QJsonObject{{"telephone", telephone}, {"areaCode", areaCode}, {"isBind", bound ? 1 : 0}});
}

} // namespace quibtest
