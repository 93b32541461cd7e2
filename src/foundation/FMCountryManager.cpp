/*
 * Answers country lookups from the lists JXConstant holds, without filling a list of its own.
 */
#include "foundation/FMCountryManager.h"

#include "foundation/JXConstant.h"

FMCountryManager& FMCountryManager::sharedManager() {
    static FMCountryManager* manager = new FMCountryManager; // lives for the process
    return *manager;
}

QList<std::shared_ptr<FMCountryModel>> FMCountryManager::getCountryList() {
    return JXConstant::sharedInstance()->areaCodeList();
}

QString FMCountryManager::getCountryName(const QString& countryId) {
    if (countryId.isEmpty()) return QStringLiteral("");
    QString name = QStringLiteral("");
    // The loop runs to the end, so if several rows share the id, the last one gives the name.
    for (const auto& country : JXConstant::sharedInstance()->countryList()) {
        if (country && country->countryId == countryId) name = country->getCurrentCountryName();
    }
    return name;
}
