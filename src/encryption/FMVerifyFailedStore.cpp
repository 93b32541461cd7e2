#include "encryption/FMVerifyFailedStore.h"

#include "storage/FDBServer.h"

bool FMVerifyFailedStore::keep(const QString& messageId, const QString& chatId, const QString& content,
                               const QString& signature) {
    return FDBServer::keepReceivedForm(messageId, chatId, content, signature);
}

std::optional<FMVerifyFailedStore::Received> FMVerifyFailedStore::received(const QString& messageId) {
    const auto kept = FDBServer::fetchReceivedForm(messageId);
    if (!kept) return std::nullopt;
    return Received{kept->content, kept->signature};
}

bool FMVerifyFailedStore::forget(const QString& messageId) {
    return FDBServer::forgetReceivedForm(messageId);
}

QStringList FMVerifyFailedStore::messageIds(const QString& chatId) {
    return FDBServer::fetchReceivedFormIds(chatId);
}

bool FMVerifyFailedStore::forgetChat(const QString& chatId) {
    return FDBServer::forgetReceivedFormsOfChat(chatId);
}
