#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// Helpers on dictionaries, arrays and files.
namespace FMDictionary {

// Compact JSON text; null when a value has no JSON form.
QString fm_stringValue(const QVariantMap& self);
// Console text: pretty-printed JSON with the writer's "\/" turned back into
// "/"; the ordinary debug description when a value has no JSON form.
QString descriptionWithLocale(const QVariantMap& self, const QVariant& locale = QVariant());

} // namespace FMDictionary

namespace FMArray {
QString fm_stringValue(const QVariantList& self);
} // namespace FMArray

namespace FMMutableDictionary {
// Sets the object for the key; a missing object (invalid QVariant or null
// text) changes nothing, so an earlier value stays.
void setNotNullObject(QVariantMap& self, const QVariant& object, const QString& key);
} // namespace FMMutableDictionary

// File-manager helpers (the class FMFileManager is the app's path service).
namespace FMFileHelper {
// Size in bytes of the file at the path; 0 when the path is missing, not a
// text or empty, nothing is there, or it cannot be read.
quint64 fm_fileSizeForFilePath(const QVariant& filePath);
} // namespace FMFileHelper
