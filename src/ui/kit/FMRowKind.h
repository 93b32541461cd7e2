#pragma once

#include <QModelIndex>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class QPainter;
class QStyleOptionViewItem;

// The paint-and-layout class of one kind of row (a conversation row, a menu
// title, a message bubble). A list asks a kind for its natural size once,
// and, when the kind's rows are not all that high, for the height of a row
// at a width; the list keeps that height per row and width until the
// model says the row's record changed. A kind reads the row's typed value
// (FMRowModel::RowValueRole) and paints it; it keeps no per-row state.
class FMRowKind {
public:
    virtual ~FMRowKind() = default;

    // The size of a row with nothing to fit in; asked once per kind.
    virtual QSize naturalSize() const = 0;
    // Whether every row has the natural height (nothing measured per row).
    virtual bool hasFixedHeight() const { return true; }
    // The height of a row at a width (asked only without a fixed height).
    virtual int heightForWidth(const QModelIndex& index, int width) const;

    virtual void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const = 0;

    // The id whose avatar the row shows (empty: none): the list repaints
    // the rows of an id when its avatar changes.
    virtual QString avatarId(const QModelIndex& index) const;

    // The whole text of what the row, painted in `row`, shows cut at `pos`
    // (empty: nothing cut there); the list shows it on hover.
    virtual QString cutTextAt(const QRect& row, const QModelIndex& index, const QPoint& pos) const;
};

// Row kinds by class name, as a model names them (RowKindRole). A name that
// names no registered kind makes nothing.
namespace FMRowKinds {
using Factory = std::function<std::unique_ptr<FMRowKind>()>;
void add(const QString& className, Factory factory);
template <typename Kind>
void add(const QString& className) {
    add(className, [] { return std::make_unique<Kind>(); });
}
bool contains(const QString& className);
std::unique_ptr<FMRowKind> make(const QString& className);
} // namespace FMRowKinds

// Registers a kind under its own class name, the name models give it.
#define FM_ADD_ROW_KIND(Kind) FMRowKinds::add<Kind>(QStringLiteral(#Kind))
