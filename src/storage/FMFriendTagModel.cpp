#include "storage/FMFriendTagModel.h"

#include <QVariantList>

bool FMFriendTagModel::modelCustomTransformFromDictionary(const QVariantMap& json) {
    const QVariant list = json.value(QStringLiteral("userIdList"));
    if (list.typeId() != QMetaType::QVariantList && list.typeId() != QMetaType::QStringList) return true;
    QStringList ids;
    for (const QVariant& entry : list.toList()) {
        switch (entry.typeId()) {
        case QMetaType::QString:
            ids << entry.toString();
            break;
        case QMetaType::Bool:
            ids << QString::number(entry.toBool() ? 1 : 0);
            break;
        case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
        case QMetaType::Long: case QMetaType::ULong: case QMetaType::Double: case QMetaType::Float: {
            // Ids arrive as JSON numbers (doubles): their decimal text, no exponent.
            const QVariant text = FMModel::coerce(entry, QMetaType(QMetaType::QString));
            if (text.isValid()) ids << text.toString();
            break;
        }
        default:
            break; // null and objects are left out
        }
    }
    // An empty member list is a value (the tag lost its last member), not
    // "no value": the stored list must be emptied too.
    userIdList = ids.isEmpty() ? QString(QLatin1String("")) : ids.join(QLatin1Char(','));
    return true;
}
