/*
 * Reads an article out of JSON into a struct, and sends that article or an account's card to one
 * friend as a message. The JSON object is kept whole beside the fields taken from it, so a sent
 * article carries keys that no field reads. Both send functions keep one order: prepare, fill in,
 * store, then hand to the sender, and a failure before the last step returns null. The returned
 * message can go to FMSentReceipts::expect, whose stored id acknowledge later matches and removes.
 */
#include "presentation/FMOfficialUiShare.h"

#include "presentation/FMSettingsRules.h"
#include "storage/FMMessageManager.h"
#include "storage/FMKeptMessage.h"
#include "storage/FMMessageSender.h"
#include "storage/FMOfficialAccountsModel.h"

#include <QJsonArray>
#include "storage/JXMessageObject.h"

#include <QJsonDocument>

namespace {

QString compact(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

QString firstCover(const FMSharedArticle* article) {
    return article && !article->coverUrlList.isEmpty() ? article->coverUrlList.first() : QString();
}

} // namespace

namespace {
// A text field of the page's JSON; a number becomes its decimal text.
QString textOf(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    // An id sent as the number 42 becomes "42". toInteger keeps large whole numbers exact where a
    // double would round them.
    if (v.isDouble()) return QString::number(v.toInteger());
    return {};
}
} // namespace

std::optional<FMSharedArticle> FMSharedArticle::fromPage(const QString& data) {
    const QJsonDocument doc = QJsonDocument::fromJson(data.toUtf8());
    // Broken text leaves a null document, which is no object either, so it ends here just as a
    // top-level array does.
    if (!doc.isObject()) return std::nullopt;
    return fromJSON(doc.object());
}

QString FMSharedArticle::articleUrl(const QString& base, const QString& articleId) {
    // The encoded id is plain ASCII, so fromLatin1 loses nothing: "a/b?c" becomes "a%2Fb%3Fc".
    return base + QString::fromLatin1(QUrl::toPercentEncoding(articleId));
}

FMSharedArticle FMSharedArticle::fromJSON(const QJsonObject& json) {
    FMSharedArticle a;
    a.json = json;
    a.articleId = textOf(a.json.value(QStringLiteral("id")));
    a.title = textOf(a.json.value(QStringLiteral("title")));
    a.mpName = textOf(a.json.value(QStringLiteral("mpName")));
    a.serviceUserId = textOf(a.json.value(QStringLiteral("serviceUserId")));
    // A missing or non-array value gives an empty array, so the list simply stays empty.
    for (const QJsonValue& v : a.json.value(QStringLiteral("coverUrlList")).toArray())
        if (v.isString()) a.coverUrlList << v.toString();
    return a;
}

void FMSentReceipts::expect(const std::shared_ptr<JXMessageObject>& msg) {
    // A null message is ignored, so the result of a failed send can be passed in unchecked.
    if (msg && !msg->messageId.isEmpty()) m_ids.insert(msg->messageId);
}

bool FMSentReceipts::acknowledge(const JXMessageObject* msg, qint64 type) {
    // The type is tested before the removal, so a receipt of another type leaves the id waiting.
    if (!msg || msg->type.toLongLong() != type) return false;
    // remove answers whether the id was there, which tests and forgets it in one step.
    return m_ids.remove(msg->messageId);
}

namespace FMOfficialUiShare {

QUrl browsableAddress(const QString& text) { return FMWebPages::pageAddress(text); }

QJsonObject articleContent(const FMSharedArticle* article) {
    if (!article) return {};
    QJsonObject o = article->json;
    // Replaces the page's own value, so an id that came as a number goes out as text.
    o.insert(QStringLiteral("id"), article->articleId);
    return o;
}

std::shared_ptr<JXMessageObject> sendArticleTo(const QString& friendId, const FMSharedArticle* article) {
    if (friendId.isEmpty()) return nullptr;
    auto msg = FMMessageManager::prepareSendMsgToUserId(friendId, kLinkType, compact(articleContent(article)));
    if (!msg) return nullptr;
    msg->setFileName(firstCover(article));
    // Fills in the receiver only where the prepared message has none.
    if (msg->toUserId().isEmpty()) msg->setToUserId(friendId);
    msg->isReadDel = qint64(0);
    // Stored before sending, so no message goes out without a kept record.
    if (!FMKeptMessage::keep(*msg, FMKeptMessage::Announce::No)) return nullptr;
    FMSender::get().sendMessage(msg, QString());
    return msg;
}

// Works without an article too: the address still goes in, while title, cover, target and sender
// stay empty.
FMCollectModelPtr articleFavourite(const FMSharedArticle* article, const QString& currentUrl,
                                   const QString& myUserId) {
    auto c = std::make_shared<FMCollectModel>();
    const QString title = article ? article->title : QString();
    c->msg = compact(QJsonObject{{QStringLiteral("img"), firstCover(article)},
                                 {QStringLiteral("url"), currentUrl},
                                 {QStringLiteral("title"), title}});
    c->type = 7;
    c->targetId = article ? article->articleId : QString();
    c->url = currentUrl;
    c->collectContent = title;
    c->collectType = -1;
    c->userId = myUserId;
    c->toUserId = article ? article->serviceUserId : QString();
    c->toUserName = article ? article->mpName : QString();
    c->targetType = 5;
    return c;
}

std::shared_ptr<JXMessageObject> sendAccountCardTo(const QString& friendId, const FMOfficialAccountsModel& account) {
    // An empty mpId is what counts as no account here, although the object id below comes from
    // serviceUserId.
    if (friendId.isEmpty() || account.mpId.isEmpty()) return nullptr;
    auto msg = FMMessageManager::prepareSendMsgToUserId(friendId, kAccountCardType, account.fm_modelToJSONString());
    if (!msg) return nullptr;
    msg->objectId = account.serviceUserId;
    msg->setIsGroup(false);
    if (msg->toUserId().isEmpty()) msg->setToUserId(friendId);
    msg->isReadDel = qint64(0);
    if (!FMKeptMessage::keep(*msg, FMKeptMessage::Announce::No)) return nullptr;
    FMSender::get().sendMessage(msg, QString());
    return msg;
}

} // namespace FMOfficialUiShare
