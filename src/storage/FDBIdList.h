#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <QStringList>

// Ids bound as one JSON array for "IN (SELECT value FROM json_each(?))":
// any number of them, one statement text (and one cached statement).
inline QString FDBIdList(const QStringList& ids) {
    QJsonArray array;
    for (const QString& id : ids) array.append(id);
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}
