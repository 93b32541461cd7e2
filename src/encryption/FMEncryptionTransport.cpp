/*
 * Gives the encryption code a transport that works before a session is wired in: requests end
 * without a reply, so callers must not count on one.
 */
#include "encryption/FMEncryptionTransport.h"

#include "foundation/FMReports.h"

void FMEncryptionTransport::sendMessage(const MessagePtr&, const QString&) {}
void FMEncryptionTransport::requestDHPublicKeyList(const QString&) {}
void FMEncryptionTransport::requestGroupInfo(const QString&) {}
void FMEncryptionTransport::requestGroupMemberRsaPublicKey(const QString&, const QString&,
                                                           std::function<void(const QString&)>) {}

// Runs done at once, because a caller waiting for the end of the request would otherwise wait
// forever.
void FMEncryptionTransport::requestUserInfo(const QString&, std::function<void()> done) {
    if (done) done();
}

void FMEncryptionTransport::encryptionRefused(const MessagePtr&, const QString& error) {
    FMReports::send(FMReport::Kind::EncryptionRefused, error);
}

FMEncryptionTransport& FMEncryptionTransport::fallback() {
    // One shared object, created at first use.
    static FMEncryptionTransport quiet;
    return quiet;
}
