#pragma once

#include "contacts/FMServiceQuestions.h"

#include <QString>

#include <memory>

class FMUserModel;
class JXMessageObject;
class JXXMPP;

// A group's renames as its room tells them, each with its line, in the
// service's order: a rename takes the group's name unless an event told
// later already gave it one, so the last line names the title. The
// owner's, an administrator's and this account's own take at once. A plain
// member renames through the service, which then tells the room: that
// rename holds once "room/get" shows the service holding the name. Until
// then it waits in the account's store (FMServiceQuestions), written with
// the intake's processing of its record, so a sign-out, a quit or a crash
// loses nothing; each member's rename waits on its own, a member's newer
// rename replacing its older, so one that the service never made displaces
// nobody else's. An answer confirms the rename whose name it shows; one
// that shows the name a rename taken here since gave the group tells that
// the waiting one came before it: both keep their lines, and neither a
// late answer nor an earlier rename undoes a later one. The others it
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

    // Renames the group of `row` to the event's content (none when empty),
    // unless an event told later gave the group its name; true when renamed.
    static bool apply(const Row& row, const JXMessageObject& m);
    // The name the next rename event of the group of `row` renames from: the
    // stored name, as the last event left it (none when a reply named the
    // group otherwise since: that event may still be coming).
    static QString nameBefore(const Row& row);
    // Whether the event names the name the group already has: a rename that
    // renames nothing.
    static bool renamesNothing(const Row& row, const JXMessageObject& m);
    // A plain member's rename of the group of `row`: kept waiting in the
    // store, its name and its line once the service confirms it. `nameBefore`:
    // the group's name when it came (none when not known: a history brought
    // it after the group took later names). false when the store did not
    // keep it (it must not be acknowledged then).
    bool confirm(const Msg& m, const Row& row, const QString& nameBefore);
    // The account session ended: nothing is asked any more.
    void end();

    // What asks about a group's waiting renames and settles them.
    static FMServiceQuestions::Asker asker();

private:
    // The questions of this session, each kind with its asker.
    std::shared_ptr<FMServiceQuestions> questions();

    bool m_ended = false;
};
