#pragma once

#include <functional>

#include "api/TestApiServer.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

namespace quibtest {

class TestObjectStore;

// The upload server's bookkeeping and the favourites, plugged into a
// TestApiServer beside a TestObjectStore:
//   "config/getUploadInfo"   (upload base) a fresh credential of the store, the
//                            bucket and the object directory ("oUrl"; "tUrl"
//                            too when a thumbnail directory is set)
//   "config/saveRecords"     (upload base) remembers the finished upload
//   "file/v1/check/md5"      (upload base) "resultObject" = the URL of a known MD5
//   "upload/uploadServlet"   the plain multipart upload
//   "user/emoji/add", "user/collection/list", "user/collection/list/detail",
//   "user/emoji/delete"      the signed-in user's favourites: the list answers
//                            the asked category ("type": 0 all, 1 images 1 and
//                            8, 5 texts 5 and 6, else that type); the detail
//                            and delete find only the requester's own records
// "config/getUploadInfo" and "config/saveRecords" read the session token from
// the request's parameter "access_token" (the URL query of a GET, the body of
// a POST); a token in the header alone is refused.
class TestUploadService {
public:
    TestUploadService(TestApiServer& api, TestObjectStore& store, const QString& bucket = QStringLiteral("quib-files"));

    QString bucket;
    QString directory = QStringLiteral("chat/");  // "oUrl"
    QString thumbDirectory;                       // "tUrl" when non-empty
    qint64 credentialValidMs = 3600 * 1000;
    bool emptyUploadInfo = false;                 // answer an empty data object
    // The download base of stored objects (the configuration's "ossDownloadUrl").
    QString downloadBase() const;

    QList<QJsonObject> savedRecords;              // "config/saveRecords" bodies, in order
    std::function<void(const QJsonObject&)> recordSaved; // told of each, once kept
    QHash<QString, QString> knownFiles;           // MD5 -> URL, for "file/v1/check/md5"
    int uploadInfoRequests = 0;
    QList<UploadedPart> servletFiles;             // what "upload/uploadServlet" received

    // Favourites per user id: the records (with "emojiList" sub-items).
    QHash<QString, QJsonArray> favourites;
    // Sub-items served by the detail action, per record id (else the
    // record's own "emojiList").
    QHash<QString, QJsonArray> details;

    static bool inCategory(quint64 type, quint64 category);

    // Favourites and finished uploads, kept across a restart.
    QJsonObject state() const;
    void restoreState(const QJsonObject& state);

    // A few favourites of every kind for `userId` (texts, pictures, a video,
    // a file, a voice, links, a merged record), newest first; `serve` puts
    // bytes on the file server under a path and answers their address.
    void seedDemoFavourites(const QString& userId,
                            const std::function<QString(const QString& path, const QByteArray& bytes)>& serve);

private:
    CannedReply uploadInfo(const RecordedRequest& r);
    static bool tokenAsParameter(const TestApiServer& api, const RecordedRequest& r);

    TestApiServer& m_api;
    TestObjectStore& m_store;
    int m_nextRecord = 1;
};

} // namespace quibtest
