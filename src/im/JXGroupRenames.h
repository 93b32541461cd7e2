#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

class FMUserModel;
class JXMessageObject;
class JXXMPP;
struct FMAPIResult;

// A group's renames as its room tells them. The owner's or an
// administrator's takes at once. A plain member renames through the service,
// which then tells the room: that rename holds once "room/get" shows the
// service holding the name. Its confirmation is asked one at a time per
// group (renames arriving meanwhile wait and are asked together next), and
// it applies only while no other rename was applied since it was asked, so
// a late answer never undoes a later rename. A question the service never
// answered (no link, no usable reply) refuses nothing: its renames wait and
// are asked again when the IM session is back online (at once when it came
// back while the question was out). A rename that changes
// nothing stores no line. One per IM session; answers after it went change
// nothing.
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
    // A plain member's rename of the group of `row`: its name and its line
    // once the service confirms it.
    void confirm(const Msg& m, const Row& row);

private:
    struct Group {
        bool asking = false;
        quint64 askedOnLink = 0; // m_links when the question went out
        QList<Msg> waiting;
    };
    void ask(const QString& jid);
    void answered(const QString& jid, const QList<Msg>& renames, const QString& nameBefore, quint64 serialBefore,
                  const FMAPIResult& result);
    // The renames of every group whose question went unanswered, asked again.
    void askUnanswered();

    JXXMPP& m_session;
    quint64 m_links = 0;            // times the session came online
    QHash<QString, Group> m_groups; // by jid, while a rename waits or is asked
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
