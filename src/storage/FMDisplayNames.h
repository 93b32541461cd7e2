#pragma once

#include "foundation/FMWiring.h"

#include <QString>

// How the records and the store learn the names and avatars people are shown
// under. The display-name rules live above the store (they read contacts,
// group members and remarks), so the store owns this interface and the
// contacts layer implements it. The fallback knows no names: callers then
// use what the record itself holds.
class FMDisplayNames {
public:
    virtual ~FMDisplayNames() = default;

    // The name a user is shown under, inside the room of that jid when one is
    // given; empty when unknown.
    virtual QString showNickName(const QString& userId, const QString& roomJid) const;
    // The name a member is shown under inside the group of that room id;
    // empty when unknown.
    virtual QString groupShowNickName(const QString& userId, const QString& roomId) const;
    // The avatar URL of a user or group id; empty when none is built (the
    // records then use the core rule, FMAvatarAddress).
    virtual QString userHeadUrl(const QString& userId, bool isGroup) const;

    static FMDisplayNames& fallback();

    // The wired name of `userId` (in `roomJid`), or `otherwise` when it has none.
    static QString nickName(const QString& userId, const QString& roomJid, const QString& otherwise);
};

using FMNames = FMWired<FMDisplayNames>;
