/*
 * Plays the creator-account side of the API: looking up accounts, paging through their articles,
 * reading menus, and listing or ending a user's follows. Two public containers hold the state, the
 * accounts themselves and each user's followed ids, and the handlers read them afresh on each
 * request, so a test can change them between calls. Follow state and article count are worked out
 * per answer and not stored in the account. Seeding sets the language first, then builds accounts,
 * menus, articles and their pages; greeting comes after it, since it writes in the name of the
 * first account.
 */
#include "api/TestOfficialService.h"

#include "api/TestArticlePages.h"
#include "files/TestDemoAvatars.h"
#include "im/TestIMServer.h"

#include "im/Message.pb.h"

#include <QJsonDocument>

namespace quibtest {

namespace {

constexpr int kNotSignedIn = 1030101;
constexpr int kNoSuchAccount = 1040301;
constexpr int kNotFollowed = 1040302;

} // namespace

TestOfficialService::TestOfficialService(TestApiServer& server) : m_server(server) {
    m_server.setHandler("official/followList", [this](const RecordedRequest& r) { return followList(r); });
    m_server.setHandler("official/menu/list", [this](const RecordedRequest& r) {
        if (m_server.sessionUserId(r).isEmpty()) return CannedReply::error(kNotSignedIn, "access_token expired");
        const Account* a = account(r.param("userId"));
        if (!a) return CannedReply::error(kNoSuchAccount, "创作号不存在");
        return CannedReply::ok(a->menu);
    });
    m_server.setHandler("official/unfollow", [this](const RecordedRequest& r) {
        const QString me = m_server.sessionUserId(r);
        if (me.isEmpty()) return CannedReply::error(kNotSignedIn, "access_token expired");
        const QString mpId = r.param("mpId");
        if (!account(mpId)) return CannedReply::error(kNoSuchAccount, "创作号不存在");
        // Looked up with value(), which does not create an entry for a user who follows nobody.
        // The account check comes first, so an unknown id and an account that is not followed give
        // different codes.
        if (!follows.value(me).contains(mpId)) return CannedReply::error(kNotFollowed, "未关注该创作号");
        unfollow(me, mpId);
        return CannedReply::ok();
    });
    // Both actions give the same answer, so one handler body is registered under each name.
    for (const char* action : {"official/baseInfo", "official/info"})
        m_server.setHandler(action, [this](const RecordedRequest& r) {
            const QString me = m_server.sessionUserId(r);
            if (me.isEmpty()) return CannedReply::error(kNotSignedIn, "access_token expired");
            const Account* a = account(r.param("mpId"));
            if (!a) return CannedReply::error(kNoSuchAccount, "创作号不存在");
            return CannedReply::ok(withFollowState(*a, me));
        });
    m_server.setHandler("official/article/list", [this](const RecordedRequest& r) {
        if (m_server.sessionUserId(r).isEmpty()) return CannedReply::error(kNotSignedIn, "access_token expired");
        const Account* a = account(r.param("mpId"));
        if (!a) return CannedReply::error(kNoSuchAccount, "创作号不存在");
        const int page = r.param("pageIndex").toInt();
        const int size = r.param("pageSize").isEmpty() ? 20 : r.param("pageSize").toInt();
        // A missing or unreadable page index counts as 0, and a missing size as 20. A size that is
        // present but not a number becomes 0 and is refused here, so the loop below runs with a
        // positive size.
        if (page < 0 || size <= 0) return CannedReply::error(1010101, "bad page");
        QJsonArray out;
        for (qsizetype i = qsizetype(page) * size; i < a->articles.size() && out.size() < size; ++i)
            out.append(a->articles[i]);
        return CannedReply::ok(out);
    });
}

CannedReply TestOfficialService::followList(const RecordedRequest& r) {
    const QString me = m_server.sessionUserId(r);
    if (me.isEmpty()) return CannedReply::error(kNotSignedIn, "access_token expired");
    const int page = r.param("pageIndex").toInt();
    const int size = r.param("pageSize").isEmpty() ? 20 : r.param("pageSize").toInt();
    if (page < 0 || size <= 0) return CannedReply::error(1010101, "bad page");
    const QStringList followed = follows.value(me);
    QJsonArray out;
    for (qsizetype i = qsizetype(page) * size; i < followed.size() && out.size() < size; ++i)
        if (const Account* a = account(followed[i])) out.append(withFollowState(*a, me));
    // The delay is read on each request, so a test can change it at any time. It applies to this
    // successful answer only; the refusals above are not held back.
    return CannedReply::ok(out).after(followListDelayMs);
}

QJsonObject TestOfficialService::withFollowState(const Account& a, const QString& userId) const {
    // Works on a copy, because the same account looks different to each user: the follow state
    // belongs to the asker and must not end up in the stored JSON.
    QJsonObject json = a.json;
    json.insert("followStatus", follows.value(userId).contains(a.mpId()) ? 1 : 0);
    json.insert("articleCount", a.articles.size());
    return json;
}

// Stores the id as a JSON number, which Account::mpId() turns back into the text that account()
// compares. The texts use the language set at this moment, English unless seed() has run. The
// returned reference points into the `accounts` list, so adding another account may invalidate it.
TestOfficialService::Account& TestOfficialService::addAccount(qint64 mpId, const QString& name,
                                                              const QString& serviceUserId) {
    Account a;
    a.json = QJsonObject{{"mpId", double(mpId)},
                         {"name", name},
                         {"headImg", servePicture(QStringLiteral("head-%1").arg(mpId))},
                         {"serviceUserId", serviceUserId},
                         {"intr", seedText(m_language, "About %1", "%1 的简介").arg(name)},
                         {"owner", seedText(m_language, "Operator of %1", "运营者 %1").arg(name)},
                         {"orgType", 1},
                         {"orgName", seedText(m_language, "%1 Ltd.", "%1 有限公司").arg(name)},
                         {"companyBusinessLicense", "91110000" + QString::number(mpId)}};
    accounts << a;
    return accounts.last();
}

// Returns the stored account, not a copy, or null when no id matches. If two accounts share an id,
// the one added first is found. The pointer holds only until the list changes.
TestOfficialService::Account* TestOfficialService::account(const QString& mpId) {
    for (Account& a : accounts)
        if (a.mpId() == mpId) return &a;
    return nullptr;
}

bool TestOfficialService::isServiceUser(const QString& userId) const {
    // The empty check keeps an empty user id from matching an account that was added without a
    // chat id.
    for (const Account& a : accounts)
        if (!userId.isEmpty() && a.serviceUserId() == userId) return true;
    return false;
}

void TestOfficialService::follow(const QString& userId, const QString& mpId) {
    // Ids are kept in the order they were followed, which is the order followList() answers in.
    // Following twice changes nothing.
    if (!follows[userId].contains(mpId)) follows[userId] << mpId;
}

QJsonObject TestOfficialService::menuEntry(const QString& id, const QString& name, const QString& url,
                                           const QJsonArray& subEntries) {
    return QJsonObject{{"id", id},
                       {"name", name},
                       {"url", url},
                       {"parentId", "0"},
                       {"index", 0},
                       {"haveChild", !subEntries.isEmpty()},
                       {"menuList", subEntries}};
}

QJsonObject TestOfficialService::addArticle(Account& account, const QString& id, const QString& title,
                                            int articleType, const QStringList& covers, qint64 releaseMs) {
    QJsonObject article{{"id", id},
                        {"mpId", account.json.value("mpId")},
                        {"mpName", account.json.value("name")},
                        {"headImg", account.json.value("headImg")},
                        {"serviceUserId", account.serviceUserId()},
                        {"title", title},
                        {"summary", seedText(m_language, "%1 (summary)", "%1 摘要").arg(title)},
                        {"coverUrlList", QJsonArray::fromStringList(covers)},
                        {"videoUrl", articleType == 1 ? "http://127.0.0.1:9/v/" + id + ".mp4" : QString()},
                        {"readTimes", 12},
                        {"releaseTime", double(releaseMs)},
                        {"articleType", articleType}};
    // Prepending is what keeps the list newest first. The release time is not compared, so
    // articles have to be added from oldest to newest.
    account.articles.prepend(article);
    // Its page, as the service serves it under the articles' base.
    TestArticlePages::add(m_server, article);
    return article;
}

QString TestOfficialService::servePicture(const QString& name) {
    // The name decides both the address and the drawing, so each picture needs a name of its own.
    const QString path = QStringLiteral("mp/picture/%1.jpg").arg(name);
    m_server.setFile(path, TestDemoAvatars::picture(name, TestDemoAvatars::Kind::Service, 240), "image/jpeg");
    return m_server.fileUrl(path);
}

QJsonObject TestOfficialService::articleSummary(const QJsonObject& article) {
    const QJsonArray covers = article.value("coverUrlList").toArray();
    // A single cover is sent as a plain string and any other number as an array, so a reader has
    // to handle both. Of the seeded articles, a-102 with one cover gives a string and a-101 with
    // three gives an array; no covers give an empty array.
    QJsonValue img = covers.size() == 1 ? covers.first() : QJsonValue(covers);
    return QJsonObject{{"id", article.value("id")},
                       {"title", article.value("title")},
                       {"img", img},
                       {"articleType", article.value("articleType")}};
}

void TestOfficialService::seed(const QString& firstServiceUserId, SeedLanguage language) {
    m_language = language;
    const auto text = [language](const char* english, const char* chinese) {
        return seedText(language, english, chinese);
    };
    // The accounts' chat ids are consecutive numbers: the default "10500001" gives 10500001 and
    // 10500002. The argument therefore has to be numeric; other text counts as 0.
    const qint64 first = firstServiceUserId.toLongLong();
    // Pages and pictures served here, as the service serves its own: each
    // menu entry opens a page of its own, titled as the entry.
    const auto page = [&](const QString& path, const QString& title, const QStringList& paragraphs) {
        // The path serves as the entry's id as well as the page's address, so it has to be unique
        // among the pages.
        return menuEntry(path, title, TestArticlePages::addPlain(m_server, path, title, paragraphs));
    };
    QStringList covers;
    for (int i = 1; i <= 5; ++i) covers << servePicture(QStringLiteral("cover-%1").arg(i));
    // This reference is used only until the second account is added below, as growing the list may
    // move its elements.
    Account& news = addAccount(30001, text("Chain Watch", "链上观察"), QString::number(first));
    news.menu = QJsonArray{
        menuEntry("m1", text("Latest", "最新文章"), TestArticlePages::base(m_server) + QStringLiteral("a-102")),
        menuEntry("m2", text("Topics", "专题"), "",
                  QJsonArray{page("m21", text("Weekly market", "行情周报"),
                                  {text("Every Friday: what moved on the main exchanges this week, and why.",
                                        "每周五：本周主要交易所的行情变化及其原因。")}),
                             page("m22", text("Project reviews", "项目评测"),
                                  {text("New projects looked at closely: the team, the code and the risks.",
                                        "新项目深度评测：团队、代码与风险。")})}),
        page("m3", text("About us", "关于我们"),
             {text("We write about markets, wallets and the projects behind them, a few times a week.",
                   "我们每周数次撰写关于市场、钱包及其背后项目的文章。"),
              text("New articles reach you as messages from this account; its menu below the chat opens the "
                   "latest ones.",
                   "新文章会以本账号消息的形式送达；聊天下方的菜单可打开最新文章。")})};
    // Added oldest first, ten minutes apart, so that a-102 ends up in front of a-101.
    addArticle(news, "a-101", text("The week in review: volume is back", "本周行情回顾：成交量回升"), 0,
               {covers[0], covers[1], covers[2]}, 1800000000000);
    addArticle(news, "a-102", text("The new protocol in one picture", "一图看懂新协议"), 0, {covers[3]},
               1800000600000);
    Account& video = addAccount(30002, text("Block Class", "区块课堂"), QString::number(first + 1));
    // Left empty on purpose of variety: one account has a menu with a pop-up, the other none at
    // all.
    video.menu = QJsonArray{};
    addArticle(video, "v-201", text("Wallet safety in three minutes", "三分钟了解钱包安全"), 1, {covers[4]},
               1800001200000);
}

void TestOfficialService::greet(TestIMServer& im, const QString& follower, const QString& idPrefix, qint64 nowMs) const {
    if (accounts.isEmpty()) return;
    const Account& news = accounts.first();
    int n = 0;
    const auto post = [&](int type, const QString& content) {
        Message::ChatMessage m;
        m.mutable_messagehead()->set_from((news.serviceUserId() + QStringLiteral("/pc")).toStdString());
        m.mutable_messagehead()->set_to(follower.toStdString());
        // The counter goes up here, before the time is computed from it below, so these lines have
        // to keep their order. With the prefix "g" the greeting is "g-1" and the articles follow
        // as "g-2" and "g-3".
        m.mutable_messagehead()->set_messageid(QStringLiteral("%1-%2").arg(idPrefix).arg(++n).toStdString());
        m.set_fromuserid(news.serviceUserId().toStdString());
        m.set_fromusername(news.json.value("name").toString().toStdString());
        // A creator account's message, as the service marks it.
        m.set_subtype(3);
        m.set_touserid(follower.toStdString());
        m.set_type(type);
        m.set_content(content.toStdString());
        // Spaces the messages a second apart in sending order. The two seeded articles make three
        // messages, sent 9, 8 and 7 seconds before `nowMs`; a tenth message would fall on `nowMs`
        // itself.
        m.set_timesend(nowMs - (10 - n) * 1000);
        im.postChatMessage(m);
    };
    post(1, seedText(m_language, "Welcome to %1!", "欢迎关注%1！").arg(news.json.value("name").toString()));
    // The list is newest first, so walking it backwards sends the oldest article first and leaves
    // the newest at the bottom of the chat.
    for (auto it = news.articles.crbegin(); it != news.articles.crend(); ++it)
        post(80, QString::fromUtf8(QJsonDocument(articleSummary(*it)).toJson(QJsonDocument::Compact)));
    serveGreetingPages(idPrefix);
}

void TestOfficialService::serveGreetingPages(const QString& idPrefix) const {
    if (accounts.isEmpty()) return;
    const Account& news = accounts.first();
    // The greeting is the first message, the articles follow in greet's order.
    int n = 1;
    // The counter starts at 1 and is raised before use, so the oldest article gets number 2,
    // exactly as in greet(). Changing the order or the numbering in one of the two methods breaks
    // the link between message and page. After a restart the prefix and the articles must be those
    // of the earlier run.
    for (auto it = news.articles.crbegin(); it != news.articles.crend(); ++it)
        TestArticlePages::add(m_server, *it, QStringLiteral("%1-%2").arg(idPrefix).arg(++n));
}

} // namespace quibtest
