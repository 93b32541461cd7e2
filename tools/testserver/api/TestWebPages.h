#pragma once

#include "api/TestApiServer.h"

#include <QString>

namespace quibtest {

// The service's web pages, served by a TestApiServer under "h5/":
//   "h5/help"             the help and feedback page: questions and answers;
//                         asks the client for the user's data at once and
//                         posts the answer to "h5/feedback/session" (never
//                         shown), then says "Signed in" (outside the client:
//                         "Open this page from quib"); its "Close" button, or
//                         "close=1" in the query, asks the client to close
//                         the window. Its search field, along the top of
//                         the page (its middle 40 points below the page's
//                         top), lists "Matching questions" under it when
//                         clicked and as one types; Escape closes that list,
//                         and only then is Escape the page's
//   "h5/about/agreement"  the terms of service, without calls
//   "h5/leave?to=<address>" tries to take its window to the address (a
//                         link, then the location); shows "stayed" a second
//                         later while it is still there
class TestWebPages {
public:
    static void install(TestApiServer& server);
    // The web pages' base ("http://127.0.0.1:<port>/h5/").
    static QString base(const TestApiServer& server) { return server.fileUrl("h5/"); }
};

} // namespace quibtest
