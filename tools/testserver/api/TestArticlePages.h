#pragma once

#include "api/TestApiServer.h"

#include <QJsonObject>
#include <QString>

namespace quibtest {

// Article pages of creator accounts, served by a TestApiServer under
// "mp/article/": the page of an article shows its title, account, pictures
// and text, tells the client which article it is ("articleInfo" with the
// article's JSON object) and its title ("showTitle") and, with "share=1" in
// its query, opens the client's share sheet ("share"); then it ends with
// "Thanks for reading.". "mp/article/plain" is an account's page without an
// article and calls nothing.
class TestArticlePages {
public:
    // Serves the page of `article` under `page` (default: its "id").
    static void add(TestApiServer& server, const QJsonObject& article, const QString& page = QString());
    static void installPlain(TestApiServer& server);
    // The articles' base ("http://127.0.0.1:<port>/mp/article/"); an
    // article's page is the base followed by its id.
    static QString base(const TestApiServer& server) { return server.fileUrl("mp/article/"); }
};

} // namespace quibtest
