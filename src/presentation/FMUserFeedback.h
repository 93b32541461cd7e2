#pragma once

#include "foundation/FMReports.h"
#include "foundation/FMUserInterface.h"

// What the user sees of the reports of the layers below: the texts, whether
// as an alert, a transient notice or the loading overlay, and when a report
// ends the login (alert, then relaunch). Everything it shows goes through
// FMUserInterface, the screens' implementation.
class FMUserFeedback : public FMReports {
public:
    void report(const FMReport& report) override;

private:
    // The offer to reconnect on screen, closed once the link is back.
    FMUserInterface::Question m_reconnectOffer;
};
