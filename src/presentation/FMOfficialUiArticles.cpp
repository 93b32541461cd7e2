/*
 * Turns the JSON text of an article message into a card and picks the row kind that displays it.
 * cardOf() reads the fields and decides the layout, kindName() maps the layout to a cell name, and
 * the proxy model at the end joins the two when a view asks for a row's kind. The card is parsed
 * again at each such request; nothing is cached.
 */
#include "presentation/FMOfficialUiArticles.h"

#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMRowModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace FMOfficialUiArticles {

Card cardOf(const QString& content) {
    Card c;
    const QJsonDocument doc = QJsonDocument::fromJson(content.toUtf8());
    // Text that is not a JSON object returns the defaults: isObject false and layout None.
    if (!doc.isObject()) return c;
    const QJsonObject o = doc.object();
    c.isObject = true;
    c.title = o.value(QStringLiteral("title")).toString();
    const QJsonValue id = o.value(QStringLiteral("id"));
    c.articleId = id.isDouble() ? QString::number(id.toInteger()) : id.toString();
    const QJsonValue img = o.value(QStringLiteral("img"));
    const bool imgIsList = img.isArray();
    // A null, a number or an object as "img" is neither list nor text, so an article of type 0
    // with one gets no layout.
    const bool imgIsText = img.isString() || img.isUndefined();
    if (imgIsList) {
        // Entries that are not text are skipped, so a Multi card can have fewer covers than the
        // list has entries, or none.
        for (const QJsonValue& v : img.toArray())
            if (v.isString()) c.covers << v.toString();
    } else if (img.isString()) {
        c.covers << img.toString();
    }
    const QJsonValue type = o.value(QStringLiteral("articleType"));
    // A missing type is a picture article.
    qint64 articleType = -1;
    // Kinds not handled here, such as null, stay at -1 and give no layout; so does a fractional
    // number like 1.5.
    if (type.isUndefined()) articleType = 0;
    else if (type.isDouble()) articleType = type.toInteger(-1);
    else if (type.isString()) articleType = type.toString().toLongLong(nullptr); // "1" as the server may write it
    // Type 1 is a video whatever "img" holds; the kind of "img" matters only for type 0.
    if (articleType == 1) c.layout = Layout::Video;
    else if (articleType == 0 && imgIsList) c.layout = Layout::Multi;
    else if (articleType == 0 && imgIsText) c.layout = Layout::Single;
    return c;
}

QString kindName(Layout layout) {
    switch (layout) {
    case Layout::Video: return QStringLiteral("FMOfficialAccountsVideoCell");
    case Layout::Single: return QStringLiteral("FMOfficialAccountsSingleImageCell");
    case Layout::Multi: return QStringLiteral("FMOfficialAccountsMutableImageCell");
    case Layout::None: break;
    }
    return {};
}

QString emptyKindName() { return QStringLiteral("FMOfficialAccountsEmptyCell"); }

QString loadableAddress(const QString& address) {
    // Parsed once: escapes already in the address stay as they are, a "#"
    // starts the fragment; spaces and other characters are escaped.
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty()) return {};
    // For example, "a b%20c" becomes "a%20b%20c": the space is escaped and the existing escape is
    // not escaped twice.
    const QUrl url(trimmed, QUrl::TolerantMode);
    return url.isValid() ? url.toString(QUrl::FullyEncoded) : QString();
}

} // namespace FMOfficialUiArticles

QVariant FMOfficialArticleRowsModel::data(const QModelIndex& index, int role) const {
    // The type and content are read through the same index with other roles, which fall through to
    // the source, so this call does not re-enter the branch.
    if (role == FMRowModel::RowKindRole &&
        index.data(FMChatHistoryModel::TypeRole).toInt() == FMOfficialUiArticles::kArticleType) {
        const auto card = FMOfficialUiArticles::cardOf(index.data(FMChatHistoryModel::ContentRole).toString());
        const QString kind = FMOfficialUiArticles::kindName(card.layout);
        return kind.isEmpty() ? FMOfficialUiArticles::emptyKindName() : kind;
    }
    return QIdentityProxyModel::data(index, role);
}
