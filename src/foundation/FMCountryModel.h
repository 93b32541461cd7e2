#pragma once

#include "foundation/FMModel.h"

// One row of the SMS area codes or of the countries in constant.db.
class FMCountryModel : public FMModel {
    Q_GADGET
    FM_MODEL(FMCountryModel)
    Q_PROPERTY(QString countryId MEMBER countryId)
    Q_PROPERTY(QString prefix MEMBER prefix)
    Q_PROPERTY(QString zhName MEMBER zhName)
    Q_PROPERTY(QString big5Name MEMBER big5Name)
    Q_PROPERTY(QString enName MEMBER enName)
    Q_PROPERTY(QString ab MEMBER ab)
    Q_PROPERTY(QString code MEMBER code)
    Q_PROPERTY(double price MEMBER price)
public:
    QString countryId;
    QString prefix;
    QString zhName;
    QString big5Name;
    QString enName;
    QString ab;
    QString code;
    double price = 0;

    QHash<QString, QStringList> modelCustomPropertyMapper() const override;

    // The name in the interface language: English for "en", Simplified for
    // "zh", Traditional otherwise.
    QString getCurrentCountryName() const;
};
