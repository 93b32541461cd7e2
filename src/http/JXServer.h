#pragma once

#include "foundation/FMSingleton.h"
#include "http/FMSigningContext.h"
#include "http/JXConnection.h"
#include "http/JXServerResult.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

class FMUserModel;

// The older facade to the API server: one object for the process. It holds
// the session (tokens, signing key, the signed-in user, the server clock
// offset), turns each API call into a JXConnection and applies the reply
// envelope. A catalogue operation ends as an endpoint does: one FMAPIResult
// (the reply's "data", or the error) handed to the call's completion; its
// failure is reported (FMReports) unless the call is quiet, and a
// login-ending code always is. Media downloads and file uploads still tell a
// JXServerResult receiver. The account session fills and empties its slot.
// Main thread only.
class JXServer : public FMSingleton, public JXConnectionDelegate {
    Q_GADGET
    FM_SINGLETON(JXServer)
public:
    ~JXServer() override;

private:
    // Declared first: the members below that read it are bound to it.
    FMSigningContext m_signing;

public:
    // Session state --------------------------------------------------------
    std::vector<std::shared_ptr<JXConnection>> arrayConnections;
    double latitude = 0;
    double longitude = 0;
    bool isLogin = false;
    double serverCurrentTime = 0;           // ms

    // What requests are signed with (user id, token, signing key, clock
    // offset); the account session sets the user id.
    FMSigningContext& signingContext() { return m_signing; }
    const FMSigningContext& signingContext() const { return m_signing; }

    // The session token and the login's token and key.
    QString accessToken() const { return m_signing.accessToken(); }
    void setAccessToken(const QString& token) { m_signing.setAccessToken(token); }
    QString loginToken() const { return m_loginToken; }
    void setLoginToken(const QString& token) { m_loginToken = token; }
    QString loginKey() const { return m_loginKey; }
    void setLoginKey(const QString& key) { m_loginKey = key; }
    // Base64 of the signing key and the server clock offset (ms, server minus
    // local): both read and written through the signing context.
    FMSigningValue<QString, &FMSigningContext::httpKey, &FMSigningContext::setHttpKey> httpKey{&m_signing};
    FMSigningValue<double, &FMSigningContext::timeDifference, &FMSigningContext::setTimeDifference> timeDifference{
        &m_signing};

    // The password typed for this login, until the keys are unwrapped.
    QString temporaryPWD() const { return m_temporaryPWD; }
    void setTemporaryPWD(const QString& pwd) { m_temporaryPWD = pwd; }

    double lastOfflineTime() const { return m_lastOfflineTime; }
    void setLastOfflineTime(double seconds) { m_lastOfflineTime = seconds; }

    // Requests -------------------------------------------------------------
    using Completion = std::function<void(const FMAPIResult& result)>;
    // How a catalogue operation ends: its completion, called once with the
    // run's outcome, and whether the user hears of a failure (an error reply
    // or no reply; the view models decide how). A completion converts to a
    // call that reports; quiet() makes one that leaves the failure to its
    // caller.
    struct Call {
        Call() = default;
        template <class F, class = std::enable_if_t<std::is_invocable_v<F&, const FMAPIResult&>>>
        Call(F&& completion) : completion(std::forward<F>(completion)) {}
        Completion completion;
        bool reportsFailure = true;
    };
    static Call quiet(Completion completion) {
        Call call(std::move(completion));
        call.reportsFailure = false;
        return call;
    }

    // A new request for the action (a path, or a full http/https URL), or
    // null for an empty action. Media files are downloaded at once; other
    // requests are started by the caller with go().
    std::shared_ptr<JXConnection> addTask(const QString& action, const QString& param, JXServerResult* toView);
    void requestWithUrl(const QString& action, JXServerResult* toView);
    // Stops and forgets every request of the receiver.
    void stopConnection(JXServerResult* toView);

    void requestSuccess(const std::shared_ptr<JXConnection>& request) override;
    void requestError(const std::shared_ptr<JXConnection>& request) override;
    // An error reply: a server error (the reply in `userInfo`) or a body that
    // is no result envelope (the body in `userInfo`).
    void doError(const std::shared_ptr<JXConnection>& request, const std::optional<QVariantMap>& dict,
                 const FMError& error);

    // Upload after an MD5 check ("file/v1/check/md5", then "upload/uploadServlet").
    void uploadFile(const QString& path, const QString& key, JXServerResult* toView);
    void checkFileMd5(const QString& md5, const std::shared_ptr<JXConnection>& connection, JXServerResult* toView);
    static QString getMIMETypeAtFilePath(const QString& path);

    void doSaveImage(const std::shared_ptr<JXConnection>& request);
    void doSaveVideoAudio(const std::shared_ptr<JXConnection>& request);

    // The object-storage upload of one file of an upload request
    // (updateOssWithConnection:file:key:), installed by the file transfers.
    using OssUploader = std::function<void(const std::shared_ptr<JXConnection>& request, const QVariant& file,
                                           const QString& key)>;
    void setOssUploader(OssUploader uploader) { m_ossUploader = std::move(uploader); }

    // Endpoint: the client configuration (a GET of "config").
    void getSetting(Call call);

    // Endpoint catalogue ------------------------------------------------------
    // One request per operation: the action path, its parameters (a missing
    // value is left out), then started; its outcome goes to the call. Defined in JXServerCatalogueAccounts.cpp
    // (configuration, login, profile, friends, tags) and
    // JXServerCatalogueGroups.cpp (rooms, messages, official accounts, news,
    // avatars). An operation whose required id is missing sends nothing and
    // completes nothing.
    using User = std::shared_ptr<FMUserModel>;

    void updateVersion(Call call);

    void authGetLoginCodeWithAreaCode(const QString& areaCode, const QString& account, const QString& salt,
                                      const QString& deviceId, const QString& mac, Call call);
    void authkeysGetLoginPrivateKeyWithUserId(const QString& userId, const QString& salt, const QString& mac,
                                              Call call);
    void authkeysUploadLoginKeyWithUserId(const QString& userId, const QString& salt, const QString& privateKey,
                                          const QString& publicKey, const QString& mac, Call call);
    void loginV1(const QString& userId, const QString& salt, const QString& data, Call call);
    void autoLoginV1(const QString& loginToken, const QString& salt, const QString& data, Call call);
    void registerUser(const QString& salt, const QString& data, Call call);
    // Sets "86" on a user without an area code.
    void login(const User& user, Call call);
    void registerUser(const User& user, int workexp, int diploma, Call call);
    void logOutToView(Call call);
    void getQRCodeKeyToView(Call call);
    void checkQRCodeResult(const QString& qrCodeKey, Call call);

    void getUser(const QString& userId, Call call);
    void updateUser(const User& user, Call call);
    void getFriendSettings(const QString& userId, Call call);
    void changeFriendSetting(const QVariant& friendsVerify, const QVariant& allowAtt, const QVariant& allowGreet,
                             Call call);
    // Criteria of a people search; sex -1 is "any".
    struct SearchData {
        QString name;
        QVariant minAge;
        QVariant maxAge;
        int sex = -1;
    };
    void nearbyUser(const SearchData* search, bool nearOnly, double lat, double lng, int page, Call call);

    void listAttention(int page, const QString& userId, Call call);
    void addAttention(const QString& userId, Call call);
    void updateFriend(const QString& userId, const QString& remarkName, const QString& desString,
                      Call call);
    void updateFriend(const QString& userId, const QString& remarkPhone, Call call);
    void updateFriendOfflineNoPushMsgUserId(const QString& userId, const QString& toUserId, int offlineNoPushMsg,
                                            qint64 type, Call call);
    void getBlackListToUserId(const QString& userId, int pageIndex, int pageSize, Call call);
    void listBlacklist(int page, Call call);
    void addBlacklist(const QString& userId, Call call);
    void delBlacklist(const QString& userId, Call call);

    void friendTagAdd(const QString& tagName, Call call);
    void friendTagUpdate(const QString& tagId, const QString& tagName, Call call);
    void friendTagDelete(const QString& tagId, Call call);
    void friendTagUpdateTagUserList(const QString& tagId, const QString& userIdListStr, Call call);
    void friendTagUpdateFriendToUserId(const QString& toUserId, const QString& tagIdStr, Call call);

    // What the room operations read of a room.
    struct RoomData {
        QString roomId;
        QString roomJid;
        QString name;
        QString desc;
        QString note;
        bool showRead = false;
        int countryId = 0;
        int provinceId = 0;
        int cityId = 0;
        int areaId = 0;
        double longitude = 0;
        double latitude = 0;
    };
    void listRoom(int page, Call call);
    void listHisRoom(int page, int pageSize, Call call);
    void getRoom(const QString& roomId, Call call);
    void addRoom(const RoomData& room, bool isPublic, Call call);
    void updateRoom(const RoomData& room, Call call);
    void updateRoomNotify(const RoomData& room, Call call);
    void delRoom(const QString& roomId, Call call);
    void listRoomMember(const QString& roomId, int page, int pageSize, Call call);
    void getRoomMember(const QString& roomId, qint64 userId, Call call);
    void addRoomMember(const QString& roomId, const QString& userId, const QString& nickName, Call call);
    // "text" = the users' JSON forms as one JSON array; nothing for an empty list.
    void addRoomMember(const QString& roomId, const QList<User>& userArray, Call call);
    void delRoomMember(const QString& roomId, qint64 userId, Call call);

    // History pages (times in milliseconds since 1970), 50 a page, types up to 500.
    void tigaseMsgsWithReceiver(const QString& receiver, qint64 startTime, qint64 endTime, int pageIndex,
                                Call call);
    void tigaseMucMsgsWithRoomId(const QString& roomId, qint64 startTime, qint64 endTime, int pageIndex,
                                 Call call);
    // Pages of the messages between two sequence numbers.
    void tigaseQueryChatMessageBySeqNoWithToUserId(const QString& toUserId, const QVariant& startSeqNo,
                                                   const QVariant& endSeqNo, int pageIndex, Call call);
    void tigaseQueryGroupMessageBySeqNoWithRoomJid(const QString& roomJid, const QVariant& startSeqNo,
                                                   const QVariant& endSeqNo, int pageIndex, int pageSize,
                                                   Call call);
    // Exactly the numbers in `seqNos`, joined by "," by the caller.
    void tigasePullChatMessageBySeqNosWithUserId(const QString& userId, const QString& seqNos, Call call);
    void tigasePullGroupMessageBySeqNosWithRoomJid(const QString& roomJid, const QString& seqNos,
                                                   Call call);
    void getLastChatListStartTime(const QVariant& startTime, Call call);
    void emptyMsgWithTouserId(const QVariant& toUserId, const QVariant& type, Call call);

    void getOfficialFocusListToPageIndex(int pageIndex, int pageSize, Call call);
    void getOfficialBaseInfoToMpId(const QString& mpId, Call call);
    void getOfficialInfoToMpId(const QString& mpId, Call call);
    void getOfficialArticleListToMpId(const QString& mpId, int pageIndex, int pageSize, Call call);
    // The account goes as "userId".
    void getOfficialMenuToMpId(const QString& mpId, Call call);
    void getOfficialUnFollowToMpId(const QString& mpId, Call call);
    void getOfficialAtrucleReportToMpId(const QString& articleId, int type, Call call);
    void getOfficialFollowToMpId(const QString& mpId, Call call);
    void getOfficialReportToMpId(const QString& mpId, int type, Call call);
    void getOfficialArticleSearchToMpId(const QString& mpId, int pageIndex, int pageSize, const QString& keyWord,
                                        Call call);
    void getOfficialRecentReading(int pageIndex, int pageSize, Call call);
    void getOfficialAttractionListToPageIndex(int pageIndex, int pageSize, Call call);
    void getOfficialIunReadNoticeToView(Call call);
    void getOfficialIunReadNoticeListToView(Call call);
    void getOfficialClearUnReadCountToView(Call call);
    void getOfficialDisliketoId(const QString& articleId, Call call);
    void getrReportType(int reportType, Call call);

    void getQuickMsgListWithLastTitle(const QString& title, qint64 pageIndex, qint64 pageSize, Call call);

    // The avatar upload: one part "file.jpg" holding the JPEG bytes the caller encoded.
    void uploadHeadImage(const QString& userId, const QByteArray& jpeg, Call call);
    // Avatar addresses: base + "avatar/<t|o>/<id rem 10000>/<id>.jpg"; empty for an empty id.
    static QString headImageUrl(const QVariant& userId, bool large);
    // Downloads the avatar into the facade's image cache and hands it to the
    // receiver (setImage); nothing for an empty id.
    void getHeadImageSmall(const QVariant& userId, JXServerResult* imageView);
    void getHeadImageLarge(const QVariant& userId, JXServerResult* imageView);
    // Removes both cached images (thumbnail and full size) of the user.
    void delHeadImage(const QVariant& userId);
    // Where the facade caches a downloaded image of that address.
    static QString cachedImagePath(const QString& url);
    // Writes a PNG image (the caller drew and encoded it at its size) to
    // `path`, atomically, unless a file is there already; false when nothing
    // was written (a file there, bytes that are no PNG, a failed write).
    static bool saveImageToFile(const QByteArray& png, const QString& path);

    // Login state -------------------------------------------------------------
    void doLoginOK(const QVariantMap& dict, const std::shared_ptr<FMUserModel>& user);
    void doSaveUser(const QVariantMap& dict);
    void saveDefaultSetting();
    void readDefaultSetting();
    static QString getMD5String(const QString& text);

    // The shared file cache folder (created when missing).
    static QString fileCachePath();

    // The integer value of a "resultCode" as a 32-bit number: numbers cut
    // toward zero, texts by their leading integer, anything else 0.
    static qint32 resultCodeValue(const QVariant& code);

    // Whether a result code ends the login (an expired session, or the
    // account signed in on another device).
    static bool endsLogin(qint64 code);

private:
    JXServer();
    // A request for the action with the parameters in order (a missing value
    // is left out), started at once.
    using Params = std::initializer_list<std::pair<const char*, QVariant>>;
    // addTask for a catalogue call: its outcome goes to the call.
    std::shared_ptr<JXConnection> addCall(const QString& action, const QString& param, Call call);
    std::shared_ptr<JXConnection> send(const QString& action, Params params, Call call,
                                       const QString& param = QString());
    // One page of a conversation's history between two bounds (times or
    // sequence numbers), in the chat window's form.
    void sendHistoryPage(const char* action, int pageIndex, int pageSize, const char* fromKey, const QVariant& from,
                         const char* toKey, const QVariant& to, const char* peerKey, const QString& peer,
                         Call call);
    void removeConnection(const std::shared_ptr<JXConnection>& request);
    // Hands a catalogue call its outcome, once.
    static void complete(const std::shared_ptr<JXConnection>& request, const FMAPIResult& result);
    void continueUploadAfterCheck(const std::shared_ptr<JXConnection>& check, const QVariant& data);
    void startUploadAnyway(const std::shared_ptr<JXConnection>& check);

    QString m_loginToken;
    QString m_loginKey;
    QString m_temporaryPWD;
    double m_lastOfflineTime = 0;
    OssUploader m_ossUploader;
};

Q_DECLARE_METATYPE(std::shared_ptr<JXConnection>)
