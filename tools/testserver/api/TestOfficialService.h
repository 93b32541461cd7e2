#pragma once

#include "api/TestApiServer.h"
#include "api/TestSeedTexts.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

namespace quibtest {

class TestIMServer;

// Official (creator) accounts of the API server. Each account has an mpId
// (sent as a number, as the service does), a chat user id under which it
// writes (serviceUserId), a menu and published articles. Each user follows
// some of them:
//   "official/followList"    pageIndex, pageSize: the requester's followed accounts
//   "official/menu/list"     userId (the mpId): the account's menu
//   "official/unfollow"      mpId: only an account the requester follows
//   "official/baseInfo", "official/info"   mpId: the account, with its follow state
//   "official/article/list"  mpId, pageIndex, pageSize: its articles, newest first
// Every action wants a signed-in session.
class TestOfficialService {
public:
    struct Account {
        QJsonObject json;
        QJsonArray menu;
        QList<QJsonObject> articles;
        QString mpId() const { return QString::number(json.value("mpId").toInteger()); }
        QString serviceUserId() const { return json.value("serviceUserId").toString(); }
    };

    explicit TestOfficialService(TestApiServer& server);

    QList<Account> accounts;
    QHash<QString, QStringList> follows; // user id -> followed mpIds, in order
    int followListDelayMs = 0;           // a slow "official/followList"

    Account& addAccount(qint64 mpId, const QString& name, const QString& serviceUserId);
    Account* account(const QString& mpId);
    // Whether `userId` is the chat id of one of the accounts.
    bool isServiceUser(const QString& userId) const;
    void follow(const QString& userId, const QString& mpId);
    void unfollow(const QString& userId, const QString& mpId) { follows[userId].removeAll(mpId); }

    // A menu entry (sub-entries make a pop-up).
    static QJsonObject menuEntry(const QString& id, const QString& name, const QString& url,
                                 const QJsonArray& subEntries = {});
    // An article of the account, its page served; covers as given.
    QJsonObject addArticle(Account& account, const QString& id, const QString& title, int articleType,
                           const QStringList& covers, qint64 releaseMs = 1800000000000);
    // The summary an account sends as a type-80 message's content.
    static QJsonObject articleSummary(const QJsonObject& article);

    // A picture served by the server under "mp/picture/"; its address.
    QString servePicture(const QString& name);

    // Two accounts with menus and articles (their pages and covers served
    // here), chat ids `firstUserId` and the next; their names, menus,
    // articles and greeting in `language`.
    void seed(const QString& firstServiceUserId = QStringLiteral("10500001"),
              SeedLanguage language = SeedLanguage::English);
    // The first account writes to `follower` as a creator account does: a
    // greeting, then its articles oldest first, the last a second before
    // `nowMs`. The message ids start with `idPrefix`. A chat opens such an
    // article under its message's id: its page is served there as well.
    void greet(TestIMServer& im, const QString& follower, const QString& idPrefix, qint64 nowMs) const;
    // Those pages alone (a server that kept the messages from an earlier run).
    void serveGreetingPages(const QString& idPrefix) const;

private:
    CannedReply followList(const RecordedRequest& r);
    QJsonObject withFollowState(const Account& a, const QString& userId) const;

    TestApiServer& m_server;
    SeedLanguage m_language = SeedLanguage::English;
};

} // namespace quibtest
