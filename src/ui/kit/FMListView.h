#pragma once

#include "ui/kit/FMKit.h"

#include <QListView>
#include <QMetaObject>
#include <QPersistentModelIndex>
#include <QRectF>

#include <functional>
#include <optional>

class FMItemDelegate;

// The toolkit's list of painted rows: one column, no frame, transparent,
// scrolled per pixel, single selection that a click (or the keyboard) makes,
// and keyboard focus. Rows are painted by FMItemDelegate from the model's
// typed row values; no widget lives in a row. It is its own scroll view.
//
// Once scrolling has rested for 0.1 s with the top (or the bottom) of the
// content in view it raises headerRefreshEvent (footerRefreshEvent), again at
// every later pause at that edge; a list whose rows all fit raises nothing.
//
// With an FMRowModel, a recordChanged(key) drops the heights measured for
// that row and lays the list out again; a reset drops them all. The rows
// showing an id whose avatar changed are repainted.
//
// Given where the pointer rests (keepRowAt, or the pointer itself followed
// with setKeepsRowUnderPointer), the row under it stays where it is while
// rows are inserted, removed or moved above it: the list scrolls by what
// changed there, as far as it can. When that row itself goes or moves, the
// row below it (else above) stays instead.
class FMListView : public QListView {
    Q_OBJECT
public:
    explicit FMListView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    FMItemDelegate* rowDelegate() const { return m_delegate; }

    // What a screen places in its layout (the list itself).
    QAbstractScrollArea* scrollView() { return this; }
    QAbstractScrollArea* enclosingScrollView() { return this; }

    // Where the pointer rests over the rows (viewport coordinates); none
    // once it has left them.
    void keepRowAt(std::optional<QPoint> pointer) { m_pointer = pointer; }
    // The list follows the pointer over its rows itself (keepRowAt as it
    // moves, rests and leaves).
    void setKeepsRowUnderPointer(bool keeps) { m_followsPointer = keeps; }

    // Selects one row (clears the selection outside the rows).
    void selectRow(int row);
    int selectedRow() const;

    std::function<void()> headerRefreshEvent;
    std::function<void()> footerRefreshEvent;
    // Asked when the content's height changes (rows added, rows growing
    // with their pictures, a new width): true keeps the view at its end.
    std::function<bool()> keepsEnd;

Q_SIGNALS:
    // A key the person pressed moved the selection to `row`.
    void rowChosenByKey(int row);

public:
    bool isScrollAnimated() const { return m_scrollAnimated; }
    bool isperformSelector() const { return m_restPending.isPending(); }
    QRectF lastRect() const { return m_lastRect; }
    // 0 away from the bottom, 2 once the bottom was reached (1 becomes 2).
    quint64 state() const { return m_state; }
    void setState(quint64 state) { m_state = state == 1 ? 2 : state; }
    void finishedLoading() { setState(0); }

    // Height of all rows together.
    int contentHeight() const;
    // One scroll step (also run by every scroll movement).
    void prepareForNewDisplay();
    // The rest check, 0.1 s after the last step.
    void stopScrollAnimated();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    // The list's own handling of its rows' events: never reached once the
    // list is being destroyed, whatever its viewport still sends then.
    bool viewportEvent(QEvent* e) override;

private:
    void recordChanged(const QString& key);
    void avatarChanged(const QString& id);
    // Before rows change (rows `first`..`last` leave or move, and rows
    // change from row `from` down): notes the row to keep under the pointer.
    void noteAnchor(const QModelIndex& parent, int first, int last, int from);
    // After the change: scrolls it back under the pointer.
    void restoreAnchor();

    FMItemDelegate* m_delegate = nullptr;
    QList<QMetaObject::Connection> m_modelConnections;
    std::optional<QPoint> m_pointer;
    bool m_followsPointer = false;
    QPersistentModelIndex m_anchor;
    int m_anchorTop = 0;
    bool m_scrollAnimated = false;
    QRectF m_lastRect;
    quint64 m_state = 0;
    FMKit::Delay m_restPending;
};
