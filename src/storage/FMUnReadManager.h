#pragma once

#include "foundation/FMSingleton.h"
#include "foundation/FMSubject.h"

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

    // Sends the badge text on badgeChanged(). The account session passes
    // it on as its own signal (FMAccountSession::unreadBadgeChanged), which
    // the status item (FMMainStatusItem::setUnreadString) and then the main
    // view (setMsgNewNum) follow, in that order.
    void setupAppdelegationBadge(qint64 count);
    FMSubjectT<QString>& badgeChanged() { return m_badge; }

private:
    FMUnReadManager() = default;
    FMSubjectT<QString> m_badge;
};
