#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "ui/kit/FMKit.h"

class FMNoDataView;
class FMNavigationController;
class FMNavigationBar;

// Base of the toolkit's views. A view builds itself in two steps that run
// once, in this order, right after construction: initSubViews (subviews and
// their layout) and bindActions (events). Make views with FMView::make<T>(...)
// so the steps run after the subclass's constructor has set its members; a
// view made with plain `new` runs them when it is first polished (shown).
class FMView : public QWidget {
    Q_OBJECT
public:
    explicit FMView(QWidget* parent = nullptr);

    template <class T, class... Args>
    static T* make(Args&&... args) {
        T* view = new T(std::forward<Args>(args)...);
        view->setUp();
        return view;
    }

    // Runs initSubViews then bindActions, the first time only.
    void setUp();
    bool isSetUp() const { return m_setUp; }

    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor& color);
    // Dragging on the view drags its window.
    bool isCanMoveWindowInMouse = false;
    qint64 tag = 0;

protected:
    // A subclass calls the base step first.
    virtual void initSubViews() {}
    virtual void bindActions() {}

    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    bool m_setUp = false;
    QColor m_background;
};

// The root view of every screen: the screen's views go into contentView, the
// empty-state view lies above them and covers the whole screen when shown.
class FMViewControllerMainView : public FMView {
    Q_OBJECT
public:
    explicit FMViewControllerMainView(QWidget* parent = nullptr);

    QWidget* contentView() const { return m_content; }
    // The empty state, hidden and on top of the content: made on first need
    // (most screens never show it).
    FMNoDataView* noDataView();
    bool hasNoDataView() const { return m_noData; }
    // The style of the empty state, made or not.
    void setNoDataStyle(quint64 style);
    // Adds a screen's view: into the content view, below the empty state.
    void addSubview(QWidget* view);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    FMView* m_content = nullptr;
    FMNoDataView* m_noData = nullptr;
    quint64 m_noDataStyle = 0;
};

// Base of the screens. The view is made when first read: loadView, then
// viewDidLoad, which runs viewInitSubViews then bindActions. Loading data is
// the screen's own requestDataSource, called by the screen (mostly from
// viewDidAppear).
class FMViewController : public QObject {
    Q_OBJECT
public:
    explicit FMViewController(QObject* parent = nullptr);
    ~FMViewController() override;

    // The screen's view, made on first read (the controller owns it).
    QWidget* view();
    bool isViewLoaded() const { return !m_view.isNull(); }
    FMViewControllerMainView* baseView();

    // Empty-state style 0..6 (any other value shows style 0).
    quint64 noDataStyle() const { return m_noDataStyle; }
    void setNoDataStyle(quint64 style);
    // Shown or hidden 0.1 s after the request; repeated requests of one kind
    // collapse and the last request made decides the final state.
    void showNoDataView();
    void hideNoDataView();

    // The stack that last showed this screen (kept after a pop).
    FMNavigationController* navigationController() const;
    void setNavigationController(FMNavigationController* navigation);
    FMNavigationBar* navigationBar() const;

    // Appearance calls, sent by the navigation stack.
    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}
    virtual void viewDidDisappear() {}

protected:
    // Makes the view; the default is baseView().
    virtual QWidget* loadView();
    virtual void viewDidLoad();
    // A subclass calls the base step first, then adds its views to baseView().
    virtual void viewInitSubViews();
    virtual void bindActions() {}

private:
    QPointer<QWidget> m_view;
    QPointer<FMViewControllerMainView> m_baseView;
    QPointer<QObject> m_navigation; // an FMNavigationController
    quint64 m_noDataStyle = 0;
    FMKit::Delay m_noDataDelay;
    bool m_noDataWanted = false;
    bool m_loading = false;
};
