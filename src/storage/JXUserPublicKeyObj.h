#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

// History of the public keys seen for each user (table "PublicKey"), so
// messages made with an older key still verify and decrypt. A record is one
// stored key; the shared instance is the store. The same key may be stored
// more than once (the table has no key column).
class JXUserPublicKeyObj {
public:
    JXUserPublicKeyObj() = default;
    static std::shared_ptr<JXUserPublicKeyObj> sharedManager();

    QString userId;
    QString publicKey;
    QDateTime keyCreateTime;
    QString tableName = QStringLiteral("PublicKey");

    static QString getTableName() { return QStringLiteral("PublicKey"); }
    bool checkTableCreatedInDb();
    // Stores this record (no check for an equal row).
    bool insert();
    // Deletes every row holding this record's key.
    bool remove();
    // The user's keys, newest first; empty when none.
    QList<JXUserPublicKeyObj> fetchPublicKeyWithUserId(const QString& userId);
    // Deletes the whole history of that user.
    bool deletePublicKeyWIthUserId(const QString& userId);
};
