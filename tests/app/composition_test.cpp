// The application's own composition against the test servers: the wiring
// the launch installs, a login over HTTP, the account session the login
// starts and its IM session. The test installs nothing of its own; the peers
// are the test servers, and what another account says is built as that
// account's client would put it on the wire.
#include "app/AppDelegate.h"
#include "app/AppWiring.h"
#include "http/HttpFixture.h"

#include "api/FMAppConfigAPI.h"
#include "api/FMLoginAPI.h"
#include "api/TestLoginService.h"
#include "encryption/FMEncryptionManager.h"
#include "encryption/JXMsgUtil.h"
#include "foundation/FMAccountScope.h"
#include "foundation/FMData.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMIdentity.h"
#include "foundation/FMReachability.h"
#include "foundation/versionManage.h"
#include "http/JXServer.h"
#include "http/JXSessionSecrets.h"
#include "im/JXXMPP.h"
#include "im/Message.pb.h"
#include "im/TestIMServer.h"
#include "security/AESUtil.h"
#include "security/JXKeyChainStore.h"
#include "session/FMAccountSession.h"
#include "session/FMServiceCheck.h"
#include "storage/FDBServer.h"
#include "storage/FMMessageTexts.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "storage/JXUserObject.h"
#include "support/AppConfig.h"
#include "support/ChatRecord.h"
#include "support/AppLaunch.h"
#include "support/PasswordLogin.h"
#include "support/TempHome.h"
#include "support/StoredMessage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QApplication>
#include <QJsonObject>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using httptest::waitUntil;
using quibtest::TestLoginService;

QString uniqueUserId() {
    static std::atomic<int> counter{0};
    return QString::number(200000000LL + qint64(QCoreApplication::applicationPid()) * 1000 + ++counter);
}

QString newId() { return QUuid::createUuid().toString(QUuid::Id128); }

std::string bytes(const QString& s) { return s.toStdString(); }

class Composition : public ::testing::Test {
protected:
    quibtest::TestApiServer api;
    std::unique_ptr<TestLoginService> logins;
    quibtest::TestIMServer im;
    std::unique_ptr<AppDelegate> app;
    QString prefix;
    QStringList usedIds;

    void SetUp() override {
        QSettings().clear();
        ASSERT_TRUE(api.start());
        ASSERT_TRUE(im.start());
        api.setImPort(im.port());
        logins = std::make_unique<TestLoginService>(api);
        logins->sessionIssued = [this](const TestLoginService::Session& s) { im.addAccount(s.userId, s.token); };
        static std::atomic<int> counter{0};
        prefix = QString("quib-tests-app-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
        JXSessionSecrets::setServicePrefix(prefix);
        JXSessionSecrets::setUseKeychain(qEnvironmentVariableIsSet("QUIB_TEST_KEYRING"));

        app = quibtest::launchAgainst(api);
        fetchConfiguration();
    }

    void TearDown() override {
        // Nothing went wrong in front of the user.
        QCoreApplication::processEvents();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                ADD_FAILURE() << "an alert is shown: " << box->text().toStdString();
        app.reset(); // ends the running session
        AppWiring::uninstall();
        for (const QString& key : JXSessionSecrets::keys()) JXSessionSecrets::remove(key);
        for (const QString& id : usedIds)
            for (const QString& name : {FMEncryptionManager::devicePrivateKeyDHName(id),
                                        FMEncryptionManager::devicePrivateKeyRSAName(id),
                                        FMEncryptionManager::deviceWrapKeyName(id)})
                JXKeyChainStore::deleteKeyData(name);
        JXServer::sharedInstance()->destroyInstance();
        versionManage::sharedInstance()->setIsOpenSecureChat(false);
        im.stop();
    }

    // What the login screen fetches before anything else.
    void fetchConfiguration() { ASSERT_TRUE(quibtest::fetchAppConfig()); }

    TestLoginService::Account& addAccount() {
        const QString id = uniqueUserId();
        usedIds << id;
        return logins->addAccount("86", "139" + id.right(8), "pa55-word", id, true);
    }
    // An account whose message keys the service holds, wrapped under its
    // password as its first client left them.
    TestLoginService::Account& addAccountWithMessageKeys() {
        auto& a = addAccount();
        JXMsgUtil keys;
        EXPECT_TRUE(keys.generatekeyPairsDH());
        EXPECT_TRUE(keys.generatekeyPairsRSA());
        const auto wrap = [&](const QString& privateKey) {
            return QString::fromLatin1(TestLoginService::aesEncrypt(QByteArray::fromBase64(privateKey.toLatin1()),
                                                                    httptest::md5(a.password))
                                           .toBase64());
        };
        a.profile = QJsonObject{{"dhMsgPublicKey", keys.dhPublicKey()},
                                {"dhMsgPrivateKey", wrap(keys.dhPrivateKey())},
                                {"rsaMsgPublicKey", keys.rsaPublicKey()},
                                {"rsaMsgPrivateKey", wrap(keys.rsaPrivateKey())}};
        return a;
    }

    // Signs in over HTTP as the login screen does, then starts the account's
    // session and its IM connection as the shell does after a login.
    FMAccountSession* signIn(const TestLoginService::Account& a) {
        const QString outcome = quibtest::passwordLogin(a);
        EXPECT_EQ(outcome, "success");
        if (outcome != "success") return nullptr;
        FMAccountSession* session = app->startSession(a.userId);
        session->im()->login();
        EXPECT_TRUE(waitUntil([&] { return session->im()->isLogined() == 1; }, 10000));
        return session;
    }

    // Ends the session as a logout does; the next signIn is a fresh launch's.
    void signOut() {
        app->endSession();
        JXSessionSecrets::remove(JXSessionSecrets::kToken);
        JXServer::sharedInstance()->destroyInstance();
    }

    // A room of the signed-in account, its members and their roles.
    static void addRoom(const QString& jid, const QString& roomId, bool secret, const QVariantList& members) {
        auto r = std::make_shared<FMUserModel>();
        r->userId = jid;
        r->roomId = roomId;
        r->setUserNickname("room");
        r->encryptType = secret ? FMEncryptionManager::EncryptTypeEndToEnd : 0;
        r->isSecretGroup = secret;
        r->setUserType(10);
        ASSERT_TRUE(r->FDB_write());
        ASSERT_TRUE(FDBServer::writeGroupMemberList(roomId, members));
    }

    // A message of another account as its client writes it.
    static Message::ChatMessage record(const QString& from, const QString& to, int type, const QString& content,
                                       qint64 timeSendMs, int chatType) {
        return quibtest::chatRecord(from, to, type, content, timeSendMs, chatType);
    }

    // A group message under the room key, as a member's client encrypts it.
    static Message::ChatMessage secretGroupRecord(const QString& from, const QString& jid, const QString& roomKey,
                                                  const QString& text, qint64 timeSendMs) {
        Message::ChatMessage m = record(from, jid, 1, QString(), timeSendMs, 2);
        const QString messageId = QString::fromStdString(m.messagehead().messageid());
        const QByteArray contentKey = JXMsgUtil::getMsgContentKeyWithMsgId(messageId, roomKey);
        const QString cipher = FMData::base64EncodedString(AESUtil::encryptAESData(text.toUtf8(), contentKey));
        m.set_content(bytes(cipher));
        m.set_isencrypt(true);
        m.set_encrypttype(FMEncryptionManager::EncryptTypeEndToEnd);
        m.set_signature(bytes(JXMsgUtil::getRoomMsgMacWithContent(cipher, from, jid,
                                                                  FMEncryptionManager::EncryptTypeEndToEnd, messageId,
                                                                  FMData::base64EncodedString(contentKey))));
        return m;
    }

    // Hands another account's one-to-one record to the signed-in account.
    void deliver(const QString& to, const Message::ChatMessage& m) {
        im.sendFrame(to, 10, QByteArray::fromStdString(m.SerializeAsString()));
    }

    static std::shared_ptr<JXMessageObject> stored(const QString& chat, const Message::ChatMessage& m) {
        return quibtest::storedMessage(chat, QString::fromStdString(m.messagehead().messageid()));
    }
    static std::shared_ptr<FMUserModel> row(const QString& id) { return JXUserObject::sharedInstance()->getUserById(id); }
};

} // namespace

// Whatever the core reaches through a slot, the launch and the session fill.
TEST(ServiceCheck, TheLaunchAndTheSessionLeaveNothingTheCoreNeedsUnconnected) {
    // Without the composition the check names what is missing.
    EXPECT_TRUE(FMServiceCheck::unconnected().contains("FMMessageSender"));
    EXPECT_FALSE(FMServiceCheck::warnIfUnconnected());

    AppWiring::install();
    // Before a session, the account is the one a login speaks for.
    EXPECT_EQ(FMServiceCheck::unconnected(), QStringList());
    FMIdentity* const beforeSession = FMAccount::current();
    {
        FMAccountSession session(uniqueUserId());
        session.start();
        EXPECT_EQ(FMServiceCheck::unconnected(), QStringList());
        EXPECT_TRUE(FMServiceCheck::warnIfUnconnected());
        EXPECT_EQ(FMAccount::current(), &session.identity());
        session.end();
    }
    EXPECT_EQ(FMAccount::current(), beforeSession) << "the account goes with its session";
    AppWiring::uninstall();
    EXPECT_EQ(FMAccount::current(), nullptr);
}

// A new interface must be listed by the check, or the check could not see it
// left empty.
TEST(ServiceCheck, EveryInterfaceReachedThroughASlotIsListed) {
    QStringList listed;
    // Compared by the class's own name: inside its namespace a slot may be
    // written without the qualification.
    for (const auto& s : FMServiceCheck::services()) listed << s.name.section("::", -1);
    const QString src = QDir::cleanPath(QStringLiteral(QUIB_TEST_DATA_DIR "/../../../src"));
    ASSERT_TRUE(QFileInfo(src).isDir());
    const QRegularExpression slot(QStringLiteral(R"(FMWired<\s*([A-Za-z_:]+)\s*>)"));
    QStringList found;
    QDirIterator it(src, {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith("FMWiring.h")) continue;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = slot.globalMatch(text); m.hasNext();) {
            const QString name = m.next().captured(1).section("::", -1);
            if (name != "Interface" && name != "I" && !found.contains(name)) found << name;
        }
    }
    ASSERT_FALSE(found.isEmpty());
    for (const QString& name : found) EXPECT_TRUE(listed.contains(name)) << name.toStdString() << " is not checked";
}

TEST_F(Composition, AfterAReLoginTheGroupPullStartsAtTheGroupsNewestStoredMessage) {
    const auto& alice = addAccount();
    const QString bob = uniqueUserId();
    const QString jid = newId();
    FMAccountSession* session = signIn(alice);
    ASSERT_TRUE(session);
    addRoom(jid, "rid-" + jid.left(8), false,
            {QVariantMap{{"userId", alice.userId}, {"role", 3}}, QVariantMap{{"userId", bob}, {"role", 3}}});
    for (const QString& member : {alice.userId, bob}) im.addRoomMember(jid, member);

    const qint64 said = QDateTime::currentMSecsSinceEpoch(); // written as it is sent
    const auto m = record(bob, jid, 1, "before the restart", said, 2);
    im.postGroupMessage(m);
    ASSERT_TRUE(waitUntil([&] { return stored(jid, m) != nullptr; }, 10000));

    signOut();
    const int pullsBefore = int(im.pullRequests(alice.userId).size());
    ASSERT_TRUE(signIn(alice));
    ASSERT_TRUE(waitUntil([&] { return im.pullRequests(alice.userId).size() > pullsBefore; }, 10000));
    const QStringList entries = im.pullRequests(alice.userId).last();
    EXPECT_TRUE(entries.contains(QStringLiteral("%1,%2,").arg(jid).arg(said))) << entries.join(" ").toStdString();
}

TEST_F(Composition, AHeldGroupMessageIsShownAfterARestartOnAMembersKeyWithoutTakingTheNewerPreview) {
    if (!qEnvironmentVariableIsSet("QUIB_TEST_KEYRING")) GTEST_SKIP() << "no test Secret Service";
    versionManage::sharedInstance()->setIsOpenSecureChat(true);
    const auto& alice = addAccountWithMessageKeys();
    const QString bob = uniqueUserId();
    const QString jid = newId();
    const QString roomId = "rid-" + jid.left(8);
    const QString roomKey = "0123456789abcdef0123456789abcdef";

    FMAccountSession* session = signIn(alice);
    ASSERT_TRUE(session);
    const QString aliceRsa = session->keys()->rsaPublicKey();
    ASSERT_FALSE(aliceRsa.isEmpty()) << "the login gives the account its key pairs";
    addRoom(jid, roomId, true,
            {QVariantMap{{"userId", alice.userId}, {"role", 3}}, QVariantMap{{"userId", bob}, {"role", 3}}});
    for (const QString& member : {alice.userId, bob}) im.addRoomMember(jid, member);

    // Bob writes under a key alice does not hold yet, then plainly.
    const auto held = secretGroupRecord(bob, jid, roomKey, "said before alice had the key", 1700000200000);
    im.postGroupMessage(held);
    ASSERT_TRUE(waitUntil([&] { return stored(jid, held) != nullptr; }, 10000));
    EXPECT_NE(stored(jid, held)->content, "said before alice had the key");
    auto newer = record(bob, jid, 1, "said later", 1700000300000, 2);
    im.postGroupMessage(newer);
    ASSERT_TRUE(waitUntil([&] { return stored(jid, newer) != nullptr; }, 10000));
    const QString newerId = QString::fromStdString(newer.messagehead().messageid());
    ASSERT_EQ(row(jid)->lastMsgId, newerId);

    // A restart: nothing of the first session is left in memory.
    signOut();
    session = signIn(alice);
    ASSERT_TRUE(session);
    ASSERT_EQ(session->keys()->rsaPublicKey(), aliceRsa) << "the keys come back from the keyring";

    // Bob, a member, answers with alice's copy of the room key.
    auto answer = record(bob, alice.userId, 805, JXMsgUtil::memberCopyOfRoomKey(roomKey, aliceRsa), 1700000400000, 1);
    answer.set_objectid(bytes(jid));
    deliver(alice.userId, answer);
    ASSERT_TRUE(waitUntil([&] { return stored(jid, held) && stored(jid, held)->content == "said before alice had the key"; },
                          10000))
        << "the member's key is taken and the held message verifies";
    EXPECT_FALSE(stored(jid, held)->isVerifySignatureFailed);
    EXPECT_EQ(JXMsgUtil::decryptRoomMsgKey(roomId, FDBModel::FDB_read<FMUserModel>(jid)->chatKeyGroup), roomKey);
    EXPECT_EQ(row(jid)->lastMsgId, newerId) << "the older message does not become the preview";
}

TEST_F(Composition, ADownloadedVoiceFileIsWhereItsMessageSaysAndFriendsShowWhicheverRecordWroteThem) {
    const auto& alice = addAccount();
    const QString bob = uniqueUserId();
    FMAccountSession* session = signIn(alice);
    ASSERT_TRUE(session);

    // A voice message arrives and its file is fetched.
    const QByteArray amr = "#!AMR\n" + QByteArray(64, '\x03');
    api.setFile("media/v/" + bob + ".amr", amr, "audio/amr");
    const QString url = api.fileUrl("media/v/" + bob + ".amr");
    const auto voice = record(bob, alice.userId, 3, url, 1700000500000, 1);
    deliver(alice.userId, voice);
    ASSERT_TRUE(waitUntil([&] { return stored(bob, voice) != nullptr; }, 10000));
    // The chat's cell fetches the file for the stored record and hands it
    // the outcome.
    const auto message = stored(bob, voice);
    bool fetched = false;
    QString savedAt;
    struct Done : JXServerResult {
        std::function<void(const std::shared_ptr<JXConnection>&)> done;
        void didServerResultSucces(const std::shared_ptr<JXConnection>& r, const std::optional<QVariantMap>&,
                                   const std::optional<QVariantList>&) override { done(r); }
    } result;
    result.done = [&](const std::shared_ptr<JXConnection>& r) {
        fetched = true;
        savedAt = r->downloadFile;
        message->doSaveOK();
    };
    session->http()->addTask(url, QString(), &result)->go();
    ASSERT_TRUE(waitUntil([&] { return fetched; }, 10000));
    const QString recorded = message->fileName();
    EXPECT_EQ(recorded, savedAt);
    QFile file(recorded);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << recorded.toStdString();
    EXPECT_EQ(file.readAll(), amr);

    // Friends written by either user record are in the friend list, and
    // adding one leaves its notice line in the conversation.
    auto viaModel = FMUserModel::yy_modelWithDictionary<FMUserModel>(
        {{"userId", bob}, {"nickname", "bob"}, {"status", 2}, {"companyId", "0"}});
    ASSERT_TRUE(viaModel->FDB_write());
    FMUserModel viaObject;
    viaObject.userId = uniqueUserId();
    viaObject.setUserNickname("carol");
    viaObject.status = 2;
    ASSERT_TRUE(JXUserObject::sharedInstance()->insert(viaObject));
    QStringList friends;
    if (const auto all = JXUserObject::sharedInstance()->fetchAllFriendsFromLocal())
        for (const auto& f : *all) friends << f->userId;
    EXPECT_TRUE(friends.contains(bob));
    EXPECT_TRUE(friends.contains(viaObject.userId));

    JXMessageObject::msgWithFriendStatus(viaObject.userId, 2);
    const auto last = row(viaObject.userId);
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->content.isEmpty()) << "the notice line is the conversation's last message";
}

// A sign-in, its session with a message coming in, and the sign-out reach the
// account's services only while the session lives.
TEST_F(Composition, TheAccountsServicesAreReachedOnlyWhileItsSessionLives) {
    FMAccountScope::Outside outside;
    const int before = FMAccountScope::outsideReaches();
    const auto& alice = addAccount();
    const QString bob = uniqueUserId();
    ASSERT_TRUE(signIn(alice));
    const auto hello = record(bob, alice.userId, 1, "hello", 1700000600000, 1);
    deliver(alice.userId, hello);
    ASSERT_TRUE(waitUntil([&] { return stored(bob, hello) != nullptr; }, 10000));
    signOut();
    QCoreApplication::processEvents();
    EXPECT_EQ(FMAccountScope::outsideReaches(), before);
}
