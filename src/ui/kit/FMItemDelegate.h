#pragma once

#include "ui/kit/FMRowKind.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>

// What painted rows draw with: the shared avatar provider, the unread
// badge, one line of elided text, the selection tick column, the row
// background and the separator. Colours and fonts come from the theme.
namespace FMRowPaint {

// Width of the tick column while a list is in edit mode.
constexpr int kTickColumnWidth = 60;
constexpr int kTickSide = 20;

// The part of a row right of the tick column (the whole row outside edit mode).
QRect contentRect(const QRect& row, bool isEdit);
// The tick image ("icon_select_yes" / "icon_select_no"), 20 x 20, centred in
// the tick column at the row's left.
void tick(QPainter* painter, const QRect& row, bool isSelect);
// The row's background: `base` (when valid), the selection or the hover colour.
void background(QPainter* painter, const QStyleOptionViewItem& option, const QColor& base = QColor());
// A line along the row's bottom from `leftInset` on.
void separator(QPainter* painter, const QRect& row, int leftInset, const QColor& color);
// An avatar square at `rect` from the shared provider; `name` gives the
// initials shown until (or when never) a picture comes.
void avatar(QPainter* painter, const QRect& rect, const QString& id, bool isGroup, qreal radius = 0,
            const QString& name = QString());
// The unread badge centred on `centre`; nothing at 0. Answers what it covers.
// `color` replaces the badge's red (a muted conversation's grey).
QRect badge(QPainter* painter, const QPointF& centre, qint64 count, const QColor& color = QColor());
QSize badgeSize(qint64 count);
// One line, elided at the right (or as `mode` says), vertically centred in `rect`.
void elidedText(QPainter* painter, const QRect& rect, const QString& text, const QFont& font, const QColor& color,
                Qt::Alignment alignment = Qt::AlignLeft, Qt::TextElideMode mode = Qt::ElideRight);
// Whether elidedText would cut `text` in `rect`.
bool isCut(const QRect& rect, const QString& text, const QFont& font);
// `text` when it is cut in `rect` and `pos` lies in `rect`; else empty (a
// kind's cutTextAt, one painted text after another).
QString cutTextAt(const QRect& rect, const QString& text, const QFont& font, const QPoint& pos);

} // namespace FMRowPaint

// The base of row kinds with a selection column (a list's multi-selection
// mode): while `isEdit` (the list's, set on its delegate's kind) the 60-px
// tick column opens at the left with the row's tick, and the content moves
// right; the ticks are the caller's, independent of the list's selection.
class FMTableCellKind : public FMRowKind {
public:
    bool isEdit = false;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Whether this row opens the tick column (the list's `isEdit` unless a
    // kind leaves some rows out of the choosing).
    virtual bool editsRow(const QModelIndex& index) const;
    // The row's content rectangle (right of its tick column, when it has one).
    QRect contentRectOf(const QRect& row, const QModelIndex& index) const;

protected:
    // Whether the row is ticked.
    virtual bool isSelect(const QModelIndex& index) const;
    virtual void paintContent(QPainter* painter, const QStyleOptionViewItem& option, const QRect& content,
                              const QModelIndex& index) const = 0;
};

// The item delegate of the painted lists. Rows whose model names a kind
// (FMRowModel::RowKindRole) are painted and measured by that kind; a kind
// name that names none is an empty row; rows of models without kinds are
// drawn as the platform draws them. An explicit size from the model
// (Qt::SizeHintRole) wins over the kind's. Heights of kinds without a fixed
// height are kept by row key and width until invalidateRow(key).
class FMItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit FMItemDelegate(QObject* parent = nullptr);
    ~FMItemDelegate() override;

    // The kind painting a row (null: none, or the model names no kinds).
    FMRowKind* kindAt(const QModelIndex& index) const;
    // One kind object per name for this delegate (null for unknown names).
    FMRowKind* kindNamed(const QString& className) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A text a kind shows cut shows whole on hover (FMRowKind::cutTextAt).
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // A change the list makes to a kind's height by the row's place (the
    // chat's last row); applied after the cache, so it is never kept.
    void setHeightAdjustment(std::function<int(const QModelIndex&, int height)> adjust) {
        m_adjust = std::move(adjust);
    }

    // Measures at this width instead of the list's (0: the list's), so a
    // list can keep its rows' heights through small resizes.
    void setMeasureWidth(int width) { m_measureWidth = width; }
    int measureWidth() const { return m_measureWidth; }

    // Forgets the measured heights of one row (its record changed).
    void invalidateRow(const QString& key);
    void invalidateAll();
    // Heights measured so far (a kind's heightForWidth calls).
    int measureCount() const { return m_measures; }
    // Whether some row's height depends on the width.
    bool measuresPerWidth() const { return m_perWidth; }

private:
    static int widthFor(const QStyleOptionViewItem& option);
    QSize measuredSize(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    mutable QHash<QString, std::shared_ptr<FMRowKind>> m_kinds;
    mutable QHash<QString, QSize> m_natural;
    mutable QHash<QString, QHash<int, int>> m_heights;
    mutable int m_measures = 0;
    mutable bool m_perWidth = false;
    std::function<int(const QModelIndex&, int)> m_adjust;
    int m_measureWidth = 0;
};
