#include "foundation/FMMessageKey.h"

QString FMMessageKey::token() const {
    // Each part with its length first: no id, however it is written, reads
    // as the end of one part and the start of another.
    QString out;
    for (const QString* part : {&conversationId, &senderId, &messageId})
        out += QString::number(part->size()) + QLatin1Char(':') + *part;
    return out;
}

std::optional<FMMessageKey> FMMessageKey::fromToken(const QString& token) {
    FMMessageKey key;
    qsizetype at = 0;
    for (QString* part : {&key.conversationId, &key.senderId, &key.messageId}) {
        const qsizetype colon = token.indexOf(QLatin1Char(':'), at);
        if (colon < 0) return std::nullopt;
        bool ok = false;
        const qsizetype size = token.mid(at, colon - at).toLongLong(&ok);
        if (!ok || size < 0 || colon + 1 + size > token.size()) return std::nullopt;
        *part = token.mid(colon + 1, size);
        at = colon + 1 + size;
    }
    if (at != token.size()) return std::nullopt;
    return key;
}
