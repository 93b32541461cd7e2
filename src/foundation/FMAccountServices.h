#pragma once

// The per-account services: built by the account session for one signed-in
// account and emptied at its end. This list is the one place that says so:
// tools/layers/check_layers.py refuses their shared accessors in the screens
// (src/ui, src/presentation), which reach them through the session instead,
// and the lazily made ones use FM_ACCOUNT_SINGLETON so a reach outside a live
// session is reported. Process-wide services (configuration, constants,
// reachability, notifications, the sign-in manager) are not listed.
#define FM_ACCOUNT_SERVICES(X) \
    X(FDBDatabase)             \
    X(JXMsgUtil)               \
    X(FMEncryptionManager)     \
    X(FMMessageManager)        \
    X(FMUnReadManager)         \
    X(JXXMPP)                  \
    X(JXLastListWindow)        \
    X(FMNickManager)           \
    X(FMNewFriendManager)      \
    X(FMFriendTagManager)      \
    X(FMOSSFileManager)        \
    X(FMFileServerManager)     \
    X(FMGroupManager)          \
    X(FMServiceQuestions)

// Account state the session holds and hands to the screens, made outside
// FM_ACCOUNT_SINGLETON because the sign-in fills it before a session
// exists: the HTTP session (tokens, signing key) and the second mapper's
// queries on the account database. The screens are refused their shared
// accessors all the same.
#define FM_ACCOUNT_STATE(X) \
    X(JXServer)             \
    X(FMSQL)
