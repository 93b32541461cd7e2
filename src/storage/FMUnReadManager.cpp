#include "storage/FMUnReadManager.h"

QString FMUnReadManager::badgeText(qint64 count) {
    if (count < 1) return QStringLiteral("");
    if (count > 99) return QStringLiteral("99+");
    return QString::number(count);
}

void FMUnReadManager::setupAppdelegationBadge(qint64 count) { m_badge.sendNext(badgeText(count)); }
