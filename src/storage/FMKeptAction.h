#pragma once

#include "foundation/FMMessageKey.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

// A person's action on this computer's store, described well enough to be
// applied again at a later opening of the account's store when the session
// that took it ended before the file was free (FDBActionJournal). Names of
// conversations and messages only: no message's words.
struct FMKeptAction {
    enum class Kind {
        DeleteMessage,      // FDBServer::deleteMsgId
        WithdrawMessage,    // the message turned into its withdrawn line (`text`)
        ClearHistory,       // every message of `conversation` marked deleted
        DeleteConversation, // the conversation and its messages taken off
        ClearUnread,        // the conversation's unread count and mention mark cleared
        SetUnread,          // the conversation's unread count set (`time`: the count)
        MarkRead,           // the message read (`time`: its read time, 0 none stamped), its receipt after
        Burn,               // a burn-after-reading message erased once read, its receipt after
    };
    Kind kind = Kind::DeleteMessage;
    FMMessageKey message;
    QString conversation;
    QString text;
    double time = 0;

    // Whether the person hears of it as a deletion (else as a change).
    bool isDeletion() const;
    QJsonObject toJson() const;
    static std::optional<FMKeptAction> fromJson(const QJsonObject& json);

    // The action's write as one block, from what the store holds when it
    // runs. A receipt the action owes goes to `owe` once the block is kept
    // (the IM session sends it when it is up).
    std::function<bool()> write(std::function<void(std::function<void()>)> owe) const;
};
