/*
 * Turns variant maps and lists into JSON text, stores values in a map only when they are present,
 * and reads file sizes. Both JSON writers and the console description first walk the whole value
 * with hasJsonForm, so one unsuitable element at any depth changes the result for the entire
 * container. Nothing here keeps state between calls.
 */
#include "foundation/FMCollection.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// Whether the JSON writer can take the value (finite numbers, texts, booleans,
// null, and containers of those).
bool hasJsonForm(const QVariant& v) {
    // An invalid variant becomes JSON null, so it passes.
    if (!v.isValid())
        return true;
    switch (v.metaType().id()) {
    case QMetaType::Nullptr: case QMetaType::Bool: case QMetaType::QString:
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
        return true;
    case QMetaType::Double: case QMetaType::Float:
        // JSON has no form for infinity or NaN, so one such number fails the whole container.
        return std::isfinite(v.toDouble());
    case QMetaType::QStringList:
        return true;
    case QMetaType::QVariantList:
        for (const QVariant& e : v.toList())
            if (!hasJsonForm(e))
                return false;
        return true;
    case QMetaType::QVariantMap:
        for (const QVariant& e : v.toMap())
            if (!hasJsonForm(e))
                return false;
        return true;
    case QMetaType::QVariantHash:
        for (const QVariant& e : v.toHash())
            if (!hasJsonForm(e))
                return false;
        return true;
    default:
        // Types outside the list, such as QByteArray or QDateTime, are refused here instead of
        // being silently converted by Qt.
        return false;
    }
}

} // namespace

namespace FMDictionary {

QString fm_stringValue(const QVariantMap& self) {
    // The null text marks failure and differs from the result for an empty map, which is "{}".
    if (!hasJsonForm(self))
        return {};
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(self)).toJson(QJsonDocument::Compact));
}

QString descriptionWithLocale(const QVariantMap& self, const QVariant&) {
    if (!hasJsonForm(self)) {
        QString text;
        QDebug(&text) << self;
        return text;
    }
    QString text = QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(self)).toJson(QJsonDocument::Indented));
    text.replace(QStringLiteral("\\/"), QStringLiteral("/"));
    return text;
}

} // namespace FMDictionary

namespace FMArray {

QString fm_stringValue(const QVariantList& self) {
    if (!hasJsonForm(self))
        return {};
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(self)).toJson(QJsonDocument::Compact));
}

} // namespace FMArray

namespace FMMutableDictionary {

void setNotNullObject(QVariantMap& self, const QVariant& object, const QString& key) {
    if (!object.isValid())
        return;
    // Only a null text is skipped; an empty but non-null one is stored and replaces the earlier
    // value.
    if (object.metaType().id() == QMetaType::QString && object.toString().isNull())
        return;
    self.insert(key, object);
}

} // namespace FMMutableDictionary

namespace FMFileHelper {

quint64 fm_fileSizeForFilePath(const QVariant& filePath) {
    if (filePath.metaType().id() != QMetaType::QString)
        return 0;
    const QString path = filePath.toString();
    if (path.isEmpty())
        return 0;
    const QFileInfo info(path);
    if (!info.exists())
        return 0;
    // Clamped before the cast, because -1 would wrap to 18446744073709551615.
    return quint64(qMax<qint64>(0, info.size()));
}

} // namespace FMFileHelper
