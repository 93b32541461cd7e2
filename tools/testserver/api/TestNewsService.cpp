/*
 * Serves a paged feed of made-up news flashes to signed-in sessions and lets a test add to it
 * while the server is running. One list, kept newest first, holds the feed: seeding fills it,
 * pushing puts an item in front, and the request handler reads whatever it holds at that moment.
 * An item's text, price and coin follow from its number, so a seeded feed is the same on each run.
 * Announcing reads the front of the list, so a new item has to be there before readers are told.
 */
#include "api/TestNewsService.h"

#include "files/TestDemoAvatars.h"
#include "im/TestIMServer.h"

#include "im/Message.pb.h"

#include <QJsonArray>

namespace quibtest {

TestNewsService::TestNewsService(TestApiServer& server) : m_server(server) {
    // The handler keeps `this`, so the service must stay alive and in place for as long as the
    // server may call it.
    m_server.setHandler("news/express/list", [this](const RecordedRequest& r) {
        if (m_server.sessionUserId(r).isEmpty()) return CannedReply::error(1030101, "access_token expired");
        // Recorded after the session check but before the page check: a request without a session
        // leaves no entry, one with a bad page does.
        idsAsked << r.param("id");
        const int page = r.param("pageIndex").toInt();
        const int size = r.param("pageSize").isEmpty() ? 20 : r.param("pageSize").toInt();
        if (page < 0 || size <= 0) return CannedReply::error(1010101, "bad page");
        QJsonArray out;
        // The start is computed in qsizetype so that a large page number cannot overflow int. Page
        // 2 of size 20 starts at index 40; a page past the end is an empty list, not an error.
        for (qsizetype i = qsizetype(page) * size; i < items.size() && out.size() < size; ++i) out.append(items[i]);
        return CannedReply::ok(out);
    });
}

QJsonObject TestNewsService::item(const QString& id, const QString& title, const QString& content, double price,
                                  double change, qint64 createdSeconds) {
    // The server's own keys.
    return QJsonObject{{"id", id},
                       {"title", title},
                       {"content", content},
                       {"icon", "http://127.0.0.1:9/coin/" + id + ".png"},
                       {"coin_name", "BTC"},
                       {"price", price},
                       {"quote_change", change},
                       {"created_time", double(createdSeconds * 1000)},
                       {"send_time", double(createdSeconds * 1000)}};
}

// The language is stored first because numbered() reads it. Items are appended and numbering
// restarts at 0, so ids stay distinct only if the feed was empty before.
void TestNewsService::seed(int count, qint64 newestSeconds, SeedLanguage language) {
    m_language = language;
    for (int i = 0; i < count; ++i) items << numbered(i, newestSeconds - i * 60);
}

QJsonObject TestNewsService::numbered(int i, qint64 createdSeconds) const {
    const SeedLanguage language = m_language;
    // Short, long and very short items; the Chinese seed keeps one long
    // Chinese report among English ones, as the service's feed mixes them.
    static const QString shortBody = "Markets opened higher as trading volume picked up across the major pairs.";
    static const QString longBody =
        "A long report on the week's moves: funding rates eased, open interest grew, and several large "
        "transfers between exchanges drew attention. Analysts expect volatility to stay high into the weekend, "
        "with liquidity thin outside the main sessions and order books shallow on smaller venues.";
    static const QString shortest = "Short note.";
    const QStringList bodies{
        shortBody, longBody, shortest,
        seedText(language,
                 "Volume picked up on the main exchanges this week and several projects published new road maps. "
                 "Analysts expect the market to stay volatile before the weekend; order books on smaller venues "
                 "remain shallow and funding rates have come down.",
                 "主要交易所本周成交量回升，多个项目公布了新的路线图。分析人士认为，周末前市场波动仍将持续，"
                 "小型交易平台的挂单深度依然偏浅，资金费率有所回落。")};
    static const QStringList coins{"BTC", "ETH", "EOS", "LTC"};
    // Everything varies with `i` alone. For i = 5: id 90005, title number 6, the long body (5 % 4
    // = 1), price 106.195, change 3.75 and coin ETH. Numbers 1, 4, 7 and so on get a falling
    // price.
    QJsonObject it = item(QString::number(90000 + i),
                          seedText(language, "News flash %1: market update", "快讯标题 %1: 行情更新").arg(i + 1),
                          bodies[i % bodies.size()], 100.0 + i * 1.239, (i % 3 == 1) ? -0.5 : i * 0.75,
                          createdSeconds);
    // The coin's icon, served here as the service serves it.
    const QString coin = coins[i % coins.size()];
    const QString path = "news/coin/" + coin.toLower() + ".jpg";
    m_server.setFile(path, TestDemoAvatars::picture("coin-" + coin, TestDemoAvatars::Kind::Service, 64), "image/jpeg");
    it["coin_name"] = coin;
    it["icon"] = m_server.fileUrl(path);
    return it;
}

QJsonObject TestNewsService::push(TestIMServer& im, const QStringList& readers, qint64 nowMs) {
    // The list's size is the next free number after a seed: three seeded items use 90000 to 90002,
    // so this one becomes 90003. It is prepended before the loop because announce() takes the
    // first item. The reader's id is part of the message id, which keeps the ids of one push
    // apart.
    const QJsonObject it = numbered(int(items.size()), nowMs / 1000);
    items.prepend(it);
    for (const QString& reader : readers)
        announce(im, reader, QStringLiteral("news-%1-%2").arg(it.value("id").toString(), reader), nowMs);
    return it;
}

void TestNewsService::announce(TestIMServer& im, const QString& reader, const QString& messageId, qint64 sentMs) const {
    if (items.isEmpty()) return;
    const QJsonObject newest = items.first();
    Message::ChatMessage m;
    m.mutable_messagehead()->set_from("1300/server");
    m.mutable_messagehead()->set_to(reader.toStdString());
    m.mutable_messagehead()->set_messageid(messageId.toStdString());
    m.set_fromuserid("1300");
    m.set_fromusername(serviceAccountName("1300", m_language).toStdString());
    m.set_touserid(reader.toStdString());
    m.set_type(1);
    m.set_content(newest.value("title").toString().toStdString());
    m.set_objectid(newest.value("id").toString().toStdString());
    m.set_timesend(sentMs);
    im.postChatMessage(m);
}

} // namespace quibtest
