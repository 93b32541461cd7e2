#pragma once

// Upload tests: the transfer set-up of the file tests (fresh account, empty
// cache, registry on a hand-moved clock) plus the API server with the upload
// bookkeeping, the object store on 127.0.0.1 and the object-storage uploader
// installed.

#include "support/ReportsShown.h"
#include "files/FilesTestSupport.h"
#include "http/HttpFixture.h"

#include "api/TestUploadService.h"
#include "files/FMObjectStoreUploader.h"
#include "files/FMTransferUploader.h"
#include "foundation/FMUserDefault.h"
#include "foundation/versionManage.h"
#include "http/FMHTTPTransport.h"
#include "http/FMRequestSigning.h"
#include "http/JXServer.h"
#include "http/JXSessionSecrets.h"
#include "oss/TestObjectStore.h"

#include <QTcpSocket>

#include <iostream>

namespace uploads_test {

using namespace files_test;

// The store's requests of one kind.
inline QList<quibtest::StoreRequest> partsOf(const QList<quibtest::StoreRequest>& all, bool okOnly = true) {
    QList<quibtest::StoreRequest> out;
    for (const auto& r : all)
        if (r.isPart() && (!okOnly || r.status == 200)) out << r;
    return out;
}
// Part numbers in ascending order (parts travel side by side).
inline QList<int> partNumbers(const QList<quibtest::StoreRequest>& parts) {
    QList<int> out;
    for (const auto& r : parts) out << r.query.value("partNumber").toInt();
    std::sort(out.begin(), out.end());
    return out;
}

// The store's connections still open (it serves them on this thread): a
// client gone is seen by the store once they close.
inline int openConnections(const quibtest::TestObjectStore& s) {
    int n = 0;
    for (auto* socket : s.findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly))
        n += socket->state() == QAbstractSocket::ConnectedState;
    return n;
}

class UploadsTest : public FilesTest {
protected:
    static constexpr char kToken[] = "tok-upload-7c1";

    void SetUp() override {
        ASSERT_TRUE(store.start());
        ASSERT_TRUE(api.start());
        api.setApiKey(FMRequestSigning::clientApiKey());
        service = std::make_unique<quibtest::TestUploadService>(api, store);
        JXSessionSecrets::setUseKeychain(false);
        FMRequestSigning::setLocalTimeSource({});
        JXServer::sharedInstance()->destroyInstance();
        configure("oss");
        FilesTest::SetUp(); // the registry reads the object-store endpoint when it is made
        const QString me = userId;
        const QByteArray key("0123456789abcdef");
        auto s = JXServer::sharedInstance();
        s->setAccessToken(kToken);
        s->signingContext().setUserId(me);
        s->httpKey = QString::fromLatin1(key.toBase64());
        FMUserDefault::setObject(me, "myUserId");
        api.addSession(kToken, me, key);
    }
    void TearDown() override {
        // A finished upload's record is saved by a request nobody waits for.
        waitFor([] { return FMHTTPTransport::requestsInFlight() == 0; }, 5000);
        FilesTest::TearDown();
        JXServer::sharedInstance()->destroyInstance();
    }

    void configure(const QString& uploadType) {
        versionManage::sharedInstance()->didReceive(QVariantMap{{"apiUrl", api.apiBaseUrl()},
                                                                {"uploadUrl", api.uploadBaseUrl()},
                                                                {"uploadType", uploadType},
                                                                {"ossUploadUrl", store.endpoint()},
                                                                {"ossDownloadUrl", service->downloadBase()}});
    }

    // A file outside the cache.
    QString outside(const QString& name, const QByteArray& bytes) {
        const QString dir = QDir(tempHome().root).filePath(QStringLiteral("sources-") + userId);
        QDir().mkpath(dir);
        const QString path = QDir(dir).filePath(name);
        writeFile(path, bytes);
        return path;
    }

    // Runs the task's upload until it settles in `status` (or the time is up).
    bool runUntil(const FMOSSFileTaskPtr& task, quint64 status, int ms = 20000) {
        const bool ok = waitFor([&] { return task->fileInfo()->taskStatus == status && !task->isBusy(); }, ms);
        if (!ok) describe(task);
        return ok;
    }
    // What the servers saw, for a failure's message.
    void describe(const FMOSSFileTaskPtr& task) {
        std::cerr << "task status " << task->fileInfo()->taskStatus << " busy " << task->isBusy() << "\n";
        for (const auto& r : api.requests())
            std::cerr << "api " << r.method.toStdString() << " " << r.action.toStdString() << " verdict "
                      << quibtest::verdictName(r.verdict) << "\n";
        for (const auto& r : store.requests())
            std::cerr << "store " << r.method.toStdString() << " " << r.key.toStdString() << " " << r.status << " "
                      << r.errorCode.toStdString() << "\n";
    }

    quibtest::TestObjectStore store;
    quibtest::TestApiServer api;
    std::unique_ptr<quibtest::TestUploadService> service;
    httptest::UiLog ui;
    FMScopedWiring<FMUserInterface> uiWiring{&ui};
    quibtest::ReportsShown uiWiringReports;
    FMScopedWiring<FMTransferUploader> uploaderWiring{&FMObjectStoreUploader::shared()};
};

} // namespace uploads_test
