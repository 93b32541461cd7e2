#pragma once

#include "presentation/FMFavouriteRows.h"
#include "ui/kit/FMRowKind.h"

#include <QPointer>
#include <QRect>

#include <memory>

// What the favourites rows draw beyond their value: the transfer bands of
// file, voice and video rows (none: no band).
struct FMCollectCellContext {
    QPointer<FMFavouriteTransfers> transfers;
};

// The base of the favourites rows: 105 points high, white, the date and
// source column on the right and the separator along the bottom.
class FMCollectCellKind : public FMRowKind {
public:
    static constexpr int kIconSide = 65;

    QSize naturalSize() const override { return {320, FMFavouriteRows::kRowHeight}; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static FMFavouriteRowValue valueOf(const QModelIndex& index);
    // The date and source column; answers its left edge.
    static int paintDateColumn(QPainter* p, const QRect& row, const FMFavouriteRowValue& v);
    // The left edge of that column, unpainted.
    static int dateColumnLeft(const QRect& row, const FMFavouriteRowValue& v);
    // The 65 x 65 square 15 points from the left, centred vertically.
    static QRect iconRect(const QRect& row);
    // Registers every favourites row kind under its class name.
    static void registerKinds();

    std::shared_ptr<FMCollectCellContext> context;

protected:
    // The row's own content left of the date column (`right`: its last x).
    virtual void paintContent(QPainter* p, const QRect& row, int right, const FMFavouriteRowValue& v,
                              const QModelIndex& index) const = 0;
};

class FMCollectTextCell : public FMCollectCellKind {
public:
    // Where the text is drawn, left of the date column.
    static QRect titleRect(const QRect& row, const FMFavouriteRowValue& v);
    // A text longer than its row shows whole where the pointer rests on it.
    QString cutTextAt(const QRect& row, const QModelIndex& index, const QPoint& pos) const override;

protected:
    void paintContent(QPainter* p, const QRect& row, int right, const FMFavouriteRowValue& v,
                      const QModelIndex& index) const override;
};

class FMCollectMutableCell : public FMCollectCellKind {
public:
    // The three preview lines' rectangles.
    static QList<QRect> lineRects(const QRect& row, int right);

protected:
    void paintContent(QPainter* p, const QRect& row, int right, const FMFavouriteRowValue& v,
                      const QModelIndex& index) const override;
};

class FMCollectLinkCell : public FMCollectCellKind {
protected:
    void paintContent(QPainter* p, const QRect& row, int right, const FMFavouriteRowValue& v,
                      const QModelIndex& index) const override;
};

class FMCollectImageCell : public FMCollectCellKind {
protected:
    void paintContent(QPainter* p, const QRect& row, int right, const FMFavouriteRowValue& v,
                      const QModelIndex& index) const override;
};

// File, voice and video rows: the transfer band behind the whole row.
class FMCollectTransferCellKind : public FMCollectCellKind {
public:
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The band's rectangle at a fraction done (empty when hidden).
    static QRect bandRect(const QRect& row, const FMFavouriteTransfers::Band& band);
};

class FMCollectFileCell : public FMCollectTransferCellKind {
protected:
    void paintContent(QPainter* p, const QRect& row, int right, const FMFavouriteRowValue& v,
                      const QModelIndex& index) const override;
};

class FMCollectVoiceCell : public FMCollectFileCell {};

class FMCollectVideoCell : public FMCollectTransferCellKind {
protected:
    void paintContent(QPainter* p, const QRect& row, int right, const FMFavouriteRowValue& v,
                      const QModelIndex& index) const override;
};
