#pragma once

#include "foundation/FMSingleton.h"
#include "foundation/FMSubject.h"
#include "foundation/FMWiring.h"
#include "foundation/JXTimerSource.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class FMUserModel;
class JXMessageObject;

// What the member lists need of the API layers above: the member-list
// request of the older facade and a group refresh ("room/get"). The session
// implements it; the fallback asks nothing (a member list never answers).
class FMGroupRequests {
public:
    struct MemberListReply {
        // ParseError: a success whose "data" is not the member array.
        enum Outcome { Success, Failed, ConnectError, ParseError };
        Outcome outcome = ConnectError;
        QString roomId;        // the request's "roomId" as it was sent
        QVariantList members;  // Success: the reply's array
        QVariantMap failure;   // Failed: the reply dictionary
    };
    virtual ~FMGroupRequests() = default;
    // POST "room/member/list" ("pageIndex", "pageSize", "roomId"); `done`
    // runs once with the outcome.
    virtual void requestMemberList(const QString& roomId, int pageIndex, int pageSize,
                                   std::function<void(const MemberListReply&)> done);
    // "room/get" of the group (its success stores the group and its members).
    virtual void requestGroupInfo(const QString& roomId);

    static FMGroupRequests& fallback();
};

using FMGroupRequestLink = FMWired<FMGroupRequests>;

// Keeps each group's stored member list in step with the server: a full
// member list at most once per 10 s per group, stored sorted by role; the
// group is deleted locally when the server no longer has it (100411); after
// a member-joined event the group is refreshed once the events of that group
// pause for 1 s. One per signed-in account (the account session fills the
// slot). Main thread only.
class FMGroupManager : public FMSingleton {
    Q_GADGET
    FM_ACCOUNT_SINGLETON(FMGroupManager)
public:
    using Members = QList<std::shared_ptr<FMUserModel>>;
    static constexpr double kRequestInterval = 10.0; // s between member-list requests of one room
    static constexpr double kJoinRefreshDelay = 1.0; // s of quiet before a refresh after 907
    static constexpr int kMemberPageSize = 10000;

    // The clock of the request interval and the delayed refreshes: the
    // process clock unless one is handed here (null: the process clock again).
    void setClock(std::shared_ptr<JXTimerSource> clock);

    static std::shared_ptr<FMGroupManager> sharedManager(
        const std::source_location& caller = std::source_location::current()) {
        return sharedInstance(caller);
    }
    ~FMGroupManager() override;

    // A group's freshly stored members (sorted by role), or an empty list
    // when the group was deleted locally.
    FMSubjectT<Members>& groupMemberListSubject() { return m_memberList; }

    // Asks for the group's full member list unless one was asked for within
    // the last 10 s (a failed request blocks the interval too).
    void requestGroupMemberList(const QString& roomId);
    // The stored members, owner first (role ascending), table order within a role.
    Members fetchGroupMemberListFromSQL(const QString& roomId) const;
    // After a member-joined event (a group message whose objectId is the
    // group's jid and whose fileName is its room id): the group row shows
    // it, and one refresh follows 1 s after the last such event of the group.
    static void receiveMemberListDidChangeNotify(const std::shared_ptr<JXMessageObject>& msg);
    // One group refresh ("room/get").
    static void uploadMemberList(const QString& roomId);
    // The group's member table and rows of "friend" go.
    static void deleteGroupFromSQL(const QString& roomId);

    // The rooms with a refresh scheduled (for tests and diagnostics).
    QStringList pendingRefreshes() const { return m_pending.keys(); }

private:
    FMGroupManager();
    void memberListArrived(const FMGroupRequests::MemberListReply& reply);
    void scheduleRefresh(const QString& roomId);

    std::shared_ptr<JXTimerSource> clock() const;

    std::shared_ptr<JXTimerSource> m_clock;
    FMSubjectT<Members> m_memberList;
    QHash<QString, double> m_requestMemberListTime; // room id -> when last asked
    QHash<QString, std::shared_ptr<JXTimerSource::Timer>> m_pending; // room id -> its refresh
    // The member lists still awaited, each reported waiting: a reply ends its
    // waiting, and whatever is left when the manager goes (its session ended
    // and took the requests with it) ends then.
    QList<std::shared_ptr<bool>> m_waits;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
