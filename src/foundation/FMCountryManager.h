#pragma once

#include "foundation/FMCountryModel.h"

#include <QList>
#include <memory>

// Class-level access to the two country lists for the screens.
class FMCountryManager {
public:
    static FMCountryManager& sharedManager();

    // The SMS area codes (JXConstant::areaCodeList).
    static QList<std::shared_ptr<FMCountryModel>> getCountryList();
    // The name of the country with that id in the interface language; "" when
    // no country has it.
    static QString getCountryName(const QString& countryId);

    // Kept for callers that expect it; nothing fills it.
    QList<std::shared_ptr<FMCountryModel>> countryList;

private:
    FMCountryManager() = default;
};
