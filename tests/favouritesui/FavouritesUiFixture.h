#pragma once

// The favourites' rows, transfers, actions and window on the application's
// own composition: the launch's wiring, a password login over HTTP, the
// account session, the favourites on the test API server's upload service
// and their files on the test file server.

#include "http/HttpFixture.h"

#include "api/TestLoginService.h"
#include "api/TestUploadService.h"
#include "files/FMDesktop.h"
#include "files/FMFileHelpers.h"
#include "files/FMFileServer.h"
#include "files/TestFileServer.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMNotification.h"
#include "http/FMHTTPTransport.h"
#include "session/FMAccountSession.h"
#include "storage/FDBServer.h"
#include "storage/FMCollectModel.h"
#include "storage/FMUserModel.h"
#include "support/SignedInApp.h"
#include "ui/kit/FMKit.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QUrl>

#include <gtest/gtest.h>

namespace favouritesuitest {

using httptest::waitUntil;
using quibtest::CannedReply;
using quibtest::TestLoginService;

class FavouritesUiTest : public quibtest::SignedInAppTest {
protected:
    QStringList announced; // collectInfoChangeNotify values
    QObject announceContext;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startServers(WithFileServer));
        launch("favouritesui");
        wireDesktop();
        ASSERT_NO_FATAL_FAILURE(fetchConfiguration(objectStoreUploads()));
        ASSERT_NO_FATAL_FAILURE(signIn(addAccount(quibtest::uniqueUserId(610000000LL), "Me")));
        hostMainWindow();
        FMNotification::sharedInstance()->collectInfoChangeNotify().subscribe(&announceContext, [this](const QVariant& v) {
            announced << v.toString();
        });
    }

    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != host.get() && w->inherits("FMWindow")) w->deleteLater();
        QCoreApplication::processEvents();
        SignedInAppTest::TearDown();
    }

    // A favourite as the server sends it.
    static QJsonObject favourite(const QString& recordId, int type, const QString& msg, const QString& fileName = {},
                                 double createTime = 1700000000) {
        return QJsonObject{{"recordId", recordId}, {"type", type},          {"msg", msg},
                           {"fileName", fileName}, {"createTime", createTime}, {"toUserName", "Ann"}};
    }
    // A file served by the test file server; answers its address.
    QString serve(const QString& path, const QByteArray& bytes) {
        files.setFile(path, bytes);
        return files.fileUrl(path);
    }
    // Stores favourites the way a list reply does (and keeps them on the server).
    void storeList(const QJsonArray& list) {
        uploads->favourites[me] = list;
        FDBServer::writeCollectsList(list.toVariantList());
    }
    static FMCollectModelPtr stored(const QString& collectId) { return FDBServer::readCollect(collectId); }
    static QString md5(const QByteArray& bytes) {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    }
    int gets(const QString& path) const {
        int n = 0;
        for (const auto& r : files.requestsFor(path))
            if (r.method == "GET") ++n;
        return n;
    }
    // A friend or group row of the account's contacts.
    std::shared_ptr<FMUserModel> contact(const QString& id, bool group, const QString& lifetime = {}) {
        auto u = std::make_shared<FMUserModel>();
        u->userId = id;
        u->setUserNickname(id);
        u->setUserType(group ? FMUserTypeGroup : FMUserTypeNormal);
        if (group) u->roomId = "r-" + id;
        u->status = group ? 0 : 2; // friends are status 2
        u->chatRecordTimeOut = lifetime;
        EXPECT_TRUE(u->FDB_write());
        return u;
    }
};

} // namespace favouritesuitest
