// What a record read from the wire or from the server's history may hold.
#include "storage/JXMessageObject.h"

#include "foundation/FMSafeName.h"
#include "storage/JXMessageObject_p.h"
#include "storage/JXMessageType.h"

namespace JXMessageValues {

namespace {

bool isAddress(const QString& name) {
    return name.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           name.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// A side as given when it is a number within bounds; absent stays absent,
// anything else (NaN, infinite, negative, huge, no number) is no size.
QVariant boundedSide(const QVariant& side) {
    if (!side.isValid() || side.isNull()) return side;
    const QVariant n = numberValue(side);
    const double d = n.isValid() ? n.toDouble() : -1;
    return d >= 0 && d <= kMaxPictureSide ? side : QVariant(qint64(0));
}

} // namespace

QString wireFileName(qint64 type, const QString& name) {
    if (!JXMessageTypes::carriesFile(type) || name.isEmpty() || isAddress(name)) return name;
    return FMSafeName::lastSafeComponent(name);
}

void takeReceived(JXMessageObject& r) {
    const qint32 type = r.typeValue();
    r.setFileName(wireFileName(type, r.fileName()));
    if (type == JXMessageTypeImage || type == JXMessageTypeSticker || type == JXMessageTypeVideo) {
        r.location_x = boundedSide(r.location_x);
        r.location_y = boundedSide(r.location_y);
    }
}

} // namespace JXMessageValues
