#pragma once

#include "presentation/FMSystemRows.h"
#include "ui/chat/JXBaseChatCell.h"

#include <QPixmap>

// Articles pushed into a chat (type 80): a white card 410 wide, centred in
// the row with 5 above and below it, holding the title (one bold line) and
// the cover picture(s). No avatar, header, marks, menu or tick; the card is
// the part a click opens (the row's bubble). Each form has a fixed height:
// one cover 100, thumbnails title + 139.44, video title + 245.
class FMArticleCell : public JXBaseChatCell {
public:
    explicit FMArticleCell(FMSystemRows::ArticleForm form) : m_form(form) {}

    FMSystemRows::ArticleForm form() const { return m_form; }
    QSize naturalSize() const override { return {630, rowHeight(m_form)}; }
    bool hasFixedHeight() const override { return true; }
    QString avatarId(const QModelIndex&) const override { return {}; }

    // The title's one line: bold 16.
    static QFont titleFont();
    static double titleHeight();
    // The row's height (rounded up to whole points).
    static int rowHeight(FMSystemRows::ArticleForm form);
    // The card in a row's content rectangle.
    static QRect cardRect(const QRect& content, FMSystemRows::ArticleForm form);
    JXChatCellLayout layout(const FMChatRowValue& v, const QRect& content) const override;

    // Parts inside a card.
    static QRectF titleRect(const QRectF& card, FMSystemRows::ArticleForm form);
    // The cover (single: 1.5 times as wide as high at the right; video: under the title).
    static QRectF coverRect(const QRectF& card, FMSystemRows::ArticleForm form);
    // Multiple: the strip under the title and its thumbnail `i` (0 to 2).
    static QRectF stripRect(const QRectF& card);
    static QRectF thumbnailRect(const QRectF& card, int i);
    // Video: the play mark, 100 x 60 on the cover's centre.
    static QRectF playRect(const QRectF& card);

    // A picture of `url` from the image loader, or null while it loads
    // (`view` repaints when it has come) or when it failed.
    static QPixmap pictureOf(const QString& url, const QWidget* view);

protected:
    void paintContent(QPainter* painter, const QStyleOptionViewItem& option, const QRect& content,
                      const QModelIndex& index) const override;

private:
    FMSystemRows::ArticleForm m_form;
};

class FMTextImageSingleCell : public FMArticleCell {
public:
    FMTextImageSingleCell() : FMArticleCell(FMSystemRows::ArticleForm::Single) {}
};

class FMTextImageMultipleCell : public FMArticleCell {
public:
    FMTextImageMultipleCell() : FMArticleCell(FMSystemRows::ArticleForm::Multiple) {}
};

class FMTextVideoCell : public FMArticleCell {
public:
    FMTextVideoCell() : FMArticleCell(FMSystemRows::ArticleForm::Video) {}
};
