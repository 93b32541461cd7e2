#include "api/TestArticlePages.h"

#include <QJsonDocument>

namespace quibtest {

namespace {

const char kArticlePage[] = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>article</title></head>
<body>
<p>page: article %1</p>
<h1 id="title"></h1>
<p id="state">waiting</p>
<script>
var article = %2;
function start() {
    document.getElementById('title').textContent = article.title || '';
    if (!window.quibBridge) { document.getElementById('state').textContent = 'no bridge'; return; }
    quibBridge.callHandler('articleInfo', article);
    quibBridge.callHandler('showTitle', {title: article.title});
    if (location.search.indexOf('share=1') >= 0) quibBridge.callHandler('share', {});
    document.getElementById('state').textContent = 'told';
}
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start); else start();
</script>
</body></html>
)HTML";

const char kPlainPage[] = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>plain</title></head>
<body><p>page: plain</p></body></html>
)HTML";

} // namespace

void TestArticlePages::add(TestApiServer& server, const QJsonObject& article, const QString& page) {
    const QString id = article.value("id").isString() ? article.value("id").toString()
                                                      : QString::number(article.value("id").toInteger());
    const QByteArray json = QJsonDocument(article).toJson(QJsonDocument::Compact);
    const QString html = QString::fromUtf8(kArticlePage).arg(id, QString::fromUtf8(json));
    server.setFile("mp/article/" + (page.isEmpty() ? id : page), html.toUtf8(), "text/html; charset=utf-8");
}

void TestArticlePages::installPlain(TestApiServer& server) {
    server.setFile("mp/article/plain", kPlainPage, "text/html; charset=utf-8");
}

} // namespace quibtest
