#pragma once

#include "storage/FMCollectModel.h"

#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class JXMessageObject;
class FMOfficialAccountsModel;

// The article a page reported ("articleInfo"): its JSON object and the
// fields the share sheet uses ("id" is the article id).
struct FMSharedArticle {
    QJsonObject json;
    QString articleId;
    QString title;
    QString mpName;
    QString serviceUserId;
    QStringList coverUrlList;
    // Null when the data is no JSON object.
    static std::optional<FMSharedArticle> fromPage(const QString& data);
    static FMSharedArticle fromJSON(const QJsonObject& json);
    // The article's page: the base followed by the id, percent-encoded so
    // the id cannot add a path, query or fragment of its own.
    static QString articleUrl(const QString& base, const QString& articleId);
};

// The messages one screen sent and waits to hear acknowledged. A receipt
// counts only for an id this screen sent, so two screens alive at once do
// not both announce the other's message.
class FMSentReceipts {
public:
    void expect(const std::shared_ptr<JXMessageObject>& msg);
    // Whether `msg` (the acknowledged record) is one of ours of `type`; an
    // acknowledged id is forgotten, so a second receipt counts no more.
    bool acknowledge(const JXMessageObject* msg, qint64 type);
    bool isWaiting() const { return !m_ids.isEmpty(); }

private:
    QSet<QString> m_ids;
};

// What the article browser, its share sheet and the account profile send.
namespace FMOfficialUiShare {

// Message types sent from these screens.
constexpr qint64 kAccountCardType = 11;
constexpr qint64 kLinkType = 82;

// The address a browser may open: http or https only, as written
// otherwise (invalid for anything else, such as a local file).
QUrl browsableAddress(const QString& text);

// The article as a link message's content: the page's JSON object with
// "id" set to the article id (an empty object before the page said which
// article it is).
QJsonObject articleContent(const FMSharedArticle* article);
// Stores and sends the article to one friend as a link message (type 82)
// whose file name is the first cover. Null when no friend is given, or when
// the store did not keep it (nothing sent, the person told).
std::shared_ptr<JXMessageObject> sendArticleTo(const QString& friendId, const FMSharedArticle* article);

// The favourite of an article shown at `currentUrl` (type 7, target type 5,
// collect type -1).
FMCollectModelPtr articleFavourite(const FMSharedArticle* article, const QString& currentUrl,
                                   const QString& myUserId);

// Stores and sends an account's card (type 11, content the record's JSON
// text, object id its chat user id) to one friend. Null when no friend or
// no account is given, or when the store did not keep it (nothing sent, the
// person told).
std::shared_ptr<JXMessageObject> sendAccountCardTo(const QString& friendId, const FMOfficialAccountsModel& account);

} // namespace FMOfficialUiShare
