#pragma once

#include "storage/FDBModel.h"
#include "storage/FDBTableName.h"

#include <QString>

// One file shared in a group: a row of the group's table "SharedFile_<room id>"
// (first mapper, key "shareId"). A record without a usable room id has no
// table, so every storage call on it answers false.
class FMSharedFileModel : public FDBModel {
    Q_GADGET
    FM_MODEL(FMSharedFileModel)
    Q_CLASSINFO("FDB_defaultPrimaryKey", "shareId")
    Q_PROPERTY(QString shareId MEMBER shareId)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString url MEMBER url)
    Q_PROPERTY(QString userId MEMBER userId)
    Q_PROPERTY(QString nickname MEMBER nickname)
    Q_PROPERTY(quint64 size MEMBER size)
    Q_PROPERTY(double time MEMBER time)
    Q_PROPERTY(quint64 type MEMBER type)
    Q_PROPERTY(QString roomId MEMBER roomId)
    Q_PROPERTY(QString filePath MEMBER filePath)
    Q_PROPERTY(QString fileMD5 MEMBER fileMD5)
    Q_PROPERTY(bool isPrepareUpload MEMBER isPrepareUpload)
public:
    QString shareId;
    QString name;
    QString url;
    QString userId;   // who shared it
    QString nickname; // their name as listed
    quint64 size = 0;
    double time = 0;  // seconds since 1970; the list is newest first
    quint64 type = 0;
    QString roomId;
    QString filePath; // the local copy, empty while not on this machine
    QString fileMD5;
    bool isPrepareUpload = false; // an upload from this client not finished yet

    QString FDB_tableName() const override { return FDBTableName::sharedFileTable(roomId); }
};
