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
// Every road a group's record comes by (live, an offline batch, the
// sequence repair, the group pull, a history page) takes this one table:
// each type's right and effect, the road deciding only what its kind of
// arrival implies. A record fetched afterwards needs its sender's
// membership for a rename (nobody confirms it live), speaks of the room it
// was fetched from alone, and an event whose line came already (live, or
// in an earlier pull) took its effect then; a member's name, the owner and
// the messages' lifetime it brings have the group fetched again once kept
// (a history's order may predate what came live). A history page tells the
// group's past: its lines alone, nothing of its present.
//
// A name in the group, the owner, an administrator and the messages'
// lifetime follow the service's order on every road: an event told before
// the one the group took them from keeps only its line (FMGroupEventOrder).
//
// A 904 or 907 naming the own account is a claim of its periods in the
// group (FMGroupPeriods), kept as it comes and borne out or taken away by
// the service's answer; an answer asked before a later one of them came is
// asked again. The answer is the service's word at the time it was asked,
// kept with the events it settles; the group row's status follows the
// periods.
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

    Outcome apply(JXXMPP& session, Stage stage, const Msg& msg) override;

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
