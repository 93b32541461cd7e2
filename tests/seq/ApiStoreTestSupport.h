/*
 * Signs one account in on both ends: the client singleton and the local server get the same token,
 * user id and key, so endpoints run through the real request path. A test stores rows, builds an
 * endpoint and hands it to run(), which waits for the completion; it then looks at the request the
 * server kept, the message store and what SentLog recorded. The client is shared by the process,
 * so it is dropped before and after each test.
 */
#pragma once

// Endpoint tests against the test API server on 127.0.0.1 with a fresh
// account database; control messages the endpoints send are recorded.

#include "storage/StorageTestSupport.h"

#include "api/FMAPIRequest.h"
#include "api/TestApiServer.h"
#include "foundation/versionManage.h"
#include "http/FMRequestSigning.h"
#include "http/JXServer.h"
#include "http/JXSessionSecrets.h"
#include "storage/FMMessageSender.h"
#include "storage/JXMessageObject.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace seq_test {

using quibtest::waitUntil;

struct SentLog : FMMessageSender {
    struct Sent {
        std::shared_ptr<JXMessageObject> msg;
        QString roomName;
    };
    QList<Sent> sent;
    void sendMessage(const std::shared_ptr<JXMessageObject>& msg, const QString& roomName) override {
        sent.append({msg, roomName});
    }
};

class ApiStoreTest : public storage_test::StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        ASSERT_TRUE(api.start());
        api.setApiKey(FMRequestSigning::clientApiKey());
        versionManage::sharedInstance()->setApiUrl(api.apiBaseUrl());
        JXSessionSecrets::setUseKeychain(false);
        // Drops what an earlier test left, so the next line gets a fresh client; settings made on
        // it before this would be lost.
        JXServer::sharedInstance()->destroyInstance();
        auto http = JXServer::sharedInstance();
        http->setAccessToken(QStringLiteral("api-store-token"));
        http->signingContext().setUserId(userId);
        // The client takes the key in Base64, the server below as raw bytes; both must be the same
        // 16 bytes.
        http->httpKey = QString::fromLatin1(QByteArray("fedcba9876543210").toBase64());
        api.addSession(QStringLiteral("api-store-token"), userId, QByteArray("fedcba9876543210"));
    }
    void TearDown() override {
        JXServer::sharedInstance()->destroyInstance();
        StorageTest::TearDown();
    }

    // Runs an endpoint once and waits for its outcome.
    template <class API>
    FMError run(const std::shared_ptr<API>& endpoint) {
        bool done = false;
        FMError error;
        auto previous = endpoint->completion;
        // Refers to locals of this call, so the former completion has to be put back before run()
        // returns.
        endpoint->completion = [&, previous](const FMAPIResult& r) {
            if (previous) previous(r);
            error = r.error;
            done = true;
        };
        endpoint->apiRequest();
        EXPECT_TRUE(waitUntil([&] { return done; }));
        endpoint->completion = previous;
        return error;
    }

    // A stored one-to-one message of `peer` to this account.
    std::shared_ptr<JXMessageObject> storeMessage(const QString& peer, const QString& id, double time = 1700000000.0) {
        auto m = std::make_shared<JXMessageObject>();
        m->messageId = id;
        m->setFromUserId(peer);
        m->setToUserId(userId);
        m->type = 1;
        m->content = QStringLiteral("text of ") + id;
        m->timeSend = time;
        EXPECT_TRUE(m->insert());
        return m;
    }

    quibtest::TestApiServer api;
    SentLog sender;
    // Declared after sender, so it is destroyed first and the wiring ends while the log still
    // exists.
    FMScopedWiring<FMMessageSender> senderWiring{&sender};
};

} // namespace seq_test
