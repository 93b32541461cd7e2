#pragma once

#include "ui/kit/FMView.h"
#include "ui/kit/FMWindow.h"

#include <QPointer>

class FMLabel;

// A debugging aid: the strip along the top of the screen naming the chain of
// view classes from a window's outermost view down to one view.
class FMViewsLinkListWindow : public FMWindow {
    Q_OBJECT
public:
    explicit FMViewsLinkListWindow(QWidget* parent = nullptr);

    FMLabel* linkLabel();
    QWidget* currentView() const { return m_current; }
    // Stores the view and names its chain in the label.
    void setCurrentView(QWidget* view);

    // The class names from the outermost ancestor down to `view`, joined by "->".
    static QString chainText(const QWidget* view);

protected:
    void initSubViews() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    FMLabel* m_label = nullptr;
    QPointer<QWidget> m_current;
};

// The marker: placed inside any view, it shows the strip for its superview
// while the mouse is over it.
class FMViewsLinkListView : public FMView {
    Q_OBJECT
public:
    explicit FMViewsLinkListView(QWidget* parent = nullptr);
    FMViewsLinkListWindow* tipsWindow();

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    QPointer<FMViewsLinkListWindow> m_tips;
};
