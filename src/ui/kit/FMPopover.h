#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

// The pop-over behaviour of a view shown over its window: while it is
// visible, Escape in its window closes it, and so does a press anywhere
// outside it, in any window. The press still goes on to what lies under it,
// except on the view's toggle (the button that opens and closes it), which
// is left to close it itself. Lives as long as the view.
class FMPopover : public QObject {
    Q_OBJECT
public:
    // `close` closes the view its own way; `toggle` answers the button that
    // opens and closes it (may be empty, or answer null).
    FMPopover(QWidget* view, std::function<void()> close, std::function<QWidget*()> toggle = {});
    ~FMPopover() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(bool shown);
    bool isOutside(QObject* target, const QPoint& globalPos) const;

    QPointer<QWidget> m_view;
    std::function<void()> m_close;
    std::function<QWidget*()> m_toggle;
    bool m_watching = false;
};
