/*
 * Serves the upload and favourites requests, keeping its records in memory and file contents in a
 * TestObjectStore. A client first gets a credential and directory from uploadInfo(), and reports
 * the finished upload as a record; the servlet action instead takes the files in the request and
 * stores them itself. Favourites are one JSON array per user, and their handlers find the user
 * through the request's session. state() and restoreState() carry favourites, records, known files
 * and the id counter over a restart.
 */
#include "api/TestUploadService.h"

#include "oss/TestObjectStore.h"
#include "state/StateJson.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>

namespace quibtest {

// The handlers capture this and use both references, so the service, server and store must all
// outlive the last request. Public settings such as directory are read on each request, so a
// change takes effect with the next one.
TestUploadService::TestUploadService(TestApiServer& api, TestObjectStore& store, const QString& bucketName)
    : bucket(bucketName), m_api(api), m_store(store) {
    api.setHandler("config/getUploadInfo", [this](const RecordedRequest& r) { return uploadInfo(r); });
    api.setHandler("config/saveRecords", [this](const RecordedRequest& r) {
        if (!tokenAsParameter(m_api, r)) return CannedReply::error(1030101, "access_token missing");
        QJsonObject o;
        // Everything except salt and secret goes into the record, access_token included. When a
        // name is repeated, the last value stays.
        for (const auto& p : r.params)
            if (p.first != "salt" && p.first != "secret") o.insert(p.first, p.second);
        savedRecords.append(o);
        if (recordSaved) recordSaved(o);
        return CannedReply::ok();
    });
    api.setHandler("file/v1/check/md5", [this](const RecordedRequest& r) {
        const QString url = knownFiles.value(r.param("md5Code"));
        // An unknown MD5 is still a success, told apart by the missing "resultObject". The hash is
        // looked up exactly as sent, so its letter case must match the key.
        if (url.isEmpty()) return CannedReply::ok(QJsonObject{});
        return CannedReply::ok(QJsonObject{{"resultObject", url}});
    });
    api.setHandler("upload/uploadServlet", [this](const RecordedRequest& r) {
        servletFiles.append(r.files);
        QJsonArray entries;
        for (const UploadedPart& f : r.files) {
            const QString md5 = QString::fromLatin1(QCryptographicHash::hash(f.content, QCryptographicHash::Md5).toHex());
            // The key depends on the content alone, so equal files share one object. An empty file
            // under "chat/" becomes "chat/d41d8cd98f00b204e9800998ecf8427e"; the original name
            // survives only in "oFileName".
            const QString key = directory + md5;
            m_store.putObjectDirect(bucket, key, f.content);
            entries.append(QJsonObject{{"oFileName", f.fileName}, {"oUrl", downloadBase() + key}, {"status", "1"}});
        }
        // The same list appears under all four names, so the client finds its files under
        // whichever kind it reads.
        return CannedReply::ok(QJsonObject{{"images", entries}, {"audios", entries}, {"videos", entries}, {"others", entries}});
    });

    // Favourites -------------------------------------------------------------------------
    api.setHandler("user/emoji/add", [this](const RecordedRequest& r) {
        const QString user = m_api.sessionUserId(r);
        // Text that is not a JSON array parses to an empty one and is refused below.
        const QJsonArray items = QJsonDocument::fromJson(r.param("emoji").toUtf8()).array();
        if (user.isEmpty() || items.isEmpty()) return CannedReply::error(1040103, "no items");
        // Creates the list on a user's first favourite. The reference stays valid because the loop
        // does not touch the hash itself.
        QJsonArray& list = favourites[user];
        for (const QJsonValue& v : items) {
            QJsonObject o = v.toObject();
            // One number serves both ids: a counter of 7 gives "r7" and "e7". The counter is
            // shared by all users, and these inserts overwrite ids sent by the client.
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
        // The asked category only, as the service answers it.
        const quint64 category = r.param("type").toULongLong();
        // A missing or non-numeric "type" reads as 0 and so returns the whole list. A record
        // without a type shows up only there.
        QJsonArray out;
        for (const QJsonValue& v : favourites.value(user))
            if (inCategory(quint64(v.toObject().value("type").toInteger()), category)) out.append(v);
        return CannedReply::ok(out);
    });
    api.setHandler("user/collection/list/detail", [this](const RecordedRequest& r) {
        const QString user = m_api.sessionUserId(r);
        if (user.isEmpty() || r.param("userId") != user) return CannedReply::error(1040103, "not your list");
        const QString recordId = r.param("recordId");
        // Only the owner's own merged favourite answers.
        for (const QJsonValue& v : favourites.value(user)) {
            const QJsonObject o = v.toObject();
            if (o.value("recordId").toString() != recordId) continue;
            // An entry in details wins even when it is empty; a record with neither source answers
            // an empty array.
            return CannedReply::ok(details.contains(recordId) ? details.value(recordId) : o.value("emojiList").toArray());
        }
        return CannedReply::error(1040103, "no such favourite");
    });
    api.setHandler("user/emoji/delete", [this](const RecordedRequest& r) {
        const QString user = m_api.sessionUserId(r);
        if (user.isEmpty()) return CannedReply::error(1030101, "access_token expired");
        // Only the requester's own favourites are found.
        QJsonArray& list = favourites[user];
        for (int i = 0; i < list.size(); ++i) {
            const QJsonObject o = list.at(i).toObject();
            // An id counts only if the request carries it, otherwise a record lacking that field
            // could match by accident. When both are sent, either one is enough.
            if ((r.hasParam("recordId") && o.value("recordId").toString() == r.param("recordId")) ||
                (r.hasParam("emojiId") && o.value("emojiId").toString() == r.param("emojiId"))) {
                // Returning at once matters: removal shifts the later items, so i would skip one
                // if the loop went on.
                list.removeAt(i);
                return CannedReply::ok();
            }
        }
        return CannedReply::error(1040103, "no such favourite");
    });
}

// Only categories 1 and 5 group types. Asking for 8 or 6 falls to the default and gives that
// single type.
bool TestUploadService::inCategory(quint64 type, quint64 category) {
    switch (category) {
    case 0: return true;
    case 1: return type == 1 || type == 8;
    case 5: return type == 5 || type == 6;
    default: return type == category;
    }
}

namespace {

// No text: the server program runs without a GUI application, so no fonts.
QByteArray demoPicture(const QColor& colour, const QColor& shape) {
    QImage image(240, 160, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(shape);
    p.drawEllipse(QRectF(150, 20, 50, 50));
    p.drawPolygon(QPolygonF({QPointF(0, 160), QPointF(90, 60), QPointF(170, 160)}));
    // The painter has to let go of the image before it is saved.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file extension to take it from.
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Replaces the user's whole list rather than adding to it. The fixed "demo-" ids cannot clash with
// the "r" plus number ids given out by "user/emoji/add".
void TestUploadService::seedDemoFavourites(const QString& userId,
                                           const std::function<QString(const QString&, const QByteArray&)>& serve) {
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    int step = 0;
    const auto item = [&](const QString& id, int type, const QString& msg) {
        // Each call takes the next step and is one hour (3600000 ms) older than the last, so the
        // order of the calls makes the list newest first.
        return QJsonObject{{"recordId", id}, {"emojiId", "e-" + id}, {"type", type}, {"msg", msg},
                           {"createTime", now - 3600000.0 * step++}, {"toUserName", "Demo Two"},
                           {"toUserId", "10000002"}, {"targetType", 4}, {"userId", userId}};
    };
    // A link's "msg" is itself JSON, stored as text inside the record.
    const auto linkText = [](const QString& img, const QString& url, const QString& title) {
        return QString::fromUtf8(QJsonDocument(QJsonObject{{"img", img}, {"url", url}, {"title", title}})
                                     .toJson(QJsonDocument::Compact));
    };
    const QString picture = serve("favourites/harbour.png", demoPicture(QColor(72, 84, 223), QColor(250, 210, 90)));
    const QString board = serve("favourites/whiteboard.png", demoPicture(QColor(40, 140, 90), QColor(240, 240, 240)));
    const QString clip = serve("favourites/clip.mp4", QByteArray(4096, '\x01'));
    // Filler behind a fitting start: 14 bytes times 160 make 2240 here, and the voice below has 6
    // + 2000 = 2006.
    const QString plan = serve("favourites/plan.pdf", QByteArray("%PDF-1.4 demo\n").repeated(160));
    const QString voice = serve("favourites/voice.amr", QByteArray("#!AMR\n") + QByteArray(2000, '\x3c'));

    QJsonArray list;
    list.append(item("demo-text", 5, "Meeting moved to ten, room 3 [grinning face]"));
    list.append(item("demo-image", 1, picture));
    QJsonObject video = item("demo-video", 2, clip);
    video.insert("fileLength", 12);
    list.append(video);
    QJsonObject file = item("demo-file", 3, plan);
    file.insert("fileName", "plan.pdf");
    list.append(file);
    QJsonObject audio = item("demo-voice", 4, voice);
    audio.insert("fileLength", 61);
    audio.insert("collectContent", "voice.amr");
    list.append(audio);
    list.append(item("demo-link", 7, linkText(picture, "https://example.org/harbour", "The harbour at dawn")));
    QJsonObject article = item("demo-article", 7, linkText(board, "https://example.org/a/42", "Notes from the workshop"));
    // The type is 7 as for the plain link; only targetType 5, in place of the 4 set by item(), and
    // the sender's name mark it as an article.
    article.insert("targetType", 5);
    article.insert("toUserName", "Demo News");
    list.append(article);
    QJsonObject drawn = item("demo-board", 8, board);
    drawn.insert("title", "Whiteboard");
    list.append(drawn);
    list.append(item("demo-note", 6, "Bring the map"));
    QJsonObject merged = item("demo-merged", 100, "");
    // A merged record carries a title and sub-items instead of a message.
    merged.remove("msg");
    merged.insert("title", "Chat with Demo Two");
    QJsonArray subs;
    // The steps run on: the merged record is the tenth item, nine hours back, so its sub-items lie
    // ten and eleven hours back.
    for (const auto& [id, text] : {std::pair{"demo-sub-1", "Hello, Demo One!"}, std::pair{"demo-sub-2", "See you at ten"}}) {
        subs.append(QJsonObject{{"emojiId", id}, {"type", 5}, {"msg", text}, {"createTime", now - 3600000.0 * step++},
                                {"toUserName", "Demo Two"}});
    }
    merged.insert("emojiList", subs);
    list.append(merged);
    favourites[userId] = list;
}

// Object keys are appended directly, so the trailing slash is needed.
QString TestUploadService::downloadBase() const { return m_store.endpoint() + "/" + bucket + "/"; }

bool TestUploadService::tokenAsParameter(const TestApiServer& api, const RecordedRequest& r) {
    const QString token = r.param("access_token");
    return !token.isEmpty() && !api.sessionUserId(token).isEmpty();
}

CannedReply TestUploadService::uploadInfo(const RecordedRequest& r) {
    // Counted before any check, so refused requests are included.
    ++uploadInfoRequests;
    if (!tokenAsParameter(m_api, r)) return CannedReply::error(1030101, "access_token missing");
    if (emptyUploadInfo) return CannedReply::ok(QJsonObject{});
    // Each request gets its own credential, valid for one hour with the default credentialValidMs.
    const StoreCredential c = m_store.issueCredential(credentialValidMs);
    QJsonObject data{{"fileName", r.param("fileName")},
                     {"oUrl", directory},
                     {"ossConfig", QJsonObject{{"accessKeyId", c.accessKeyId},
                                               {"accessKeySecret", c.accessKeySecret},
                                               {"securityToken", c.securityToken},
                                               {"expiration", c.expiration},
                                               {"bucket", bucket},
                                               {"region", "local"}}}};
    // Without a thumbnail directory the field is left out, not sent empty.
    if (!thumbDirectory.isEmpty()) data.insert("tUrl", thumbDirectory);
    return CannedReply::ok(data);
}

// --- kept state ---------------------------------------------------------------

QJsonObject TestUploadService::state() const {
    // Settings, received servlet files and the request counter are not part of the saved state.
    QJsonArray records;
    for (const QJsonObject& r : savedRecords) records.append(r);
    QJsonObject favouritesJson, detailsJson;
    for (auto it = favourites.begin(); it != favourites.end(); ++it) favouritesJson.insert(it.key(), it.value());
    for (auto it = details.begin(); it != details.end(); ++it) detailsJson.insert(it.key(), it.value());
    return QJsonObject{{"favourites", favouritesJson},
                       {"details", detailsJson},
                       {"savedRecords", records},
                       {"knownFiles", statejson::textMap(knownFiles)},
                       {"nextRecord", m_nextRecord}};
}

// Merges into what is already there: a saved user's favourites replace the current ones, while
// records are appended, so restoring the same state twice would double them. Missing fields read
// as empty.
void TestUploadService::restoreState(const QJsonObject& state) {
    const QJsonObject favouritesJson = state.value("favourites").toObject();
    for (auto it = favouritesJson.begin(); it != favouritesJson.end(); ++it) favourites.insert(it.key(), it.value().toArray());
    const QJsonObject detailsJson = state.value("details").toObject();
    for (auto it = detailsJson.begin(); it != detailsJson.end(); ++it) details.insert(it.key(), it.value().toArray());
    for (const QJsonValue& v : state.value("savedRecords").toArray()) savedRecords.append(v.toObject());
    knownFiles.insert(statejson::textHash(state.value("knownFiles")));
    // Never moves the counter back, so new ids do not repeat old ones: with 5 here and 12 saved,
    // the next is "r12".
    m_nextRecord = std::max(m_nextRecord, state.value("nextRecord").toInt());
}

} // namespace quibtest
