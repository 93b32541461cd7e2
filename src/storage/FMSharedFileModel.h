#pragma once

#include "storage/FDBModel.h"
#include "storage/FDBTableName.h"

#include <QString>
#include <QVariantMap>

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

    // The kind (`type`) of a file by its extension, compared lower-cased:
    // 1 image, 2 audio, 3 video, 4 presentation, 5 spreadsheet, 6 document,
    // 7 archive, 8 text, 10 PDF, 9 anything else or no extension.
    static quint64 typeForExtension(const QString& extension);
    static quint64 typeForPath(const QString& path);

    // Applies a server record: only the server's nine fields ("shareId",
    // "name", "url", "userId", "nickname", "size", "time", "type", "roomId");
    // the local fields (path, MD5, upload mark) are never taken from a reply.
    void applyServerRecord(const QVariantMap& record);
    static const QStringList& serverKeys();
};
