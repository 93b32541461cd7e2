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

    // The error table of an endpoint's failure: a network-side code shows
    // "请求失败，请稍后重试", a login-ending code ends the login (quietly
    // for a background run), any other code shows the server's message
    // (that text when the message is empty).
    static void endpointFailed(const FMReport& report);
    // An endpoint that got no usable reply: "无法连接服务器，请稍后重试"
    // when no reply came, else "请求失败，请稍后重试"; nothing for a
    // background run.
    static void endpointUnreachable(const FMReport& report);
    // The server's "resultMsg" of a failure, when it is a text.
    static QString serverText(const FMAPIResult& result);

private:
    // The offer to reconnect on screen, closed once the link is back.
    FMUserInterface::Question m_reconnectOffer;
};
