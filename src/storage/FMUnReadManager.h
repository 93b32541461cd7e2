#pragma once

#include "foundation/FMSingleton.h"

#include <QString>
#include <functional>

// The unread badge: the total unread count shown on the application's
// badge, the status item and the main window.
class FMUnReadManager : public FMSingleton {
    Q_GADGET
    FM_ACCOUNT_SINGLETON(FMUnReadManager)
public:
    // The badge text: empty below 1, the number up to 99, "99+" above.
    static QString badgeText(qint64 count);

    // Hands the badge text to the application badge, the status item
    // (FMMainStatusItem::setUnreadString) and the main view
    // (JXMainViewController::setMsgNewNum), in that order.
    void setupAppdelegationBadge(qint64 count);

    // Where the text goes; the application shell installs them.
    static std::function<void(const QString&)>& dockTileBadge();
    static std::function<void(const QString&)>& statusItemUnread();
    static std::function<void(const QString&)>& mainViewMsgNewNum();

private:
    FMUnReadManager() = default;
};
