/*
 * Builds complete HTML pages from two templates and hands their bytes to a TestApiServer through
 * setFile(), under paths starting with "mp/article/". An article page carries the article as JSON
 * and its script fills in the heading, text and pictures once the browser has loaded it. A plain
 * page has its text put in here, before it is stored, and runs no script. The article script calls
 * quibBridge only where the window has one, so the page also renders in an ordinary browser; the
 * closing line is written after those calls.
 */
#include "api/TestArticlePages.h"

#include <QJsonDocument>

namespace quibtest {

namespace {

// An article as a reader sees it: its title, account, pictures and text.
// It tells the client which article it is and its title, then ends with
// "Thanks for reading." (so a reader, and a test, sees the calls were made).
const char kArticlePage[] = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>article</title>
<style>
body { font-family: sans-serif; color: #282828; max-width: 640px; margin: 24px auto; padding: 0 16px; line-height: 1.6; }
h1 { font-size: 24px; margin: 0 0 4px; } .byline { color: #888; font-size: 13px; margin: 0 0 16px; }
img { display: block; width: 100%; max-height: 320px; object-fit: cover; border-radius: 6px; margin: 12px 0; }
</style></head>
<body>
<article>
<h1 id="title"></h1>
<p class="byline" id="byline"></p>
<div id="body"></div>
<p class="byline" id="end"></p>
</article>
<script>
var article = %1;
var zh = /[\u4e00-\u9fff]/.test(article.title || '');
function add(tag, text) {
    var node = document.createElement(tag);
    node.textContent = text;
    document.getElementById('body').appendChild(node);
    return node;
}
function start() {
    document.title = article.title || '';
    document.getElementById('title').textContent = article.title || '';
    document.getElementById('byline').textContent = article.mpName || '';
    var pictures = article.coverUrlList || [];
    if (article.summary) add('p', article.summary);
    add('p', zh ? '本周主要交易所的成交量明显回升，多个项目公布了新的路线图。下面的图片记录了几个值得关注的变化。'
                : 'Trading picked up on the main exchanges this week, and several projects published new road maps. '
                  + 'The pictures below mark the changes worth a closer look.');
    pictures.forEach(function (url, i) {
        var img = document.createElement('img');
        img.src = url;
        img.alt = (zh ? '配图 ' : 'Picture ') + (i + 1);
        document.getElementById('body').appendChild(img);
    });
    add('p', zh ? '市场短期内仍可能波动。请只投入你能承受损失的资金，并妥善保管你的钱包。'
                : 'Markets may stay volatile for a while. Only put in what you can afford to lose, and keep your wallet safe.');
    if (window.quibBridge) {
        quibBridge.callHandler('articleInfo', article);
        quibBridge.callHandler('showTitle', {title: article.title});
        if (location.search.indexOf('share=1') >= 0) quibBridge.callHandler('share', {});
    }
    document.getElementById('end').textContent = zh ? '感谢阅读。' : 'Thanks for reading.';
}
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start); else start();
</script>
</body></html>
)HTML";

// A creator account's page without an article (behind one of its menu's
// entries): its title as the heading, then its paragraphs.
const char kPlainPage[] = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>%1</title>
<style>body { font-family: sans-serif; color: #282828; max-width: 640px; margin: 24px auto; padding: 0 16px; line-height: 1.6; }</style>
</head>
<body><h1>%1</h1>
%2
</body></html>
)HTML";

} // namespace

// The page is a snapshot: the article is serialized here, so later changes to the object don't
// reach it until add() is called again.
void TestArticlePages::add(TestApiServer& server, const QJsonObject& article, const QString& page) {
    // An id may be text or a number: "a7" stays "a7" and 42 becomes "42". toInteger() avoids the
    // exponent form a large double could print as, and gives 0 when the id is missing.
    const QString id = article.value("id").isString() ? article.value("id").toString()
                                                      : QString::number(article.value("id").toInteger());
    const QByteArray json = QJsonDocument(article).toJson(QJsonDocument::Compact);
    // The JSON lands in "var article = %1;" as a JavaScript object literal. The template holds
    // Chinese text, hence fromUtf8() here and the charset in the content type below.
    const QString html = QString::fromUtf8(kArticlePage).arg(QString::fromUtf8(json));
    // A given page name takes the place of the id: id 42 is stored at "mp/article/42", or at
    // "mp/article/news" with page "news".
    server.setFile("mp/article/" + (page.isEmpty() ? id : page), html.toUtf8(), "text/html; charset=utf-8");
}

void TestArticlePages::installPlain(TestApiServer& server) {
    addPlain(server, QStringLiteral("plain"), QStringLiteral("About this account"),
             {QStringLiteral("We write about markets, wallets and the projects behind them, a few times a week."),
              QStringLiteral("New articles reach you as messages from this account; its menu below the chat opens "
                             "the latest ones.")});
}

// The name goes unchanged into both the stored path and the returned address, so the two stay in
// step.
QString TestArticlePages::addPlain(TestApiServer& server, const QString& page, const QString& title,
                                   const QStringList& paragraphs) {
    QString body;
    // Each paragraph is escaped before it is wrapped, so "a < b" shows as text. An empty list
    // leaves just the heading.
    for (const QString& p : paragraphs) body += QStringLiteral("<p>%1</p>\n").arg(p.toHtmlEscaped());
    // Both values go in with one arg() call, so a title containing "%2" isn't taken for the body's
    // place. The title fills both %1 marks, the document title and the heading.
    const QString html = QString::fromUtf8(kPlainPage).arg(title.toHtmlEscaped(), body);
    server.setFile("mp/article/" + page, html.toUtf8(), "text/html; charset=utf-8");
    return base(server) + page;
}

} // namespace quibtest
