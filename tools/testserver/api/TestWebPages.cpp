/*
 * Holds three web pages as text in the program and registers them with a TestApiServer, so a web
 * view can load them without files on disk. Their scripts run in the browser: the help page asks
 * window.quibBridge for the user, posts the answer to a path registered here too and then changes
 * its state line, while the leave page tries to navigate away. The raw strings need their HTML
 * delimiter, because onclick="closeWindow()" holds the two signs that would end a plain raw
 * string.
 */
#include "api/TestWebPages.h"

namespace quibtest {

namespace {

// The help and feedback page: questions and answers, and a line saying
// whether the page reached the user's account. The account's data goes to
// the service ("h5/feedback/session"), as a page that files feedback under
// the account sends it; the page never shows it.
const char kHelpPage[] = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Help and feedback</title>
<style>
body { font-family: sans-serif; color: #282828; max-width: 640px; margin: 24px auto; padding: 0 16px; line-height: 1.5; }
h1 { font-size: 22px; } h2 { font-size: 16px; margin: 20px 0 4px; } p { margin: 0 0 8px; }
#state { color: #4854df; } button { margin-top: 16px; }
#find { position: relative; } #search { width: 100%; box-sizing: border-box; padding: 6px 8px; font: inherit; font-size: 14px; }
#suggestions { position: absolute; left: 0; right: 0; margin: 0; padding: 4px 0; list-style: none; background: #fff;
               border: 1px solid #d8d8d8; box-shadow: 0 2px 6px rgba(0,0,0,.15); }
#suggestions li { padding: 4px 10px; cursor: pointer; } #suggestions li.title { color: #888; font-size: 12px; cursor: default; }
</style></head>
<body>
<div id="find"><input id="search" type="text" autocomplete="off"><ul id="suggestions" hidden></ul></div>
<h1 id="heading"></h1>
<p id="state"></p>
<div id="faq"></div>
<button id="close" onclick="closeWindow()"></button>
<script>
var zh = (navigator.language || '').toLowerCase().indexOf('zh') === 0;
var texts = zh ? {
    heading: '帮助与反馈', search: '搜索问题', suggested: '相关问题', waiting: '正在连接你的帐号……', signedIn: '已连接你的帐号：反馈将随帐号发给我们的团队。',
    noApp: '请在奎布中打开此页面，以便连接你的帐号。', close: '关闭',
    faq: [['如何发起群聊？', '点击会话列表上方的“+”，选择“发起群聊”，勾选好友后确定。'],
          ['如何隐藏一个会话？', '打开会话的设置，开启“私密模式”；第一次需要设置六位数字的密码。'],
          ['为什么收不到消息？', '看看头像下方的圆点：灰色表示离线，奎布会自动重新连接。'],
          ['聊天记录保存在哪里？', '保存在这台电脑上你的帐号文件夹中；退出登录不会删除它们。']]
} : {
    heading: 'Help and feedback', search: 'Search the questions', suggested: 'Matching questions',
    waiting: 'Connecting to your account…',
    signedIn: 'Signed in: your feedback reaches our team with your account.',
    noApp: 'Open this page from quib to reach your account.', close: 'Close',
    faq: [['How do I start a group chat?', 'Click + above the conversation list, choose Start group chat, tick the friends and confirm.'],
          ['How do I hide a conversation?', 'Open the chat\'s settings and turn on Private mode; the first time you choose a six-digit password.'],
          ['Why don\'t my messages arrive?', 'Look at the dot under your picture: grey means offline, and quib reconnects by itself.'],
          ['Where are my chats kept?', 'On this computer, in your account\'s folder; signing out does not delete them.']]
};
document.title = texts.heading;
document.getElementById('heading').textContent = texts.heading;
document.getElementById('close').textContent = texts.close;
texts.faq.forEach(function (qa) {
    var q = document.createElement('h2'); q.textContent = qa[0];
    var a = document.createElement('p'); a.textContent = qa[1];
    document.getElementById('faq').appendChild(q); document.getElementById('faq').appendChild(a);
    qa.heading = q;
});
// The search field, clicked, suggests the questions (those holding what is
// typed); Escape closes the suggestions (and is the page's then), a click
// goes to one.
var search = document.getElementById('search'), list = document.getElementById('suggestions');
search.placeholder = texts.search;
function suggest() {
    var typed = search.value.trim().toLowerCase();
    var found = texts.faq.filter(function (qa) { return qa[0].toLowerCase().indexOf(typed) >= 0; });
    list.textContent = '';
    list.hidden = found.length === 0;
    if (list.hidden) return;
    var title = document.createElement('li'); title.className = 'title'; title.textContent = texts.suggested;
    list.appendChild(title);
    found.forEach(function (qa) {
        var item = document.createElement('li'); item.textContent = qa[0];
        item.onmousedown = function (e) { e.preventDefault(); list.hidden = true; qa.heading.scrollIntoView(); };
        list.appendChild(item);
    });
}
search.addEventListener('input', suggest);
search.addEventListener('click', suggest);
search.addEventListener('keydown', function (e) {
    if (e.key === 'Escape' && !list.hidden) { list.hidden = true; e.preventDefault(); }
});
function say(text) { document.getElementById('state').textContent = text; }
function closeWindow() { if (window.quibBridge) quibBridge.callHandler('close', {}); }
function ask() {
    if (!window.quibBridge) { say(texts.noApp); return; }
    say(texts.waiting);
    quibBridge.callHandler('getUserInfo', {asked: 'user'}, function (answer) {
        var done = function () { say(texts.signedIn); };
        fetch('feedback/session', {method: 'POST', headers: {'Content-Type': 'application/json'}, body: answer})
            .then(done, done);
    });
    if (location.search.indexOf('close=1') >= 0) setTimeout(closeWindow, 1000);
}
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', ask); else ask();
</script>
</body></html>
)HTML";

// Styled like the help page but without script: it needs no quibBridge, sends no request and has
// one text, while the help page picks its texts by navigator.language.
const char kAgreementPage[] = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Terms of service</title>
<style>body { font-family: sans-serif; color: #282828; max-width: 640px; margin: 24px auto; padding: 0 16px; line-height: 1.5; }</style>
</head>
<body><h1>Terms of service</h1>
<p>quib carries your messages, files and calls between you and the people you choose.</p>
<p>Keep your password to yourself, and do not use quib to send what the law of your country forbids.</p>
<p>You may stop using quib at any time; your chats stay on your own computer until you delete them.</p>
</body></html>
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

// The help page looks for quibBridge once, when the document is parsed, and does not try again: a
// bridge added later leaves it at its noApp line. With close=1 it calls close 1000 ms after asking
// for the user, answered or not, and not at all without a bridge. The state line is Chinese when
// navigator.language starts with zh, so a check on its English words needs another language.
void TestWebPages::install(TestApiServer& server) {
    // The script posts to the relative address feedback/session, which from h5/help resolves to
    // h5/feedback/session. Moved to h5/help/index, the page would post to h5/help/feedback/session
    // and miss the reply set below. The charset named here outranks the page's own meta tag, so
    // the two must agree or the Chinese texts break.
    server.setFile("h5/help", kHelpPage, "text/html; charset=utf-8");
    // No relative address stands in this page, so its deeper folder has no effect on it.
    server.setFile("h5/about/agreement", kAgreementPage, "text/html; charset=utf-8");
    // The script reads the target up to the next & and then decodes it: to=a%26b gives a&b, but
    // to=a&b gives just a, so the caller must percent-encode it. The link is clicked at once, the
    // location set after 200 ms and the state line changed after 1000 ms; once the window has
    // left, that last timer no longer runs.
    server.setFile("h5/leave", kLeavePage, "text/html; charset=utf-8");
    // Where the help page files the account it reached (the test servers
    // keep the request; nothing else is done with it).
    server.setAllowUnsigned("h5/feedback/session", true);
    // The page changes its state line when the fetch settles, whether it succeeded or failed, so
    // that line shows that the bridge answered, not that the post arrived. A test that needs the
    // post itself has to look at the requests the server recorded.
    server.setReply("h5/feedback/session", CannedReply::ok());
}

} // namespace quibtest
