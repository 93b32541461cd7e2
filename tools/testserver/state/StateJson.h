/*
 * Turns byte arrays, lists and string-keyed tables into JSON values and back, for state kept
 * between runs. The overloads go by argument type: a Qt container is encoded, a QJsonValue
 * decoded. Decoding reports no errors; a value of the wrong type comes back empty.
 */
#pragma once

// Small conversions between the servers' tables and the JSON of their kept
// state (bytes as Base64 texts).

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace quibtest::statejson {

inline QString bytes(const QByteArray& b) { return QString::fromLatin1(b.toBase64()); }
inline QByteArray bytes(const QJsonValue& v) { return QByteArray::fromBase64(v.toString().toLatin1()); }

inline QJsonArray blobs(const QList<QByteArray>& list) {
    QJsonArray out;
    for (const QByteArray& b : list) out.append(bytes(b));
    return out;
}
inline QList<QByteArray> blobs(const QJsonValue& v) {
    QList<QByteArray> out;
    for (const QJsonValue& e : v.toArray()) out.append(bytes(e));
    return out;
}

inline QJsonArray texts(const QStringList& list) { return QJsonArray::fromStringList(list); }
inline QStringList texts(const QJsonValue& v) {
    QStringList out;
    for (const QJsonValue& e : v.toArray()) out.append(e.toString());
    return out;
}

template <class Map>
QJsonObject textMap(const Map& map) {
    // QJsonObject keeps its keys sorted, so a QHash gives the same JSON whatever its iteration
    // order, which a byte comparison of saved states depends on.
    QJsonObject out;
    for (auto it = map.begin(); it != map.end(); ++it) out.insert(it.key(), it.value());
    return out;
}
inline QHash<QString, QString> textHash(const QJsonValue& v) {
    QHash<QString, QString> out;
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) out.insert(it.key(), it.value().toString());
    return out;
}

// A table of lists, each entry converted by `one`.
template <class Map, class One>
QJsonObject listMap(const Map& map, One one) {
    // `One` can't be deduced from an overloaded name such as texts or blobs, so wrap those in a
    // lambda.
    QJsonObject out;
    for (auto it = map.begin(); it != map.end(); ++it) out.insert(it.key(), one(it.value()));
    return out;
}

} // namespace quibtest::statejson
