// The facade's operations for rooms and their members, conversation lists,
// official accounts, the news flash and avatars.
#include "http/JXServer.h"

#include "foundation/versionManage.h"
#include "storage/FMAvatarAddress.h"
#include "storage/JXUserObject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Shared spelling of the token parameter. Each operation that uses it calls accessToken() while
// building its parameters, so the request carries the token held at the moment of the call.
const char kAccessToken[] = "access_token";
// The chat window's history form: 50 messages a page, types up to 500.
constexpr int kHistoryPageSize = 50;
constexpr int kHistoryMaxType = 500;

// The folder of a user's avatar: the id's whole value rem 10000, sign kept.
// An id is read as a whole number from its text or from a number.
QString idText(const QVariant& userId) {
    // Text is only trimmed, not checked for digits: " 10001 " gives "10001", and a word would pass
    // through unchanged.
    if (userId.typeId() == QMetaType::QString) return userId.toString().trimmed();
    // An empty result means "no id"; headImageUrl tests for it before building an address.
    if (!userId.isValid() || userId.isNull()) return {};
    bool ok = false;
    const qint64 n = userId.toLongLong(&ok);
    // A value that does not convert gives an empty string instead of "0", so it cannot be taken
    // for a real id in folder 0.
    return ok ? QString::number(n) : QString();
}

} // namespace

// Rooms and members ----------------------------------------------------------------------

void JXServer::listRoom(int page, Call call) {
    // The page size is fixed at 12 here, so a caller paging through the rooms has to count in
    // steps of 12; listHisRoom leaves the size to the caller.
    send("room/list", {{"pageIndex", page}, {"pageSize", 12}, {kAccessToken, accessToken()}}, std::move(call));
}

void JXServer::listHisRoom(int page, int pageSize, Call call) {
    // "type" is always sent as 0; a caller cannot narrow the list by it.
    send("room/list/his", {{"pageIndex", page}, {"pageSize", pageSize}, {"type", 0}, {kAccessToken, accessToken()}},
         std::move(call));
}

void JXServer::getRoom(const QString& roomId, Call call) {
    send("room/get", {{"roomId", roomId}, {kAccessToken, accessToken()}}, std::move(call));
}

// Visibility comes from the isPublic argument, not from the record. The room's jid must already be
// set in the record, because nothing here creates one.
void JXServer::addRoom(const RoomData& room, bool isPublic, Call call) {
    send("room/add",
         {{"jid", room.roomJid},
          {"name", room.name},
          {"desc", room.desc},
          // The server's flag is the inverse: 1 keeps the room out of view.
          {"isLook", isPublic ? 0 : 1},
          {"showRead", room.showRead ? 1 : 0},
          {"countryId", room.countryId},
          {"provinceId", room.provinceId},
          {"cityId", room.cityId},
          {"areaId", room.areaId},
          {"longitude", room.longitude},
          {"latitude", room.latitude},
          {kAccessToken, accessToken()}},
         std::move(call));
}

// Sends the id and the name alone. Other fields changed in the record do not reach the server
// through this call.
void JXServer::updateRoom(const RoomData& room, Call call) {
    send("room/update", {{"roomId", room.roomId}, {"roomName", room.name}, {kAccessToken, accessToken()}}, std::move(call));
}

// Uses the same action as updateRoom but sends "notice", taken from the record's note, and no
// name. Changing both the name and the notice therefore takes two calls.
void JXServer::updateRoomNotify(const RoomData& room, Call call) {
    send("room/update", {{"roomId", room.roomId}, {"notice", room.note}, {kAccessToken, accessToken()}}, std::move(call));
}

void JXServer::delRoom(const QString& roomId, Call call) {
    send("room/delete", {{"roomId", roomId}, {kAccessToken, accessToken()}}, std::move(call));
}

void JXServer::listRoomMember(const QString& roomId, int page, int pageSize, Call call) {
    send("room/member/list",
         {{"pageIndex", page}, {"pageSize", pageSize}, {"roomId", roomId}, {kAccessToken, accessToken()}}, std::move(call));
}

void JXServer::getRoomMember(const QString& roomId, qint64 userId, Call call) {
    send("room/member/get", {{"roomId", roomId}, {"userId", userId}, {kAccessToken, accessToken()}}, std::move(call));
}

void JXServer::addRoomMember(const QString& roomId, const QString& userId, const QString& nickName,
                             Call call) {
    // Adding goes through the member update action. The single form names one user in plain
    // parameters, while the list form below packs its users into one "text" parameter.
    send("room/member/update",
         {{"roomId", roomId}, {"userId", userId}, {"nickname", nickName}, {kAccessToken, accessToken()}}, std::move(call));
}

void JXServer::addRoomMember(const QString& roomId, const QList<User>& userArray, Call call) {
    QJsonArray users;
    for (const User& u : userArray) {
        // Null entries are skipped, because the next step dereferences the user. The array can
        // therefore be shorter than the list passed in.
        if (!u) continue;
        // The id under "jid", as the member update has always read it.
        QJsonObject user = u->toJSONObject();
        // take() removes "userId" and hands its value to insert(), so {"userId":"7"} becomes
        // {"jid":"7"} and the id is not sent twice. A "jid" already in the object is replaced.
        user.insert(QStringLiteral("jid"), user.take(QStringLiteral("userId")));
        users.append(user);
    }
    // With an empty list, or one of null entries only, no request is made and the callback is not
    // handed on, so a caller must not wait for an answer in that case.
    if (users.isEmpty()) return;
    // The whole array travels as the text of one parameter, in compact form without line breaks or
    // padding.
    const QString text = QString::fromUtf8(QJsonDocument(users).toJson(QJsonDocument::Compact));
    send("room/member/update", {{"roomId", roomId}, {"text", text}, {kAccessToken, accessToken()}}, std::move(call));
}

void JXServer::delRoomMember(const QString& roomId, qint64 userId, Call call) {
    send("room/member/delete", {{"roomId", roomId}, {"userId", userId}, {kAccessToken, accessToken()}}, std::move(call));
}

// Conversations ------------------------------------------------------------------------------

void JXServer::sendHistoryPage(const char* action, int pageIndex, int pageSize, const char* fromKey,
                               const QVariant& from, const char* toKey, const QVariant& to, const char* peerKey,
                               const QString& peer, Call call) {
    // The callers choose the names of the range and peer parameters, so one body serves ranges by
    // time and by sequence number, for single chats and rooms alike. The bounds are QVariant for
    // the same reason: times arrive as qint64, sequence numbers in whatever type the caller holds.
    // A new history query needs only its own action and three names.
    send(action,
         {{"pageIndex", pageIndex},
          {"pageSize", pageSize},
          {fromKey, from},
          {toKey, to},
          {peerKey, peer},
          {"maxType", kHistoryMaxType},
          {kAccessToken, accessToken()}},
         std::move(call));
}

void JXServer::tigaseMsgsWithReceiver(const QString& receiver, qint64 startTime, qint64 endTime, int pageIndex,
                                      Call call) {
    // Selects by time range and always uses pages of 50. To walk a range, keep both times fixed
    // and change pageIndex alone; otherwise the pages no longer cut the same result.
    sendHistoryPage("tigase/chat_msgs", pageIndex, kHistoryPageSize, "startTime", startTime, "endTime", endTime,
                    "receiver", receiver, std::move(call));
}

void JXServer::tigaseMucMsgsWithRoomId(const QString& roomId, qint64 startTime, qint64 endTime, int pageIndex,
                                       Call call) {
    sendHistoryPage("tigase/chat_muc_msgs", pageIndex, kHistoryPageSize, "startTime", startTime, "endTime", endTime,
                    "roomId", roomId, std::move(call));
}

void JXServer::tigaseQueryChatMessageBySeqNoWithToUserId(const QString& toUserId, const QVariant& startSeqNo,
                                                         const QVariant& endSeqNo, int pageIndex,
                                                         Call call) {
    // Selects by sequence number instead of time. The bounds are forwarded as they come, with no
    // check here that the start lies below the end.
    sendHistoryPage("tigase/queryChatMessageBySeqNo", pageIndex, kHistoryPageSize, "startSeqNo", startSeqNo,
                    "endSeqNo", endSeqNo, "toUserId", toUserId, std::move(call));
}

void JXServer::tigaseQueryGroupMessageBySeqNoWithRoomJid(const QString& roomJid, const QVariant& startSeqNo,
                                                         const QVariant& endSeqNo, int pageIndex, int pageSize,
                                                         Call call) {
    // The one history query here whose page size is set by the caller; the other three use
    // kHistoryPageSize. The room is named by its jid, whereas the query by time takes the room id.
    sendHistoryPage("tigase/queryGroupMessageBySeqNo", pageIndex, pageSize, "startSeqNo", startSeqNo, "endSeqNo",
                    endSeqNo, "roomJid", roomJid, std::move(call));
}

void JXServer::tigasePullChatMessageBySeqNosWithUserId(const QString& userId, const QString& seqNos,
                                                       Call call) {
    // Fetches chosen messages instead of a range, so there is no paging. seqNos is one ready-made
    // string that is passed on unchanged; joining the numbers is the caller's task. The peer goes
    // out under "toUserId", although the argument is called userId.
    send("tigase/pullChatMessageBySeqNos", {{"toUserId", userId}, {"seqNos", seqNos}, {kAccessToken, accessToken()}},
         std::move(call));
}

void JXServer::tigasePullGroupMessageBySeqNosWithRoomJid(const QString& roomJid, const QString& seqNos,
                                                         Call call) {
    // The room counterpart of the pull above: the same single string of numbers, with the room's
    // jid in place of the user.
    send("tigase/pullGroupMessageBySeqNos", {{"roomJid", roomJid}, {"seqNos", seqNos}, {kAccessToken, accessToken()}},
         std::move(call));
}

void JXServer::getLastChatListStartTime(const QVariant& startTime, Call call) {
    send("tigase/getLastChatList", {{"startTime", startTime}, {kAccessToken, accessToken()}}, std::move(call));
}

void JXServer::emptyMsgWithTouserId(const QVariant& toUserId, const QVariant& type, Call call) {
    // Both values are forwarded in the type they arrive in; nothing here checks or converts them.
    send("tigase/emptyMyMsg", {{kAccessToken, accessToken()}, {"toUserId", toUserId}, {"type", type}}, std::move(call));
}

// Official accounts --------------------------------------------------------------------------

void JXServer::getOfficialFocusListToPageIndex(int pageIndex, int pageSize, Call call) {
    send("official/followList", {{kAccessToken, accessToken()}, {"pageSize", pageSize}, {"pageIndex", pageIndex}},
         std::move(call));
}

void JXServer::getOfficialBaseInfoToMpId(const QString& mpId, Call call) {
    send("official/baseInfo", {{kAccessToken, accessToken()}, {"mpId", mpId}}, std::move(call));
}

void JXServer::getOfficialInfoToMpId(const QString& mpId, Call call) {
    send("official/info", {{kAccessToken, accessToken()}, {"mpId", mpId}}, std::move(call));
}

void JXServer::getOfficialArticleListToMpId(const QString& mpId, int pageIndex, int pageSize, Call call) {
    send("official/article/list",
         {{kAccessToken, accessToken()}, {"mpId", mpId}, {"pageSize", pageSize}, {"pageIndex", pageIndex}}, std::move(call));
}

void JXServer::getOfficialMenuToMpId(const QString& mpId, Call call) {
    // The account's id goes out under "userId" here, unlike the neighbouring operations, which
    // send it as "mpId".
    send("official/menu/list", {{kAccessToken, accessToken()}, {"userId", mpId}}, std::move(call));
}

void JXServer::getOfficialUnFollowToMpId(const QString& mpId, Call call) {
    send("official/unfollow", {{kAccessToken, accessToken()}, {"mpId", mpId}}, std::move(call));
}

void JXServer::getOfficialAtrucleReportToMpId(const QString& articleId, int type, Call call) {
    // Reports one article, so despite the method's name the id is an article's and goes out as
    // "id". getOfficialReportToMpId is the call that reports the account itself.
    send("official/article/report", {{kAccessToken, accessToken()}, {"id", articleId}, {"type", type}}, std::move(call));
}

void JXServer::getOfficialFollowToMpId(const QString& mpId, Call call) {
    send("official/follow", {{kAccessToken, accessToken()}, {"mpId", mpId}}, std::move(call));
}

void JXServer::getOfficialReportToMpId(const QString& mpId, int type, Call call) {
    send("official/report", {{kAccessToken, accessToken()}, {"mpId", mpId}, {"type", type}}, std::move(call));
}

void JXServer::getOfficialArticleSearchToMpId(const QString& mpId, int pageIndex, int pageSize,
                                              const QString& keyWord, Call call) {
    // The search is tied to one account: the keyword is sent together with mpId, and the result is
    // paged like the article list.
    send("official/article/search",
         {{kAccessToken, accessToken()},
          {"mpId", mpId},
          {"keyWord", keyWord},
          {"pageSize", pageSize},
          {"pageIndex", pageIndex}},
         std::move(call));
}

void JXServer::getOfficialRecentReading(int pageIndex, int pageSize, Call call) {
    send("official/recentReading", {{kAccessToken, accessToken()}, {"pageSize", pageSize}, {"pageIndex", pageIndex}},
         std::move(call));
}

void JXServer::getOfficialAttractionListToPageIndex(int pageIndex, int pageSize, Call call) {
    send("official/article/attractionList",
         {{kAccessToken, accessToken()}, {"pageSize", pageSize}, {"pageIndex", pageIndex}}, std::move(call));
}

void JXServer::getOfficialIunReadNoticeToView(Call call) {
    send("official/unReadNotice", {{kAccessToken, accessToken()}}, std::move(call));
}

void JXServer::getOfficialIunReadNoticeListToView(Call call) {
    send("official/noticeList", {{kAccessToken, accessToken()}}, std::move(call));
}

void JXServer::getOfficialClearUnReadCountToView(Call call) {
    send("official/article/cleaUnReadCount", {{kAccessToken, accessToken()}}, std::move(call));
}

void JXServer::getOfficialDisliketoId(const QString& articleId, Call call) {
    // Takes an article id, sent as "id" just as in the article report, not an account id.
    send("official/article/dislike", {{kAccessToken, accessToken()}, {"id", articleId}}, std::move(call));
}

void JXServer::getrReportType(int reportType, Call call) {
    send("reportType", {{kAccessToken, accessToken()}, {"reportType", reportType}}, std::move(call));
}

// News flash ------------------------------------------------------------------------------------

void JXServer::getQuickMsgListWithLastTitle(const QString& title, qint64 pageIndex, qint64 pageSize,
                                            Call call) {
    // The title is sent along with the page position, so a caller supplies both for each page.
    send("news/express/list",
         {{kAccessToken, accessToken()}, {"pageSize", pageSize}, {"pageIndex", pageIndex}, {"title", title}}, std::move(call));
}

// Avatars ---------------------------------------------------------------------------------------

void JXServer::uploadHeadImage(const QString& userId, const QByteArray& jpeg, Call call) {
    // An empty picture ends the call before a request exists; the callback is not handed on.
    if (jpeg.isEmpty()) return;
    // Built by hand instead of through send(), because the picture has to be attached between
    // creating the request and starting it.
    auto request = addCall(QStringLiteral("upload/UploadAvatarServlet"), QString(), std::move(call));
    // By now the callback has been moved into addCall, so without a request there is nothing left
    // to do with it here.
    if (!request) return;
    // The value comes first and the parameter name second, the reverse of the pairs given to
    // send().
    request->setPostValue(userId, QStringLiteral("userId"));
    request->setData(jpeg, QStringLiteral("file.jpg"));
    request->setMimeType(QStringLiteral("image/jpeg"));
    // Starting comes last, once the user id, the picture and its type are all in place.
    request->go();
}

// Builds the address from the id alone, without asking the server. Id 10001 with large set gives
// the base address followed by "avatar/o/1/10001.jpg"; the thumbnail has "t" in place of "o".
// cachedImagePath relies on that letter to pick its folder.
QString JXServer::headImageUrl(const QVariant& userId, bool large) {
    const QString id = idText(userId);
    if (id.isEmpty()) return {};
    // The folder keeps the sign of the id: -10001 lies in "-1".
    const qint64 folder = id.toLongLong() % 10000;
    // No slash is put between the base address and "avatar", so the configured base has to end
    // with one. The folder is a plain remainder without leading zeros: id 20000 lies in "0".
    return QStringLiteral("%1avatar/%2/%3/%4.jpg")
        .arg(versionManage::sharedInstance()->downloadAvatarUrl(), large ? QStringLiteral("o") : QStringLiteral("t"))
        .arg(folder)
        .arg(id);
}

void JXServer::getHeadImageSmall(const QVariant& userId, JXServerResult* imageView) {
    // The thumbnail follows the address rule every record shows; the fixed
    // system accounts have a local image and nothing to download.
    const QString url = FMAvatarAddress::userHeadImgUrl(idText(userId), false);
    // Anything other than a web address is taken as a local image: no task is added, and imageView
    // is not touched here. The test is case-sensitive.
    if (url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://")))
        addTask(url, QString(), imageView);
}

void JXServer::getHeadImageLarge(const QVariant& userId, JXServerResult* imageView) {
    // Unlike the small picture, this address comes straight from headImageUrl, so a system
    // account's id is not filtered out here. Only an id that reads as empty stops the download.
    const QString url = headImageUrl(userId, true);
    if (!url.isEmpty()) addTask(url, QString(), imageView);
}

QString JXServer::cachedImagePath(const QString& url) {
    const QFileInfo info(QUrl(url).fileName());
    // An address without a file name, the empty one included, has no cache file; delHeadImage
    // relies on this empty answer.
    if (info.fileName().isEmpty()) return {};
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/tmp/") +
                           (url.contains(QLatin1String("/t/")) ? QStringLiteral("t/") : QStringLiteral("o/"));
    return QStringLiteral("%1%2@2x.%3").arg(folder, info.completeBaseName(), info.suffix());
}

void JXServer::delHeadImage(const QVariant& userId) {
    // Both sizes are separate files, so both must go; otherwise one of them would still show the
    // old picture.
    for (const bool large : {false, true}) {
        const QString path = cachedImagePath(headImageUrl(userId, large));
        // An unusable id gives an empty address and then an empty path, which is skipped. A
        // picture that was never cached is no error: the result of remove() is ignored.
        if (!path.isEmpty()) QFile::remove(path);
    }
}
