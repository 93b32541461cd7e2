#include "storage/FMUnReadManager.h"

QString FMUnReadManager::badgeText(qint64 count) {
    if (count < 1) return QStringLiteral("");
    if (count > 99) return QStringLiteral("99+");
    return QString::number(count);
}

void FMUnReadManager::setupAppdelegationBadge(qint64 count) {
    const QString text = badgeText(count);
    for (auto* sink : {&dockTileBadge(), &statusItemUnread(), &mainViewMsgNewNum()})
        if (*sink) (*sink)(text);
}

std::function<void(const QString&)>& FMUnReadManager::dockTileBadge() {
    static std::function<void(const QString&)> hook;
    return hook;
}

std::function<void(const QString&)>& FMUnReadManager::statusItemUnread() {
    static std::function<void(const QString&)> hook;
    return hook;
}

std::function<void(const QString&)>& FMUnReadManager::mainViewMsgNewNum() {
    static std::function<void(const QString&)> hook;
    return hook;
}
