#pragma once

#include <QHash>
#include <QString>

#include <memory>

class FMUserModel;
class JXMessageObject;
class JXXMPP;
struct FMAPIResult;

// A group's renames as its room tells them. The owner's or an
// administrator's takes at once. A plain member renames through the service,
// which then tells the room: that rename holds once "room/get" shows the
// service holding the name. Until then it waits in the account's store
// (FMWaitingRenames), written with the intake's processing of its record,
// so a sign-out, a quit or a crash loses nothing; a newer rename of the
// group replaces it (only the newest can be the name the service holds).
// Its confirmation is asked one at a time per group, and it applies only
// while no other rename was applied since it was asked, so a late answer
// never undoes a later rename; a refusal drops it. A question the service
// never answered (no link, no usable reply) refuses nothing: the rename
// waits and is asked again when the IM session is back online (at once when
// it came back while the question was out), in a later session too. A
// rename that changes nothing stores no line. One per IM session; once its
// account session ended nothing more is asked, and answers change nothing.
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

private:
    struct Question {
        Msg rename;
        QString nameBefore;       // the group's name, by the renames taken here, when it came
        quint64 askedOnLink = 0;  // m_links when the question went out
    };
    // Asks the group's waiting rename, unless its question is out.
    void ask(const QString& jid);
    void answered(const QString& jid, const Question& question, quint64 serialBefore, const FMAPIResult& result);
    // The waiting rename of every group without a question out, asked.
    void askWaiting();

    JXXMPP& m_session;
    quint64 m_links = 0;              // times the session came online
    bool m_ended = false;
    QHash<QString, Question> m_asking; // by jid, while its question is out
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
