/*
 * Holds one language row as plain text fields, each exposed under its own name as a Q_GADGET
 * property, so a value can be reached by name without a QObject.
 */
#pragma once

#include "foundation/FMModel.h"

// One row of the language table of constant.db.
class FMLangModel : public FMModel {
    Q_GADGET
    FM_MODEL(FMLangModel)
    Q_PROPERTY(QString lId MEMBER lId)
    Q_PROPERTY(QString ios MEMBER ios)
    Q_PROPERTY(QString zh MEMBER zh)
    Q_PROPERTY(QString en MEMBER en)
    Q_PROPERTY(QString big5 MEMBER big5)
    Q_PROPERTY(QString ja MEMBER ja)
    Q_PROPERTY(QString ko MEMBER ko)
    Q_PROPERTY(QString idy MEMBER idy)
    Q_PROPERTY(QString vi MEMBER vi)
    Q_PROPERTY(QString ms MEMBER ms)
    Q_PROPERTY(QString fy MEMBER fy)
public:
    QString lId, ios, zh, en, big5, ja, ko, idy, vi, ms, fy;
};
