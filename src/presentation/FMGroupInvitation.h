#pragma once

#include "storage/FMUserModel.h"

#include <QObject>
#include <QString>

#include <optional>

// The group invitation window: which group an invitation names, what state
// it is in for the signed-in account, and the join. The group shown and
// joined is always the server's record for the invitation's room id (an id
// that can be one); nothing of the message itself is joined. Qt Core only;
// main thread.
namespace FMGroupInvitationRules {

enum State { SentByMe, Dissolved, AlreadyMember, CanJoin };
// First that applies: sent by me, dissolved, already a member, can join.
State stateOf(bool sentByMe, int groupStatus, bool isMember);

struct Look {
    QString buttonText; // localised
    bool enabled = false;
    QString tips;
};
// `invitee` / `inviter`: display names ("*" for a hidden user).
Look lookOf(State state, const QString& invitee, const QString& inviter, const QString& groupName);
// A display name of a stored user: "*" when the user hides it, the id when
// there is no record.
QString nameOf(const QString& userId);
// An id the room endpoints can be asked about.
bool isRoomIdFormat(const QString& roomId);

} // namespace FMGroupInvitationRules

class FMGroupInvitationModel : public QObject {
    Q_OBJECT
public:
    explicit FMGroupInvitationModel(QString myUserId, QObject* parent = nullptr);

    // The invitation message's fields: the room id (its fileName), the
    // inviter and the invitee. Loads the group; false when the id is no room id.
    bool setInvitation(const QString& roomId, const QString& fromUserId, const QString& toUserId);

    bool hasGroup() const { return m_group.has_value(); }
    const FMUserModel& group() const { return *m_group; }
    FMGroupInvitationRules::State state() const;
    FMGroupInvitationRules::Look look() const;
    int memberCount() const;

    // "room/inviteJoinRoom" for the server's group; then the group row is
    // stored when missing, its room joined and its chat opened. Only in the
    // join state.
    bool join();

Q_SIGNALS:
    void changed();
    // Joined: the window closes; the chat has been asked to open.
    void joined();

private:
    void takeGroup(const FMUserModel& group);

    QString m_myUserId;
    QString m_roomId;
    QString m_from;
    QString m_to;
    quint64 m_generation = 0;
    bool m_joining = false;
    std::optional<FMUserModel> m_group;
};
