// The service's side for local try-outs: serves the API and the IM server on 127.0.0.1.
//   quib-testserver --api-port 8092 [--im-port N] [--account 86:13800000001:secret:10000001 ...]
//                   [--file-port N] [--files DIR] [--oss-port N] [--demo]
//                   [--demo-chats] [--demo-system] [--load-friends N --load-chats M]
//                   [--accounts-file FILE] [--state DIR] [--demo-language en|zh]
//                   [--latest-version VERSION]
#include "api/TestAccountService.h"
#include "api/TestCaptchaService.h"
#include "api/TestPhoneBindingService.h"
#include "api/TestApiServer.h"
#include "api/TestFriendsService.h"
#include "api/TestHistoryService.h"
#include "api/TestLoginService.h"
#include "api/TestMeetingService.h"
#include "api/TestArticlePages.h"
#include "api/TestMessageActionService.h"
#include "api/TestNewsService.h"
#include "api/TestOfficialService.h"
#include "files/TestDemoAvatars.h"
#include "files/TestFileServer.h"
#include "api/TestUploadService.h"
#include "api/TestSeedTexts.h"
#include "api/TestVersionService.h"
#include "oss/TestObjectStore.h"
#include "api/TestRoomService.h"
#include "api/TestSignInService.h"
#include "api/TestWebPages.h"
#include "im/TestIMServer.h"
#include "im/Message.pb.h"
#include "state/StateJson.h"
#include "state/TestStateFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

QString memberName(const quibtest::TestRoomService::Room& room, const QString& id) {
    for (const auto& m : room.members)
        if (m.userId == id && !m.nickname.isEmpty()) return m.nickname;
    return id;
}

// When the service posts an event: its events follow one another in time,
// also two made within one millisecond.
qint64 eventTimeMs() {
    static qint64 last = 0;
    last = std::max(QDateTime::currentMSecsSinceEpoch(), last + 1);
    return last;
}

// A group event as the service posts it in a room, sent by member `by`.
Message::ChatMessage roomEvent(const quibtest::TestRoomService::Room& room, const QString& by, int type,
                               const QString& fileName) {
    Message::ChatMessage m;
    m.mutable_messagehead()->set_from((by + QStringLiteral("/pc")).toStdString());
    m.mutable_messagehead()->set_to(room.jid.toStdString());
    m.set_fromuserid(by.toStdString());
    m.set_fromusername(memberName(room, by).toStdString());
    m.set_objectid(room.jid.toStdString());
    m.set_filename(fileName.toStdString());
    m.set_type(type);
    m.set_timesend(eventTimeMs());
    return m;
}

// Invitations into groups for accounts whose privacy setting asks to approve
// them, as the service handles them: the invitee is not added; a group
// invitation (45) from the inviter reaches the invitee's chat with them,
// naming the group (objectId the jid, fileName the room id, content its
// name); accepting it adds the member, announced in the room as one who
// joined (907 to and from them).
void wireInvitationApproval(quibtest::TestRoomService& rooms, quibtest::TestLoginService& accounts,
                            quibtest::TestIMServer& im) {
    rooms.needsInviteApproval = [&accounts](const QString& userId) {
        return accounts.privacySwitch(userId, QStringLiteral("beInvitedJoinRoom")) != 0;
    };
    rooms.invitationWaiting = [&im](const quibtest::TestRoomService::Room& room, const QString& by,
                                    const QString& invitee) {
        Message::ChatMessage m;
        m.mutable_messagehead()->set_from((by + QStringLiteral("/server")).toStdString());
        m.mutable_messagehead()->set_to(invitee.toStdString());
        m.set_fromuserid(by.toStdString());
        m.set_fromusername(memberName(room, by).toStdString());
        m.set_touserid(invitee.toStdString());
        m.set_objectid(room.jid.toStdString());
        m.set_filename(room.id.toStdString());
        m.set_content(room.name.toStdString());
        m.set_type(45);
        m.set_timesend(QDateTime::currentMSecsSinceEpoch());
        im.postChatMessage(m);
    };
    rooms.invitationAccepted = [&im](const quibtest::TestRoomService::Room& room, const QString& who) {
        Message::ChatMessage m = roomEvent(room, who, 907, room.id);
        m.set_touserid(who.toStdString());
        m.set_tousername(memberName(room, who).toStdString());
        im.postRoomEvent(m);
    };
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("quib-testserver");

    QCommandLineParser parser;
    parser.setApplicationDescription("Local API server and IM server for quib desktop.");
    parser.addHelpOption();
    const QCommandLineOption apiPort("api-port", "Port of the API server (0 = any free port).", "port", "0");
    const QCommandLineOption imPort("im-port", "Port of the IM server (0 = any free port).", "port", "0");
    parser.addOption(apiPort);
    parser.addOption(imPort);
    const QCommandLineOption account("account", "An account that can sign in with its password (repeatable).",
                                     "areaCode:telephone:password:userId");
    parser.addOption(account);
    const QCommandLineOption filePort("file-port", "Port of the file server (0 = any free port).", "port", "0");
    const QCommandLineOption files("files", "Serve every file of this folder by its name.", "folder");
    parser.addOption(filePort);
    parser.addOption(files);
    const QCommandLineOption demo("demo", "Adds three demo accounts, printed on start, to try the client with.");
    parser.addOption(demo);
    const QCommandLineOption demoChats(
        "demo-chats", "With --demo: the first two demo accounts are friends, share a group and have written to each "
                      "other; the third is a friend of both.");
    parser.addOption(demoChats);
    const QCommandLineOption demoSystem(
        "demo-system", "With --demo: the service's accounts send the first demo account login reminders, articles "
                       "and payment notices.");
    parser.addOption(demoSystem);
    const QCommandLineOption loadFriends(
        "load-friends", "With --demo: the first demo account has this many friends (\"Friend 1\", ...).", "count", "0");
    const QCommandLineOption loadChats(
        "load-chats", "With --demo: this many of those friends have written to it, one conversation each.", "count", "0");
    parser.addOption(loadFriends);
    parser.addOption(loadChats);
    const QCommandLineOption accountsFile(
        "accounts-file", "Keeps the accounts in this file: read at start, written when they change.", "file");
    parser.addOption(accountsFile);
    const QCommandLineOption ossPort("oss-port", "Port of the object store (0 = any free port).", "port", "0");
    parser.addOption(ossPort);
    const QCommandLineOption stateDir(
        "state", "Keeps everything the servers hold (accounts, friendships, groups, messages, files, favourites) in "
                 "this folder: read at start, written when it changes. The demo is seeded only once into it.",
        "folder");
    parser.addOption(stateDir);
    const QCommandLineOption demoLanguage(
        "demo-language", "The language of the data the servers make up: the service's own accounts, the creator "
                         "accounts with their menus and articles, the news flash (\"en\" or \"zh\").",
        "en|zh", "en");
    parser.addOption(demoLanguage);
    const QCommandLineOption latestVersion(
        "latest-version", "The desktop client's latest release, as the version check answers it (default: this "
                          "build's version); a higher one is offered as an update.",
        "version");
    parser.addOption(latestVersion);
    parser.process(app);
    const QString keptState = parser.value(stateDir);
    const std::optional<quibtest::SeedLanguage> seedLanguage = quibtest::seedLanguageNamed(parser.value(demoLanguage));
    if (!seedLanguage) {
        QTextStream(stderr) << "--demo-language wants en or zh\n";
        return 1;
    }
    const quibtest::SeedLanguage language = *seedLanguage;

    QTextStream out(stdout);
    quibtest::TestIMServer im;
    if (!im.start(static_cast<quint16>(parser.value(imPort).toUInt()))) {
        QTextStream(stderr) << "cannot listen on 127.0.0.1:" << parser.value(imPort) << "\n";
        return 1;
    }
    // Relayed messages name their connection's user, so a client's recall or
    // group event shows its real sender.
    im.setStampsSender(true);
    quibtest::TestApiServer api;
    if (!api.start(static_cast<quint16>(parser.value(apiPort).toUInt()))) {
        QTextStream(stderr) << "cannot listen on 127.0.0.1:" << parser.value(apiPort) << "\n";
        return 1;
    }
    // The configuration reply tells clients where the IM server listens.
    api.setImPort(im.port());
    // One clock for both servers: the times the IM server takes messages at.
    im.setClock([&api] { return api.nowMs(); });
    // Password logins; the IM server accepts the tokens they issue.
    quibtest::TestLoginService accounts(api);
    accounts.sessionIssued = [&im](const quibtest::TestLoginService::Session& s) { im.addAccount(s.userId, s.token); };
    accounts.lastOffline = [&im](const QString& userId) { return im.lastOfflineMs(userId); };
    // Registration, password resets, the hidden-chat password and key lists.
    quibtest::TestAccountService registrations(api, accounts);
    // Automatic login, QR-code keys (confirm one with the action
    // "test/qrCodeConfirm": qrCodeKey, userId), SMS codes (printed here).
    quibtest::TestSignInService signIn(api, accounts, &registrations);
    // The slider captcha in front of SMS codes: an SMS is sent only for a
    // solved puzzle's verification, once.
    quibtest::TestCaptchaService captcha(api);
    signIn.captchaCheck = [&captcha](const QString& verification) { return captcha.consumeVerification(verification); };
    // Whether a phone number has an account, asked before an SMS code.
    quibtest::TestPhoneBindingService phoneBinding(api, accounts);
    // Friendships and friend tags of the signed-in accounts.
    quibtest::TestFriendsService friends(api, &accounts);
    // Every user's friend list holds the service's own accounts.
    friends.listsServiceAccounts = true;
    friends.serviceAccountLanguage = language;
    // Groups; the IM server's rooms follow their members.
    quibtest::TestRoomService rooms(api);
    rooms.membershipChanged = [&im](const QString& jid, const QString& userId, bool joined) {
        if (joined) im.addRoomMember(jid, userId);
        else im.removeRoomMember(jid, userId);
    };
    rooms.sequenceOf = [&im](const QString& jid) { return im.roomSequence(jid); };
    // As the service does, a member added by another is announced in the
    // room (907): the added account's client then takes the group up.
    rooms.membersInvited = [&im](const quibtest::TestRoomService::Room& room, const QString& by,
                                 const QStringList& added) {
        for (const QString& id : added) {
            Message::ChatMessage m = roomEvent(room, by, 907, room.id);
            m.set_touserid(id.toStdString());
            m.set_tousername(memberName(room, id).toStdString());
            im.postRoomEvent(m);
        }
    };
    // A member who left or was removed is announced in the room (904).
    rooms.memberRemoved = [&im](const quibtest::TestRoomService::Room& room, const QString& by, const QString& who) {
        Message::ChatMessage m = roomEvent(room, by, 904, QString());
        m.set_touserid(who.toStdString());
        m.set_tousername(memberName(room, who).toStdString());
        im.postRoomEvent(m);
    };
    wireInvitationApproval(rooms, accounts, im);
    // As the service does, a new group name (902), notice (905), message
    // lifetime (932) or member's name in the group (901) is announced in the
    // room: every member's client follows it at once.
    rooms.roomChanged = [&im](const quibtest::TestRoomService::Room& room, const QString& by,
                              const quibtest::TestRoomService::RoomChange& change) {
        Message::ChatMessage m = roomEvent(room, by, change.type, change.fileName);
        m.set_content(change.content.toStdString());
        if (!change.toUserId.isEmpty()) {
            m.set_touserid(change.toUserId.toStdString());
            m.set_tousername(memberName(room, change.toUserId).toStdString());
        }
        im.postRoomEvent(m);
    };
    rooms.nicknameOf = [&accounts](const QString& userId) {
        const auto* account = accounts.account(userId);
        return account ? account->nickname : QString();
    };
    // As the service does, a file added to or deleted from a group's shelf is
    // announced in the room (401, 402): open shared-file lists ask again.
    rooms.filesChanged = [&im](const quibtest::TestRoomService::Room& room, const QString& by, int type,
                               const QString& name) { im.postRoomEvent(roomEvent(room, by, type, name)); };
    // Members' RSA keys go only to members, and only for members.
    registrations.isRoomMember = [&rooms](const QString& roomId, const QString& userId) {
        auto* room = rooms.room(roomId);
        return room && room->member(userId);
    };
    // A local control action for tests ("test/roomMessage": roomJid, from,
    // offsetMs, messageId, content): a text in a room from one of its
    // members (made one first, as the service would add him), stamped by
    // his clock, `offsetMs` off the servers'.
    api.setAllowUnsigned("test/roomMessage", true);
    api.setHandler("test/roomMessage", [&im, &api](const quibtest::RecordedRequest& r) {
        const QString jid = r.param("roomJid"), from = r.param("from"), id = r.param("messageId");
        if (jid.isEmpty() || from.isEmpty() || id.isEmpty())
            return quibtest::CannedReply::error(1010102, "roomJid, from and messageId wanted");
        im.addRoomMember(jid, from);
        Message::ChatMessage m;
        m.mutable_messagehead()->set_from((from + QStringLiteral("/pc")).toStdString());
        m.mutable_messagehead()->set_to(jid.toStdString());
        m.mutable_messagehead()->set_messageid(id.toStdString());
        m.set_fromuserid(from.toStdString());
        m.set_touserid(jid.toStdString());
        m.set_type(1);
        m.set_content(r.param("content").toStdString());
        m.set_timesend(api.nowMs() + r.param("offsetMs").toLongLong());
        return im.postGroupMessage(m) > 0 ? quibtest::CannedReply::ok()
                                          : quibtest::CannedReply::error(1010102, "refused");
    });
    // A local control action for tests ("test/requestCount": action,
    // userId): how many requests of that action the user's sessions made
    // ("count": those still signed in; "everCount": ended ones too).
    api.setAllowUnsigned("test/requestCount", true);
    api.setHandler("test/requestCount", [&api](const quibtest::RecordedRequest& r) {
        const QString action = r.param("action"), userId = r.param("userId");
        if (action.isEmpty() || userId.isEmpty()) return quibtest::CannedReply::error(1010102, "action and userId wanted");
        int count = 0, ever = 0;
        for (const auto& asked : api.requestsFor(action)) {
            const QString token = asked.headers.contains("access_token") ? asked.header("access_token")
                                                                         : asked.param("access_token");
            if (api.sessionUserId(token) == userId) ++count;
            if (api.everSessionUserId(token) == userId) ++ever;
        }
        return quibtest::CannedReply::ok(QJsonObject{{"count", count}, {"everCount", ever}});
    });
    // A local control action for tests ("test/imRecords": userId): the ids
    // of the records the IM server handed the user at its last sign-in, and
    // of those it still waits for the user's receipt of.
    api.setAllowUnsigned("test/imRecords", true);
    api.setHandler("test/imRecords", [&im](const quibtest::RecordedRequest& r) {
        const QString userId = r.param("userId");
        if (userId.isEmpty()) return quibtest::CannedReply::error(1010102, "userId wanted");
        return quibtest::CannedReply::ok(
            QJsonObject{{"handedOverAtSignIn", QJsonArray::fromStringList(im.handedOverAtSignIn(userId))},
                        {"unacknowledged", QJsonArray::fromStringList(im.unacknowledged(userId))}});
    });
    // A local control action for tests ("test/imSent": userId, type): the
    // chat messages of that type the IM server took from the user, each
    // once by its id (a frame sent again is the same message), with their
    // contents.
    api.setAllowUnsigned("test/imSent", true);
    api.setHandler("test/imSent", [&im](const quibtest::RecordedRequest& r) {
        const QString userId = r.param("userId");
        if (userId.isEmpty() || r.param("type").isEmpty())
            return quibtest::CannedReply::error(1010102, "userId and type wanted");
        const int type = r.param("type").toInt();
        QStringList seen;
        QJsonArray sent;
        for (const QByteArray& body : im.chatsTaken(userId)) {
            Message::ChatMessage m;
            if (!m.ParseFromArray(body.constData(), int(body.size())) || m.type() != type) continue;
            const QString id = QString::fromStdString(m.messagehead().messageid());
            if (seen.contains(id)) continue;
            seen << id;
            sent.append(QJsonObject{{"messageId", id}, {"content", QString::fromStdString(m.content())}});
        }
        return quibtest::CannedReply::ok(QJsonObject{{"sent", sent}});
    });
    // Local control actions for tests: the answers to an action held back
    // from now on ("test/holdReplies": action, on 1 or 0; each answered as
    // things stand when it came; answers how many are held), and those held
    // sent at last ("test/releaseHeldReplies": action; answers how many), as
    // a slow network hands them over late.
    api.setAllowUnsigned("test/holdReplies", true);
    api.setHandler("test/holdReplies", [&api](const quibtest::RecordedRequest& r) {
        if (r.param("action").isEmpty()) return quibtest::CannedReply::error(1010102, "action wanted");
        api.holdReplies(r.param("action"), r.param("on") == "1");
        return quibtest::CannedReply::ok(QJsonObject{{"held", api.heldReplies(r.param("action"))}});
    });
    api.setAllowUnsigned("test/releaseHeldReplies", true);
    api.setHandler("test/releaseHeldReplies", [&api](const quibtest::RecordedRequest& r) {
        if (r.param("action").isEmpty()) return quibtest::CannedReply::error(1010102, "action wanted");
        return quibtest::CannedReply::ok(QJsonObject{{"released", api.releaseHeldReplies(r.param("action"))},
                                                     {"held", api.heldReplies(r.param("action"))}});
    });
    // A local control action for tests ("test/roomGetBusy": userId, on 1 or
    // 0): the user's "room/get" answered "busy" from now on; answers how
    // many were answered so since it was turned on.
    api.setAllowUnsigned("test/roomGetBusy", true);
    api.setHandler("test/roomGetBusy", [&rooms](const quibtest::RecordedRequest& r) {
        const QString userId = r.param("userId");
        if (userId.isEmpty()) return quibtest::CannedReply::error(1010102, "userId wanted");
        const int answered = rooms.busyAnswered(userId);
        rooms.setBusyFor(userId, r.param("on") == "1");
        return quibtest::CannedReply::ok(QJsonObject{{"busyAnswered", answered}});
    });
    for (const QString& spec : parser.values(account)) {
        const QStringList f = spec.split(':');
        if (f.size() != 4 || f.contains(QString())) {
            QTextStream(stderr) << "--account wants areaCode:telephone:password:userId\n";
            return 1;
        }
        accounts.addAccount(f[0], f[1], f[2], f[3], true);
    }
    // Downloads: ranged GET, HEAD, avatars; files of a folder when given.
    quibtest::TestFileServer fileServer;
    if (!fileServer.start(static_cast<quint16>(parser.value(filePort).toUInt()))) {
        QTextStream(stderr) << "cannot listen on 127.0.0.1:" << parser.value(filePort) << "\n";
        return 1;
    }
    if (parser.isSet(files)) fileServer.serveFolder(parser.value(files));
    // Avatars and downloadable files come from the file server.
    api.configData().insert("downloadAvatarUrl", fileServer.baseUrl());
    api.configData().insert("downloadUrl", fileServer.baseUrl());
    // History and sequence pulls answered from the IM server's message log.
    quibtest::TestHistoryService history(api, im);
    // Meeting rooms in cluster mode: "user/openMeet" answers no base of its own.
    quibtest::TestMeetingService meetings(api);
    // Deleting and withdrawing messages (withdraw rights checked), favourites.
    quibtest::TestMessageActionService messageActions(api, im, &rooms);
    // Uploads: the object store, its credentials and the upload bookkeeping.
    quibtest::TestObjectStore store;
    if (!keptState.isEmpty()) store.setStorageDirectory(QDir(keptState).filePath(QStringLiteral("objects")));
    if (!store.start(static_cast<quint16>(parser.value(ossPort).toUInt()))) {
        QTextStream(stderr) << "cannot listen on 127.0.0.1:" << parser.value(ossPort) << "\n";
        return 1;
    }
    quibtest::TestUploadService uploads(api, store);
    api.configData().insert("ossUploadUrl", store.endpoint());
    api.configData().insert("ossDownloadUrl", uploads.downloadBase());
    // Files go to the object store, so their addresses are the store's,
    // readable by anyone as the service's download address is.
    api.configData().insert("uploadType", "oss");
    store.setPublicRead(uploads.bucket);
    // With uploads named under the file server's address (the upload type is
    // not "oss"), an uploaded object is served from there too once its record
    // is saved, so another account can download it.
    uploads.recordSaved = [&fileServer, &store, &uploads](const QJsonObject& record) {
        const QString url = record.value("maxUrl").toString(), base = fileServer.baseUrl();
        if (!url.startsWith(base)) return;
        const QString key = url.mid(base.size());
        if (store.hasObject(uploads.bucket, key)) fileServer.setFile(key, store.object(uploads.bucket, key));
    };
    // The service's web pages (help and feedback, agreement).
    quibtest::TestWebPages::install(api);
    api.configData().insert("h5Url", quibtest::TestWebPages::base(api));
    // Official accounts: follow lists, menus, articles (seeded in demo mode).
    quibtest::TestOfficialService official(api);
    history.isAccountFeed = [&official](const QString& id) { return official.isServiceUser(id); };
    // Articles' pages are served under their own base.
    api.configData().insert("mpArticleUrl", quibtest::TestArticlePages::base(api));
    // The news flash "news/express/list" (seeded in demo mode).
    quibtest::TestNewsService news(api);
    // The version check: this build's version, or the one given.
    quibtest::TestVersionService versions(api);
    versions.setLatest(parser.value(latestVersion));
    out << "API server on " << api.apiBaseUrl() << Qt::endl;
    out << "Object store on " << store.endpoint() << Qt::endl;
    out << "File server on " << fileServer.baseUrl() << Qt::endl;
    out << "IM server on 127.0.0.1:" << im.port() << Qt::endl;
    // Accounts kept from earlier runs (registered ones included) come first.
    const QString keptIn = parser.value(accountsFile);
    if (!keptIn.isEmpty()) {
        QFile file(keptIn);
        if (file.open(QIODevice::ReadOnly)) accounts.addAccountsFromJson(QJsonDocument::fromJson(file.readAll()).array());
    }
    // Everything kept from earlier runs; a state that cannot be read stops
    // the server rather than being written over.
    std::unique_ptr<quibtest::TestStateFile> state;
    if (!keptState.isEmpty()) {
        // Session keys, password digests and users' files: the owner's alone.
        QDir().mkpath(keptState);
        QFile::setPermissions(keptState, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString files = QDir(keptState).filePath(QStringLiteral("files"));
        state = std::make_unique<quibtest::TestStateFile>(QDir(keptState).filePath(QStringLiteral("state.json")));
        const auto object = [](auto save) { return [save] { return QJsonValue(save()); }; };
        state->addPart("accounts", object([&] { return accounts.state(); }),
                       [&](const QJsonValue& v) { accounts.restoreState(v.toObject()); });
        state->addPart("registrations", object([&] { return registrations.state(); }),
                       [&](const QJsonValue& v) { registrations.restoreState(v.toObject()); });
        state->addPart("friends", object([&] { return friends.state(); }),
                       [&](const QJsonValue& v) { friends.restoreState(v.toObject()); });
        state->addPart("rooms", object([&] { return rooms.state(); }),
                       [&](const QJsonValue& v) { rooms.restoreState(v.toObject()); });
        state->addPart("im", object([&] { return im.state(); }), [&](const QJsonValue& v) { im.restoreState(v.toObject()); });
        state->addPart("uploads", object([&] { return uploads.state(); }),
                       [&](const QJsonValue& v) { uploads.restoreState(v.toObject()); });
        state->addPart("objects", object([&] { return store.state(); }),
                       [&](const QJsonValue& v) { store.restoreState(v.toObject()); });
        state->addPart("files", object([&, files] { return fileServer.state(files); }),
                       [&, files](const QJsonValue& v) { fileServer.restoreState(v.toObject(), files); });
        // Who follows which official account (the accounts themselves are seeded each start).
        const auto followsJson = [&official] {
            QJsonObject o;
            for (auto it = official.follows.cbegin(); it != official.follows.cend(); ++it)
                o.insert(it.key(), quibtest::statejson::texts(it.value()));
            return o;
        };
        state->addPart("follows", object(followsJson), [&official](const QJsonValue& v) {
            const QJsonObject o = v.toObject();
            for (auto it = o.begin(); it != o.end(); ++it)
                official.follows.insert(it.key(), quibtest::statejson::texts(it.value()));
        });
        QString error;
        if (!state->load(&error)) {
            QTextStream(stderr) << error << "\n";
            return 1;
        }
        if (state->restored()) out << "State kept in " << keptState << " restored" << Qt::endl;
    }
    // The service's accounts are named in the language asked for, also when
    // a kept state named them in another.
    accounts.nameServiceAccounts(language);
    // What was seeded into the kept state is not seeded again.
    const auto seedOnce = [&state](const char* what) {
        if (state && state->flag(QString::fromLatin1(what))) return false;
        if (state) state->setFlag(QString::fromLatin1(what));
        return true;
    };
    // Two accounts to sign in with from two clients, only on this local server.
    if (parser.isSet(demo)) {
        struct Demo {
            const char* telephone;
            const char* password;
            const char* userId;
        };
        // The third account is for trying a group of three.
        for (const Demo& d : {Demo{"13800000001", "demo1234", "10000001"}, Demo{"13800000002", "demo1234", "10000002"},
                              Demo{"13800000003", "demo1234", "10000003"}}) {
            if (!accounts.accountByPhone("86", d.telephone)) {
                // No sex they did not choose.
                accounts.addAccount("86", d.telephone, d.password, d.userId, true).profile.insert("sex", -1);
            }
            out << "Demo account: +86 " << d.telephone << "  password " << d.password << Qt::endl;
        }
        const bool seedDemo = seedOnce("demo");
        // Favourites of every kind for the first demo account, files on the file server.
        if (seedDemo)
            uploads.seedDemoFavourites(QStringLiteral("10000001"), [&fileServer](const QString& path, const QByteArray& bytes) {
                fileServer.setFile(path, bytes);
                return fileServer.fileUrl(path);
            });
        if (parser.isSet(demoChats) && !seedOnce("demoChats")) {
            out << "Demo chats: kept from an earlier run" << Qt::endl;
        } else if (parser.isSet(demoChats)) {
            const QString one = QStringLiteral("10000001"), two = QStringLiteral("10000002");
            // One name everywhere: the friend lists and the profiles agree.
            for (const auto& [id, name] : {std::pair{one, QStringLiteral("Demo One")}, std::pair{two, QStringLiteral("Demo Two")}}) {
                friends.setNickname(id, name);
                rooms.setNickname(id, name);   // the group's members carry it too
                if (auto* account = accounts.account(id)) account->nickname = name;
            }
            friends.setRelation(one, two, 2);
            friends.setRelation(two, one, 2);
            // The third is a friend of both, in no group and no chat yet.
            const QString three = QStringLiteral("10000003");
            friends.setNickname(three, QStringLiteral("Demo Three"));
            rooms.setNickname(three, QStringLiteral("Demo Three"));
            if (auto* account = accounts.account(three)) account->nickname = QStringLiteral("Demo Three");
            for (const QString& other : {one, two}) {
                friends.setRelation(other, three, 2);
                friends.setRelation(three, other, 2);
            }
            const auto& room = rooms.addRoom(QStringLiteral("Demo group"), one, {two});
            for (const QString& member : {one, two}) im.addRoomMember(room.jid, member);
            // A second apart, oldest first, as written: one send time for all
            // would leave their order (and each list's newest) to chance.
            qint64 sentAt = QDateTime::currentMSecsSinceEpoch() - 10 * 1000;
            const auto text = [&sentAt](const QString& from, const QString& to, const QString& id,
                                        const QString& content) {
                Message::ChatMessage m;
                m.mutable_messagehead()->set_from((from + QStringLiteral("/pc")).toStdString());
                m.mutable_messagehead()->set_to(to.toStdString());
                m.mutable_messagehead()->set_messageid(id.toStdString());
                m.set_fromuserid(from.toStdString());
                m.set_fromusername(from.endsWith(QLatin1Char('1')) ? "Demo One" : "Demo Two");
                m.set_touserid(to.toStdString());
                m.set_type(1);
                m.set_content(content.toStdString());
                m.set_timesend(sentAt += 1000);
                return m;
            };
            im.postChatMessage(text(one, two, QStringLiteral("demo-hello-1"), QStringLiteral("Hello, Demo Two!")));
            im.postChatMessage(text(two, one, QStringLiteral("demo-hello-2"),
                                    quibtest::seedText(language, "Hi! Nice to meet you.", "你好！Nice to meet you.")));
            im.postGroupMessage(text(two, room.jid, QStringLiteral("demo-group-1"), QStringLiteral("Welcome to the group")));
            // An emoji token and a typed line break, drawn as a picture and two lines;
            // the newest, so its conversation heads the list.
            im.postChatMessage(text(two, one, QStringLiteral("demo-emoji-1"),
                                    QStringLiteral("See you at ten [grinning face]\nI'll bring the map")));
            out << "Demo chats: friends, one message each way, group " << room.name << Qt::endl;
        }
        // The service's own rows: two login reminders and an article of each
        // form from "10000", two payment notices from "1100"; older than the
        // demo chats, so those stay on top of the list. The messages are
        // posted once (a kept state holds them); the articles' pages and
        // covers are served at every start, under each article's id and under
        // the id of the message that carries it, where a chat opens it.
        if (parser.isSet(demoSystem)) {
            const QString owner = QStringLiteral("10000001");
            const QString service = QStringLiteral("10000"), payments = QStringLiteral("1100");
            const auto messageId = [](int n) { return QStringLiteral("demo-system-%1").arg(n); };
            QJsonArray covers;
            for (int i = 1; i <= 3; ++i) covers.append(official.servePicture(QStringLiteral("demo-%1").arg(i)));
            struct Article {
                QString id;
                int articleType;
                QString title;
                QJsonValue img;
            };
            const QList<Article> articles{
                {QStringLiteral("demo-a1"), 0, QStringLiteral("One article, one cover"), covers[0]},
                {QStringLiteral("demo-a2"), 0, QStringLiteral("One article, three pictures"), covers},
                {QStringLiteral("demo-a3"), 1, QStringLiteral("A video article"), covers},
            };
            const int firstArticle = 3; // after the two login reminders
            for (int i = 0; i < articles.size(); ++i) {
                const Article& a = articles[i];
                const QJsonObject page{{"id", a.id},
                                       {"title", a.title},
                                       {"coverUrlList", a.img.isArray() ? a.img.toArray() : QJsonArray{a.img}},
                                       {"articleType", a.articleType},
                                       {"mpName", "quib"},
                                       {"serviceUserId", service}};
                quibtest::TestArticlePages::add(api, page);
                quibtest::TestArticlePages::add(api, page, messageId(firstArticle + i));
            }
            if (seedOnce("demoSystem")) {
                const qint64 start = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
                int n = 0;
                const auto post = [&](const QString& from, int type, const QJsonObject& content) {
                    Message::ChatMessage m;
                    m.mutable_messagehead()->set_from((from + QStringLiteral("/server")).toStdString());
                    m.mutable_messagehead()->set_to(owner.toStdString());
                    m.mutable_messagehead()->set_messageid(messageId(++n).toStdString());
                    m.set_fromuserid(from.toStdString());
                    // Named as the service names its own accounts.
                    m.set_fromusername(quibtest::serviceAccountName(from, language).toStdString());
                    m.set_touserid(owner.toStdString());
                    m.set_type(type);
                    m.set_content(QJsonDocument(content).toJson(QJsonDocument::Compact).toStdString());
                    m.set_timesend(start + n * 1000);
                    im.postChatMessage(m);
                };
                const qint64 loginTime = start / 1000 - 60;
                post(service, 982, {{"nickName", "Demo One"}, {"account", "13800000001"}, {"deviceType", "Linux"},
                                    {"loginType", 1}, {"loginTime", loginTime}});
                post(service, 981, {{"nickName", "Demo One"}, {"officialName", "Demo Daily"},
                                    {"account", "13800000001"}, {"loginType", 2}, {"loginTime", loginTime}});
                for (const Article& a : articles)
                    post(service, 80, {{"id", a.id}, {"articleType", a.articleType}, {"title", a.title}, {"img", a.img}});
                for (const quibtest::PaymentNotice& notice : quibtest::demoPaymentNotices(language))
                    post(payments, notice.type, notice.content);
                out << "Demo system rows: login reminders and articles from 10000, payment notices from 1100" << Qt::endl;
            }
        }
        // Two official accounts both demo accounts follow; the first has
        // written to them: a greeting and its two articles.
        official.seed(QStringLiteral("10500001"), language);
        for (const QString& follower : {QStringLiteral("10000001"), QStringLiteral("10000002")}) {
            const QString idPrefix = QStringLiteral("demo-mp-%1").arg(follower);
            // The greeting's article pages, also for messages kept from an earlier run.
            official.serveGreetingPages(idPrefix);
            if (!seedDemo) continue;
            for (const auto& account : official.accounts) official.follow(follower, account.mpId());
            official.greet(im, follower, idPrefix, QDateTime::currentMSecsSinceEpoch());
        }
        out << "Demo official accounts: " << official.accounts.size() << " followed by both" << Qt::endl;
        // The news flash: its feed, and a message from "1300" that opens its row.
        news.seed(30, QDateTime::currentSecsSinceEpoch(), language);
        if (seedOnce("demoNews"))
            for (const QString& reader : {QStringLiteral("10000001"), QStringLiteral("10000002")})
                news.announce(im, reader, QStringLiteral("demo-news-%1").arg(reader),
                              QDateTime::currentMSecsSinceEpoch() - 30 * 60 * 1000);
        out << "Demo news flash: " << news.items.size() << " items" << Qt::endl;
        // While clients run, a POST to "demo/news-flash" puts a new item on
        // top and announces it to the demo accounts: an open news-flash
        // screen then offers its new-items button.
        api.setAllowUnsigned("demo/news-flash", true);
        api.setHandler("demo/news-flash", [&news, &im](const quibtest::RecordedRequest&) {
            const QStringList readers{QStringLiteral("10000001"), QStringLiteral("10000002"), QStringLiteral("10000003")};
            return quibtest::CannedReply::ok(news.push(im, readers, QDateTime::currentMSecsSinceEpoch()));
        });
        out << "Demo news flash: POST " << api.apiBaseUrl() << "demo/news-flash adds an item" << Qt::endl;
        // Faces for the demo accounts, logos for the service's own accounts.
        QStringList services{QStringLiteral("10000"), QStringLiteral("1100"), QStringLiteral("1300"), QStringLiteral("1400")};
        for (const auto& account : official.accounts) services << account.serviceUserId();
        // Under both avatar bases: the file server's and the object store's.
        quibtest::TestDemoAvatars::serve(
            [&](const QString& path, const QByteArray& bytes) {
                fileServer.setFile(path, bytes, "image/jpeg");
                store.putObjectDirect(uploads.bucket, path, bytes);
            },
            {QStringLiteral("10000001"), QStringLiteral("10000002"), QStringLiteral("10000003")}, services);
        // A crowded account for measuring the client: friends, and messages
        // waiting from some of them.
        const int friendCount = parser.value(loadFriends).toInt();
        const int chatCount = qMin(parser.value(loadChats).toInt(), friendCount);
        if (friendCount > 0 && seedOnce("load")) {
            const QString owner = QStringLiteral("10000001");
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            for (int i = 1; i <= friendCount; ++i) {
                const QString id = QString::number(20000000 + i);
                const QString name = QStringLiteral("Friend %1").arg(i);
                friends.setNickname(id, name);
                friends.setRelation(owner, id, 2);
                friends.setRelation(id, owner, 2);
                if (i > chatCount) continue;
                Message::ChatMessage m;
                m.mutable_messagehead()->set_from((id + QStringLiteral("/pc")).toStdString());
                m.mutable_messagehead()->set_to(owner.toStdString());
                m.mutable_messagehead()->set_messageid(QStringLiteral("load-%1").arg(i).toStdString());
                m.set_fromuserid(id.toStdString());
                m.set_fromusername(name.toStdString());
                m.set_touserid(owner.toStdString());
                m.set_type(1);
                m.set_content(QStringLiteral("Message %1 from %2").arg(i).arg(name).toStdString());
                m.set_timesend(now - (chatCount - i) * 1000);
                im.postChatMessage(m);
            }
            out << "Loaded: " << friendCount << " friends, " << chatCount << " conversations" << Qt::endl;
        }
    }
    // Written whenever the accounts changed (a registration, a reset, a key
    // upload), checked a few times a second: the server may be ended by a
    // signal at any time.
    QTimer keep;
    QByteArray written;
    const auto save = [&] {
        if (keptIn.isEmpty()) return;
        const QByteArray now = QJsonDocument(accounts.accountsJson()).toJson();
        if (now == written) return;
        QSaveFile file(keptIn);
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write(now);
        if (!file.commit()) return;
        written = now;
        QFile::setPermissions(keptIn, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    };
    QObject::connect(&keep, &QTimer::timeout, save);
    save();
    keep.start(250);
    if (state) {
        // What the start seeded or read back is on disk before anything else runs.
        if (state->saveIfChanged()) out << "State written to " << keptState << Qt::endl;
        state->watch(250);
        // A chat message the server took in (and acknowledged) is written at
        // once, not a quarter second later.
        QObject::connect(&im, &quibtest::TestIMServer::frameReceived, state.get(),
                         [kept = state.get()](const QString&, int command) {
                             if (command == 10) kept->saveSoon();
                         });
    }
    return app.exec();
}
