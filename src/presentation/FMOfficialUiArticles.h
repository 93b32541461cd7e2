#pragma once

#include <QIdentityProxyModel>
#include <QString>
#include <QStringList>

// The article cards of a creator account's conversation (messages of type
// 80 whose content is the JSON text of an article summary).
namespace FMOfficialUiArticles {

constexpr int kArticleType = 80;

enum class Layout {
    None,   // not an article card: the row is empty
    Video,  // "articleType" 1: the title over one large cover with a play symbol
    Single, // "articleType" 0 (or none) and "img" a text (or none): title left, small cover right
    Multi,  // "articleType" 0 (or none) and "img" a list: title over a row of up to three covers
};

struct Card {
    Layout layout = Layout::None;
    bool isObject = false; // the content is a JSON object
    QString articleId;
    QString title;
    QStringList covers; // as the content gives them
};

Card cardOf(const QString& content);

// The row kind's class name of a layout (empty for None).
QString kindName(Layout layout);
// The kind that lays out nothing (a card the conversation cannot show).
QString emptyKindName();
// A cover address as the cells load it: parsed once as a URL (escapes
// present are kept, missing ones added); empty when it is no address.
QString loadableAddress(const QString& address);

} // namespace FMOfficialUiArticles

// A chat history model seen by a creator account's conversation: rows of
// article messages name the article kinds above; every other row, and
// every other role, is the source's.
class FMOfficialArticleRowsModel : public QIdentityProxyModel {
    Q_OBJECT
public:
    explicit FMOfficialArticleRowsModel(QObject* parent = nullptr) : QIdentityProxyModel(parent) {}
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};
