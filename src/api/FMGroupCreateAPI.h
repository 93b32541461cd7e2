#pragma once

#include "api/FMGroupAPIRequest.h"

#include <QStringList>

// "room/add": creates a group, joins its room, stores its conversation row
// with the welcome notice line, then invites `inviteUserIdArr`. A secret
// group gets a new group chat key: the server receives the creator's copy
// ("keys"), the new row keeps the key in its local wrapped form, so the
// invitation that follows hands every invitee whose RSA public key is stored
// a copy of its own. The completion (once, after the invitation has ended) gets
// the reply's data.
class FMCreatGroupAPI : public FMGroupAPIRequest {
    Q_GADGET
    FM_MODEL(FMCreatGroupAPI)
public:
    QString name;
    QString desc;
    bool isSecretGroup = false;
    QStringList inviteUserIdArr;

    // The new group's jid: a preset one, else a new 32-character id made on
    // first read and kept.
    QString jid() const;
    void setJid(const QString& jid) { m_jid = jid; }

    QString apiUrl() const override { return QStringLiteral("room/add"); }
    bool apiIsCanRequest() const override;
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }

private:
    mutable QString m_jid;
    mutable QString m_roomKey; // the plain key of this run's secret group
};
