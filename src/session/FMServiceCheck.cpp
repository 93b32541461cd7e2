/*
 * Builds a table of wired interfaces and notes for each whether its FMWired slot is filled at that
 * moment. unconnected() filters the table down to the needed services with an empty slot, and
 * warnIfUnconnected() logs those names and sums them up in one answer. Nothing is cached between
 * calls, so the check means something only after the application has done its wiring. A service
 * with a reason for not being built yet stays in the table but does not count as missing.
 */
#include "session/FMServiceCheck.h"
#include "encryption/FMEncryptionTransport.h"
#include "files/FMDesktop.h"
#include "files/FMTransferUploader.h"
#include "foundation/FMIdentity.h"
#include "foundation/FMLog.h"
#include "foundation/FMReports.h"
#include "foundation/FMUserInterface.h"
#include "http/FMDownloadService.h"
#include "im/JXXMPPDelegate.h"
#include "im/JXXMPPProcess.h"
#include "api/FMGroupAPIRequest.h"
#include "api/FMHistoryAPI.h"
#include "api/FMLoginRecord.h"
#include "contacts/FMFriendServer.h"
#include "contacts/FMGroupManager.h"
#include "presentation/FMEmojiFaces.h"
#include "presentation/JXMeetingObject.h"
#include "storage/FMBurntFiles.h"
#include "storage/FMDisplayNames.h"
#include "storage/FMGroupPeriods.h"
#include "storage/FMMessageSender.h"
#include "storage/FMOpenConversation.h"
#include "storage/FMRoomReminders.h"
#include "storage/FMStoreDecryptor.h"

namespace {

template <class I>
FMServiceCheck::Service entry(const char* name, const char* purpose, const char* notYetBuilt = "") {
    // Leaving out the third argument gives an empty notYetBuilt, which marks the service as needed
    // now. The slot is only compared with null; nothing is called on the service itself.
    return {QString::fromLatin1(name), QString::fromLatin1(purpose), QString::fromLatin1(notYetBuilt),
            FMWired<I>::current() != nullptr};
}

} // namespace

// The check knows only the rows written here, so a newly wired interface needs a row of its own or
// its empty slot goes unnoticed. When an implementation arrives for a row with a third argument,
// that argument has to go, or the row stays exempt from the warning.
std::vector<FMServiceCheck::Service> FMServiceCheck::services() {
    return {
        entry<FMUserInterface>("FMUserInterface", "alerts, questions, the overlay and relaunching"),
        entry<FMReports>("FMReports", "failures and waits reported below the view models, shown to the user"),
        entry<FMIdentity>("FMIdentity", "the signed-in account (filled by the account session)"),
        entry<FMMessageSender>("FMMessageSender", "read receipts and forwarded copies sent by the store"),
        entry<FMDisplayNames>("FMDisplayNames", "names shown for people in previews and notices"),
        entry<FMRoomReminders>("FMRoomReminders", "the open chat hearing of group control messages"),
        entry<FMOpenConversation>("FMOpenConversation", "the open conversation not counting as unread"),
        entry<FMStoreDecryptor>("FMStoreDecryptor", "history pages and previews decrypted when read"),
        entry<FMBurntMessageFiles>("FMBurntMessageFiles", "the files made of a deleted burn message removed with it"),
        entry<FMEncryptionTransport>("FMEncryptionTransport", "key messages and key requests sent out"),
        entry<FMFriendServerLink>("FMFriendServerLink", "a new friend's profile refreshed and a claimed friendship checked"),
        // --- groups
        entry<FMGroupRooms>("FMGroupRooms", "group rooms entered and left by the group endpoints"),
        entry<FMGroupRequests>("FMGroupRequests", "member lists and group refreshes asked of the API"),
        entry<FMLoginRecord>("FMLoginRecord", "the shared login record filled by the endpoints"),
        entry<JXXMPPDelegate>("JXXMPPDelegate", "an acknowledged friend request handed on (stored directly)",
                              "what follows a friend request is not built yet"),
        entry<FMHistoryLinks>("FMHistoryLinks", "stored groups joined when no history is fetched"),
        entry<JXXMPPProcess::Effects>("JXXMPPProcess::Effects", "control messages and group events"),
        entry<FMGroupHistoryIntake>("FMGroupHistoryIntake", "group history pages, through the incoming road"),
        entry<FMGroupPeriods::Follower>("FMGroupPeriods::Follower", "held group records and the pull of a return"),
        entry<FMEmojiFaces>("FMEmojiFaces", "emoji shown as images in previews"),
        entry<FMDownloadService>("FMDownloadService", "the request builder's resumable downloads"),
        entry<FMTransferUploader>("FMTransferUploader", "the upload steps of file transfers"),
        // --- media
        entry<FMDesktop>("FMDesktop", "received files, remote videos and meeting rooms opened on the desktop"),
        entry<FMCallPanels>("FMCallPanels", "the incoming-call panel opened when a call rings",
                            "the call panels arrive with the chat screens"),
    };
}

QStringList FMServiceCheck::unconnected() {
    QStringList out;
    // The loop keeps the returned vector alive until it ends, so the references into it stay
    // valid. Names come out in table order.
    for (const Service& s : services())
        if (s.notYetBuilt.isEmpty() && !s.connected) out << s.name;
    return out;
}

bool FMServiceCheck::warnIfUnconnected() {
    // Taken once, so the logged names and the answer rest on the same reading. If the slots of
    // FMIdentity and FMCallPanels are both empty, only FMIdentity is logged, because FMCallPanels
    // carries a reason, and the answer is false.
    const QStringList missing = unconnected();
    for (const QString& name : missing) qCCritical(lcSession) << "service left unconnected:" << name;
    return missing.isEmpty();
}
