#pragma once

#include <QString>
#include <QVariantMap>

class FMUserModel;

// A user's profile (résumé) record and its dictionary form. Numbers missing
// from a dictionary read as 0, flags as false, texts as null.
class resumeBaseData {
public:
    bool sex = false;
    bool marital = false;
    qint32 countryId = 0;
    qint32 provinceId = 0;
    qint32 cityId = 0;
    qint32 areaId = 0;
    qint32 homeCityId = 0;
    qint32 workexpId = 0;
    qint32 diplomaId = 0;
    qint32 jobStatus = 0;
    qint32 salaryId = 0;
    double birthday = 0; // seconds since 1970
    QString idNumber;
    QString email;
    QString evaluate;
    QString telephone;
    QString location;
    QString name;

    void getDataFromDict(const QVariantMap& dict);
    // Every number under its key (birthday as whole seconds, the flags as
    // 0/1); a text only when it is set.
    QVariantMap setDataToDict() const;
    // Telephone, nickname, birthday, sex and the four place ids of a user.
    void copyFromUser(const FMUserModel& user);
};

// The criteria of a people search.
class searchData {
public:
    qint32 countryId = 0;
    qint32 provinceId = 0;
    qint32 cityId = 0;
    qint32 areaId = 0;
    qint32 sex = 0;
    qint32 minAge = 0;
    qint32 maxAge = 0;
    qint32 showTime = 0;
    QString name;
};
