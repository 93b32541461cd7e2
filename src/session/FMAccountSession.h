#pragma once

#include "foundation/FMWiring.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class FMConfigurationRefresh;
class FDBDatabase;
class FDBOpening;
class FMDetailPane;
class FMOpenConversation;
class FMEncryptionManager;
class FMFriendTagManager;
class FMNewFriendManager;
class FMGroupManager;
class FMIdentity;
class FMMessageSender;
class FMMessageManager;
class FMNetworkingConfig;
class FMNickManager;
class FMOSSFileManager;
class FMFileServerManager;
class FMSessionIdentity;
class FMSQL;
class FMUnReadManager;
class JXMsgUtil;
class FMQuickMsgManager;
class JXServer;
class JXSynSeqNo;
class FMUserModel;
class JXUserObject;
class JXXMPP;

// One signed-in account: made after the login with the account's user id
// and started (start() builds, so callers can connect to the step signals
// first), it builds the account's services in order, fills the shared slots the rest
// of the code reaches them through, and at logout or relaunch (end()) stops
// the IM session and empties the slots in reverse order. Screens get the
// session and reach the services through its accessors.
//
// Build order (end runs it backwards):
//   identity      installed into FMAccount; the detail pane installed as the
//                 store's open conversation
//   database      FDBDatabase opened for this account (taking over the
//                 connection an opening made off the main thread, when the
//                 sign-in handed one), the file manager's account folders
//                 pointed at it, FMSQL (the queries on it), JXUserObject (the
//                 store of table "friend")
//   http          JXServer (HTTP session state) with its signing context set
//                 to this account, FMNetworkingConfig
//   encryption    JXMsgUtil (the account's keys), FMEncryptionManager
//   messages      FMMessageManager, FMUnReadManager
//   im            JXXMPP (process clock, this session's identity), its
//                 sequence check JXSynSeqNo and the recent-list window
//   names         FMNickManager; the friend requests' unread mark
//                 (FMNewFriendManager) and the friend tags (FMFriendTagManager)
//   files         FMOSSFileManager: the account's transfer tasks and their queue
//   groups        FMGroupManager (member lists of the account's groups)
//   expiry        FMMessageExpiry's timer
//   presentation  empty until the screens' models are built
//
// While it lives the account scope is open (FMAccountScope): the per-account
// services may be reached, and the requests sent belong to the session; end()
// cancels those still out before anything is taken down, and reaching a
// per-account service afterwards is reported.
//
// Main thread only; one session at a time (a second one's constructor ends
// nothing of the first, so end() the old one first).
class FMAccountSession : public QObject {
    Q_OBJECT
public:
    explicit FMAccountSession(const QString& userId, QObject* parent = nullptr);
    ~FMAccountSession() override; // ends the session if still running

    // The account's database opened while the sign-in went on: the
    // database step hands it over. Before start().
    void setDatabaseOpening(std::unique_ptr<FDBOpening> opening);
    // Builds every step in order; a second call does nothing.
    void start();
    // Stops the IM session and empties the slots in reverse build order;
    // once ended the accessors answer null. Safe to call twice.
    void end();
    bool isActive() const { return m_active; }
    bool hasEnded() const { return m_ended; }

    QString userId() const { return m_userId; }
    FMIdentity& identity();
    std::shared_ptr<FDBDatabase> database() const { return m_database; }
    // The second mapper's queries on this account's database.
    std::shared_ptr<FMSQL> queries() const { return m_queries; }
    // The store of table "friend": its queries and row writes.
    std::shared_ptr<JXUserObject> users() const { return m_users; }
    std::shared_ptr<JXServer> http() const { return m_http; }
    // The account's own record: its profile, its settings and the digest of
    // its hidden-chat password (account state, held here).
    std::shared_ptr<FMUserModel> profile() const { return m_profile; }
    // The stored digest of the hidden-chat password (empty: none set).
    QString hiddenChatPassword() const;
    std::shared_ptr<JXMsgUtil> keys() const { return m_keys; }
    std::shared_ptr<FMEncryptionManager> encryption() const { return m_encryption; }
    std::shared_ptr<FMMessageManager> messages() const { return m_messages; }
    std::shared_ptr<FMUnReadManager> unread() const { return m_unread; }
    std::shared_ptr<JXXMPP> im() const { return m_im; }
    // The IM session's sequence check and gap repair (built with "im").
    JXSynSeqNo* seqNo() const { return m_seqNo.get(); }
    std::shared_ptr<FMNickManager> names() const { return m_names; }
    std::shared_ptr<FMNewFriendManager> friendRequests() const { return m_friendRequests; }
    std::shared_ptr<FMFriendTagManager> friendTags() const { return m_friendTags; }
    std::shared_ptr<FMOSSFileManager> files() const { return m_files; }
    std::shared_ptr<FMFileServerManager> fileServers() const { return m_fileServers; }
    std::shared_ptr<FMGroupManager> groups() const { return m_groups; }
    // What the main window's detail pane shows: the store asks it which
    // conversation is on screen while the session lives.
    FMDetailPane& detailPane() { return *m_detailPane; }
    // The unread counter of the news flash "1300" (counting from the start).
    FMQuickMsgManager* quickMsgCounter() const { return m_quickMsgCounter.get(); }
    // The screens' change hub and list models, once they exist.
    std::shared_ptr<QObject> presentation() const { return m_presentation; }
    void setPresentation(std::shared_ptr<QObject> presentation) { m_presentation = std::move(presentation); }

    // The steps in build order ("identity", "database", ...).
    static const QStringList& buildOrder();

Q_SIGNALS:
    // end() has begun: nothing of the session may be reached any more (the
    // account's windows close), before any service is taken down.
    void ending();
    // After a step's services are in their slots / out of them.
    void serviceBuilt(const QString& step);
    void serviceEnded(const QString& step);
    // The unread badge's text changed (FMUnReadManager::badgeText): the
    // status item and the main view show it.
    void unreadBadgeChanged(const QString& text);

private:
    QString m_userId;
    bool m_active = false;
    bool m_ended = false;
    quint64 m_scope = 0; // FMAccountScope's number while live
    // Members in build order.
    std::unique_ptr<FMSessionIdentity> m_identity;
    std::optional<FMScopedWiring<FMIdentity>> m_identityWiring;
    std::unique_ptr<FMDetailPane> m_detailPane;
    std::optional<FMScopedWiring<FMOpenConversation>> m_paneWiring;
    std::unique_ptr<FDBOpening> m_opening; // until the database step
    std::shared_ptr<FDBDatabase> m_database;
    std::shared_ptr<FMSQL> m_queries;
    std::shared_ptr<JXUserObject> m_users;
    std::shared_ptr<JXServer> m_http;
    std::shared_ptr<FMUserModel> m_profile;
    std::shared_ptr<FMNetworkingConfig> m_httpConfig;
    std::shared_ptr<JXMsgUtil> m_keys;
    std::shared_ptr<FMEncryptionManager> m_encryption;
    std::shared_ptr<FMMessageManager> m_messages;
    std::shared_ptr<FMUnReadManager> m_unread;
    std::shared_ptr<JXXMPP> m_im;
    // Asks the configuration again when the IM server cannot be reached.
    std::unique_ptr<FMConfigurationRefresh> m_configurationRefresh;
    std::unique_ptr<JXSynSeqNo> m_seqNo;
    // The store's sender goes out through this session's IM only, and only while it lives.
    std::unique_ptr<FMMessageSender> m_sender;
    std::optional<FMScopedWiring<FMMessageSender>> m_senderWiring;
    std::shared_ptr<FMNickManager> m_names;
    // Friends: per-account state of the friend requests and the tags.
    std::shared_ptr<FMNewFriendManager> m_friendRequests;
    std::shared_ptr<FMFriendTagManager> m_friendTags;
    std::shared_ptr<FMOSSFileManager> m_files;
    std::shared_ptr<FMFileServerManager> m_fileServers; // media: transfer fronts
    std::shared_ptr<FMGroupManager> m_groups; // groups step
    bool m_expiryStarted = false;
    std::shared_ptr<QObject> m_presentation;
    std::unique_ptr<FMQuickMsgManager> m_quickMsgCounter;
};
