#pragma once

#include "api/TestApiServer.h"
#include "api/TestSeedTexts.h"

#include <QJsonObject>
#include <QList>

namespace quibtest {

class TestIMServer;

// The news-flash feed of the API server: "news/express/list" answers page
// `pageIndex` of `pageSize` (20 when missing) items, newest first, to a
// signed-in session; the "id" sent is recorded, not interpreted. Seeded
// with `seed(n)` items whose times go back a minute each.
class TestNewsService {
public:
    explicit TestNewsService(TestApiServer& server);

    QList<QJsonObject> items;
    QStringList idsAsked; // the "id" of every request, "" when left out

    // Items in `language`; the announcement names the feed in it too.
    void seed(int count, qint64 newestSeconds = 1800000000, SeedLanguage language = SeedLanguage::English);
    // Tells `reader` of the newest item as the service does, by a message from
    // "1300" (which lists the news flash's conversation); sent at `sentMs`.
    void announce(TestIMServer& im, const QString& reader, const QString& messageId, qint64 sentMs) const;
    static QJsonObject item(const QString& id, const QString& title, const QString& content, double price,
                            double change, qint64 createdSeconds);
    // A new item on top of the feed, created now, announced to `readers` as
    // announce() does (the screen then offers its new-items button).
    QJsonObject push(TestIMServer& im, const QStringList& readers, qint64 nowMs);

private:
    // The seed's item number `i` (0 the newest seeded), created at `createdSeconds`.
    QJsonObject numbered(int i, qint64 createdSeconds) const;

    TestApiServer& m_server;
    SeedLanguage m_language = SeedLanguage::English;
};

} // namespace quibtest
