#pragma once

#include "presentation/FMOfficialUiArticles.h"
#include "ui/kit/FMRowKind.h"

#include <QRect>
#include <QRectF>

class QAbstractItemView;

// The article cards of a creator account's conversation: a white card 410
// wide, centred in the row with 5 above and below, holding the title and
// the covers. The row reads the message content (FMChatHistoryModel's
// ContentRole); heights depend on the title only, so they are measured once.
class FMOfficialArticleCell : public FMRowKind {
public:
    static constexpr int kCardWidth = 410;
    static constexpr int kMargin = 5;
    static constexpr int kInset = 15;
    static constexpr int kTitleWidth = 380;

    QSize naturalSize() const override { return {630, 100}; }
    bool hasFixedHeight() const override { return false; }
    int heightForWidth(const QModelIndex& index, int width) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The card of a row's rectangle.
    static QRect cardRect(const QRect& row);
    // The title's height in a 380-wide field (bold 16), at least one line.
    static qreal titleHeight(const QString& title);
    // The row height of a message's content for this kind (0 when the
    // content is not a JSON object).
    virtual qreal heightOfContent(const QString& content) const = 0;

    // Cards' parts, relative to the card.
    virtual QRectF titleRect(const QRect& card, const FMOfficialUiArticles::Card& c) const = 0;
    virtual QList<QRectF> coverRects(const QRect& card, const FMOfficialUiArticles::Card& c) const = 0;

    // Clicks on an article row outside its card do nothing (not even select
    // the row); installed on a chat list's viewport.
    static void ignoreMarginClicks(QAbstractItemView* view);
    static bool isArticleKind(const QString& kind);
    // Registers the kinds (once per process).
    static void registerKinds();

protected:
    virtual void paintExtras(QPainter*, const QRect& /*card*/, const FMOfficialUiArticles::Card&) const {}
    virtual QStringList shownCovers(const FMOfficialUiArticles::Card& c) const;
};

// "articleType" 1: the title, then a 380 x 190 cover with the play symbol.
class FMOfficialAccountsVideoCell : public FMOfficialArticleCell {
public:
    static constexpr qreal kFixedParts = 245; // 5 + 15 + 15 + 190 + 15 + 5
    qreal heightOfContent(const QString& content) const override;
    QRectF titleRect(const QRect& card, const FMOfficialUiArticles::Card& c) const override;
    QList<QRectF> coverRects(const QRect& card, const FMOfficialUiArticles::Card& c) const override;

protected:
    void paintExtras(QPainter* p, const QRect& card, const FMOfficialUiArticles::Card& c) const override;
};

// One cover: the title at the left, a 90 x 60 cover at the right; always 100 high.
class FMOfficialAccountsSingleImageCell : public FMOfficialArticleCell {
public:
    static constexpr qreal kHeight = 100;
    qreal heightOfContent(const QString& content) const override;
    QRectF titleRect(const QRect& card, const FMOfficialUiArticles::Card& c) const override;
    QList<QRectF> coverRects(const QRect& card, const FMOfficialUiArticles::Card& c) const override;
};

// A list of covers: the title, then a row of up to three covers 2/9 of the
// row's width high (84.444 for 380).
class FMOfficialAccountsMutableImageCell : public FMOfficialArticleCell {
public:
    static constexpr qreal kCoverRowHeight = 380.0 * 2 / 9;
    static constexpr qreal kFixedParts = 5 + 15 + 15 + kCoverRowHeight + 15 + 5; // 139.444
    qreal heightOfContent(const QString& content) const override;
    QRectF titleRect(const QRect& card, const FMOfficialUiArticles::Card& c) const override;
    QList<QRectF> coverRects(const QRect& card, const FMOfficialUiArticles::Card& c) const override;

protected:
    QStringList shownCovers(const FMOfficialUiArticles::Card& c) const override;
};

// An article message no card shows: an empty row.
class FMOfficialAccountsEmptyCell : public FMRowKind {
public:
    QSize naturalSize() const override { return {630, 0}; }
    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}
};
