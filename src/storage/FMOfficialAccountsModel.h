#pragma once

#include "foundation/FMModel.h"

#include <QString>

// A followed official (creator) account; second-mapper table
// "FMOfficialAccountsModel" keyed by "mpId". JSON keys are the field names; a
// number the server sends for a text field is read as its decimal text.
class FMOfficialAccountsModel : public FMModel {
    Q_GADGET
    FM_MODEL(FMOfficialAccountsModel)
    Q_CLASSINFO("fmsql_keyName", "mpId")
    Q_PROPERTY(QString mpId MEMBER mpId)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString headImg MEMBER headImg)
    Q_PROPERTY(QString serviceUserId MEMBER serviceUserId)
    Q_PROPERTY(QString articleCount MEMBER articleCount)
    Q_PROPERTY(QString intr MEMBER intr)
    Q_PROPERTY(QString followStatus MEMBER followStatus)
    Q_PROPERTY(QString owner MEMBER owner)
    Q_PROPERTY(QString orgType MEMBER orgType)
    Q_PROPERTY(QString orgName MEMBER orgName)
    Q_PROPERTY(QString companyBusinessLicense MEMBER companyBusinessLicense)
public:
    QString mpId;
    QString name;
    QString headImg;
    QString serviceUserId;
    QString articleCount;
    QString intr;
    QString followStatus;
    QString owner;
    QString orgType;
    QString orgName;
    QString companyBusinessLicense;
};
