/*
 * Keeps one replaceable callback per service that the encryption code needs, each in a
 * function-local static handed out by reference, so assigning through the accessor changes it for
 * the whole process. A static initialiser runs resetAll once, which gives some hooks a working
 * fallback and leaves the rest empty. For the switch, the texts and the clock, the fallback lives
 * in secureChatOn, localized and now, which test the hook on each call.
 */
#include "encryption/FMEncryptionHooks.h"
#include "foundation/FMLog.h"

#include "foundation/FMUserDefault.h"
#include "foundation/JXConstant.h"
#include "foundation/versionManage.h"

#include <QDateTime>
#include <QDebug>

namespace {

QString& heldPassword() {
    // Built on first call, so resetAll can use it during static initialisation. Both default
    // password hooks share this one value.
    static QString value;
    return value;
}

} // namespace

// The accessor returns a reference, so a caller can assign, test or call the hook through it.
// Assignment takes no lock, so install hooks before other threads use them.
#define FM_HOOK(Type, name)                \
    Type& FMEncryptionHooks::name() {      \
        static Type hook;                  \
        return hook;                       \
    }

FM_HOOK(std::function<bool()>, isOpenSecureChat)
FM_HOOK(std::function<QString(const QString&)>, localizedText)
FM_HOOK(std::function<double()>, clock)
FM_HOOK(std::function<QString()>, temporaryPWD)
FM_HOOK(std::function<void(const QString&)>, setTemporaryPWD)
FM_HOOK(std::function<QString()>, myNickname)
FM_HOOK(std::function<void(const FMEncryptionHooks::MessagePtr&, const QString&)>, sendMessage)
FM_HOOK(std::function<void(const QString&)>, requestDHPublicKeyList)
FM_HOOK(std::function<void(const QString&)>, requestGroupInfo)
using RsaKeyRequest =
    std::function<void(const QString&, const QString&, std::function<void(const QString&)>)>;
FM_HOOK(RsaKeyRequest, requestGroupMemberRsaPublicKey)
FM_HOOK(std::function<void(const QString&, std::function<void()>)>, requestUserInfo)
FM_HOOK(std::function<void(const QString&)>, showSuccess)
FM_HOOK(std::function<void(const FMEncryptionHooks::MessagePtr&, const QString&)>, encryptionRefused)
FM_HOOK(std::function<bool(const FMEncryptionHooks::MessagePtr&)>, insertMessage)
FM_HOOK(std::function<void(const FMEncryptionHooks::MessagePtr&)>, updateMessage)
FM_HOOK(std::function<void(const FMEncryptionHooks::MessagePtr&)>, updateUserLastMessage)
using MsgLookup = std::function<FMEncryptionHooks::MessagePtr(const QString&, const QString&)>;
FM_HOOK(MsgLookup, getMsgWithMsgId)
FM_HOOK(std::function<void(const FMEncryptionHooks::MessagePtr&)>, updateGeneralMark)
FM_HOOK(std::function<QList<FMEncryptionHooks::MessagePtr>(const QString&)>, fetchVerifySignatureFailedMessageList)
FM_HOOK(std::function<FMEncryptionHooks::MessagePtr(const QString&)>, fetchNotVerifySignatureFailedLastMsg)
FM_HOOK(std::function<void(const QString&)>, deleteAllMsg)
using RoleLookup = std::function<std::optional<int>(const QString&, const QString&)>;
FM_HOOK(RoleLookup, groupMemberRole)

#undef FM_HOOK

bool FMEncryptionHooks::secureChatOn() {
    const auto& hook = isOpenSecureChat();
    return hook ? hook() : versionManage::sharedInstance()->isOpenSecureChat();
}

QString FMEncryptionHooks::localized(const QString& key) {
    const auto& hook = localizedText();
    return hook ? hook(key) : JXConstant::sharedInstance()->LocalizedWithStr(key);
}

double FMEncryptionHooks::now() {
    const auto& hook = clock();
    // The fallback turns milliseconds into seconds and keeps the fraction: 1500 ms gives 1.5.
    return hook ? hook() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

QString FMEncryptionHooks::myUserId() {
    return FMUserDefault::objectForKey(QStringLiteral("myUserId")).toString();
}

void FMEncryptionHooks::resetAll() {
    // Null selects the fallback inside secureChatOn; code that calls this hook directly must test
    // it first.
    isOpenSecureChat() = nullptr;
    localizedText() = nullptr;
    clock() = nullptr;
    // The value outlives a replaced hook, so it is cleared separately; otherwise the restored
    // getter would return an old password.
    heldPassword().clear();
    temporaryPWD() = [] { return heldPassword(); };
    setTemporaryPWD() = [](const QString& v) { heldPassword() = v; };
    myNickname() = [] { return FMUserDefault::objectForKey(QStringLiteral("myUserNickname")).toString(); };
    // There is no fallback to call here: invoking an empty std::function throws
    // std::bad_function_call, so callers must test it.
    sendMessage() = nullptr;
    requestDHPublicKeyList() = nullptr;
    requestGroupInfo() = nullptr;
    requestGroupMemberRsaPublicKey() = nullptr;
    requestUserInfo() = nullptr;
    // Only the text: the overlay never carries secrets.
    showSuccess() = [](const QString& text) { qCInfo(lcEncryption).noquote() << text; };
    encryptionRefused() = [](const MessagePtr&, const QString& error) {
        // The hook is looked up when a refusal happens, so an overlay installed later still
        // receives the text; if it was set to null, the text is dropped.
        if (const auto& show = showSuccess()) show(error);
    };
    insertMessage() = nullptr;
    updateMessage() = nullptr;
    updateUserLastMessage() = nullptr;
    getMsgWithMsgId() = nullptr;
    updateGeneralMark() = nullptr;
    fetchVerifySignatureFailedMessageList() = nullptr;
    fetchNotVerifySignatureFailedLastMsg() = nullptr;
    deleteAllMsg() = nullptr;
    groupMemberRole() = nullptr;
}

namespace {
// The fallbacks are in place before anyone asks.
const bool kInstalled = [] {
    // Runs during static initialisation, so hooks assigned once main has started replace these
    // defaults.
    FMEncryptionHooks::resetAll();
    return true;
}();
} // namespace
