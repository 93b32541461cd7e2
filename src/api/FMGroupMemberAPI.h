#pragma once

#include "api/FMGroupAPIRequest.h"

#include <QStringList>

#include <optional>

// "room/member/update": invites members (style 0), sets a member's name in
// the group (1) or a member's talk time (2). While secure chat is on and the
// group row holds the group chat key, "keys" carries a copy of the key for
// every invitee whose RSA public key is stored ("{}" for styles 1 and 2).
class FMSetGroupMemberAPI : public FMGroupAPIRequest {
    Q_GADGET
    FM_MODEL(FMSetGroupMemberAPI)
public:
    enum Style : quint64 { StyleInvite = 0, StyleNickname = 1, StyleTalkTime = 2 };
    quint64 apiStyle = StyleInvite;
    QString roomId;
    QString userId;
    QString nickname;
    QString remarkName;
    QStringList userIds;
    quint64 operationType = 0;
    double talkTime = 0;

    QString apiUrl() const override { return QStringLiteral("room/member/update"); }
    QVariantMap apiParams() const override;
    void apiRequest() override;
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }

private:
    // A name in the group is stored from the reply only while no event of
    // the room named the member since it was asked: that one may be the
    // service's later word (this one's event comes to the room too).
    quint64 m_nameSerial = 0;
};

// "room/member/delete": removes a member, or (the own id) leaves the group:
// its room is left and the group deleted locally (row, members, messages).
class FMDeleteGroupMemberAPI : public FMGroupAPIRequest {
    Q_GADGET
    FM_MODEL(FMDeleteGroupMemberAPI)
    Q_PROPERTY(QString userId MEMBER userId)
    Q_PROPERTY(QString jid MEMBER jid)
    Q_PROPERTY(QString roomId MEMBER roomId)
public:
    QString userId;
    QString jid;
    QString roomId;

    QString apiUrl() const override { return QStringLiteral("room/member/delete"); }
    void apiOutcome(const FMAPIResult& result) override;
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
};

// "room/inviteJoinRoom": accepts an invitation; the group row becomes a
// membership again (groupStatus 0).
class FMGroupInviteConfirmAPI : public FMGroupAPIRequest {
    Q_GADGET
    FM_MODEL(FMGroupInviteConfirmAPI)
public:
    QString roomId;

    QString apiUrl() const override { return QStringLiteral("room/inviteJoinRoom"); }
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
};

// "room/member/list": a page of a group's members. A complete list (page 0
// holding fewer members than asked for, or no page size) replaces the
// group's member table in one transaction, so members who left go; a later
// or full page only updates the members it names.
class FMGetGroupMemberListAPI : public FMGroupAPIRequest {
    Q_GADGET
    FM_MODEL(FMGetGroupMemberListAPI)
    Q_PROPERTY(QVariant pageIndex MEMBER pageIndex)
    Q_PROPERTY(QVariant pageSize MEMBER pageSize)
    Q_PROPERTY(QString roomId MEMBER roomId)
public:
    QVariant pageIndex;
    QVariant pageSize;
    QString roomId;

    QString apiUrl() const override { return QStringLiteral("room/member/list"); }
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }

    // Stores a member-list reply for the room: members sorted by role (owner
    // first); `complete` replaces the table, else members are upserted.
    // Answers the stored list, or nothing when the room id is unusable.
    static std::optional<QList<std::shared_ptr<FMUserModel>>> storeMembers(const QString& roomId,
                                                                           const QVariantList& members,
                                                                           bool complete);
};

// "room/member/get/follow": the follow records of the user in a group; the
// stored members get their marks (followMemberId, isFollowMemberForNoPush).
// The completion gets the marked members (an empty list when none came).
class FMGetGroupMemberFollowListAPI : public FMGroupAPIRequest {
    Q_GADGET
    FM_MODEL(FMGetGroupMemberFollowListAPI)
public:
    QString roomId;

    QString apiUrl() const override { return QStringLiteral("room/member/get/follow"); }
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
};

// "room/member/follow": follows members (sent only with some).
class FMAddGroupMemberFollowAPI : public FMGroupAPIRequest {
    Q_GADGET
    FM_MODEL(FMAddGroupMemberFollowAPI)
public:
    QString roomId;
    QStringList userIds;

    QString apiUrl() const override { return QStringLiteral("room/member/follow"); }
    bool apiIsCanRequest() const override { return !userIds.isEmpty(); }
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
};

// "room/member/delete/follow": ends follows by their record ids; the local
// rows are found by `userIds` (not sent).
class FMDeleteGroupMemberFollowAPI : public FMGroupAPIRequest {
    Q_GADGET
    FM_MODEL(FMDeleteGroupMemberFollowAPI)
public:
    QString roomId;
    QStringList followMemberIds;
    QStringList userIds;

    QString apiUrl() const override { return QStringLiteral("room/member/delete/follow"); }
    bool apiIsCanRequest() const override { return !followMemberIds.isEmpty(); }
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
};
