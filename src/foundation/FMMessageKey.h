#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QString>

#include <optional>

// One message: the conversation it was delivered in, its sender and its id.
// An id is its sender's choice, unique only among that sender's messages, so
// an id alone may name two messages of a conversation; the three together
// name one. A missing sender and an empty one are the same.
struct FMMessageKey {
    QString conversationId;
    QString senderId;
    QString messageId;

    bool isEmpty() const { return messageId.isEmpty(); }
    bool operator==(const FMMessageKey&) const = default;

    // One text per key, told apart from every other key's (an opaque token
    // for places that carry a key as text, such as a shared picture store),
    // and the key back from it (nothing for a text no key gave).
    QString token() const;
    static std::optional<FMMessageKey> fromToken(const QString& token);
};

inline size_t qHash(const FMMessageKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.conversationId, k.senderId, k.messageId);
}

Q_DECLARE_METATYPE(FMMessageKey)
