/*
 * Passes the received forms of unverified messages on to the account database and holds no state
 * of its own, so what is kept outlives the objects that kept it.
 */
#include "encryption/FMVerifyFailedStore.h"

#include "storage/FDBServer.h"

bool FMVerifyFailedStore::keep(const FMMessageKey& message, const QString& content, const QString& signature) {
    return FDBServer::keepReceivedForm(message, content, signature);
}

std::optional<FMVerifyFailedStore::Received> FMVerifyFailedStore::received(const FMMessageKey& message) {
    const auto kept = FDBServer::fetchReceivedForm(message);
    // No kept form gives nullopt, which differs from a form whose content or signature is empty.
    if (!kept) return std::nullopt;
    return Received{kept->content, kept->signature};
}

bool FMVerifyFailedStore::forget(const FMMessageKey& message) { return FDBServer::forgetReceivedForm(message); }

QList<FMMessageKey> FMVerifyFailedStore::messages(const QString& chatId) {
    return FDBServer::fetchReceivedFormKeys(chatId);
}

bool FMVerifyFailedStore::forgetChat(const QString& chatId) { return FDBServer::forgetReceivedFormsOfChat(chatId); }
