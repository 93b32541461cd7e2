#pragma once

#include "foundation/FMWiring.h"

#include <QString>
#include <QVariantMap>

// The shared login record of the signed-in user, kept by a part outside the
// core. The endpoints hand it what the login and the own profile return;
// the fallback keeps nothing.
class FMLoginRecord {
public:
    virtual ~FMLoginRecord() = default;

    // Fills the record from a server dictionary (server-record mapping; `api`
    // is the endpoint's name, empty for the login result). Never given the
    // account's secrets from a profile.
    virtual void fillLoginModel(const QVariantMap& dictionary, const QString& api);

    static FMLoginRecord& fallback();
};

using FMLoginRecords = FMWired<FMLoginRecord>;
