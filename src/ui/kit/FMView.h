#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "ui/kit/FMKit.h"

class FMAccountSession;
class FMNoDataView;
class FMNavigationController;
class FMNavigationBar;
class FMNavigationItem;
class QVBoxLayout;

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
    // Rounds the painted background's corners (0: square).
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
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
    qreal m_cornerRadius = 0;
};

// The root view of every screen: the screen's views go into contentView, the
// empty-state view lies above them and covers the whole screen when shown.
// The content view has a zero-margin vertical layout: addSubview adds a view
// to it, so one view fills the screen and several share it top to bottom.
class FMViewControllerMainView : public FMView {
    Q_OBJECT
public:
    explicit FMViewControllerMainView(QWidget* parent = nullptr);

    QWidget* contentView() const { return m_content; }
    QVBoxLayout* contentLayout() const { return m_contentLayout; }
    // The empty state, hidden and on top of the content: made on first need
    // (most screens never show it).
    FMNoDataView* noDataView();
    bool hasNoDataView() const { return m_noData; }
    // The style of the empty state, made or not.
    void setNoDataStyle(quint64 style);
    // Adds a screen's view: into the content view's layout, below the empty
    // state (a view already there stays where it is).
    void addSubview(QWidget* view, int stretch = 1);

private:
    FMView* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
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
    // The root view, made on first read. Null while its destructor runs: Qt
    // still sends it and its children events then, and it is no longer one.
    FMViewControllerMainView* baseView();
    // Whether `watched` is the root view: a comparison only, sound in an event
    // filter whatever state `watched` is in.
    bool isBaseView(const QObject* watched) const { return watched && watched == m_baseView.data(); }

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
    // What the bar shows for this screen (title, back, right action); the
    // stack applies it after every reset, before viewWillAppear. Made on
    // first read.
    FMNavigationItem* navigationItem();
    bool hasNavigationItem() const { return m_item; }

    // The signed-in account's session, null before sign-in and once it has
    // ended. A stack hands its own to every screen it holds; a screen made
    // by a factory is given it there. Screens reach per-account services
    // through it.
    FMAccountSession* session() const;
    virtual void setSession(FMAccountSession* session);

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
    // Held as a plain widget: it stays one until the pointer clears, where a
    // QPointer of the root view's own type would downcast a half-destroyed view.
    QPointer<QWidget> m_baseView;
    QPointer<QObject> m_navigation; // an FMNavigationController
    QPointer<QObject> m_session;    // an FMAccountSession
    FMNavigationItem* m_item = nullptr;
    quint64 m_noDataStyle = 0;
    FMKit::Delay m_noDataDelay;
    bool m_noDataWanted = false;
    bool m_loading = false;
};
