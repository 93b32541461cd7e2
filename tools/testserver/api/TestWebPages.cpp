#include "api/TestWebPages.h"

namespace quibtest {

namespace {

const char kHelpPage[] = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>help</title></head>
<body>
<p>page: help</p>
<p id="answer">waiting</p>
<button id="close" onclick="closeWindow()">close</button>
<script>
function closeWindow() { if (window.quibBridge) quibBridge.callHandler('close', {}); }
function ask() {
    if (!window.quibBridge) { document.getElementById('answer').textContent = 'no bridge'; return; }
    quibBridge.callHandler('getUserInfo', {asked: 'user'}, function (answer) {
        document.getElementById('answer').textContent = 'answer: ' + answer;
    });
    if (location.search.indexOf('close=1') >= 0) setTimeout(closeWindow, 1000);
}
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', ask); else ask();
</script>
</body></html>
)HTML";

const char kAgreementPage[] = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>agreement</title></head>
<body><p>page: agreement</p><p>The terms of the service.</p></body></html>
)HTML";

// Tries to take its window to the address in its query ("to=") by every
// road a page has: a link it clicks, a form and the location itself; shows
// "stayed" while it is still there a second later.
const char kLeavePage[] = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>leave</title></head>
<body>
<p>page: leave</p>
<p id="state">leaving</p>
<a id="link" href="#">away</a>
<script>
var to = decodeURIComponent((location.search.match(/to=([^&]*)/) || [])[1] || '');
var link = document.getElementById('link');
link.href = to;
link.click();
setTimeout(function () { location.href = to; }, 200);
setTimeout(function () { document.getElementById('state').textContent = 'stayed'; }, 1000);
</script>
</body></html>
)HTML";

} // namespace

void TestWebPages::install(TestApiServer& server) {
    server.setFile("h5/help", kHelpPage, "text/html; charset=utf-8");
    server.setFile("h5/about/agreement", kAgreementPage, "text/html; charset=utf-8");
    server.setFile("h5/leave", kLeavePage, "text/html; charset=utf-8");
}

} // namespace quibtest
