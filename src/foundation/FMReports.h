#pragma once

#include "foundation/FMError.h"
#include "foundation/FMWiring.h"

#include <QString>
#include <functional>
#include <utility>

// What a layer below the screens tells the user's side: a value naming what
// happened, with the run's outcome. Those layers show nothing themselves;
// the view model the application installs (FMUserFeedback, presentation)
// decides whether and how the user hears of each report. The fallback hears
// nothing, so a library runs on its own in tools and tests.
struct FMReport {
    enum class Kind {
        // Requests
        Waiting,                 // a request the user waits for started
        WaitingEnded,            // ... and ended (or was cancelled)
        EndpointFailed,          // an endpoint's error reply (`subject`: its path; `quiet`: a background run)
        EndpointUnreachable,     // an endpoint got no usable reply (`result.error`: transport, status or format)
        RequestFailed,           // the request builder's error reply
        CatalogueFailed,         // a catalogue request's error reply (a server or a parse error)
        CatalogueUnreachable,    // a catalogue request got no reply
        LoginEnded,              // a catalogue reply ended the login (`result.error.serverCode`)
        RefreshFailed,           // a refresh got nothing new: what is stored stays on screen
        // Accounts
        RegistrationUnreadable,  // the registration's sealed result does not open
        RegistrationRefused,     // the server refused the registration (`result.error.serverMessage`)
        // Friends, groups, public accounts
        FriendGreeted,           // a friend request went out
        FriendAdded,
        FriendAddRefused,
        Blacklisted,
        Unblacklisted,
        FriendTagRefused,        // a tag change failed (`result.error`)
        PrivateGroupUnsupported, // a secret group without the keys to make one
        MembersInvited,          // `result.data`: the reply (its "msg" speaks for the server)
        OfficialRefused,         // a public-account request's error reply (`result.error.userInfo`)
        OfficialUnfollowed,
        // The IM link
        ConnectionBroken,        // the login is over: the server closed it
        LoggedInElsewhere,       // the login is over: another desktop took it
        SensitiveWordRefused,    // `subject`: the refused word, cut to a shown length
        ReconnectOffered,        // `accepted` reconnects
        Reconnected,             // the link is up again after an offer (`quiet`: not by the user's asking)
        ReconnectFailed,         // the attempt the user asked for failed
        // Messages, keys and files
        ForwardSent,
        GroupKeySent,
        GroupKeySendFailed,
        EncryptionRefused,       // `subject`: why
        UploadFailed,
        FileTooLarge,            // `subject`: the file's name
        FileTypeUnsupported,
        NoSoundOutput,           // a voice message cannot play: the machine has no sound output
        VoiceUnplayable,         // a voice message's sound could not be had or read
        // The account's store (once per cause while its file is open)
        StoreFull,               // the disk, or the file's page limit, is full: nothing more is stored
        StoreReadOnly,           // the file or its folder cannot be written
        StoreWriteFailed,        // the system refused a write (a file size limit, an I/O error)
        // Another process holds the file's lock: what waits for it (`subject`:
        // "deletion", "changes" or "deletionAndChanges" of the person's, or
        // "messages"), told again only when that changes
        StoreBusy,
        StoreFree,               // ... and let it go: what waited is written
        // A message the person sent was not stored, so it was not sent
        // (`subject`: the store's fault, "full", "readOnly", "writeFailed",
        // "busy", or empty for another failure)
        MessageNotStored,
        // A message the person deleted or withdrew was not changed on this
        // computer: the store refused it (`subject`: its fault, as above)
        MessageNotDeleted,
        // The same for a chat's history the person cleared or a
        // conversation the person deleted
        HistoryNotDeleted,
    };

    FMReport(Kind kind, FMAPIResult result = {}, QString subject = {}, bool quiet = false)
        : kind(kind), result(std::move(result)), subject(std::move(subject)), quiet(quiet) {}

    Kind kind;
    FMAPIResult result;
    QString subject;
    bool quiet = false;              // the run belongs to the background: only what ends the login counts
    std::function<void()> accepted;  // what an offer does once the user takes it
};

class FMReports {
public:
    virtual ~FMReports() = default;
    virtual void report(const FMReport& report);

    // Hands a report to the installed listener.
    static void send(const FMReport& report);
    static void send(FMReport::Kind kind, const QString& subject = QString());
    static FMReports& fallback();
};
