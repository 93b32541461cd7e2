#pragma once

// Favourites on the application's own composition: the launch's wiring, a
// password login over HTTP, the account session with its database, the
// favourites endpoints of the test API server and files from the test file
// server.

#include "http/HttpFixture.h"

#include "api/FMCollectAPIs.h"
#include "api/TestLoginService.h"
#include "api/TestUploadService.h"
#include "files/FMDesktop.h"
#include "files/FMFileHelpers.h"
#include "files/TestFileServer.h"
#include "foundation/versionManage.h"
#include "http/FMHTTPTransport.h"
#include "session/FMAccountSession.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBServer.h"
#include "storage/FMCollectModel.h"
#include "support/SignedInApp.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace favouritestest {

using httptest::waitUntil;
using quibtest::CannedReply;
using quibtest::TestLoginService;

// A favourite as the server sends it.
inline QJsonObject favourite(const QString& recordId, int type, double createTimeMs, const QString& msg = QString()) {
    QJsonObject o{{"recordId", recordId}, {"emojiId", "e-" + recordId}, {"type", type},
                  {"createTime", createTimeMs}, {"toUserName", "Ann"}, {"targetType", 4}};
    if (!msg.isEmpty()) o.insert("msg", msg);
    return o;
}

class FavouritesTest : public quibtest::SignedInAppTest {
protected:
    // The upload service, as these tests call it.
    std::unique_ptr<quibtest::TestUploadService>& service = uploads;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startServers(WithFileServer));
        launch("favourites");
        wireDesktop();
        ASSERT_NO_FATAL_FAILURE(
            fetchConfiguration({{"downloadUrl", files.baseUrl()}, {"downloadAvatarUrl", files.baseUrl()}}));
        ASSERT_NO_FATAL_FAILURE(signIn(addAccount(quibtest::uniqueUserId(700000000LL), "Me")));
    }

    void TearDown() override {
        // A refused request's alert goes with the test.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->done(0);
        SignedInAppTest::TearDown();
    }

    // The signed-in user's favourites on the server.
    QJsonArray& serverList() { return service->favourites[me]; }

    // Runs an endpoint to its one outcome; true on success.
    bool run(const std::shared_ptr<FMAPIRequest>& request) {
        bool done = false, ok = false;
        request->completion = [&](const FMAPIResult& r) {
            done = true;
            ok = r.isSuccess();
        };
        request->request()();
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return ok;
    }
    bool syncCategory(quint64 category) {
        auto list = std::make_shared<FMCollectListAPI>();
        list->type = category;
        list->pageSize = 10000;
        return run(list);
    }

    static QStringList storedIds() {
        QStringList out;
        for (const auto& c : FDBServer::readAllCollectsList()) out << c->collectId;
        return out;
    }
    int requestCount(const QString& action) const { return int(api.requestsFor(action).size()); }
};

} // namespace favouritestest
