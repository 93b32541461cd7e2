/*
 * Gives an action on the store two forms: a small JSON object that can outlast the session, and a
 * block that applies it. toJson and fromJson share one table of kind names, and fromJson turns
 * down an entry that lacks the target its kind needs. write only builds the block; stored rows are
 * looked up when the block runs, so it acts on what the store holds then.
 */
#include "storage/FMKeptAction.h"

#include "foundation/FMChanges.h"
#include "storage/FDBDatabase.h"
#include "storage/FDBModel.h"
#include "storage/FDBServer.h"
#include "storage/FMUserModel.h"
#include "storage/FMMessageManager.h"
#include "storage/JXMessageObject.h"

namespace {

// Indexed by the numeric value of Kind, so the order must match the enum: ClearUnread is 4 and
// finds "clearUnread". The names are what toJson writes, so an entry saved under a name since
// changed would no longer be read.
constexpr const char* kKinds[] = {"delete", "withdraw", "clear", "deleteConversation", "clearUnread", "setUnread", "read", "burn"};

// Decides which target fromJson insists on: a conversation for these kinds, a message key for the
// others.
bool namesAConversation(FMKeptAction::Kind kind) {
    return kind == FMKeptAction::Kind::ClearHistory || kind == FMKeptAction::Kind::DeleteConversation ||
           kind == FMKeptAction::Kind::ClearUnread || kind == FMKeptAction::Kind::SetUnread;
}

// Whether the message's conversation row previews it.
bool previews(const FMMessageKey& message) {
    const auto row = FDBModel::FDB_read<FMUserModel>(message.conversationId);
    // An empty id is turned away first, as it would otherwise equal the empty lastMsgId of a row
    // without a last message.
    if (!row || message.messageId.isEmpty()) return false;
    return row->lastMsgId == message.messageId ||
           row->lastMessage.value(QStringLiteral("messageId")).toString() == message.messageId;
}

} // namespace

bool FMKeptAction::isDeletion() const {
    // Without a default label, the compiler can warn when a new kind is not placed here.
    switch (kind) {
    case Kind::DeleteMessage:
    case Kind::WithdrawMessage:
    case Kind::ClearHistory:
    case Kind::DeleteConversation: return true;
    case Kind::ClearUnread:
    case Kind::SetUnread:
    case Kind::MarkRead:
    case Kind::Burn: break;
    }
    return false;
}

QJsonObject FMKeptAction::toJson() const {
    QJsonObject json{{QStringLiteral("kind"), QString::fromLatin1(kKinds[int(kind)])}};
    // Empty fields are left out and come back from fromJson as their defaults. An unread count of
    // 3 is saved as kind "setUnread", the conversation and time 3.
    if (!message.isEmpty()) {
        json.insert(QStringLiteral("c"), message.conversationId);
        json.insert(QStringLiteral("s"), message.senderId);
        json.insert(QStringLiteral("m"), message.messageId);
    }
    if (!conversation.isEmpty()) json.insert(QStringLiteral("conversation"), conversation);
    if (!text.isEmpty()) json.insert(QStringLiteral("text"), text);
    if (time != 0) json.insert(QStringLiteral("time"), time);
    return json;
}

std::optional<FMKeptAction> FMKeptAction::fromJson(const QJsonObject& json) {
    const QString name = json.value(QStringLiteral("kind")).toString();
    for (int i = 0; i < int(std::size(kKinds)); ++i) {
        if (name != QLatin1String(kKinds[i])) continue;
        FMKeptAction a;
        a.kind = Kind(i);
        a.message = {json.value(QStringLiteral("c")).toString(), json.value(QStringLiteral("s")).toString(),
                     json.value(QStringLiteral("m")).toString()};
        a.conversation = json.value(QStringLiteral("conversation")).toString();
        a.text = json.value(QStringLiteral("text")).toString();
        a.time = json.value(QStringLiteral("time")).toDouble();
        // An action without its target could not be applied, so it is dropped like one of unknown
        // kind.
        if (namesAConversation(a.kind) ? a.conversation.isEmpty() : a.message.isEmpty()) return std::nullopt;
        return a;
    }
    return std::nullopt;
}

std::function<bool()> FMKeptAction::write(std::function<void(std::function<void()>)> owe) const {
    // The blocks hold this copy because they may run after the object itself is gone.
    const FMKeptAction a = *this;
    switch (a.kind) {
    case Kind::DeleteMessage:
        return [a] {
            FDBServer::deleteMsgId(a.message);
            return true;
        };
    case Kind::WithdrawMessage:
        return [a] {
            if (auto stored = FDBServer::fetchMsgFromUserId(a.message)) {
                stored->type = 10;
                stored->content = a.text;
                stored->updateAnnouncing(FMMessageUpdate::Recalled);
                // The conversation's row must not go on showing the words
                // withdrawn (the recall's own answer, which would say so too,
                // may have ended with a session before the file was free).
                if (previews(a.message)) stored->updateUserLastMessage(0);
            }
            return true;
        };
    case Kind::ClearHistory:
        return [a] {
            FDBServer::deleteAllMsg(a.conversation, 0);
            return true;
        };
    case Kind::DeleteConversation: return [a] { return FDBServer::deleteUserAndMsgs(a.conversation); };
    case Kind::ClearUnread: return [a] { return FDBServer::clearUnReadNow(a.conversation); };
    // The count travels in the double field time, so 3.0 becomes 3 here.
    case Kind::SetUnread: return [a] { return FDBServer::setUnReadMsgsNow(a.conversation, qint64(a.time)); };
    case Kind::MarkRead:
        return [a, owe] {
            const auto stored = FDBServer::fetchMsgFromUserId(a.message);
            if (!stored) return true; // gone meanwhile: nothing to mark
            // Copied before the marking below changes the stored message, because the receipt is
            // sent from the message as it was while unread.
            const auto unread = stored->copyModel();
            // A positive time is stored as the read time; with 0 the message is marked without
            // one.
            const bool marked = a.time > 0 ? stored->updateIsRead(a.time, a.message) : stored->markRead(false);
            // A marking that fails ends the block as failed, before a receipt is arranged.
            if (!marked) return false;
            // The receipt is handed over only once the write is committed, so none goes out for a
            // marking that was not kept.
            FDBDatabase::shared()->whenKept([unread, owe] {
                if (owe) owe([unread] { unread->sendAlreadyReadMsg(); });
            });
            return true;
        };
    case Kind::Burn:
        return [a, owe] {
            const auto stored = FDBServer::fetchMsgFromUserId(a.message);
            if (!stored) return true;
            // The second argument is a separate copy, so burnRead still has the message's content
            // when the stored one is erased.
            return FMMessageManager::burnRead(stored, stored->copyModel(), owe);
        };
    }
    // Reached only by a kind outside the enum; the caller then gets an empty function, which must
    // not be called.
    return {};
}
