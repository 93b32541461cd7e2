/*
 * Names the source fields of a country row and picks its display name by interface language.
 */
#include "foundation/FMCountryModel.h"

#include "foundation/JXConstant.h"

QHash<QString, QStringList> FMCountryModel::modelCustomPropertyMapper() const {
    return {
        {QStringLiteral("countryId"), {QStringLiteral("id")}},
        {QStringLiteral("zhName"), {QStringLiteral("zh"), QStringLiteral("country"), QStringLiteral("name")}},
        {QStringLiteral("big5Name"), {QStringLiteral("big5")}},
        {QStringLiteral("enName"), {QStringLiteral("en"), QStringLiteral("enName")}},
    };
}

QString FMCountryModel::getCurrentCountryName() const {
    const QString lang = JXConstant::sharedInstance()->sysLanguage();
    if (lang == QLatin1String("en")) return enName;
    if (lang == QLatin1String("zh")) return zhName;
    // Every code other than "en" and "zh" ends here; an empty name is returned as it is, without
    // trying another language.
    return big5Name;
}
