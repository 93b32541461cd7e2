#include "session/FMAccountSession.h"

#include "api/FMFriendTagManager.h"
#include "contacts/FMNewFriendManager.h"
#include "contacts/FMServiceQuestions.h"
#include "contacts/FMGroupManager.h"
#include "contacts/FMNickManager.h"
#include "encryption/FMEncryptionManager.h"
#include "encryption/JXMsgUtil.h"
#include "files/FMAudioPlayer.h"
#include "files/FMFileServer.h"
#include "files/FMOSSFileManager.h"
#include "files/FMOSSFileNetworking.h"
#include "foundation/FMAccountScope.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMLog.h"
#include "foundation/FMThread.h"
#include "http/FMNetworkingConfig.h"
#include "http/JXServer.h"
#include "im/JXSynSeqNo.h"
#include "foundation/JXTimerSource.h"
#include "im/JXRoomPool.h"
#include "im/JXGroupRenames.h"
#include "im/JXXMPP.h"
#include "im/JXXMPPProcess.h"
#include "presentation/FMDetailPane.h"
#include "presentation/FMNewsFlash.h"
#include "session/FMConfigurationRefresh.h"
#include "session/FMServiceCheck.h"
#include "session/FMSessionIdentity.h"
#include "session/StoreServices.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBLockWait.h"
#include "storage/FDBOpening.h"
#include "storage/FMAccountProfile.h"
#include "storage/FMSQL.h"
#include "storage/FMMessageExpiry.h"
#include "storage/FMMessageSender.h"
#include "storage/FMMessageManager.h"
#include "storage/FMUnReadManager.h"
#include "storage/JXUserObject.h"
#include "storage/JXSeqNoModel.h"

namespace {

// The application's IM session for this account: the run loop's clock, and the
// account read from the session's identity.
std::shared_ptr<JXXMPP> makeImSession(FMIdentity& me) {
    return std::make_shared<JXXMPP>(JXTimerSource::shared(), &me);
}

} // namespace

const QStringList& FMAccountSession::buildOrder() {
    static const QStringList steps{"identity", "database", "http",  "encryption", "messages", "im",
                                   "names",    "files",    "groups", "expiry",     "presentation"};
    return steps;
}

FMAccountSession::FMAccountSession(const QString& userId, QObject* parent)
    : QObject(parent), m_userId(userId), m_detailPane(std::make_unique<FMDetailPane>()) {}

FMAccountSession::~FMAccountSession() { end(); }

void FMAccountSession::setDatabaseOpening(std::unique_ptr<FDBOpening> opening) {
    if (!m_active && !m_ended) m_opening = std::move(opening);
}

QString FMAccountSession::hiddenChatPassword() const { return m_profile ? m_profile->hideChatPassword : QString(); }

FMIdentity& FMAccountSession::identity() {
    return m_identity ? static_cast<FMIdentity&>(*m_identity) : FMIdentity::fallback();
}

void FMAccountSession::start() {
    FM_ASSERT_MAIN_THREAD();
    if (m_active || m_ended) return;
    qCInfo(lcSession) << "building the account session";
    m_active = true;
    // From here on the per-account services may be reached, and requests
    // sent belong to this session.
    m_scope = FMAccountScope::open();

    m_identity = std::make_unique<FMSessionIdentity>(m_userId);
    m_identityWiring.emplace(m_identity.get());
    m_paneWiring.emplace(m_detailPane.get());
    Q_EMIT serviceBuilt(QStringLiteral("identity"));

    m_database = FDBDatabase::shared();
    if (!m_database->openForAccount(m_userId, std::move(m_opening)))
        qCWarning(lcSession) << "the account database did not open";
    m_queries = FMSQL::sharedInstance();
    m_users = JXUserObject::sharedInstance();
    Q_EMIT serviceBuilt(QStringLiteral("database"));

    m_http = JXServer::sharedInstance();
    m_http->signingContext().setUserId(m_userId);
    m_httpConfig = FMNetworkingConfig::sharedInstance();
    // The record the sign-in filled is this session's from now on.
    m_profile = FMAccountProfile::current();
    m_identity->attach(m_http);
    Q_EMIT serviceBuilt(QStringLiteral("http"));

    // The login has put the account's keys in place; the session keeps them.
    m_keys = JXMsgUtil::sharedManager();
    m_encryption = FMEncryptionManager::sharedInstance();
    Q_EMIT serviceBuilt(QStringLiteral("encryption"));

    m_messages = FMMessageManager::sharedInstance();
    m_unread = FMUnReadManager::sharedInstance();
    m_unread->badgeChanged().subscribe(this, [this](const QString& text) { Q_EMIT unreadBadgeChanged(text); });
    Q_EMIT serviceBuilt(QStringLiteral("messages"));

    m_im = makeImSession(*m_identity);
    // A server that came back elsewhere is found through the configuration,
    // asked again when connecting keeps failing.
    m_configurationRefresh = std::make_unique<FMConfigurationRefresh>();
    m_im->setConfigurationRefresh(
        [refresh = m_configurationRefresh.get()](std::function<void()> done) { refresh->request(std::move(done)); });
    JXXMPP::setSharedInstance(m_im);
    // --- Sequence numbers and gap repair ------------------------------------
    // Checks every message the IM session receives or has acknowledged,
    // sweeps on the session's clock and pulls gaps from the API server. The
    // recent-list window it shares with the list merge starts empty.
    JXLastListWindow::sharedInstance()->close();
    m_seqNo = std::make_unique<JXSynSeqNo>(*m_im);
    m_sender = makeSessionMessageSender(m_im);
    m_senderWiring.emplace(m_sender.get());
    // Read marks an earlier session left to this one (the store applied them
    // as it opened, or once the file was free) owe their receipts: they leave
    // while the IM session is up.
    connect(m_im.get(), &JXXMPP::loginStateChanged, this, [this](int state) {
        if (m_database) m_database->lockWait().receiptsMayLeave(state == 1);
    });
    Q_EMIT serviceBuilt(QStringLiteral("im"));

    m_names = FMNickManager::sharedInstance();
    // --- friends: the friend-request unread mark is read from this account's
    // database; the tag list is fetched at most once per account session.
    m_friendRequests = FMNewFriendManager::sharedInstance();
    m_friendTags = FMFriendTagManager::sharedInstance();
    Q_EMIT serviceBuilt(QStringLiteral("names"));

    // --- files: transfers -------------------------------------------------------
    // The account's transfer registry: its tasks write their records into this
    // account's database and its downloads land in the shared file cache.
    m_files = FMOSSFileManager::sharedInstance();
    // --- uploads: the older facade's message-file uploads go to the object
    // storage when the server does not have the file yet.
    m_http->setOssUploader(&FMOSSFileNetworking::updateOssWithConnection);
    // --- media: the transfer fronts of this account's messages and shared
    // files (a fresh registry per account).
    m_fileServers = FMFileServerManager::sharedInstance();
    Q_EMIT serviceBuilt(QStringLiteral("files"));

    // --- groups: the member lists of this account's groups (throttle table,
    // refreshes after member-joined events); a fresh one per account.
    m_groups = FMGroupManager::sharedInstance();
    Q_EMIT serviceBuilt(QStringLiteral("groups"));

    FMMessageExpiry::shared().start();
    m_expiryStarted = true;
    Q_EMIT serviceBuilt(QStringLiteral("expiry"));

    // The screens' models are made by the screens and handed in later; the
    // news flash's counter counts from here on.
    m_quickMsgCounter = std::make_unique<FMQuickMsgManager>();
    m_quickMsgCounter->getCurrendUnreadCount();
    Q_EMIT serviceBuilt(QStringLiteral("presentation"));

    // A slot left empty answers a quiet fallback; say so loudly instead.
    FMServiceCheck::warnIfUnconnected();
}

void FMAccountSession::end() {
    if (!m_active) return;
    FM_ASSERT_MAIN_THREAD();
    qCInfo(lcSession) << "ending the account session";
    m_active = false;
    m_ended = true;
    Q_EMIT ending();

    // Nothing more comes in or goes out while the rest is taken down: the IM
    // session stops and drops the records it has not stored, and every
    // request of this session still out (both HTTP stacks, transfers) is
    // cancelled without calling back, and the session's jobs of the main
    // thread's scheduler end.
    if (m_im) {
        m_im->logout();
        m_im->stopReconnectTimer();
        m_im->stopTimers();
        m_im->disconnect();
        JXXMPPProcess::dropWaiting(*m_im);
        // What waits for the service's word stays in the store for the
        // next session; nothing more is asked in this one.
        m_im->groupRenames().end();
        // The rooms go now, while this account's identity lives: a window
        // may keep the IM session alive past this end, and a room left at
        // its destruction would ask an identity that is gone.
        if (JXRoomPool* pool = m_im->roomPool()) pool->deleteAll();
    }
    FMAccountScope::cancelInFlight(m_scope);
    // The session's jobs end now, before anything they write to closes.
    FMAccountScope::endWork(m_scope);

    m_presentation.reset();
    m_quickMsgCounter.reset();
    Q_EMIT serviceEnded(QStringLiteral("presentation"));

    if (m_expiryStarted) FMMessageExpiry::shared().stop();
    m_expiryStarted = false;
    Q_EMIT serviceEnded(QStringLiteral("expiry"));

    // --- groups
    if (m_groups) m_groups->destroyInstance();
    m_groups.reset();
    Q_EMIT serviceEnded(QStringLiteral("groups"));

    // --- media: the voice player lets go of this account's message; the
    // fronts go before the transfers they watch.
    FMAudioPlayer::resetShared();
    if (m_fileServers) m_fileServers->destroyInstance();
    m_fileServers.reset();
    // --- files: running transfers stop and keep what they have --------------------
    // --- uploads (with the files)
    if (m_http) m_http->setOssUploader(nullptr);
    if (m_files) {
        m_files->stopAll();
        m_files->destroyInstance();
    }
    m_files.reset();
    Q_EMIT serviceEnded(QStringLiteral("files"));

    // --- friends (built with the names); the questions to the service go
    // with them (what waits for an answer stays in the store)
    if (const auto questions = FMSingletonSlot<FMServiceQuestions>::peek()) questions->destroyInstance();
    if (m_friendTags) m_friendTags->destroyInstance();
    if (m_friendRequests) m_friendRequests->destroyInstance();
    m_friendTags.reset();
    m_friendRequests.reset();
    if (m_names) m_names->destroyInstance();
    m_names.reset();
    Q_EMIT serviceEnded(QStringLiteral("names"));

    // --- Sequence numbers and gap repair: before its session goes -----------
    m_seqNo.reset();
    m_senderWiring.reset();
    m_sender.reset();
    JXLastListWindow::sharedInstance()->destroyInstance();
    if (JXXMPP::sharedInstance() == m_im) JXXMPP::setSharedInstance(nullptr);
    if (m_im) m_im->setConfigurationRefresh(nullptr);
    m_im.reset();
    m_configurationRefresh.reset();
    Q_EMIT serviceEnded(QStringLiteral("im"));

    if (m_unread) m_unread->destroyInstance();
    if (m_messages) m_messages->destroyInstance();
    m_unread.reset();
    m_messages.reset();
    Q_EMIT serviceEnded(QStringLiteral("messages"));

    if (m_encryption) m_encryption->destroyInstance();
    m_encryption.reset();
    JXMsgUtil::setSharedManager(nullptr);
    m_keys.reset();
    Q_EMIT serviceEnded(QStringLiteral("encryption"));

    if (m_identity) m_identity->detach();
    if (m_httpConfig) m_httpConfig->destroyInstance();
    m_httpConfig.reset();
    if (m_http) {
        m_http->signingContext().clear();
        m_http->destroyInstance();
    }
    m_http.reset();
    m_profile.reset();
    Q_EMIT serviceEnded(QStringLiteral("http"));

    if (m_users) m_users->destroyInstance();
    m_users.reset();
    if (m_queries) m_queries->destroyInstance();
    m_queries.reset();
    if (m_database) {
        m_database->openForAccount(QString()); // closes, forgets the account
        m_database->destroyInstance();
    }
    m_database.reset();
    FMFileManager::sharedManager()->setAccountId(QString());
    Q_EMIT serviceEnded(QStringLiteral("database"));

    m_paneWiring.reset();
    m_identityWiring.reset();
    m_identity.reset();
    Q_EMIT serviceEnded(QStringLiteral("identity"));

    // The per-account services are gone: reaching one now is reported.
    FMAccountScope::close(m_scope);
    m_scope = 0;
}
