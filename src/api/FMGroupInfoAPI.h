#pragma once

#include "api/FMGroupAPIRequest.h"
#include "storage/FMGroupPeriods.h"

// "room/list/his": every group of the signed-in account, one row of table
// "friend" each (a new row is a group: userType 10, status 2). A listed group
// whose member table is missing and whose do-not-disturb switch is on is
// fetched with "room/get". The completion gets the reply's data as received.
class FMGetGroupListAPI : public FMGroupAPIRequest {
    Q_GADGET
    FM_MODEL(FMGetGroupListAPI)
public:
    QString apiUrl() const override { return QStringLiteral("room/list/his"); }
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
};

// "room/get": one group with its members. Updates the group's existing row
// (never creates one; a name it was renamed to after the run was asked
// stays), replaces its member table, sets groupStatus (0 member,
// 1 no longer a member), recovers the group chat key from this member's copy
// and, for result code 100411, marks the group dissolved (2), a code it
// handles itself (not reported); a refusal for not being a member (1040305)
// marks it left (1) and is reported as any error. The completion gets the row (std::shared_ptr<FMUserModel>)
// or null when the data is not a group.
class FMGetGroupInfoAPI : public FMGroupAPIRequest {
    Q_GADGET
    FM_MODEL(FMGetGroupInfoAPI)
    Q_PROPERTY(QString roomId MEMBER roomId)
public:
    QString roomId;

    // The server's word for a group that no longer exists.
    static constexpr qint64 kDissolvedCode = 100411;
    // The server's word that the account is not a member of the group.
    static constexpr qint64 kNotMemberCode = 1040305;
    // Whether a failed run is the service's word that the account is no
    // member of the group (not a member, or no such group): an answer. Any
    // other error (a busy service, a reply that is no envelope, no reply)
    // says nothing of the membership.
    static bool refusesMembership(const FMError& error) {
        return error.kind == FMError::Kind::Server &&
               (error.serverCode == kNotMemberCode || error.serverCode == kDissolvedCode);
    }

    QString apiUrl() const override { return QStringLiteral("room/get"); }
    void apiRequest() override;
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
    bool apiHandlesCode(qint64 code) const override;
    void apiDoError(const QVariant& reply) override;

    // Set by the question about a departure or return of this account: its
    // answer's effects are the question's (a line with them); any other
    // run's answer on the account's membership is the service's word at the
    // time it was asked, kept in the account's periods (a return shown
    // without its event starts a period where the service dates it), and
    // the row's status follows from them.
    bool answersQuestion = false;
    // After a success: whether the reply listed this account among the
    // members (the service's word, whatever the stored status says).
    bool listsMe = false;
    // And since when, as the reply's own membership dates it: the number the
    // room stood at ("joinSeqNo", -1 when none) and its time (0 when none).
    FMGroupPeriods::Edge memberSince;

    // Starts a refresh of the group; `done` (optional) runs once at its end,
    // whatever the outcome.
    static void refresh(const QString& roomId, bool reportsFailure, std::function<void()> done = {});

private:
    // The group's name serial when the run was asked (FMStoreWrites): a
    // rename applied since keeps its name over the reply's.
    quint64 m_nameSerial = 0;
    // The service's clock when the run was asked: what its word on the
    // membership holds for (FMGroupPeriods).
    double m_askedAt = 0;
};
