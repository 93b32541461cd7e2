/*
 * Works out what a saved favourite opens as, what its menu offers and which chat message it
 * becomes, and carries out playing, forwarding and deleting. Nearly all of it branches on
 * item.type, whose numbers are not those of message types. Forwarding first settles a picture
 * size, from the image cache or from a video's cover frame, and then builds, keeps and sends one
 * message per target. Only the video path may have to wait for a callback, so it works on a copy
 * of the favourite.
 */
#include "presentation/FMFavouriteActions.h"
#include "presentation/FMFavouriteRows.h"

#include "api/FMCollectAPIs.h"
#include "files/FMAudioPlayer.h"
#include "files/FMFileHelpers.h"
#include "files/FMFileNames.h"
#include "files/FMImageLoader.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMIdentity.h"
#include "foundation/FMReports.h"
#include "foundation/TimeUtil.h"
#include "storage/FMCollectModel.h"
#include "storage/FMKeptMessage.h"
#include "storage/FMMessageSender.h"
#include "storage/FMMessageTexts.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace FMFavouriteActions {

namespace {

// Stands in for a video's size when no usable cover frame was found.
constexpr QSize kVideoCoverFallback(160, 220);

QString lastComponent(const QString& text) {
    if (text.startsWith(QLatin1String("http"))) return FMFileNames::lastComponentOfURL(text);
    return FMFileNames::lastComponentOfPath(text);
}

// A chat's message lifetime ("chatRecordTimeOut", days as text): the expiry
// of a message made now, or 0 (never).
double expiryFromNow(const QString& days, double now) {
    if (days.isEmpty()) return 0;
    // The times are in seconds: "7" gives now + 604800, while zero or a negative number means no
    // expiry.
    const double n = FMMessageTexts::leadingDouble(days);
    return n > 0 ? now + n * 24 * 60 * 60 : 0;
}

// A favourite's file name is the server's text: only a copy our own
// download wrote into the file cache counts as its local file.
QString localCopy(const FMCollectModel& item) {
    // The folder is tested first, so a name outside the cache is dropped before the disk is asked
    // about it.
    if (!FMFileNames::isInsideFolder(item.fileName, FMFileManager::sharedManager()->fileCachePath())) return {};
    return FMFileNames::fileExists(item.fileName) ? item.fileName : QString();
}

// The size of the picture the image loader holds for an address.
QSize cachedPictureSize(const QString& address) {
    if (address.isEmpty()) return {};
    // Looks in the cache only and starts no download. A picture that is missing or cannot be
    // decoded ends up as 0 by 0 in the message.
    const QByteArray data = FMImageLoader::shared()->cachedData(address);
    if (data.isEmpty()) return {};
    return QImage::fromData(data).size();
}

void sendAll(const FMCollectModel& item, const QList<std::shared_ptr<FMUserModel>>& targets, QSize picture,
             const std::function<void(const QList<std::shared_ptr<JXMessageObject>>&)>& sent) {
    QList<std::shared_ptr<JXMessageObject>> out;
    // Taken once, so that all messages of one forward carry the same send time and count their
    // expiry from it.
    const double now = TimeUtil::now();
    FMKeptMessage::Refusals refusals;
    for (const auto& target : targets) {
        if (!target) continue;
        auto m = forwardMessage(item, *target, now, picture);
        // A message is kept before it is sent. One that cannot be built or kept is neither sent
        // nor reported, and the loop goes on with the next target.
        if (!m || !FMKeptMessage::keep(*m, FMKeptMessage::Announce::Yes, &refusals)) continue;
        FMSender::get().sendMessage(m, target->isGroup() ? target->userId : QString());
        out << m;
    }
    // Called even when nothing went out; an empty list tells the caller so.
    if (sent) sent(out);
}

} // namespace

Opening openingOf(const FMCollectModel& item) {
    Opening o;
    switch (item.type) {
    case 1: case 8:
        o.what = Open::ImagePreview;
        o.address = item.msg;
        break;
    case 2:
        // Without a local copy the opening stays at its defaults, the same answer as for an
        // unknown type.
        if (const QString local = localCopy(item); !local.isEmpty()) {
            o.what = Open::Player;
            o.address = local;
        }
        break;
    case 4:
        // Played from its own download, never opened as a file.
        o.what = Open::Voice;
        o.address = item.msg;
        break;
    case 3:
        o.what = Open::File;
        // The path may be empty; the address is given as well, so the caller can tell a downloaded
        // file from one that is not.
        o.path = localCopy(item);
        o.address = item.msg;
        break;
    case 7:
        o.what = item.targetType == 5 ? Open::Article : Open::Link;
        o.address = item.url;
        o.title = item.title;
        break;
    case 100: o.what = Open::Merged; break;
    default: break;
    }
    return o;
}

void playVoice(const FMCollectModel& item, const QObject* monitor) {
    // The player reports every later sound to this click too: only this
    // favourite's failure is this click's to tell.
    const QString id = item.collectId, address = item.msg;
    // The callback holds its own copies of the id and address, because item is a reference and may
    // be gone when a later status arrives.
    FMAudioPlayer::playWithCollect(item, monitor,
                                   [id, address](const std::shared_ptr<FMError>& error, FMAudioPlayerStatus status,
                                                 const std::shared_ptr<JXMessageObject>& held) {
                                       if (status != FMAudioPlayerStatusFailed) return;
                                       // A failure counts only if no message is held and the
                                       // player's current favourite matches in both id and
                                       // address.
                                       const auto playing = FMAudioPlayer::shared().collect();
                                       if (held || !playing || playing->collectId != id || playing->msg != address)
                                           return;
                                       FMReports::send(error && error->code == FMAudioPlayer::kNoOutputDevice
                                                           ? FMReport::Kind::NoSoundOutput
                                                           : FMReport::Kind::VoiceUnplayable);
                                   });
}

QStringList menuOf(const FMCollectModel& item, bool inFavouritesWindow) {
    if (item.type == 8) return {};
    QStringList entries;
    // Type 100 has no case in forwardMessage, so forwarding is not offered for it; in the
    // favourites window its menu is therefore empty.
    if (item.type != 100) entries << QStringLiteral("转发");
    if (!inFavouritesWindow) entries << QStringLiteral("删除");
    return entries;
}

std::shared_ptr<JXMessageObject> forwardMessage(const FMCollectModel& item, const FMUserModel& target, double now,
                                                QSize picture) {
    qint64 type = 0;
    // Maps the favourite's type to the message's, for example 2 to 6 for a video. Types without a
    // message form leave here, before a message is made, so the second switch meets only the types
    // listed in this one.
    switch (item.type) {
    case 1: type = 2; break;
    case 2: type = 6; break;
    case 3: type = 9; break;
    case 4: type = 3; break;
    case 5: case 6: type = 1; break;
    case 7: type = 82; break;
    default: return nullptr;
    }
    auto m = std::make_shared<JXMessageObject>();
    m->setMsgId();
    m->timeSend = now;
    m->setFromUserId(FMAccount::get().userId());
    m->fromUserName = FMAccount::get().nickname();
    m->setToUserId(target.userId);
    m->toId = target.userId;
    m->setIsGroup(target.isGroup());
    m->chatType = target.isGroup() ? 2 : 1;
    m->isSend = qint64(0);
    m->isRead = qint64(0);
    m->type = type;
    // The delete time is set only for a real expiry; otherwise the new message's own default
    // stands.
    if (const double expiry = expiryFromNow(target.chatRecordTimeOut, now); expiry > 0) m->setDeleteTime(expiry);
    // Follows the target's setting for pictures, videos, voice and text; the file and link cases
    // write 0 whatever it says.
    const qint64 burn = target.isOpenSnapchat ? 1 : 0;
    switch (item.type) {
    case 1:
        m->content = item.msg;
        m->isReadDel = burn;
        // The location fields carry the picture's size. An unset QSize is -1 by -1, which is why
        // an invalid one is written as 0.
        m->location_x = qint64(picture.isValid() ? picture.width() : 0);
        m->location_y = qint64(picture.isValid() ? picture.height() : 0);
        break;
    case 2: {
        // Stricter than isValid(), which accepts 0 by 0. Both sides are replaced together, so a 0
        // by 0 frame gives 160 by 220 and never a mix of the two sizes.
        const bool sized = picture.width() > 0 && picture.height() > 0;
        m->content = item.msg;
        m->isReadDel = burn;
        m->location_x = qint64(sized ? picture.width() : kVideoCoverFallback.width());
        m->location_y = qint64(sized ? picture.height() : kVideoCoverFallback.height());
        break;
    }
    case 3: {
        QString name = FMFavouriteRows::shownFileName(item.fileName);
        // With no name to show, the last part of the file's address is used.
        if (name.isEmpty()) name = lastComponent(item.msg);
        m->content = item.msg;
        m->isReadDel = qint64(0);
        m->setFileName(name);
        m->fileSize = item.fileSize;
        break;
    }
    case 4:
        m->content = item.msg;
        m->isReadDel = burn;
        m->setFileName(item.collectContent);
        m->timeLen = item.fileLength;
        break;
    case 5: case 6:
        m->content = item.title;
        m->isReadDel = burn;
        break;
    case 7: {
        // A link's fields travel as JSON text in the content. Its one picture appears twice, as
        // "img" and as the only entry of "coverUrlList".
        const QJsonObject link{{QStringLiteral("id"), item.targetId},
                               {QStringLiteral("img"), item.img},
                               {QStringLiteral("title"), item.title},
                               {QStringLiteral("url"), item.url},
                               {QStringLiteral("coverUrlList"), QJsonArray{item.img}}};
        m->content = QString::fromUtf8(QJsonDocument(link).toJson(QJsonDocument::Compact));
        m->isReadDel = qint64(0);
        break;
    }
    default: break;
    }
    return m;
}

void forward(const FMCollectModel& item, const QList<std::shared_ptr<FMUserModel>>& targets,
             std::function<void(const QList<std::shared_ptr<JXMessageObject>>&)> sent) {
    if (targets.isEmpty()) return;
    // The cover lookup may answer after this call has returned, so its callback shares this copy
    // instead of referring to item.
    auto copy = std::make_shared<FMCollectModel>(item);
    if (item.type == 1) {
        sendAll(*copy, targets, cachedPictureSize(item.msg), sent);
        return;
    }
    if (item.type != 2) {
        sendAll(*copy, targets, {}, sent);
        return;
    }
    // A video's cover is its local copy's frame; an address has none here.
    const QString local = localCopy(item);
    if (local.isEmpty()) {
        sendAll(*copy, targets, {}, sent);
        return;
    }
    // The lookup may answer twice (a placeholder, then the frame): the
    // messages go at the first real answer, once.
    auto once = std::make_shared<bool>(false);
    FMFileHelpers::getVideoCoverWithURL(local, [copy, targets, sent, once](bool found, const QImage& image,
                                                                           bool placeholder) {
        // A placeholder is passed over without using up the one send. An answer that found no
        // frame does count: the video then goes out with the fallback size.
        if (*once || placeholder) return;
        *once = true;
        sendAll(*copy, targets, found ? image.size() : QSize(), sent);
    });
}

void remove(const FMCollectModel& item, std::function<void(bool)> done) {
    // Without a record id no request is made, and the caller hears of the failure before this call
    // returns.
    if (item.recordId.isEmpty()) {
        if (done) done(false);
        return;
    }
    auto request = std::make_shared<FMDeleteCollectAPI>();
    request->recordId = item.recordId;
    // A run keeps its request alive until its answer.
    request->completion = [done](const FMAPIResult& result) {
        // A Refused error is not passed on, so done may never be called; the other results report
        // success or failure through it.
        if (done && !(result.error.kind == FMError::Kind::Refused)) done(result.isSuccess());
    };
    // request() returns a callable, and the second pair of parentheses runs it; the completion has
    // to be set before that.
    request->request()();
}

} // namespace FMFavouriteActions
