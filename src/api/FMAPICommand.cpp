/*
 * Wraps server calls in commands that run one at a time each, and brings local records up to date
 * from some of the replies before the caller hears of them. A getter builds its command on first
 * use, keeps it in its server object's map and returns the same one afterwards. Executing it goes
 * through FMAPIServer::run, which creates a separate request per call; the result comes back
 * through the execution's callback, then the caller's completion, then the command's response or
 * error stream. Registration differs in that its input is sealed and its reply has to be opened
 * first.
 */
#include "api/FMAPICommand.h"
#include "foundation/FMNumber.h"
#include "foundation/FMLog.h"

#include "api/FMLoginMac.h"
#include "api/FMRegisterAPI.h"
#include "foundation/FMIdentity.h"
#include "foundation/FMNotificationCenter.h"
#include "foundation/FMNotificationNames.h"
#include "foundation/FMReports.h"
#include "http/FMRequestSigning.h"
#include "http/JXServer.h"
#include "storage/FMAccountProfile.h"
#include "encryption/FMEncryptionManager.h"
#include "storage/FDBDatabase.h"
#include "storage/FMUserModel.h"
#include "storage/JXUserObject.h"
#include "storage/FMStoreWrites.h"

#include <QCoreApplication>
#include <QSet>

#include <cmath>
#include <utility>

// The command ------------------------------------------------------------------------------

FMAPIRequestCommand::FMAPIRequestCommand(Execution execution) : m_execution(std::move(execution)) {}

// Starts the execution unless one is still running. In that case the completion gets a refusal at
// once, the streams stay silent and false is returned; true means started, not succeeded.
bool FMAPIRequestCommand::requestWithParams(const QVariant& value, FMAPIRequest::Completion completion) {
    if (*m_executing) {
        if (completion) completion(FMAPIResult{{}, FMError::refused()});
        return false;
    }
    // Anything other than a map, an invalid value included, runs the command with empty input.
    params = value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
    *m_executing = true;
    // The callback holds its own references to both flags, because the reply may arrive after the
    // command has been destroyed.
    auto executing = m_executing;
    auto alive = m_alive;
    m_execution(params, [this, executing, alive, completion = std::move(completion)](const FMAPIResult& result) {
        // The alive flag must be tested before any member is touched. The second test drops a
        // repeated result: the first one has already cleared the flag.
        if (!*alive || !*executing) return;
        *executing = false;
        // The executing flag is already down, so a completion may start the command again. It also
        // hears the result before the subscribers of the streams do.
        if (completion) completion(result);
        if (result.isSuccess()) m_response.sendNext(result.data);
        else m_errors.sendNext(result.error);
    });
    return true;
}

// The facades' shared parts -----------------------------------------------------------------

namespace {

// Cuts toward zero: 12.9 becomes 12 and -1.5 becomes -1. Missing, infinite and NaN input gives an
// invalid value, which the registration parameters then leave out.
QVariant wholeSeconds(const QVariant& seconds) {
    if (!seconds.isValid() || seconds.isNull()) return {};
    const double d = seconds.toDouble();
    return std::isfinite(d) ? QVariant(static_cast<qint64>(std::trunc(d))) : QVariant();
}

QString accountId() { return FMAccount::get().userId(); }

void storeFriendRows(const QVariantList& list);

// The "friend list" reply: store every friend, then delete the local friends
// the server no longer lists.
void storeFriendList(const QVariantList& list) {
    // One transaction: a list of thousands is one commit, not thousands.
    FDBDatabase::shared()->FDB_inTransaction([&] {
        storeFriendRows(list);
        return true;
    });
}

// Works in two passes: write each listed friend and note its id, then remove local friends whose
// id was not noted. With a and b listed and a and c stored, c is removed; an empty list removes
// every local friend.
void storeFriendRows(const QVariantList& list) {
    QSet<QString> listed;
    for (const QVariant& element : list) {
        if (element.typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap item = element.toMap();
        const QString id = FMLoginMac::idText(item.value(QStringLiteral("toUserId")));
        if (!id.isEmpty()) listed.insert(id);
        // A stored row is read first and the reply laid over it; only an unknown user starts from
        // a new model.
        auto row = id.isEmpty() ? nullptr : FDBModel::FDB_read<FMUserModel>(id);
        if (row) row->yy_modelSetWithDictionary(item);
        else row = FMBaseModel::yy_modelWithDictionary<FMUserModel>(item);
        row->FDB_write();
    }
    const auto users = JXUserObject::sharedInstance();
    const auto friends = users->fetchAllFriendsOrNotFromLocal();
    // No result at all is different from an empty one: without knowing the local friends, nothing
    // is deleted.
    if (!friends) return;
    for (const auto& local : *friends)
        if (local && !listed.contains(local->userId)) users->remove(*local);
}

// Reads a user record from a reply and writes it when it names a user.
void storeUserInfo(const QVariantMap& data) {
    const auto model = FMBaseModel::yy_modelWithDictionary<FMUserModel>(data);
    if (!model->userId.isEmpty()) model->FDB_write();
}

// A command whose every execution posts `path` with its input.
std::unique_ptr<FMAPIRequestCommand> plainCommand(bool get, const QString& path) {
    // `get` and `path` are captured by value because the command outlives this call. The result is
    // passed on as it came and nothing is stored.
    return std::make_unique<FMAPIRequestCommand>(
        [get, path](const QVariantMap& input, std::function<void(const FMAPIResult&)> done) {
            FMAPIServer::run(get, path, input, std::move(done));
        });
}

} // namespace

// The flag governs only the report; the run is finished with the error either way, and the report
// goes out first.
void FMAPICommandRequest::apiDoError(const QVariant& reply) {
    const FMError error = errorOfReply(reply);
    if (reportsFailure) FMReports::send({FMReport::Kind::RequestFailed, FMAPIResult{{}, error}});
    finishRun(FMAPIResult{{}, error});
}

void FMAPIServer::run(bool get, const QString& path, const QVariantMap& params, FMAPIRequest::Completion done) {
    // Each call has its own request object, so calls in flight together share neither input nor
    // completion. The fields have to be filled before the last line starts it.
    auto endpoint = std::make_shared<FMAPICommandRequest>();
    endpoint->path = path;
    endpoint->get = get;
    endpoint->input = params;
    endpoint->completion = std::move(done);
    endpoint->request()();
}

// Looking up a new name creates an empty slot, which the getters test and fill. Two getters using
// the same name would share one command, and with it one executing flag.
std::unique_ptr<FMAPIRequestCommand>& FMAPIServer::command(const char* name) { return m_commands[name]; }

QVariantMap FMAPIServer::getRegisterParamWithUser(const FMUserModel& user, const QString& smsCode) {
    // This form takes the password from the current account's profile; the overload with a
    // password argument replaces it.
    QVariantMap p{{"password", FMEncryptionManager::encryptPassword(FMAccountProfile::current()->password)},
                  {"telephone", user.telephone},
                  {"areaCode", user.areaCode},
                  {"userType", user.userType()},
                  {"nickname", user.userNickname()},
                  {"description", user.userDescription},
                  {"birthday", wholeSeconds(user.birthday())},
                  {"sex", user.sexValue()},
                  {"companyId", user.companyId.isValid() ? FMNumber::fm_numberObject(user.companyId) : QVariant(0)},
                  {"countryId", FMNumber::fm_numberObject(user.countryId)},
                  {"provinceId", FMNumber::fm_numberObject(user.provinceId)},
                  {"cityId", FMNumber::fm_numberObject(user.cityId).toLongLong() >= 1 ? FMNumber::fm_numberObject(user.cityId) : QVariant(0)},
                  {"areaId", FMNumber::fm_numberObject(user.areaId)},
                  {"model", user.model},
                  {"osVersion", user.osVersion},
                  {"serialNumber", user.serialNumber},
                  {"latitude", FMNumber::fm_numberObject(user.latitude)},
                  {"longitude", FMNumber::fm_numberObject(user.longitude)},
                  {"location", user.location},
                  {"w", 0},
                  {"d", 0},
                  {"xmppVersion", 1},
                  {"isSmsRegister", 1},
                  {"inviteCode", QString("")},
                  {"smsCode", smsCode}};
    // Missing values stay out, as in every request.
    for (auto it = p.begin(); it != p.end();) {
        // Drops invalid values and null strings, such as a telephone that was never set; a string
        // that is empty but not null stays. erase() returns the next entry, so the iterator
        // advances only in the other branch.
        if (!it->isValid() || (it->typeId() == QMetaType::QString && it->toString().isNull())) it = p.erase(it);
        else ++it;
    }
    return p;
}

QVariantMap FMAPIServer::getRegisterParamWithUser(const FMUserModel& user, const QString& smsCode,
                                                  const QString& password) {
    QVariantMap p = getRegisterParamWithUser(user, smsCode);
    // insert() replaces the password put in by the shorter form. The key fields go in last, so
    // they win wherever a name is already present.
    p.insert("password", FMEncryptionManager::encryptPassword(password));
    p.insert(FMRegisterAPI::newKeyFields(password));
    return p;
}

// Friends ------------------------------------------------------------------------------------

FMAPIRequestCommand& FMAPIFriendServer::getFriendListCommand() {
    // Has to be a reference: the assignment below fills the map's slot, and a later call finds the
    // command there.
    auto& c = command("getFriendList");
    if (!c) {
        // The caller's input is ignored; the request is always for the first page of the current
        // account, whose id is looked up at each execution.
        c = std::make_unique<FMAPIRequestCommand>([](const QVariantMap&, std::function<void(const FMAPIResult&)> done) {
            const QVariantMap params{{"userId", accountId()}, {"pageIndex", 0}, {"pageSize", kFriendListPageSize}};
            run(false, QStringLiteral("friends/attention/list"), params, [done](const FMAPIResult& r) {
                // The inner lambda borrows `r`, so it has to run before this callback returns. A
                // failed request touches no rows.
                if (r.isSuccess())
                    FMStoreWrites::storeLists(
                        [&r] {
                            // A successful reply that is not a list is skipped, since treating it
                            // as an empty one would delete all local friends.
                            if (r.data.typeId() == QMetaType::QVariantList) storeFriendList(r.data.toList());
                        },
                        false);
                // Called after the storing step, for failures too, so the command always gets its
                // result and can run again.
                done(r);
            });
        });
    }
    return *c;
}

// Asks for the user named in the caller's input and stores the record before passing the reply on.
// A failure, or a reply that is not a map, is handed over without a write.
FMAPIRequestCommand& FMAPIFriendServer::getUserInfoCommand() {
    auto& c = command("getUserInfo");
    if (!c) {
        c = std::make_unique<FMAPIRequestCommand>(
            [](const QVariantMap& input, std::function<void(const FMAPIResult&)> done) {
                run(false, QStringLiteral("user/get"), input, [done](const FMAPIResult& r) {
                    if (r.isSuccess() && r.data.typeId() == QMetaType::QVariantMap) storeUserInfo(r.data.toMap());
                    done(r);
                });
            });
    }
    return *c;
}

FMAPIRequestCommand& FMAPIFriendServer::getUserSettingInfoCommand() {
    auto& c = command("getUserSettingInfo");
    if (!c) c = plainCommand(false, QStringLiteral("user/settings"));
    return *c;
}

FMAPIRequestCommand& FMAPIFriendServer::changeUserSettingCommand() {
    auto& c = command("changeUserSetting");
    if (!c) c = plainCommand(false, QStringLiteral("user/settings/update"));
    return *c;
}

FMAPIRequestCommand& FMAPIFriendServer::searchUserCommand() {
    auto& c = command("searchUser");
    if (!c) c = plainCommand(false, QStringLiteral("nearby/user"));
    return *c;
}

// Only passes the reply on; no friend row is written here, so the local list changes when the
// friend list is fetched again.
FMAPIRequestCommand& FMAPIFriendServer::addFriendCommand() {
    auto& c = command("addFriend");
    if (!c) c = plainCommand(false, QStringLiteral("friends/attention/add"));
    return *c;
}

// Posts to the same path as changeUserSettingCommand but under its own name, so the two have
// separate executing flags and neither blocks the other.
FMAPIRequestCommand& FMAPIFriendServer::removeBlackListCommand() {
    auto& c = command("removeBlackList");
    if (!c) c = plainCommand(false, QStringLiteral("user/settings/update"));
    return *c;
}

// Version ------------------------------------------------------------------------------------

FMAPIRequestCommand& FMAPIConfigServer::checkVersionCommand() {
    auto& c = command("checkVersion");
    if (!c) {
        c = std::make_unique<FMAPIRequestCommand>([](const QVariantMap&, std::function<void(const FMAPIResult&)> done) {
            // The input is ignored, and the application version is read when the command runs, not
            // when it is built.
            run(false, QStringLiteral("version/config/get/last"),
                {{"clientType", 3}, {"clientVersion", QCoreApplication::applicationVersion()}}, std::move(done));
        });
    }
    return *c;
}

// Registration and account ---------------------------------------------------------------------

FMAPIRequestCommand& FMAPILoginServer::checkSMSCodeCommand() {
    auto& c = command("checkSMSCode");
    if (!c) c = plainCommand(true, QStringLiteral("verify/smsCode"));
    return *c;
}

FMAPIRequestCommand& FMAPILoginServer::registerCommand() {
    auto& c = command("register");
    if (!c) {
        c = std::make_unique<FMAPIRequestCommand>(
            [](const QVariantMap& input, std::function<void(const FMAPIResult&)> done) {
                // One salt serves both uses below: it goes into the sealing and is sent beside the
                // sealed block, so the two must stay the same value.
                const QString salt = getSalt();
                const QVariantMap params{{"salt", salt},
                                         {"data", FMRegisterBlock::seal(input, salt)},
                                         {"deviceId", QStringLiteral("mac")}};
                run(false, QStringLiteral("user/register/v1"), params, [done](const FMAPIResult& r) {
                    if (r.isSuccess()) {
                        // A success without a map has nothing to open and is passed on unchanged.
                        if (r.data.typeId() != QMetaType::QVariantMap) return done(r);
                        const auto opened = FMRegisterBlock::open(r.data.toMap().value(QStringLiteral("data")));
                        // The caller gets the opened content in place of the sealed reply, with an
                        // empty error that marks success.
                        if (opened) return done({*opened, {}});
                        // Nothing readable is no registration.
                        const FMAPIResult unreadable{{}, FMError::parse(QStringLiteral("The registration result does not decrypt."),
                                                                        QStringLiteral("verify/smsCode"), 0)};
                        FMReports::send({FMReport::Kind::RegistrationUnreadable, unreadable});
                        return done(unreadable);
                    }
                    // Errors of other kinds carry no refusal from the server to open, so they go
                    // on as they are.
                    if (r.error.kind != FMError::Kind::Server) return done(r);
                    // The refusal's own reason travels sealed in "data".
                    QVariant reply = r.error.userInfo;
                    // If "data" is absent or does not open, `reply` remains the outer answer, and
                    // the code and message below are read from that instead.
                    if (reply.typeId() == QMetaType::QVariantMap && reply.toMap().contains(QStringLiteral("data")))
                        if (const auto opened = FMRegisterBlock::open(reply.toMap().value(QStringLiteral("data"))))
                            reply = *opened;
                    const QVariantMap m = reply.toMap();
                    const QVariant codeValue = m.value(QStringLiteral("resultCode"));
                    // A code that is not a number becomes 0, and a message that is not text
                    // becomes an empty string; the refusal itself is still delivered.
                    const qint64 code = FMRequestSigning::isNumber(codeValue) ? codeValue.toLongLong() : 0;
                    const QVariant msg = m.value(QStringLiteral("resultMsg"));
                    const QString message = msg.typeId() == QMetaType::QString ? msg.toString() : QString("");
                    const FMAPIResult refused{{}, FMError::server(QStringLiteral("verify/smsCode"), code, message, reply)};
                    FMReports::send({FMReport::Kind::RegistrationRefused, refused});
                    done(refused);
                });
            });
    }
    return *c;
}

FMAPIRequestCommand& FMAPILoginServer::forgetPasswordCommand() {
    auto& c = command("forgetPassword");
    if (!c) c = plainCommand(false, QStringLiteral("user/password/reset"));
    return *c;
}

FMAPIRequestCommand& FMAPILoginServer::checkMobileIsBindedCommand() {
    auto& c = command("checkMobileIsBinded");
    if (!c) c = plainCommand(false, QStringLiteral("user/bindInfoByPhone"));
    return *c;
}

// Refreshes the current account's profile from the server, ignoring the caller's input. The
// profile is updated before the completion runs, and only when the reply is a map.
FMAPIRequestCommand& FMAPILoginServer::getLoginInfoCommand() {
    auto& c = command("getLoginInfo");
    if (!c) {
        c = std::make_unique<FMAPIRequestCommand>([](const QVariantMap&, std::function<void(const FMAPIResult&)> done) {
            run(false, QStringLiteral("user/get"), {{"userId", accountId()}}, [done](const FMAPIResult& r) {
                if (r.isSuccess() && r.data.typeId() == QMetaType::QVariantMap) {
                    // The account's secrets stay out of the record.
                    QVariantMap data = r.data.toMap();
                    // `data` is a copy, so these removals affect only what reaches the profile,
                    // while `done` hands on the reply as it came. Without them the reply could
                    // overwrite the profile's password, which getRegisterParamWithUser reads.
                    data.remove(QStringLiteral("password"));
                    data.remove(QStringLiteral("userKey"));
                    FMAccountProfile::current()->yy_modelSetWithDictionary(data);
                }
                done(r);
            });
        });
    }
    return *c;
}
