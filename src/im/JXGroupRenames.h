#pragma once

#include "contacts/FMServiceQuestions.h"

#include <QString>

#include <memory>

class FMUserModel;
class JXMessageObject;
class JXXMPP;

// A group's renames as its room tells them. The owner's or an
// administrator's takes at once. A plain member renames through the service,
// which then tells the room: that rename holds once "room/get" shows the
// service holding the name. Until then it waits in the account's store
// (FMServiceQuestions), written with the intake's processing of its record,
// so a sign-out, a quit or a crash loses nothing; each member's rename waits
// on its own, a member's newer rename replacing its older, so one that the
// service never made displaces nobody else's. An answer confirms the rename
// whose name it shows, and only while no other rename was applied since it
// was asked, so a late answer never undoes a later rename; the others it
// answers are refused. A rename that changes nothing stores no line. The
// asking of this IM session's questions (renames, the own membership of
// groups, friendships) follows its login state; once its account session
// ended nothing more is asked.
class JXGroupRenames {
public:
    using Msg = std::shared_ptr<JXMessageObject>;
    using Row = std::shared_ptr<FMUserModel>;

    // Follows `session`'s login state (its owner).
    explicit JXGroupRenames(JXXMPP& session);
    ~JXGroupRenames();

    // Renames the group of `row` to the event's content (none when empty).
    static void apply(const Row& row, const JXMessageObject& m);
    // Whether the event names the name the group already has: a rename that
    // renames nothing.
    static bool renamesNothing(const Row& row, const JXMessageObject& m);
    // A plain member's rename of the group of `row`: kept waiting in the
    // store, its name and its line once the service confirms it. false when
    // the store did not keep it (it must not be acknowledged then).
    bool confirm(const Msg& m, const Row& row);
    // The account session ended: nothing is asked any more.
    void end();

    // What asks about a group's waiting renames and settles them.
    static FMServiceQuestions::Asker asker();

private:
    // The questions of this session, each kind with its asker.
    std::shared_ptr<FMServiceQuestions> questions();

    bool m_ended = false;
};
