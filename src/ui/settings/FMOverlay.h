#pragma once

#include "ui/kit/FMView.h"

#include <QPointer>

#include <functional>

// A view laid over the whole of a host widget (a window's content) and kept
// at its size: the panels of the "more" menu and the version offer. A press
// outside `panel()` runs `didClickBackView`; presses inside stay with the panel.
// While shown it also holds the keyboard: keys for the widgets behind it in
// its window are dropped.
class FMOverlay : public FMView {
    Q_OBJECT
public:
    explicit FMOverlay(QWidget* parent = nullptr);
    ~FMOverlay() override;

    // Lays the overlay over the host (moved there from any other host) and
    // raises it.
    void showOver(QWidget* host);
    // Leaves its host, if any.
    void removeFromSuperview();
    bool isShown() const { return parentWidget() != nullptr; }
    QWidget* host() const { return parentWidget(); }

    QWidget* panel() const { return m_panel; }
    std::function<void()> didClickBackView;

protected:
    void setPanel(QWidget* panel) { m_panel = panel; }
    bool eventFilter(QObject* watched, QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    QPointer<QWidget> m_panel;
};

// The host an overlay goes on: the content of the active window, else of
// the main window.
QWidget* fmKeyWindowContent();

#include <QAbstractButton>

// A text button painted as a rounded box: filled, or white with a border.
class FMBoxButton : public QAbstractButton {
    Q_OBJECT
public:
    FMBoxButton(const QString& text, const QColor& fill, const QColor& textColor, const QColor& border = QColor(),
                QWidget* parent = nullptr);
    QSize sizeHint() const override { return {100, 35}; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QColor m_fill, m_text, m_border;
};
