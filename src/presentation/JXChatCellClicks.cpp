/*
 * Maps a message to a route, reading what the click needs from the message's content, object id or
 * message id. routeOf() picks the branch by the message's kind and hands over to a helper for
 * links, cards and articles. Every address goes through webAddress(), so a route's url has passed
 * its checks. Data that cannot be used ends in one of two ways: links and articles give the error
 * route, cards the empty one that does nothing.
 */
#include "presentation/JXChatCellClicks.h"

#include "foundation/FMChanges.h"
#include "presentation/FMChatKinds.h"
#include "storage/JXMessageObject.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace JXChatCellClicks {

namespace {

QJsonObject objectOf(const QString& text) {
    // Text that is no JSON, or JSON that is an array, gives an empty object, so the callers just
    // see missing fields.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    return doc.isObject() ? doc.object() : QJsonObject();
}

QString stringOf(const QJsonValue& v) { return v.isString() ? v.toString() : QString(); }

// An id as JSON carries it: text, or a whole number.
QString idOf(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    // Goes through qint64, because QString::number of the double would write 10000000 as "1e+07".
    // A fraction is cut: 12.7 gives "12".
    if (v.isDouble()) return QString::number(qint64(v.toDouble()));
    return {};
}

Route error() {
    Route r;
    r.action = Action::Error;
    r.error = QString::fromUtf8(kUnknownError);
    return r;
}

Route article(const QString& base, const QString& id, const QString& title) {
    const std::optional<QUrl> url = articleAddress(base, id);
    if (!url) return error();
    Route r;
    r.action = Action::OpenArticle;
    r.url = *url;
    r.title = title;
    return r;
}

Route link(const JXMessageObject& m, const QString& articleBase) {
    const QJsonObject o = objectOf(m.content);
    // An id wins over a url in the same content. An id that is neither text nor number comes out
    // empty and ends in the error route.
    if (!o.isEmpty() && o.contains(QLatin1String("id")))
        return article(articleBase, idOf(o.value(QLatin1String("id"))), stringOf(o.value(QLatin1String("mpName"))));
    const std::optional<QUrl> url = webAddress(stringOf(o.value(QLatin1String("url"))));
    if (!url) return error();
    Route r;
    r.action = Action::OpenLink;
    r.url = *url;
    r.title = stringOf(o.value(QLatin1String("title")));
    return r;
}

Route userCard(const JXMessageObject& m) {
    Route r;
    if (m.objectId.isEmpty()) return r;
    r.action = Action::ShowUserCard;
    r.userId = m.objectId;
    return r;
}

Route accountCard(const JXMessageObject& m) {
    Route r;
    const QJsonObject account = objectOf(m.content);
    if (account.isEmpty()) return r;
    r.action = Action::ShowAccount;
    r.account = account;
    r.userId = idOf(account.value(QLatin1String("serviceUserId")));
    return r;
}

} // namespace

std::optional<QUrl> webAddress(const QString& text) {
    // A text with no scheme parses as a relative path, has no host and is refused below.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    return url;
}

std::optional<QUrl> articleAddress(const QString& base, const QString& id) {
    // Without this an empty id would open the bare base address.
    if (id.isEmpty()) return std::nullopt;
    // The encoding keeps the id in one piece: "a/b?c" goes in as "a%2Fb%3Fc" and adds no path step
    // or query.
    return webAddress(base + QString::fromLatin1(QUrl::toPercentEncoding(id)));
}

Route routeOf(const JXMessageObject& m, bool isEdit, const QString& articleBase, const QString& conversationName,
              bool noticeListed) {
    using FMChatKinds::Press;
    Route r;
    switch (FMChatKinds::pressOf(m.typeValue())) {
    case Press::OpenLink:
        if (isEdit) return r;
        return link(m, articleBase);
    case Press::ShowUserCard: return userCard(m);
    case Press::ShowAccountCard: return accountCard(m);
    case Press::VideoCall:
        if (!isEdit) r.action = Action::VideoCall;
        return r;
    case Press::AudioCall:
        if (!isEdit) r.action = Action::AudioCall;
        return r;
    case Press::GroupInvitation: r.action = Action::GroupInvitation; return r;
    case Press::ChatKeyRequest: r.action = Action::ChatKeyRequest; return r;
    case Press::GroupNotices:
        if (noticeListed) r.action = Action::GroupNotices;
        return r;
    case Press::OpenArticle: return article(articleBase, m.messageId, conversationName);
    // The media presses are the chat screen's: they need the row's geometry.
    case Press::None: case Press::PlayVoice: case Press::PreviewImage: case Press::PlayVideo: case Press::OpenFile:
        return r;
    }
    // Reached only by a value outside the presses listed above; a new press needs its own case.
    return r;
}

void markClickedRead(JXMessageObject& m) {
    // Only groups' messages and others' are marked, as the rows always did
    // (an own message asks for no receipt).
    if (!m.getIsGroup() && m.getIsMySend()) return;
    // Read now; the send state stays as stored (a click does not mark it
    // sent). The receipt leaves once the mark is kept.
    m.markReadThenSendReceipt(true);
}

} // namespace JXChatCellClicks
