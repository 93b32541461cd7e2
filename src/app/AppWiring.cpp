#include "app/AppWiring.h"

#include "api/FMHistoryAPI.h"
#include "app/FMWidgetsUserInterface.h"
#include "app/FMDesktopServices.h"
#include "api/FMFriendServerService.h"
#include "contacts/FMFriendServer.h"
#include "contacts/FMNickManager.h"
#include "encryption/FMEncryptionManager.h"
#include "encryption/FMEncryptionTransport.h"
#include "files/FMBurntFileEraser.h"
#include "files/FMNetworkingDownloads.h"
#include "files/FMObjectStoreUploader.h"
#include "foundation/FMUserInterface.h"
#include "im/JXControlEffects.h"
#include "im/JXGroupRoads.h"
#include "im/JXXMPP.h"
#include "im/JXRoomRemind.h"
#include "presentation/FMEmojiManager.h"
#include "presentation/FMForwarding.h"
#include "presentation/FMUserFeedback.h"
#include "presentation/JXMeetingObject.h"
#include "session/EncryptionServices.h"
#include "session/FMAccountSession.h"
#include "session/FMSessionIdentity.h"
#include "session/HistoryServices.h"
#include "session/FMLoginModel.h"
#include "session/GroupServices.h"
#include "session/StoreServices.h"
#include "storage/FMBurntFiles.h"
#include "storage/FMDisplayNames.h"
#include "storage/FMMessageSender.h"
#include "storage/FMOpenConversation.h"
#include "storage/FMRoomReminders.h"
#include "storage/FMStoreDecryptor.h"
#include "ui/calls/JXCallPanels.h"
#include "ui/chat/FMChatImageStore.h"
#include "ui/login/FMSignInScreens.h"
#include "ui/pickers/FMFriendPickerViews.h"
#include "storage/FMUserModel.h"
#include "ui/kit/FMFriendPicking.h"
#include "ui/kit/FMKit.h"

#include <memory>

namespace {

std::unique_ptr<FMWidgetsUserInterface>& ui() {
    static std::unique_ptr<FMWidgetsUserInterface> instance;
    return instance;
}

FMLoginIdentity& loginIdentity() {
    static FMLoginIdentity instance;
    return instance;
}

std::unique_ptr<GroupServices>& groupServices() {
    static std::unique_ptr<GroupServices> instance;
    return instance;
}

std::unique_ptr<EncryptionServices>& encryptionServices() {
    static std::unique_ptr<EncryptionServices> instance;
    return instance;
}

std::shared_ptr<FMNetworkingDownloads>& downloads() {
    static std::shared_ptr<FMNetworkingDownloads> instance;
    return instance;
}

// --- Screens: the one listener of the lower layers' reports ---------------------
FMUserFeedback& userFeedback() {
    static FMUserFeedback instance;
    return instance;
}

// --- Media: the desktop's opener and call signalling (one per process) ---------
FMDesktopServices& desktop() {
    static FMDesktopServices instance;
    return instance;
}

std::unique_ptr<JXMeetingObject>& meeting() {
    static std::unique_ptr<JXMeetingObject> instance;
    return instance;
}

} // namespace

void AppWiring::install() {
    // --- Screens: alerts, questions, the overlay, relaunching ------------------
    ui() = std::make_unique<FMWidgetsUserInterface>();
    FMUI::set(ui().get());
    // What the layers below report, and what the user sees of it.
    FMWired<FMReports>::set(&userFeedback());

    // --- Signed-in account ---------------------------------------------------------
    // Until a session exists, the account is the one a login in progress
    // speaks for (the login unwraps the message keys with it); each
    // FMAccountSession installs its own while it lives and puts this back.
    FMAccount::set(&loginIdentity());

    // --- Encryption ------------------------------------------------------------------
    // Key messages and key requests go out through the IM session and the API;
    // the store reads history pages and previews through the encryption.
    encryptionServices() = std::make_unique<EncryptionServices>();
    FMEncryptionLink::set(encryptionServices().get());
    FMStoreDecryption::set(&FMEncryptionManager::storeDecryptor());

    // --- Store services -------------------------------------------------------------------
    // Read receipts and forwarded copies go out through the IM session.
    FMSender::set(&storeMessageSender());
    // Names shown for people come from the contacts' display-name rules.
    FMNames::set(&FMNickManager::displayNames());
    // The open chat window hears of group control messages before they are stored.
    FMRoomRemind::set(&JXRoomRemind::reminders());
    // Nothing is on screen before a sign-in; the account session puts its
    // detail pane over this while it lives.
    FMOpenChat::set(&FMOpenConversation::fallback());

    // --- Friends -----------------------------------------------------------------------
    // Friend requests refresh a new friend's profile and check a friendship
    // the peer claims against the server's record, over the endpoints.
    FMFriendServer::set(&FMFriendServerService::shared());

    // --- File transfers ----------------------------------------------------------------
    // The request builder's DOWNLOAD requests: resumable, shared per URL,
    // finished ones remembered. (Transfer tasks of messages are the account
    // session's.)
    downloads() = FMNetworkingDownloads::sharedInstance();
    FMDownloads::set(downloads().get());
    // A burn message the store deletes takes the files made of it along.
    FMBurntFiles::set(&FMBurntFileEraser::shared());
    // --- Uploads -----------------------------------------------------------------------
    // Upload runs of transfer tasks go to the object storage: credentials from
    // "config/getUploadInfo", resumable multipart uploads.
    FMUploader::set(&FMObjectStoreUploader::shared());
    // --- History endpoints -------------------------------------------------------------
    // The recent-list request joins the stored groups through the IM session.
    FMHistoryLink::set(&historyLinks());
    // --- Groups -----------------------------------------------------------------------------
    // The group endpoints enter and leave rooms through the IM session; the
    // member lists ask the API through the older facade and "room/get".
    groupServices() = std::make_unique<GroupServices>();
    FMGroupRoomLink::set(groupServices().get());
    FMGroupRequestLink::set(groupServices().get());
    // --- Login record -----------------------------------------------------------------------
    // What the login and the own profile return is kept in the stored
    // profile record (FMLoginModel), written 0.5 s after a burst of changes.
    FMLoginRecords::set(&FMLoginModel::loginRecord());
    // --- Control messages and group events ---------------------------------------------
    // Recalls, read burns, expiry notices, friend and account notices and the
    // group events change the store, the rows and the rooms as they arrive.
    JXXMPPEffectsLink::set(&JXControlEffects::shared());
    FMGroupHistoryLink::set(&JXGroupRoads::shared());
    FMGroupPeriodsLink::set(&JXGroupRoads::shared());
    // --- Sign-in screens ----------------------------------------------------------------------
    // The login screen's QR-code view, registration (captcha, SMS code,
    // password step; ends signed in through the login screen) and the
    // forgotten-password screen.
    FMSignInScreens::install();
    // --- Emoji -------------------------------------------------------------------------------
    // Emoji tokens in previews are drawn as the constants database's emoji images.
    FMEmoji::set(&FMEmojiManager::shared());

    // --- Media ---------------------------------------------------------------------------
    // Received files, remote videos and meeting rooms open through the
    // desktop's default handlers; call messages ring through the signalling
    // object made here, before any login, for the life of the process.
    FMDesktopLink::set(&desktop());
    meeting() = std::make_unique<JXMeetingObject>();

    // --- Friend pickers ---------------------------------------------------------------
    // Screens that need friends chosen (chat settings, the user card, group
    // creation) open the picker windows through the kit's hook.
    FMFriendPickers::install();
    // Forwarding offers its candidates (friends and groups) in the same picker.
    FMForwarding::setForwardPicker([](const QList<std::shared_ptr<FMUserModel>>& candidates,
                                      std::function<void(const QList<std::shared_ptr<FMUserModel>>&)> confirm) {
        FMFriendPickRequest request;
        request.title = FMKit::localized(QStringLiteral("转发"));
        request.multiple = true;
        request.candidates = candidates;
        FMFriendPicking::pick(FMKit::mainWindow(), nullptr, request, [candidates, confirm](const QStringList& ids) {
            QList<std::shared_ptr<FMUserModel>> chosen;
            for (const QString& id : ids)
                for (const auto& c : candidates)
                    if (c && c->userId == id) {
                        chosen << c;
                        break;
                    }
            if (!chosen.isEmpty() && confirm) confirm(chosen);
        });
    });
    // A call that rings opens the incoming-call panel over the main window.
    FMCallPanelLink::set(&FMCallPanelsService::shared());
}

void AppWiring::attachSession(FMAccountSession& session) {
    // --- Media: calls go out on the account's IM session from the moment its
    // step is built, none after its end.
    if (meeting() && session.im()) meeting()->setSession(session.im());
    QObject::connect(&session, &FMAccountSession::serviceBuilt, &session, [&session](const QString& step) {
        if (step == QLatin1String("im") && meeting()) meeting()->setSession(session.im());
    });
    QObject::connect(&session, &FMAccountSession::serviceEnded, &session, [](const QString& step) {
        if (step == QLatin1String("im") && meeting()) meeting()->setSession(nullptr);
    });
    // --- Chat pictures: a change of the IM login (a reconnection above all)
    // lets the pictures that failed load again.
    const auto followLogin = [](const std::shared_ptr<JXXMPP>& im) {
        if (im)
            QObject::connect(im.get(), &JXXMPP::loginStateChanged, &FMChatImageStore::shared(),
                             [] { FMChatImageStore::shared().retryAll(); });
    };
    followLogin(session.im());
    QObject::connect(&session, &FMAccountSession::serviceBuilt, &session, [&session, followLogin](const QString& step) {
        if (step == QLatin1String("im")) followLogin(session.im());
    });
}

void AppWiring::uninstall() {
    // --- Friend pickers
    FMForwarding::setForwardPicker(nullptr);
    FMFriendPickers::uninstall();
    // --- Media
    if (FMCallPanelLink::current() == &FMCallPanelsService::shared()) FMCallPanelLink::set(nullptr);
    meeting().reset();
    if (FMDesktopLink::current() == &desktop()) FMDesktopLink::set(nullptr);
    // --- Emoji
    if (FMEmoji::current() == &FMEmojiManager::shared()) FMEmoji::set(nullptr);
    // --- Sign-in screens
    FMSignInScreens::uninstall();
    // --- Control messages and group events
    if (JXXMPPEffectsLink::current() == &JXControlEffects::shared()) JXXMPPEffectsLink::set(nullptr);
    if (FMGroupHistoryLink::current() == &JXGroupRoads::shared()) FMGroupHistoryLink::set(nullptr);
    if (FMGroupPeriodsLink::current() == &JXGroupRoads::shared()) FMGroupPeriodsLink::set(nullptr);
    // --- Login record
    if (FMLoginRecords::current() == &FMLoginModel::loginRecord()) FMLoginRecords::set(nullptr);
    FMHistoryLink::set(nullptr);
    FMFriendServer::set(nullptr);
    if (FMDownloads::current() == downloads().get()) FMDownloads::set(nullptr);
    if (FMBurntFiles::current() == &FMBurntFileEraser::shared()) FMBurntFiles::set(nullptr);
    // --- Uploads
    if (FMUploader::current() == &FMObjectStoreUploader::shared()) FMUploader::set(nullptr);
    downloads().reset();
    // --- Groups
    if (FMGroupRoomLink::current() == groupServices().get()) FMGroupRoomLink::set(nullptr);
    if (FMGroupRequestLink::current() == groupServices().get()) FMGroupRequestLink::set(nullptr);
    groupServices().reset();
    FMSender::set(nullptr);
    FMNames::set(nullptr);
    FMRoomRemind::set(nullptr);
    FMOpenChat::set(nullptr);
    if (FMEncryptionLink::current() == encryptionServices().get()) FMEncryptionLink::set(nullptr);
    encryptionServices().reset();
    FMStoreDecryption::set(nullptr);
    if (FMAccount::current() == &loginIdentity()) FMAccount::set(nullptr);
    if (FMWired<FMReports>::current() == &userFeedback()) FMWired<FMReports>::set(nullptr);
    if (FMUI::current() == ui().get()) FMUI::set(nullptr);
    ui().reset();
}

FMUserInterface* AppWiring::userInterface() { return ui().get(); }
