#pragma once

#include "api/TestApiServer.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace quibtest {

// Article pages of creator accounts, served by a TestApiServer under
// "mp/article/": the page of an article shows its title, account, pictures
// and text, tells the client which article it is ("articleInfo" with the
// article's JSON object) and its title ("showTitle") and, with "share=1" in
// its query, opens the client's share sheet ("share"); then it ends with
// "Thanks for reading.". An account's page without an article (addPlain,
// installPlain) shows its title and paragraphs and calls nothing.
class TestArticlePages {
public:
    // Serves the page of `article` under `page` (default: its "id").
    static void add(TestApiServer& server, const QJsonObject& article, const QString& page = QString());
    // "mp/article/plain": an account's page without an article, "About this account".
    static void installPlain(TestApiServer& server);
    // Serves a page without an article under `page`, titled `title`; answers its address.
    static QString addPlain(TestApiServer& server, const QString& page, const QString& title,
                            const QStringList& paragraphs);
    // The articles' base ("http://127.0.0.1:<port>/mp/article/"); an
    // article's page is the base followed by its id.
    static QString base(const TestApiServer& server) { return server.fileUrl("mp/article/"); }
};

} // namespace quibtest
