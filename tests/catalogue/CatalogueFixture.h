#pragma once

// The login fixture (private home, test API server with the login service,
// recorded screens, the account read from the HTTP session) plus the
// registration, password and key-list service.

#include "login/LoginFixture.h"

#include "api/TestAccountService.h"
#include "storage/FMAccountProfile.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace catalogue_test {

using namespace logintest;
using quibtest::TestAccountService;

// The parameters a request carried, without the ones every request of its
// stack gets ("language", "salt", "secret"; the builder's also "access_token"
// and "clientVersion"). A field the operation sends itself is kept.
inline QMap<QString, QString> ownParams(const quibtest::RecordedRequest& r, const QStringList& keep = {},
                                        bool builder = false) {
    QStringList common{"language", "salt", "secret"};
    if (builder) common << "access_token" << "clientVersion";
    QMap<QString, QString> out;
    for (const auto& p : r.params)
        if (!common.contains(p.first) || keep.contains(p.first)) out.insert(p.first, p.second);
    return out;
}

inline std::string describe(const QMap<QString, QString>& m) {
    QStringList out;
    for (auto it = m.cbegin(); it != m.cend(); ++it) out << it.key() + "=" + it.value();
    return out.join(" ").toStdString();
}

class CatalogueTest : public LoginTest {
protected:
    std::unique_ptr<TestAccountService> accounts;

    void SetUp() override {
        LoginTest::SetUp();
        accounts = std::make_unique<TestAccountService>(server, *service);
    }

    // A session both sides know, for the signed requests; the facade's user is `userId`.
    TestLoginService::Session openSession(const QString& userId) {
        const auto s = service->issueSession(userId);
        auto facade = JXServer::sharedInstance();
        facade->setAccessToken(s.token);
        facade->httpKey = QString::fromLatin1(s.httpKey.toBase64());
        facade->signingContext().setUserId(userId);
        FMAccountProfile::current()->userId = userId;
        return s;
    }

    // Waits for the action's next request; nothing when none came.
    std::optional<quibtest::RecordedRequest> nextRequest(const QString& action, int ms = 5000) {
        waitUntil([&] { return server.lastRequest(action).has_value(); }, ms);
        return server.lastRequest(action);
    }
};

} // namespace catalogue_test
