#pragma once

#include "contacts/FMServiceQuestions.h"
#include "foundation/FMWiring.h"
#include "im/JXXMPPProcess.h"

#include <QString>

// The per-type effects of received control messages and group events:
// unread synchronisation between the account's devices, recalls, expiry
// settings, read receipts (burn after reading), refresh requests, friend
// notices, text rewrites, history deletion before a time, and the group
// events (names, nicknames, members joining and leaving, owner transfer,
// notices, dissolution).
//
// Destructive effects check their sender first: a recall needs the original
// sender (or, in a group, its owner or an administrator), a group history
// deletion, an owner transfer and a group notice need the owner or an
// administrator, a name in a group is a member's own or one the owner or an
// administrator gives, a group rename by anyone but the owner, an
// administrator or this account (a plain member, or one whose membership is
// not stored here) holds once the server holds that name, and the claimed actor (fromUserId)
// must be the address the record came from. Names and notices count only in their group's own room.
// A refused message changes nothing and is acknowledged through the batch,
// so the server stops redelivering it.
//
// Records of a group-pull reply take the same checks before their line is
// stored: a record refused live is refused there, a group event must be
// about the pulled room, friend events are no lines of a group, and what
// the live road drops is dropped. A member leaving and the own account
// joining have the live road's effect there too: a 904 or 907 naming the
// own account and a plain member's rename wait for the service's word as
// they do live, a rename takes its name in the service's order (the
// account's own with its line), another member's departure leaves the
// stored members and another member's arrival refreshes them. Another
// member's other events take the live road's effect and its line and row
// (a name in the group, an owner transfer, the messages' lifetime, a notice
// or a refresh asked for, a history deletion, a dissolution, the room's
// other lines), unless their line came already.
//
// A name in the group, the owner and the messages' lifetime follow the
// service's order on every road: an event told before the one the group
// took them from keeps only its line (FMGroupEventOrder). The account's own
// pulled events show their line, and a name in the group, a transfer or the
// messages' lifetime of its own has the group fetched again once kept.
//
// A 904 or 907 naming the own account is an edge of its periods in the
// group (FMGroupPeriods), kept as it comes and confirmed or taken away by
// the service's answer; an answer asked before a later one of them came is
// asked again. A departure the service answers with a membership begun
// after it did happen: its line is written and the group stays the
// account's.
//
// The store turns none of the account's own records into lines: the
// account's own group events told back by the service, live or pulled, are
// stored here as the line every other member's client shows, announced,
// never counted unread.
class JXControlEffects final : public JXXMPPProcess::Effects {
public:
    using Msg = JXXMPPProcess::Msg;
    using Outcome = JXXMPPProcess::Outcome;
    using Stage = JXXMPPProcess::Stage;
    using Pulled = JXXMPPProcess::Pulled;

    Outcome apply(JXXMPP& session, Stage stage, const Msg& msg) override;
    Pulled admitPulled(JXXMPP& session, const Msg& msg, const QString& roomJid) override;

    // What the record's sender tried without the right its event implies
    // (for the log), or null when it may; a 904 or 907 naming the own
    // account also needs the server's word, which this does not ask.
    static const char* withoutRight(const JXXMPP& session, const JXMessageObject& msg);

    // What asks the service about a 904 or 907 naming the own account that
    // waits in the store, and applies it once the service agrees.
    static FMServiceQuestions::Asker membershipAsker();

    // The one instance the application installs.
    static JXControlEffects& shared();

    // Group roles as the member tables keep them.
    enum Role { RoleNone = 0, RoleOwner = 1, RoleAdmin = 2, RoleMember = 3 };
    // The stored role of a user in the group of this jid (RoleNone when the
    // group, its member table or the member is unknown).
    static int roleInGroup(const QString& jid, const QString& userId);
};

using JXXMPPEffectsLink = FMWired<JXXMPPProcess::Effects>;
