#pragma once

#include "api/FMHistoryAPI.h"
#include "storage/FMGroupPeriods.h"

#include <QString>
#include <QVariantList>

#include <optional>

// What the layers below hand to the IM session's one road for a group's
// records: a history page of a group (the endpoints' FMGroupHistoryIntake),
// read into records of the room and processed as every received record
// is; and the changes of this account's periods in a group
// (FMGroupPeriods::Follower): the records held while the service's word
// was out are taken up again, and a period that opened has what the room
// took since asked for (a group pull of that room). The application's
// session is the one that carries them (none: nothing happens).
class JXGroupRoads final : public FMGroupHistoryIntake, public FMGroupPeriods::Follower {
public:
    bool take(const QVariantList& items, const QString& jid) override;
    void periodsChanged(const QString& jid, std::optional<double> askFrom) override;

    // The one instance the application installs.
    static JXGroupRoads& shared();
};
