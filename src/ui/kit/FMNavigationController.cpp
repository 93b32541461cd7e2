/*
 * Runs a stack of screens inside one view made of a title bar and a content area. Pushes and pops
 * do not act directly: each hands its work to schedule, which first drops deleted screens from the
 * lists and then runs it. A step typically resets the bar, places or reveals the screen's view,
 * makes the appear calls and takes down the screens that leave. Replacing the root moves the old
 * stack to m_willPop, where it waits for a delayed removal. Screens become children of the
 * controller when shown, and release gives them up or deletes them.
 */
#include "ui/kit/FMNavigationController.h"

#include "foundation/FMDispatch.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/kit/FMTheme.h"

#include <QResizeEvent>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// Every screen's view fills the content area.
class ContentArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent* e) override {
        // There is no layout in this area, so its children are resized by hand.
        QWidget::resizeEvent(e);
        for (QObject* child : children())
            if (auto* w = qobject_cast<QWidget*>(child)) w->setGeometry(rect());
    }
};

} // namespace

// --- View ----------------------------------------------------------------------------

FMNavigationView::FMNavigationView(QWidget* parent) : FMView(parent) {
    setBackgroundColor(FMTheme::color(FMTheme::Color::WindowBackground));
}

void FMNavigationView::initSubViews() {
    FMView::initSubViews();
    m_content = new ContentArea(this);
    m_bar = FMView::make<FMNavigationBar>(this);
    // The bar on top, the content area taking the rest.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    layout->addWidget(m_content, 1);
    connect(m_bar, &FMNavigationBar::hiddenChanged, this, [this] { updateNavigationBarHidden(); });
    // The bar may have been hidden before the connection above existed, so its height is matched
    // once here.
    updateNavigationBarHidden();
}

void FMNavigationView::addSubview(QWidget* view) {
    if (!isSetUp()) setUp();
    view->setParent(m_content);
    // Sized at once, because the area's resize handler runs on later size changes and not when a
    // child is added.
    view->setGeometry(m_content->rect());
    // Changing the parent hides a widget, so showing it has to come after.
    view->show();
    view->raise();
}

void FMNavigationView::removeAllSubViews() {
    for (QObject* child : m_content->children())
        if (auto* w = qobject_cast<QWidget*>(child)) {
            w->hide();
            w->setParent(nullptr);
        }
}

void FMNavigationView::updateNavigationBarHidden() {
    // A hidden bar takes no room; its height reads 0 as well.
    m_bar->setFixedHeight(m_bar->isHidden() ? 0 : FMNavigationBar::kHeight);
    // Applied immediately, so that addSubview, which reads the content area's rectangle right
    // after a bar change, gets the new size.
    if (QLayout* l = layout()) l->activate();
}

// --- Stack ---------------------------------------------------------------------------

FMNavigationController::FMNavigationController(QObject* parent) : FMViewController(parent) {}

FMNavigationController::FMNavigationController(FMViewController* root, QObject* parent)
    : FMViewController(parent) {
    pushRootViewController(root);
}

FMNavigationController::~FMNavigationController() {
    // The screens' views live in ours: take them down first.
    for (const auto& c : m_stack)
        if (c) c->setNavigationController(nullptr);
}

QWidget* FMNavigationController::loadView() { return navigationView(); }

FMNavigationView* FMNavigationController::navigationView() {
    // The connections are made inside this block so that they exist once; a second set would pop
    // two screens for one click.
    if (!m_navView) {
        m_navView = FMView::make<FMNavigationView>();
        connect(m_navView->navigationBar(), &FMNavigationBar::backClicked, this, &FMNavigationController::goBack);
        for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)}) {
            // The context limits the keys to moments when the focus is in this view or in one of
            // its children.
            auto* shortcut = new QShortcut(key, m_navView, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
            connect(shortcut, &QShortcut::activated, this, &FMNavigationController::goBack);
        }
    }
    return m_navView;
}

void FMNavigationController::goBack() {
    popViewControllerAnimated();
}

void FMNavigationController::setSession(FMAccountSession* session) {
    FMViewController::setSession(session);
    // Covers the screens already stacked; show passes the session to those that come later.
    for (const auto& c : m_stack)
        if (c) c->setSession(session);
}

void FMNavigationController::showTopOnly() {
    FMViewController* top = topViewController();
    // The loaded check keeps this from building a view merely to compare it. Without a top view
    // the whole area is hidden.
    QWidget* topView = top && top->isViewLoaded() ? top->view() : nullptr;
    for (QObject* child : navigationView()->contentView()->children())
        if (auto* w = qobject_cast<QWidget*>(child)) w->setVisible(w == topView);
}

void FMNavigationController::resetBar(FMViewController* shown) {
    FMNavigationBar* bar = navigationBar();
    bar->resetNavigationBar();
    bar->applyItem(shown && shown->hasNavigationItem() ? shown->navigationItem() : nullptr);
}

FMNavigationBar* FMNavigationController::navigationBar() { return navigationView()->navigationBar(); }

// Returns a copy without deleted screens, so callers can walk it while removalStep changes the
// stack.
QList<FMViewController*> FMNavigationController::childViewControllers() const {
    QList<FMViewController*> list;
    for (const auto& c : m_stack)
        if (c) list.append(c.data());
    return list;
}

FMViewController* FMNavigationController::topViewController() const {
    const auto list = childViewControllers();
    return list.isEmpty() ? nullptr : list.last();
}

void FMNavigationController::schedule(std::function<void()> work) {
    // The controller may be gone by the time the work runs. Work passed in may therefore use this
    // without a check of its own, but has to guard the screens it captures.
    QPointer<FMNavigationController> self(this);
    FMDispatch::mainAsync([self, work = std::move(work)] {
        if (!self) return;
        self->prune();
        work();
    });
}

void FMNavigationController::prune() {
    // Weak pointers to deleted screens turn null and would otherwise still be counted as entries.
    m_stack.removeAll(QPointer<FMViewController>());
    m_willPop.removeAll(QPointer<FMViewController>());
}

void FMNavigationController::release(FMViewController* controller) {
    // Ours to delete only while we still own it.
    if (!controller || controller->parent() != this) return;
    // A screen its opener keeps for reuse (property "fmKeptByOpener"): its
    // view is taken down, the screen is left to the opener.
    if (controller->property("fmKeptByOpener").toBool()) {
        controller->setNavigationController(nullptr);
        controller->setParent(nullptr);
        return;
    }
    // Deferred, since the screen may still have calls in progress further up.
    controller->deleteLater();
}

void FMNavigationController::removalStep(FMViewController* controller, bool finally) {
    // Leaves the stack even if its view was not loaded. The disappear calls are made just for a
    // view that sits in a parent, one before and one after it is taken out.
    m_stack.removeAll(QPointer<FMViewController>(controller));
    QWidget* view = controller->isViewLoaded() ? controller->view() : nullptr;
    if (view && view->parentWidget()) {
        controller->viewWillDisappear();
        view->hide();
        view->setParent(nullptr);
        controller->viewDidDisappear();
    }
    if (finally) release(controller);
}

void FMNavigationController::fmRemove(FMViewController* controller, bool finally) {
    QWidget* view = controller->isViewLoaded() ? controller->view() : nullptr;
    // Unlike removalStep this makes no disappear calls, and with no hosted view it returns without
    // touching the stack or releasing the screen.
    if (!view || !view->parentWidget()) return;
    m_stack.removeAll(QPointer<FMViewController>(controller));
    view->hide();
    view->setParent(nullptr);
    if (finally) release(controller);
}

void FMNavigationController::show(FMViewController* controller) {
    controller->setNavigationController(this);
    controller->setParent(this);
    // Handed over before the view is loaded, so the session is there while the screen builds.
    if (session()) controller->setSession(session());
    m_stack.append(controller);
    // Loaded first: a screen sets its item while it builds.
    QWidget* view = controller->view();
    // The bar is settled before the view is added because its visibility decides how tall the
    // content area is.
    resetBar(controller);
    navigationView()->addSubview(view);
    showTopOnly();
}

void FMNavigationController::removePending() {
    const auto pending = m_willPop;
    // Emptied before the loop, so a removal is not started twice for the same list.
    m_willPop.clear();
    // A screen pushed again while it was waiting is back in the stack and must survive.
    for (const auto& c : pending)
        if (c && !m_stack.contains(c)) fmRemove(c, true);
}

void FMNavigationController::pushViewController(FMViewController* controller, bool) {
    if (!controller) return;
    QPointer<FMViewController> target(controller);
    schedule([this, target] {
        if (!target) return;
        // A screen already stacked moves to the top: pushing B onto A, B, C gives A, C, B. Passing
        // false keeps it from being released on the way.
        if (m_stack.contains(target)) removalStep(target, false);
        show(target);
        target->viewWillAppear();
        target->viewDidAppear();
    });
}

void FMNavigationController::pushRootViewController(FMViewController* controller, bool) {
    if (!controller) return;
    QPointer<FMViewController> target(controller);
    schedule([this, target] {
        if (!target) return;
        // Already on top: the stack and the bar stay as they are and the appear calls are
        // repeated.
        if (topViewController() == target) {
            target->viewWillAppear();
            target->viewDidAppear();
            return;
        }
        if (m_stack.contains(target)) {
            fmRemove(target, false);
            // fmRemove leaves the entry in place when the view has no parent, and show would then
            // append a duplicate.
            m_stack.removeAll(target);
        }
        // Otherwise the removal below would delete the very screen that is about to become the
        // root.
        m_willPop.removeAll(target);
        // An earlier replacement still pending goes at once.
        removePending();
        // With A and B stacked and C as the new root, A and B wait here while the stack holds just
        // C. Their views stay in the content area, hidden by showTopOnly, until removePending
        // takes them out.
        m_willPop = m_stack;
        m_stack.clear();
        show(target);
        // No window system announces the new root: the stack does, after the reset.
        target->viewWillAppear();
        target->viewDidAppear();
        m_removal.start(kRootRemovalDelay, [this] { removePending(); });
    });
}

void FMNavigationController::popViewControllerAnimated(bool) {
    schedule([this] {
        const auto list = childViewControllers();
        // The last remaining screen cannot be popped, so going back on the root does nothing.
        if (list.size() < 2) return;
        FMViewController* below = list.at(list.size() - 2);
        // With A, B, C stacked, the bar switches to B and B gets its appear calls before C is
        // taken down and released.
        resetBar(below);
        if (below->isViewLoaded()) below->view()->show();
        below->viewWillAppear();
        below->viewDidAppear();
        removalStep(list.last(), true);
        showTopOnly();
    });
}

void FMNavigationController::popToRootViewControllerAnimated(bool) {
    schedule([this] {
        const auto list = childViewControllers();
        resetBar(list.isEmpty() ? nullptr : list.first());
        // With the root alone the bar is still reset, but no appear calls are made.
        if (list.size() >= 2) {
            if (list.first()->isViewLoaded()) list.first()->view()->show();
            list.first()->viewWillAppear();
            list.first()->viewDidAppear();
        }
        // From the top down, stopping before the root at index 0. The index is signed, so an empty
        // list starts at -1 and the loop is skipped.
        for (qsizetype i = list.size() - 1; i >= 1; --i) removalStep(list.at(i), true);
        showTopOnly();
    });
}

void FMNavigationController::popAllViewControllerAnimated(bool) {
    schedule([this] {
        resetBar(nullptr);
        for (FMViewController* c : childViewControllers()) removalStep(c, true);
        // The waiting screens are released right here, so the delayed removal has nothing left to
        // do.
        m_removal.cancel();
        const auto pending = m_willPop;
        m_willPop.clear();
        for (const auto& c : pending)
            if (c) release(c);
        navigationView()->removeAllSubViews();
    });
}
