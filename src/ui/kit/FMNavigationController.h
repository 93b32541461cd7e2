#pragma once

#include "ui/kit/FMView.h"

#include <QList>

class FMNavigationBar;

// The stack's view: the bar on top (64 high when shown, 0 when hidden) and
// the content area below it, in which every screen's view fills the area,
// later ones above earlier ones.
class FMNavigationView : public FMView {
    Q_OBJECT
public:
    explicit FMNavigationView(QWidget* parent = nullptr);

    FMNavigationBar* navigationBar() const { return m_bar; }
    QWidget* contentView() const { return m_content; }
    // Adds a screen's view on top of the content area, filling it.
    void addSubview(QWidget* view);
    void removeAllSubViews();

protected:
    void initSubViews() override;

private:
    void updateNavigationBarHidden();

    FMNavigationBar* m_bar = nullptr;
    QWidget* m_content = nullptr;
};

// The pane navigation stack. Every operation runs later on the main queue,
// in the order requested, so reading the stack right after a request sees
// the old one. Each change resets the bar; a screen fills it in its
// viewWillAppear. The stack owns the screens it shows: a screen that finally
// leaves it (popped, or replaced as root) is deleted on a later turn of the
// main loop and keeps answering its former stack until then.
class FMNavigationController : public FMViewController {
    Q_OBJECT
public:
    explicit FMNavigationController(QObject* parent = nullptr);
    // The root is shown on the next turn of the main queue.
    explicit FMNavigationController(FMViewController* root, QObject* parent = nullptr);
    ~FMNavigationController() override;

    FMNavigationView* navigationView();
    FMNavigationBar* navigationBar();
    // Root first, top last.
    QList<FMViewController*> childViewControllers() const;
    FMViewController* topViewController() const;

    // Pushes a screen (one already on the stack moves to the top).
    void pushViewController(FMViewController* controller, bool animated = false);
    // Makes `controller` the only screen; the old screens' views stay under
    // it for 0.5 s (less when another replacement comes first).
    void pushRootViewController(FMViewController* controller, bool animated = false);
    void popViewControllerAnimated(bool animated = false);
    void popToRootViewControllerAnimated(bool animated = false);
    void popAllViewControllerAnimated(bool animated = false);

    // Back from the top screen: its item's back action when a screen
    // listens to it, else a pop. The bar's back button, Escape and Alt+Left
    // (with the focus inside the stack) come here.
    void goBack();

    // Handed on to every screen on the stack and to each one pushed later.
    void setSession(FMAccountSession* session) override;

    // Seconds the replaced screens stay under a new root.
    static constexpr double kRootRemovalDelay = 0.5;

protected:
    QWidget* loadView() override;

private:
    // Only the top screen's view is shown: covered screens take no focus
    // and leave the accessibility tree.
    void showTopOnly();
    // Reset, then the item of the screen about to show (null: blank).
    void resetBar(FMViewController* shown);
    void schedule(std::function<void()> work);
    void removalStep(FMViewController* controller, bool release);
    void fmRemove(FMViewController* controller, bool release);
    void show(FMViewController* controller);
    void release(FMViewController* controller);
    void removePending();
    void prune();

    QPointer<FMNavigationView> m_navView;
    QList<QPointer<FMViewController>> m_stack;
    QList<QPointer<FMViewController>> m_willPop;
    FMKit::Delay m_removal;
};
