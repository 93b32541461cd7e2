#pragma once

#include "api/TestApiServer.h"

#include <QString>

namespace quibtest {

// The service's web pages, served by a TestApiServer under "h5/":
//   "h5/help"             the help and feedback page: asks the client for
//                         the user's data at once and shows the answer (or
//                         "no bridge"); its "close" button, or "close=1" in
//                         the query, asks the client to close the window
//   "h5/about/agreement"  a plain page without calls
//   "h5/leave?to=<address>" tries to take its window to the address (a
//                         link, then the location); shows "stayed" a second
//                         later while it is still there
// Each page shows "page: <name>" first.
class TestWebPages {
public:
    static void install(TestApiServer& server);
    // The web pages' base ("http://127.0.0.1:<port>/h5/").
    static QString base(const TestApiServer& server) { return server.fileUrl("h5/"); }
};

} // namespace quibtest
