#include "api/TestUploadService.h"

#include "oss/TestObjectStore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>

#include <algorithm>

namespace quibtest {

TestUploadService::TestUploadService(TestApiServer& api, TestObjectStore& store, const QString& bucketName)
    : bucket(bucketName), m_api(api), m_store(store) {
    api.setHandler("config/getUploadInfo", [this](const RecordedRequest& r) { return uploadInfo(r); });
    api.setHandler("config/saveRecords", [this](const RecordedRequest& r) {
        if (!tokenAsParameter(m_api, r)) return CannedReply::error(1030101, "access_token missing");
        QJsonObject o;
        for (const auto& p : r.params)
            if (p.first != "salt" && p.first != "secret") o.insert(p.first, p.second);
        savedRecords.append(o);
        if (recordSaved) recordSaved(o);
        return CannedReply::ok();
    });
    api.setHandler("file/v1/check/md5", [this](const RecordedRequest& r) {
        const QString url = knownFiles.value(r.param("md5Code"));
        if (url.isEmpty()) return CannedReply::ok(QJsonObject{});
        return CannedReply::ok(QJsonObject{{"resultObject", url}});
    });
    api.setHandler("upload/uploadServlet", [this](const RecordedRequest& r) {
        servletFiles.append(r.files);
        QJsonArray entries;
        for (const UploadedPart& f : r.files) {
            const QString md5 = QString::fromLatin1(QCryptographicHash::hash(f.content, QCryptographicHash::Md5).toHex());
            const QString key = directory + md5;
            m_store.putObjectDirect(bucket, key, f.content);
            entries.append(QJsonObject{{"oFileName", f.fileName}, {"oUrl", downloadBase() + key}, {"status", "1"}});
        }
        return CannedReply::ok(QJsonObject{{"images", entries}, {"audios", entries}, {"videos", entries}, {"others", entries}});
    });

    // Favourites -------------------------------------------------------------------------
    api.setHandler("user/emoji/add", [this](const RecordedRequest& r) {
        const QString user = m_api.sessionUserId(r);
        const QJsonArray items = QJsonDocument::fromJson(r.param("emoji").toUtf8()).array();
        if (user.isEmpty() || items.isEmpty()) return CannedReply::error(1040103, "no items");
        QJsonArray& list = favourites[user];
        for (const QJsonValue& v : items) {
            QJsonObject o = v.toObject();
            const QString id = QString::number(m_nextRecord++);
            o.insert("recordId", "r" + id);
            o.insert("emojiId", "e" + id);
            o.insert("createTime", double(QDateTime::currentMSecsSinceEpoch()));
            list.append(o);
        }
        return CannedReply::ok();
    });
    api.setHandler("user/collection/list", [this](const RecordedRequest& r) {
        const QString user = m_api.sessionUserId(r);
        if (user.isEmpty() || r.param("userId") != user) return CannedReply::error(1040103, "not your list");
        return CannedReply::ok(favourites.value(user));
    });
    api.setHandler("user/collection/list/detail", [this](const RecordedRequest& r) {
        return CannedReply::ok(details.value(r.param("recordId")));
    });
    api.setHandler("user/emoji/delete", [this](const RecordedRequest& r) {
        const QString user = m_api.sessionUserId(r);
        QJsonArray& list = favourites[user];
        for (int i = 0; i < list.size(); ++i) {
            const QJsonObject o = list.at(i).toObject();
            if ((r.hasParam("recordId") && o.value("recordId").toString() == r.param("recordId")) ||
                (r.hasParam("emojiId") && o.value("emojiId").toString() == r.param("emojiId"))) {
                list.removeAt(i);
                return CannedReply::ok();
            }
        }
        return CannedReply::error(1040103, "no such favourite");
    });
}

QString TestUploadService::downloadBase() const { return m_store.endpoint() + "/" + bucket + "/"; }

bool TestUploadService::tokenAsParameter(const TestApiServer& api, const RecordedRequest& r) {
    const QString token = r.param("access_token");
    return !token.isEmpty() && !api.sessionUserId(token).isEmpty();
}

CannedReply TestUploadService::uploadInfo(const RecordedRequest& r) {
    ++uploadInfoRequests;
    if (!tokenAsParameter(m_api, r)) return CannedReply::error(1030101, "access_token missing");
    if (emptyUploadInfo) return CannedReply::ok(QJsonObject{});
    const StoreCredential c = m_store.issueCredential(credentialValidMs);
    QJsonObject data{{"fileName", r.param("fileName")},
                     {"oUrl", directory},
                     {"ossConfig", QJsonObject{{"accessKeyId", c.accessKeyId},
                                               {"accessKeySecret", c.accessKeySecret},
                                               {"securityToken", c.securityToken},
                                               {"expiration", c.expiration},
                                               {"bucket", bucket},
                                               {"region", "local"}}}};
    if (!thumbDirectory.isEmpty()) data.insert("tUrl", thumbDirectory);
    return CannedReply::ok(data);
}

} // namespace quibtest
